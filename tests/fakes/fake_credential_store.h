#pragma once

#include "app/platform/credential_store.h"

#include <QString>
#include <optional>

namespace tallyvane {

// An in-memory credential store. Can behave like a machine without a store (every call throws
// CredentialStoreUnavailableError, as the keychain does) or like a store that refuses access
// (every call throws StorageError), and counts the calls that reached it.
class FakeCredentialStore : public CredentialStore {
 public:
  FakeCredentialStore() = default;
  explicit FakeCredentialStore(std::optional<QString> initial_key) : stored_key(std::move(initial_key)) {}

  std::optional<QString> read_api_key() override;
  void write_api_key(const QString& api_key) override;
  void delete_api_key() override;

  std::optional<QString> stored_key;    // the entry, absent when there is none
  bool available = true;                // false: no credential store on this machine
  std::optional<QString> failure_text;  // set: the store refuses every call with this text
  int read_count = 0;
  int write_count = 0;
  int delete_count = 0;

 private:
  void fail_if_scripted();
};

}  // namespace tallyvane
