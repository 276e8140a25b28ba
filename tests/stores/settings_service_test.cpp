/*
 * Checks how the settings service normalises, saves and loads the reporting currency, the LLM
 * provider, the model and the API key. Each test has its own database and fake credential store
 * and starts with the key's environment variable cleared, so the outcome depends on what the test
 * sets up. Tables of inputs go through the service, and the raw row is often compared as well as
 * the loaded value. The key tests follow one value across three places: the environment comes
 * first, then the credential store, then an older database row that is emptied once its key has
 * moved. Triggers, a dropped table and a refusing store then show which steps of a save remain
 * written after a failure.
 */
#include "app/services/settings_service.h"

#include "app/db/database_error.h"
#include "app/platform/credential_store.h"
#include "app/utils/currency_codes.h"
#include "fakes/fake_credential_store.h"
#include "support/core/scoped_env.h"
#include "support/core/sql.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <gtest/gtest.h>
#include <ostream>

namespace tallyvane {
namespace {

// A readable, space-free name for a test case's text input ("no_row", "empty", "_eur_").
std::string case_label(const std::optional<QString>& text) {
  // A missing row and an empty value are separate cases for the service, so they need separate
  // labels.
  if (!text) {
    return "no_row";
  }
  if (text->isEmpty()) {
    return "empty";
  }
  std::string label;
  for (const QChar c : *text) {
    // One underscore for each replaced character keeps blank inputs apart: a tab gives "_" and
    // three spaces give "___".
    label +=
        c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ? static_cast<char>(c.toLatin1()) : '_';
  }
  return label;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Writes the text exactly as given, without the trimming and checks of the save functions, so a
  // test can plant values such as "eur" or " sk-legacy " that a normal save would not leave
  // behind.
  void put_setting(const QString& key, const QString& value) { save_setting_value(test_database(), key, value); }

  TempDatabase database;
  FakeCredentialStore store;
  // Holds for the whole test. A test that needs a key in the environment declares its own
  // ScopedEnv in the body; that one is destroyed first and puts the unset state back.
  ScopedEnv no_env_key{OPENAI_API_KEY_ENV_VAR, std::nullopt};
};

// --- reporting currency -------------------------------------------------------------------------

struct LoadCurrencyCase {
  // No value means that no row is written at all, which is a different case from a row holding
  // empty text.
  std::optional<QString> stored;
  QString expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the struct. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const LoadCurrencyCase& c, std::ostream* os) { *os << case_label(c.stored); }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from SettingsStoreTest.
class LoadReportingCurrencyTest : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCurrencyCase> {};

// Loading the currency does not repair anything: "eur" and " EUR" give USD, although saving the
// same texts would store EUR. A bad row is replaced by the default silently, not reported.
TEST_P(LoadReportingCurrencyTest, ReturnsOnlyExactSupportedCodes) {
  if (GetParam().stored) {
    put_setting(REPORTING_CURRENCY_KEY, *GetParam().stored);
  }
  EXPECT_EQ(load_reporting_currency(test_database()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(StoredValues, LoadReportingCurrencyTest,
                         ::testing::Values(LoadCurrencyCase{std::nullopt, "USD"}, LoadCurrencyCase{"EUR", "EUR"},
                                           LoadCurrencyCase{"BTC", "BTC"}, LoadCurrencyCase{"USD", "USD"},
                                           LoadCurrencyCase{"eur", "USD"}, LoadCurrencyCase{" EUR", "USD"},
                                           LoadCurrencyCase{"", "USD"}, LoadCurrencyCase{"GBP", "GBP"},
                                           LoadCurrencyCase{"JPY", "JPY"}, LoadCurrencyCase{"jpy", "USD"},
                                           LoadCurrencyCase{"XYZ", "USD"}, LoadCurrencyCase{"THB", "USD"}),
                         CaseName{});

struct SaveCurrencyCase {
  QString given;
  QString stored;
};

void PrintTo(const SaveCurrencyCase& c, std::ostream* os) { *os << case_label(c.given); }

class SaveReportingCurrencyTest : public SettingsStoreTest, public ::testing::WithParamInterface<SaveCurrencyCase> {};

// The raw row is checked because loading accepts only exact codes: if " eur " were returned as EUR
// but stored as typed, the next load would give USD.
TEST_P(SaveReportingCurrencyTest, NormalisesStoresAndReturns) {
  EXPECT_EQ(save_reporting_currency(test_database(), GetParam().given), GetParam().stored);
  EXPECT_EQ(raw_setting(REPORTING_CURRENCY_KEY), GetParam().stored);
  EXPECT_EQ(load_reporting_currency(test_database()), GetParam().stored);
}

// Blank input is not an error but a choice of the default: "   " is trimmed to nothing and stored
// as USD. Only a non-blank unsupported code is refused, as a later test shows.
INSTANTIATE_TEST_SUITE_P(Inputs, SaveReportingCurrencyTest,
                         ::testing::Values(SaveCurrencyCase{" eur ", "EUR"}, SaveCurrencyCase{"", "USD"},
                                           SaveCurrencyCase{"   ", "USD"}, SaveCurrencyCase{"btc", "BTC"},
                                           SaveCurrencyCase{"USD", "USD"}, SaveCurrencyCase{" jpy ", "JPY"},
                                           SaveCurrencyCase{"dkk", "DKK"}),
                         CaseName{});

// Every currency the Settings page offers is saved and read back by the other side alike.
TEST_F(SettingsStoreTest, EveryOfferedCurrencySavesAndLoadsBack) {
  // Every pass overwrites the same row, and the lower-case input makes each code go through the
  // upper-casing, so neither a value left from the pass before nor an unchanged input can satisfy
  // the checks.
  for (const QString& code : REPORTING_CURRENCIES) {
    SCOPED_TRACE(code.toStdString());
    EXPECT_EQ(save_reporting_currency(test_database(), code.toLower()), code);
    EXPECT_EQ(raw_setting(REPORTING_CURRENCY_KEY), code);
    EXPECT_EQ(load_reporting_currency(test_database()), code);
  }
}

TEST_F(SettingsStoreTest, UnsupportedCurrencyIsAnInvalidSettingAndLeavesTheRow) {
  // Gives the row a value that a refused save could damage; on an empty table the check for an
  // unchanged row would have nothing to compare.
  save_reporting_currency(test_database(), "EUR");
  // A known code the page does not offer is refused like a made-up one.
  for (const auto& [given, code] : {std::pair{QStringLiteral("THB"), "THB"}, std::pair{QStringLiteral(" thb "), "THB"},
                                    std::pair{QStringLiteral("XYZ"), "XYZ"}}) {
    // The message carries the normalised code: " thb " is reported as "THB", so the check against
    // the offered codes comes after trimming and upper-casing.
    EXPECT_THAT([&] { save_reporting_currency(test_database(), given); },
                ::testing::ThrowsMessage<InvalidSettingError>(
                    ::testing::StrEq(std::string("Unsupported reporting currency: ") + code)))
        << given.toStdString();
    EXPECT_EQ(raw_setting(REPORTING_CURRENCY_KEY), "EUR");
  }
}

// Two saves under one key must leave one row, which the count can show because a new database
// starts without setting rows. The second value has 150 characters, so any shortening on the way
// in or out would make the comparison fail.
TEST_F(SettingsStoreTest, SettingRowIsUpdatedInPlaceAndKeepsLongValuesWhole) {
  const QString long_value(150, QLatin1Char('x'));
  save_setting_value(test_database(), "custom", "first");
  save_setting_value(test_database(), "custom", long_value);
  EXPECT_EQ(load_setting_value(test_database(), "custom"), long_value);
  EXPECT_EQ(count_rows("app_setting"), 1);
  // A missing key gives no value rather than empty text, which lets callers tell the two apart.
  EXPECT_EQ(load_setting_value(test_database(), "missing"), std::nullopt);
}

// --- provider and model -------------------------------------------------------------------------

struct LoadLLMCase {
  std::optional<QString> provider;
  std::optional<QString> model;
  QString expected_provider;
  QString expected_model;
};

void PrintTo(const LoadLLMCase& c, std::ostream* os) { *os << case_label(c.provider) << "__" << case_label(c.model); }

class LoadLLMSettingsTest : public SettingsStoreTest, public ::testing::WithParamInterface<LoadLLMCase> {};

// Unlike the currency, the provider and model are repaired on load: " openai " is trimmed and
// "OpenAI" is lower-cased. An unknown provider such as "remote" quietly becomes "local" here,
// whereas saving it is an error.
TEST_P(LoadLLMSettingsTest, FallsBackToDefaultsForBadStoredValues) {
  if (GetParam().provider) {
    put_setting(LLM_PROVIDER_KEY, *GetParam().provider);
  }
  if (GetParam().model) {
    put_setting(OPENAI_MODEL_KEY, *GetParam().model);
  }
  const LLMSettings settings = load_llm_settings(test_database(), &store);
  EXPECT_EQ(settings.llm_provider, GetParam().expected_provider);
  EXPECT_EQ(settings.openai_model, GetParam().expected_model);
  // Neither the environment nor the credential store holds a key in these cases, so the provider
  // "openai" alone must not produce one.
  EXPECT_EQ(settings.openai_api_key, "");
}

INSTANTIATE_TEST_SUITE_P(StoredValues, LoadLLMSettingsTest,
                         ::testing::Values(LoadLLMCase{std::nullopt, std::nullopt, "local", "gpt-5-mini"},
                                           LoadLLMCase{"OpenAI", "gpt-4.1", "openai", "gpt-4.1"},
                                           LoadLLMCase{" openai ", " gpt-4.1-mini ", "openai", "gpt-4.1-mini"},
                                           LoadLLMCase{"remote", "", "local", "gpt-5-mini"},
                                           LoadLLMCase{"", "   ", "local", "gpt-5-mini"},
                                           LoadLLMCase{"   ", "\t", "local", "gpt-5-mini"}),
                         CaseName{});

struct SaveLLMCase {
  QString provider;
  QString model;
  QString expected_provider;
  QString expected_model;
};

void PrintTo(const SaveLLMCase& c, std::ostream* os) { *os << case_label(c.provider) << "__" << case_label(c.model); }

class SaveLLMSettingsTest : public SettingsStoreTest, public ::testing::WithParamInterface<SaveLLMCase> {};

// Loading would also normalise these values, so comparing only the loaded settings could hide a
// row stored as typed. The raw rows show that the normalising happens before the write.
TEST_P(SaveLLMSettingsTest, NormalisesAndStoresProviderAndModel) {
  const LLMSettings saved = save_llm_settings(test_database(), GetParam().provider, "", GetParam().model, &store);
  EXPECT_EQ(saved.llm_provider, GetParam().expected_provider);
  EXPECT_EQ(saved.openai_model, GetParam().expected_model);
  EXPECT_EQ(raw_setting(LLM_PROVIDER_KEY), GetParam().expected_provider);
  EXPECT_EQ(raw_setting(OPENAI_MODEL_KEY), GetParam().expected_model);
  const LLMSettings loaded = load_llm_settings(test_database(), &store);
  EXPECT_EQ(loaded.llm_provider, saved.llm_provider);
  EXPECT_EQ(loaded.openai_model, saved.openai_model);
}

// The model is kept whatever the provider is: "Local" with " o4-mini " stores "local" and
// "o4-mini", not the default model.
INSTANTIATE_TEST_SUITE_P(Inputs, SaveLLMSettingsTest,
                         ::testing::Values(SaveLLMCase{"  OPENAI  ", "gpt-4.1", "openai", "gpt-4.1"},
                                           SaveLLMCase{"", "", "local", "gpt-5-mini"},
                                           SaveLLMCase{"local", "   ", "local", "gpt-5-mini"},
                                           SaveLLMCase{"Local", " o4-mini ", "local", "o4-mini"}),
                         CaseName{});

// The provider is checked before the first write, so a refusal leaves no half-saved settings: both
// rows are missing and the credential store saw neither a write nor a delete. The message shows
// the normalised name, "remote" for "  Remote ".
TEST_F(SettingsStoreTest, UnsupportedProviderIsAnInvalidSettingAndWritesNothing) {
  EXPECT_THAT([&] { save_llm_settings(test_database(), "  Remote ", "sk-new", "gpt-4.1", &store); },
              ::testing::ThrowsMessage<InvalidSettingError>(::testing::StrEq("Unsupported LLM provider: remote")));
  EXPECT_EQ(raw_setting(LLM_PROVIDER_KEY), std::nullopt);
  EXPECT_EQ(raw_setting(OPENAI_MODEL_KEY), std::nullopt);
  EXPECT_EQ(store.write_count + store.delete_count, 0);
}

// --- the API key ----------------------------------------------------------------------------------

struct KeyPrecedenceCase {
  // Written out by hand because the cases differ in two optional inputs, and blank or missing ones
  // would make labels that are hard to read.
  const char* name;
  // Three states matter here: no value leaves the variable unset, an empty array sets it to
  // nothing, and spaces set it to blank text.
  std::optional<QByteArray> env_value;
  std::optional<QString> stored_key;
  QString expected;
};

void PrintTo(const KeyPrecedenceCase& c, std::ostream* os) { *os << c.name; }

class KeyPrecedenceTest : public SettingsStoreTest, public ::testing::WithParamInterface<KeyPrecedenceCase> {};

// Emptiness is judged before trimming. An empty variable counts as unset, so "sk-stored" is used,
// but "   " counts as set, wins, and is then trimmed to an empty key. Trimming first would make
// the blank case fall through to the stored key.
TEST_P(KeyPrecedenceTest, EnvironmentWinsWhenNonEmpty) {
  ScopedEnv env(OPENAI_API_KEY_ENV_VAR, GetParam().env_value);
  store.stored_key = GetParam().stored_key;
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyPrecedenceTest,
    ::testing::Values(KeyPrecedenceCase{"unset_none", std::nullopt, std::nullopt, ""},
                      KeyPrecedenceCase{"unset_stored", std::nullopt, " sk-stored ", "sk-stored"},
                      KeyPrecedenceCase{"empty_stored", QByteArray(""), "sk-stored", "sk-stored"},
                      KeyPrecedenceCase{"env_over_stored", QByteArray("  sk-env \t"), "sk-stored", "sk-env"},
                      KeyPrecedenceCase{"env_alone", QByteArray("sk-env"), std::nullopt, "sk-env"},
                      // Blank environment value: an empty key, and the stored key is not consulted.
                      KeyPrecedenceCase{"blank_env", QByteArray("   "), "sk-stored", ""}),
    CaseName{});

// The key is trimmed before it is stored. Its setting row must be missing altogether, not merely
// empty: a save creates no such row when there was none before.
TEST_F(SettingsStoreTest, SavedKeyGoesToTheCredentialStoreOnly) {
  const LLMSettings saved = save_llm_settings(test_database(), "openai", "  sk-saved  ", "gpt-4.1", &store);
  EXPECT_EQ(saved.openai_api_key, "sk-saved");
  EXPECT_EQ(store.stored_key, "sk-saved");
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), std::nullopt);
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-saved");

  save_llm_settings(test_database(), "openai", "sk-replaced", "gpt-4.1", &store);
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-replaced");
}

// A blank key is an order to delete, not a value to store, so the store ends with no key instead
// of an empty one. A caller that only wants to change the model must therefore pass the loaded key
// back, or the stored one is lost.
TEST_F(SettingsStoreTest, SavingAnEmptyKeyRemovesTheStoredKey) {
  store.stored_key = "sk-old";
  const LLMSettings saved = save_llm_settings(test_database(), "local", "   ", "", &store);
  EXPECT_EQ(saved.openai_api_key, "");
  EXPECT_EQ(store.stored_key, std::nullopt);
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "");
}

// Loaded settings do not say where the key came from. Saving them back therefore copies the
// environment's key into the credential store, where it remains after the variable is gone.
TEST_F(SettingsStoreTest, KeyFromTheEnvironmentIsStoredWhenSaved) {
  ScopedEnv env(OPENAI_API_KEY_ENV_VAR, QByteArray("sk-env"));
  const LLMSettings shown = load_llm_settings(test_database(), &store);
  save_llm_settings(test_database(), shown.llm_provider, shown.openai_api_key, shown.openai_model, &store);
  EXPECT_EQ(store.stored_key, "sk-env");
}

// Loading is not a pure read: the first load that finds a key in the old row trims it, writes it
// to the credential store and then empties the row. The row itself stays, with empty text.
TEST_F(SettingsStoreTest, OlderDatabaseKeyMovesIntoTheCredentialStoreOnce) {
  put_setting(OPENAI_API_KEY_KEY, " sk-legacy ");

  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-legacy");
  EXPECT_EQ(store.stored_key, "sk-legacy");
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), "");
  EXPECT_EQ(store.write_count, 1);

