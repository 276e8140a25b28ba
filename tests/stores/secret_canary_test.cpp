// The API key must never reach the log file or the SQLite file, whatever path it takes.
#include "app/config/logging.h"
#include "app/config/paths.h"
#include "app/platform/credential_store.h"
#include "app/services/settings_service.h"
#include "fakes/fake_credential_store.h"
#include "support/core/log_capture.h"
#include "support/core/scoped_env.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// A failed log start in SetUp is fatal, so GoogleTest skips the test body instead of searching a
// log that was never opened.
class SecretCanaryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(debug_log.start()); }
  void TearDown() override { debug_log.stop(); }

  QByteArray log_text() const { return debug_log.text({"app.services.settings_service"}); }

  DebugLogFile debug_log;
  // The environment key wins over the stored one, so a real key on the developer's machine would
  // replace the canaries and the loads below would no longer return them.
  ScopedEnv no_env_key{OPENAI_API_KEY_ENV_VAR, std::nullopt};
};

// Each route has a canary of its own, so a hit names the route that leaked.
TEST_F(SecretCanaryTest, KeyNeverAppearsInTheLogOrTheDatabaseFile) {
  const QString saved_canary = QStringLiteral("sk-canary-saved-Q7vX2mL9");
  const QString legacy_canary = QStringLiteral("sk-canary-legacy-R4tB8nK1");
  const QString refused_canary = QStringLiteral("sk-canary-refused-W3pZ6cJ5");
  const QString env_canary = QStringLiteral("sk-canary-env-H8dF1sY2");
  QString database_file;
  {
    TempDatabase database;
    database_file = database.path();
    FakeCredentialStore store;

    // Saved, loaded and handed on.
    const LLMSettings saved = save_llm_settings(test_database(), "openai", saved_canary, "gpt-4.1", &store);
    const LLMSettings loaded = load_llm_settings(test_database(), &store);
    ASSERT_EQ(loaded.openai_api_key, saved_canary);
    // The loaded settings go straight back into a save, as from a caller that loads, edits and
    // saves, which sends the key through the service a second time.
    save_llm_settings(test_database(), loaded.llm_provider, loaded.openai_api_key, loaded.openai_model, &store);

    // An older database's key moved out of the file.
    store.stored_key.reset();
    // The credential store was emptied just before because a key found there wins over this row,
    // and the legacy value would then never be returned.
    save_setting_value(test_database(), OPENAI_API_KEY_KEY, legacy_canary);
    ASSERT_EQ(load_llm_settings(test_database(), &store).openai_api_key, legacy_canary);

    // A key that cannot be stored, and its error message.
    store.available = false;
    EXPECT_THAT([&] { save_llm_settings(test_database(), "openai", refused_canary, "gpt-4.1", &store); },
                throws_without_text<StorageError>(refused_canary.toStdString()));
    store.available = true;

    // A key from the environment.
    {
      ScopedEnv env(OPENAI_API_KEY_ENV_VAR, env_canary.toUtf8());
      ASSERT_EQ(load_llm_settings(test_database(), &store).openai_api_key, env_canary);
    }

    // Read only after all the routes have run, so one search covers the successful saves and
    // loads, the move and the refused save.
    const QByteArray log = log_text();
    // These two lines must be found first: an empty log would also contain no canary and would
    // prove nothing.
    EXPECT_TRUE(
        log.contains("DEBUG app.services.settings_service: Loaded LLM settings "
                     "provider=openai model=gpt-4.1 api_key_present=True"))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains("INFO app.services.settings_service: Saved LLM settings "
                     "provider=openai model=gpt-4.1 api_key_present=True"))
        << log.toStdString();

    const QByteArray file_bytes = database_bytes(database_file);
    // Guards the search in the same way, since a file that could not be read would give no bytes
    // and so no hits.
    ASSERT_FALSE(file_bytes.isEmpty());
    for (const QString& canary : {saved_canary, legacy_canary, refused_canary, env_canary}) {
      EXPECT_FALSE(log.contains(canary.toUtf8())) << canary.toStdString() << " in the log";
      EXPECT_FALSE(file_bytes.contains(canary.toUtf8())) << canary.toStdString() << " in the database file";
    }
  }
}

// The counterpart with an empty key: the flag must turn to False, and the logged model is the
// default that replaced the empty one, not the text passed in.
TEST_F(SecretCanaryTest, LogLinesSayWhenNoKeyIsPresent) {
  TempDatabase database;
  FakeCredentialStore store;
  save_llm_settings(test_database(), "local", "", "", &store);
  load_llm_settings(test_database(), &store);
  const QByteArray log = log_text();
  EXPECT_TRUE(log.contains("Saved LLM settings provider=local model=gpt-5-mini api_key_present=False"));
  EXPECT_TRUE(log.contains("Loaded LLM settings provider=local model=gpt-5-mini api_key_present=False"));
}

}  // namespace
}  // namespace tallyvane
