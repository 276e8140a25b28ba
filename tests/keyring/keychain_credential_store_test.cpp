// The keychain store against real secret services. Run through run_with_keyring.sh, which sets
// TALLYVANE_KEYRING_TEST to the situation it prepared; anything else skips, so that a developer's
// own keyring is never touched.
#include "app/platform/credential_store.h"
#include "app/services/settings_service.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

TEST_F(KeyringIntegrationTest, SettingsKeepTheKeyInTheKeyringOnly) {
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
  TempDatabase database;
  const QString key = QStringLiteral("sk-keyring-canary-\u00e9\u00e8-42");
  save_llm_settings(QStringLiteral("openai"), key, QStringLiteral("gpt-4.1"), &store);
  EXPECT_EQ(load_llm_settings(&store).openai_api_key, key);
  EXPECT_EQ(store.read_api_key(), key);
  EXPECT_FALSE(database_file_contains(database.path(), key));

  // An older database's key moves into the keyring.
  store.delete_api_key();
  save_setting_value(OPENAI_API_KEY_KEY, QStringLiteral("sk-from-old-row"));
  EXPECT_EQ(load_llm_settings(&store).openai_api_key, QStringLiteral("sk-from-old-row"));
  EXPECT_EQ(store.read_api_key(), QStringLiteral("sk-from-old-row"));
  EXPECT_EQ(load_setting_value(OPENAI_API_KEY_KEY), QString());

  save_llm_settings(QStringLiteral("local"), QString(), QString(), &store);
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

  EXPECT_EQ(load_llm_settings(&store).openai_api_key, QString());
  EXPECT_EQ(save_llm_settings(QStringLiteral("local"), QString(), QString(), &store).llm_provider,
            QStringLiteral("local"));
  EXPECT_THROW(save_llm_settings(QStringLiteral("openai"), QStringLiteral("sk-unstorable"), QString(), &store),
               StorageError);
  EXPECT_FALSE(database_file_contains(database.path(), QStringLiteral("sk-unstorable")));

  save_setting_value(OPENAI_API_KEY_KEY, QStringLiteral("sk-old-row"));
  EXPECT_EQ(load_llm_settings(&store).openai_api_key, QStringLiteral("sk-old-row"));

  qputenv(OPENAI_API_KEY_ENV_VAR, "sk-env");
  EXPECT_EQ(load_llm_settings(&store).openai_api_key, QStringLiteral("sk-env"));
  qunsetenv(OPENAI_API_KEY_ENV_VAR);
}

TEST(HungSecretServiceTest, TimeOutCountsAsNoStore) {
  REQUIRE_MODE("hung");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Connections are accepted by the kernel and never answered.
  QLocalServer server;
  server.setMaxPendingConnections(16);
  ASSERT_TRUE(server.listen(folder.filePath(QStringLiteral("bus"))));
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(server.fullServerName()));

  KeychainCredentialStore store(CREDENTIAL_STORE_SERVICE, 500);
  EXPECT_THAT([&] { store.read_api_key(); }, throws_with_text<CredentialStoreUnavailableError>("did not answer"));
  EXPECT_THROW(store.write_api_key(QStringLiteral("sk-never")), CredentialStoreUnavailableError);
}

}  // namespace
}  // namespace tallyvane