  // The emptied row must count as nothing to move, so a second load leaves the write count at 1.
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-legacy");
  EXPECT_EQ(store.write_count, 1);
}

// The move does not depend on which key is returned. If it were skipped while the variable is set,
// the old key would stay in the database file for as long as the environment supplies one.
TEST_F(SettingsStoreTest, OlderDatabaseKeyMovesEvenWhenTheEnvironmentWins) {
  ScopedEnv env(OPENAI_API_KEY_ENV_VAR, QByteArray("sk-env"));
  put_setting(OPENAI_API_KEY_KEY, "sk-legacy");
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-env");
  EXPECT_EQ(store.stored_key, "sk-legacy");
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), "");
}

// With a key in both places the older one is dropped: the row is emptied, and its value does not
// overwrite the stored key.
TEST_F(SettingsStoreTest, KeyAlreadyInTheCredentialStoreWinsOverTheOlderRow) {
  store.stored_key = "sk-store";
  put_setting(OPENAI_API_KEY_KEY, "sk-legacy");
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-store");
  EXPECT_EQ(store.stored_key, "sk-store");
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), "");
}

// The row may be emptied only after its key has reached the credential store; otherwise the only
// copy would be lost. The second pass shows that the first load left everything as it was.
TEST_F(SettingsStoreTest, WithoutCredentialStoreTheOlderRowStaysReadable) {
  store.available = false;
  put_setting(OPENAI_API_KEY_KEY, "sk-legacy");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-legacy");
    EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), "sk-legacy");
  }
}

