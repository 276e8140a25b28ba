#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tallyvane {

// The credential store could not read, write or delete the key. what() is the text the user sees.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No credential store on this machine at all (no session bus, no secret service, no backend).
// Loads treat it as "no stored key", and so does removing the key; a save of a non-empty key reports
// it to the user. A store that exists but fails or does not answer in time is a plain StorageError.
class CredentialStoreUnavailableError : public StorageError {
 public:
  using StorageError::StorageError;
};

// The platform's per-user store of secrets, holding the one entry of this application: the OpenAI
// API key. Failures are StorageError (CredentialStoreUnavailableError when there is no store at
// all); no message ever contains the key.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored key, or absent when there is no entry.
  virtual std::optional<QString> read_api_key() = 0;
  // Creates or replaces the entry.
  virtual void write_api_key(const QString& api_key) = 0;
  // Removes the entry; a missing entry is not an error.
  virtual void delete_api_key() = 0;
};

// The entry's service name in the platform store.
inline const QString CREDENTIAL_STORE_SERVICE = QStringLiteral("Tallyvane");
// The entry's account name under that service.
inline const QString CREDENTIAL_STORE_API_KEY_ENTRY = QStringLiteral("openai_api_key");
// The platform store has no time-out of its own and a keyring prompt can wait forever.
inline constexpr int CREDENTIAL_STORE_TIMEOUT_MS = 5000;

// The platform store through QtKeychain. Every job runs in a local event loop bounded by
// `timeout_ms`; a job that does not finish in time is a StorageError. Needs a
// QCoreApplication and must be used on the thread that owns it.
class KeychainCredentialStore : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString service = CREDENTIAL_STORE_SERVICE,
                                   int timeout_ms = CREDENTIAL_STORE_TIMEOUT_MS);

  std::optional<QString> read_api_key() override;
  void write_api_key(const QString& api_key) override;
  void delete_api_key() override;

 private:
  QString service_;
  int timeout_ms_;
};

// Used where no platform store can work (no Qt application object): reads find nothing, deletes
// have nothing to do, writes fail with CredentialStoreUnavailableError.
class UnavailableCredentialStore : public CredentialStore {
 public:
  std::optional<QString> read_api_key() override;
  void write_api_key(const QString& api_key) override;
  void delete_api_key() override;
};

// The store for this process: the keychain when a Qt application object exists, the unavailable
// store otherwise.
std::unique_ptr<CredentialStore> make_default_credential_store();

}  // namespace tallyvane
