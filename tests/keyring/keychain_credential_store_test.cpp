// The keychain store against real secret services. Run through run_with_keyring.sh, which sets
// TALLYVANE_KEYRING_TEST to the situation it prepared; anything else skips, so that a developer's
// own keyring is never touched.
#include "app/platform/credential_store.h"
#include "app/services/settings_service.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace tallyvane {
namespace {

// "private": an unlocked keyring on a private session bus; "absent": no session bus at all;
// "hung": a session bus socket that accepts and never answers.
bool in_mode(const char* mode) { return qEnvironmentVariable("TALLYVANE_KEYRING_TEST") == QLatin1String(mode); }

#define REQUIRE_MODE(mode)                                                         \
  if (!in_mode(mode)) {                                                            \
    GTEST_SKIP() << "needs run_with_keyring.sh (TALLYVANE_KEYRING_TEST=" mode ")"; \
  }

bool database_file_contains(const QString& path, const QString& text) {
  QByteArray bytes;
  for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
    QFile file(path + suffix);
    if (file.open(QIODevice::ReadOnly)) {
      bytes += file.readAll();
    }
  }
  return bytes.contains(text.toUtf8());
}

class KeyringIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MODE("private");
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    store.delete_api_key();
  }
  void TearDown() override {
    if (in_mode("private")) {
      store.delete_api_key();
    }
  }

  KeychainCredentialStore store;
};

TEST_F(KeyringIntegrationTest, WriteReadReplaceDelete) {
  EXPECT_EQ(store.read_api_key(), std::nullopt);

  store.write_api_key(QStringLiteral("sk-first-0123456789"));
  EXPECT_EQ(store.read_api_key(), QStringLiteral("sk-first-0123456789"));

  const QString non_ascii = QStringLiteral("sk-\u00fcml\u00e4ut-\u5bc6\u94a5-\U0001F511-end");
  store.write_api_key(non_ascii);
  EXPECT_EQ(store.read_api_key(), non_ascii);
  // A second store object reads the same single entry.
  EXPECT_EQ(KeychainCredentialStore().read_api_key(), non_ascii);

  store.delete_api_key();
  EXPECT_EQ(store.read_api_key(), std::nullopt);
  store.delete_api_key();  // nothing left to delete is fine
}

// The window saves keys from a worker thread, which has no event loop of its own.
TEST_F(KeyringIntegrationTest, WorksFromAWorkerThread) {
  std::optional<QString> read_back;
  std::optional<QString> after_delete = QStringLiteral("not read");
  std::string failure;
  std::thread worker([&] {
    try {
      store.write_api_key(QStringLiteral("sk-from-a-worker"));
      read_back = store.read_api_key();
      store.delete_api_key();
      after_delete = store.read_api_key();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  // The application thread only waits: nothing the keyring answers may depend on its event loop.
  worker.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_back, QStringLiteral("sk-from-a-worker"));
  EXPECT_EQ(after_delete, std::nullopt);
}

TEST_F(KeyringIntegrationTest, SettingsKeepTheKeyInTheKeyringOnly) {
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
  TempDatabase database;
  const QString key = QStringLiteral("sk-keyring-canary-\u00e9\u00e8-42");
  save_llm_settings(test_database(), QStringLiteral("openai"), key, QStringLiteral("gpt-4.1"), &store);
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, key);
  EXPECT_EQ(store.read_api_key(), key);
  EXPECT_FALSE(database_file_contains(database.path(), key));

  // An older database's key moves into the keyring.
  store.delete_api_key();
  save_setting_value(test_database(), OPENAI_API_KEY_KEY, QStringLiteral("sk-from-old-row"));
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, QStringLiteral("sk-from-old-row"));
  EXPECT_EQ(store.read_api_key(), QStringLiteral("sk-from-old-row"));
  EXPECT_EQ(load_setting_value(test_database(), OPENAI_API_KEY_KEY), QString());

  save_llm_settings(test_database(), QStringLiteral("local"), QString(), QString(), &store);
  EXPECT_EQ(store.read_api_key(), std::nullopt);
}

TEST(NoSecretServiceTest, StoreIsUnavailable) {
  REQUIRE_MODE("absent");
  KeychainCredentialStore store;
  EXPECT_THROW(store.read_api_key(), CredentialStoreUnavailableError);
  EXPECT_THROW(store.delete_api_key(), CredentialStoreUnavailableError);
  EXPECT_THAT([&] { store.write_api_key(QStringLiteral("sk-nowhere")); },
              ::testing::ThrowsMessage<CredentialStoreUnavailableError>(
                  ::testing::StartsWith("No credential store is available")));
}