// A missing credential store is no error on load, only an empty key, so the other settings remain
// usable. The variable is set halfway through and affects just the second load.
TEST_F(SettingsStoreTest, WithoutCredentialStoreLoadsYieldNoKeyButTheEnvironmentWorks) {
  store.available = false;
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "");
  ScopedEnv env(OPENAI_API_KEY_ENV_VAR, QByteArray("sk-env"));
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "sk-env");
}

// The fake does hold a key, so the empty result comes from the refusal, which loading turns into
// "no key" instead of an exception. Saving treats the same refusal as an error.
TEST_F(SettingsStoreTest, RefusingCredentialStoreYieldsNoKeyOnLoad) {
  store.stored_key = "sk-stored";
  store.failure_text = "Access denied";
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "");
}

// A save writes the provider, then the key, then the model, and a failure at the key stops it
// there. Falling back to the database would put the key into a plain file, so the save must fail
// instead.
TEST_F(SettingsStoreTest, WithoutCredentialStoreSavingAKeyFailsAndNeverFallsBackToTheDatabase) {
  store.available = false;
  // A storage failure, not an invalid value, and the key stays out of its text.
  EXPECT_THAT(
      [&] { save_llm_settings(test_database(), "openai", "sk-unstorable", "gpt-4.1", &store); },
      ::testing::ThrowsMessage<StorageError>(::testing::AllOf(::testing::HasSubstr("No credential store is available"),
                                                              ::testing::Not(::testing::HasSubstr("sk-unstorable")))));
  // The provider row was written before the failure; the model row after it was not.
  EXPECT_EQ(raw_setting(LLM_PROVIDER_KEY), "openai");
  EXPECT_EQ(raw_setting(OPENAI_MODEL_KEY), std::nullopt);
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), std::nullopt);
  // Searches the file's bytes as well, because a row query would miss text left elsewhere in the
  // database.
  EXPECT_FALSE(database_bytes(database.path()).contains("sk-unstorable"));
}

// With no store there can be no stored key to remove, so an empty key needs nothing from it and
// the save runs through to the model.
TEST_F(SettingsStoreTest, WithoutCredentialStoreSavingNoKeySucceeds) {
  store.available = false;
  const LLMSettings saved = save_llm_settings(test_database(), "local", "", "gpt-4.1", &store);
  EXPECT_EQ(saved.openai_api_key, "");
  EXPECT_EQ(raw_setting(OPENAI_MODEL_KEY), "gpt-4.1");
}

TEST_F(SettingsStoreTest, RefusingCredentialStoreFailsTheSaveAsAStorageFailure) {
  store.failure_text = "Access denied by the keyring";
  EXPECT_THROW(save_llm_settings(test_database(), "openai", "sk-new", "gpt-4.1", &store), StorageError);
  // An empty key fails here, unlike with a missing store: the store exists and refuses the
  // removal, so reporting success could leave a key in place that the user meant to delete.
  EXPECT_THROW(save_llm_settings(test_database(), "openai", "", "gpt-4.1", &store), StorageError);
  EXPECT_EQ(raw_setting(OPENAI_MODEL_KEY), std::nullopt);
}

// Both kinds of save must empty the older row, the one that stores a key and the one that removes
// it. If the removing save left the row alone, the next load would move "sk-legacy" into the
// credential store and the removed key would be back.
TEST_F(SettingsStoreTest, SavingEmptiesAnOlderDatabaseKey) {
  put_setting(OPENAI_API_KEY_KEY, "sk-legacy");
  save_llm_settings(test_database(), "openai", "sk-new", "gpt-4.1", &store);
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), "");
  EXPECT_EQ(store.stored_key, "sk-new");

  put_setting(OPENAI_API_KEY_KEY, "sk-legacy");
  save_llm_settings(test_database(), "local", "", "gpt-4.1", &store);
  EXPECT_EQ(raw_setting(OPENAI_API_KEY_KEY), "");
  EXPECT_EQ(load_llm_settings(test_database(), &store).openai_api_key, "");
}