TEST(NoSecretServiceTest, SettingsWorkWithoutTheStore) {
  REQUIRE_MODE("absent");
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
  TempDatabase database;
  KeychainCredentialStore store;

  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, QString());
  EXPECT_EQ(save_llm_settings(test_database(), QStringLiteral("local"), QString(), QString(), &store).llm_provider,
            QStringLiteral("local"));
  EXPECT_THROW(
      save_llm_settings(test_database(), QStringLiteral("openai"), QStringLiteral("sk-unstorable"), QString(), &store),
      StorageError);
  EXPECT_FALSE(database_file_contains(database.path(), QStringLiteral("sk-unstorable")));

  save_setting_value(test_database(), OPENAI_API_KEY_KEY, QStringLiteral("sk-old-row"));
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, QStringLiteral("sk-old-row"));

  qputenv(OPENAI_API_KEY_ENV_VAR, "sk-env");
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, QStringLiteral("sk-env"));
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
}

TEST(HungSecretServiceTest, TimeOutIsAStorageFailureNotAMissingStore) {
  REQUIRE_MODE("hung");
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Connections are accepted by the kernel and never answered.
  QLocalServer server;
  server.setMaxPendingConnections(16);
  ASSERT_TRUE(server.listen(folder.filePath(QStringLiteral("bus"))));
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(server.fullServerName()));

  KeychainCredentialStore store(CREDENTIAL_STORE_SERVICE, 500);
  const auto is_storage_failure = [](const auto& call) {
    try {
      call();
    } catch (const CredentialStoreUnavailableError&) {
      return false;
    } catch (const StorageError& error) {
      return std::string(error.what()).find("did not answer") != std::string::npos;
    }
    return false;
  };
  EXPECT_TRUE(is_storage_failure([&] { store.read_api_key(); }));
  EXPECT_TRUE(is_storage_failure([&] { store.write_api_key(QStringLiteral("sk-never")); }));
  // A store that may still hold the old key must not let "remove the key" pass as done.
  EXPECT_TRUE(is_storage_failure([&] { store.delete_api_key(); }));
  // On a worker thread the time-out holds the same way.
  bool worker_timed_out = false;
  std::thread worker(
      [&] { worker_timed_out = is_storage_failure([&] { store.write_api_key(QStringLiteral("sk-never")); }); });
  worker.join();
  EXPECT_TRUE(worker_timed_out);

  TempDatabase database;
  EXPECT_TRUE(is_storage_failure(
      [&] { save_llm_settings(test_database(), QStringLiteral("local"), QString(), QString(), &store); }));
  // Loads still go on without the key.
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, QString());
}

// Runs last against the private keyring, because it leaves the keyring locked.
TEST(LockedKeyringTest, EmptyKeySaveFailsWhileTheKeyStaysStored) {
  REQUIRE_MODE("private");
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
  TempDatabase database;
  KeychainCredentialStore store(CREDENTIAL_STORE_SERVICE, 3000);
  save_llm_settings(test_database(), QStringLiteral("openai"), QStringLiteral("sk-kept-in-locked-keyring"), QString(),
                    &store);

  // Lock every collection; unlocking again needs a prompt, which nobody can answer here.
  QProcess lock;
  lock.start(
      QStringLiteral("dbus-send"),
      {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
       QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
       QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
  ASSERT_TRUE(lock.waitForFinished(10000));
  ASSERT_EQ(lock.exitCode(), 0) << lock.readAllStandardError().toStdString();

  bool failed_as_storage = false;
  try {
    save_llm_settings(test_database(), QStringLiteral("local"), QString(), QString(), &store);
  } catch (const CredentialStoreUnavailableError& error) {
    ADD_FAILURE() << "a locked keyring counted as no keyring: " << error.what();
  } catch (const StorageError& error) {
    failed_as_storage = true;
    EXPECT_EQ(std::string(error.what()).find("sk-kept"), std::string::npos);
  }
  EXPECT_TRUE(failed_as_storage) << "removing the key from a locked keyring reported success";
}

}  // namespace
}  // namespace tallyvane