// --- database failures ----------------------------------------------------------------------------

TEST_F(SettingsStoreTest, DatabaseFailureOnWriteRollsBackAndIsADatabaseError) {
  // Must come before the trigger, which fires on updates only: this first save inserts the row, so
  // the next one is an update and is refused.
  save_reporting_currency(test_database(), "EUR");
  exec_sql(
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON app_setting "
      "BEGIN SELECT RAISE(ABORT, 'settings are read-only today'); END");
  EXPECT_THAT([&] { save_reporting_currency(test_database(), "BTC"); },
              throws_with_text<DatabaseError>("settings are read-only today"));
  // The old value is still there and can be read, so the failed write left neither a changed row
  // nor a connection that is stuck.
  EXPECT_EQ(load_reporting_currency(test_database()), "EUR");
}

TEST_F(SettingsStoreTest, DatabaseFailureStopsTheLLMSaveSequence) {
  exec_sql(
      "CREATE TRIGGER refuse_model BEFORE INSERT ON app_setting WHEN NEW.\"key\" = 'openai_model' "
      "BEGIN SELECT RAISE(ABORT, 'no model today'); END");
  // The trigger refuses only the insertion of the model row, so the provider row and the key get
  // through first. The steps share no transaction, and a database rollback could not take back a
  // key already handed to the credential store.
  EXPECT_THROW(save_llm_settings(test_database(), "openai", "sk-new", "gpt-4.1", &store), DatabaseError);
  // Each earlier step stays written.
  EXPECT_EQ(raw_setting(LLM_PROVIDER_KEY), "openai");
  EXPECT_EQ(store.stored_key, "sk-new");
  EXPECT_EQ(raw_setting(OPENAI_MODEL_KEY), std::nullopt);
}

// The defaults stand in for missing or unusable values, not for a failed read: without the table,
// loading must throw instead of answering USD or "local".
TEST_F(SettingsStoreTest, DatabaseFailureOnReadReachesTheCaller) {
  exec_sql("DROP TABLE app_setting");
  EXPECT_THROW(load_reporting_currency(test_database()), DatabaseError);
  EXPECT_THROW(load_llm_settings(test_database(), &store), DatabaseError);
  EXPECT_THROW(save_reporting_currency(test_database(), "EUR"), DatabaseError);
  // Still the invalid-setting error although the table is gone, so the code is checked before the
  // database is touched.
  EXPECT_THROW(save_reporting_currency(test_database(), "XYZ"), InvalidSettingError);
}

}  // namespace
}  // namespace tallyvane
