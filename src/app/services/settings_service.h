#pragma once

#include "app/utils/constants.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace tallyvane {

class CredentialStore;
class DatabaseEngine;

// A setting value the user may correct (shown as "Invalid Setting"); what() is the text shown.
class InvalidSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keys of the app_setting rows.
inline const QString REPORTING_CURRENCY_KEY = QStringLiteral("reporting_currency");
inline const QString LLM_PROVIDER_KEY = QStringLiteral("llm_provider");
inline const QString OPENAI_MODEL_KEY = QStringLiteral("openai_model");
// Older databases kept the API key in this row; loads move it to the credential store.
inline const QString OPENAI_API_KEY_KEY = QStringLiteral("openai_api_key");

inline const QStringList SUPPORTED_LLM_PROVIDERS = {QStringLiteral("local"), QStringLiteral("openai")};
inline const QString DEFAULT_LLM_PROVIDER = QStringLiteral("local");
inline const QString DEFAULT_OPENAI_MODEL = QStringLiteral("gpt-5-mini");
// When set to a non-empty value it supplies the API key, ahead of the stored one.
inline constexpr const char* OPENAI_API_KEY_ENV_VAR = "OPENAI_API_KEY";

// The AI insights configuration. Records from this store are normalised: provider trimmed and
// lower-case, key trimmed (empty = no key), model trimmed and never empty.
struct LLMSettings {
  QString llm_provider;
  QString openai_api_key;
  QString openai_model;
};

// Errors: InvalidSettingError for a value the user may correct (nothing is written then);
// DatabaseError for SQLite failures (writes are rolled back first); StorageError for the
// credential store. Each reads and writes `database` in its own short units of work. Functions
// taking a CredentialStore use the process-wide one (make_default_credential_store()) when given
// nullptr.

// The stored reporting currency, or "USD" when missing or not exactly one of REPORTING_CURRENCIES.
QString load_reporting_currency(const DatabaseEngine& database);
// Trims and upper-cases (empty means "USD"), stores and returns the code.
QString save_reporting_currency(const DatabaseEngine& database, const QString& currency);

// Provider, key and model; moves an older database's key row into the credential store.
LLMSettings load_llm_settings(const DatabaseEngine& database, CredentialStore* credential_store = nullptr);
// Writes the provider row, then the key to the credential store (an empty key removes it), then
// the model row; a failure stops the sequence. Returns the normalised record.
LLMSettings save_llm_settings(const DatabaseEngine& database, const QString& llm_provider,
                              const QString& openai_api_key, const QString& openai_model,
                              CredentialStore* credential_store = nullptr);

// The code save_reporting_currency would store; InvalidSettingError where it would refuse it.
QString checked_reporting_currency(const QString& currency);

// The steps of a save one by one, for a caller that saves only what changed. Each normaliser
// applies the rule of the save above and throws InvalidSettingError where it would.
QString normalize_llm_provider(const QString& llm_provider);
QString normalize_openai_model(const QString& openai_model);
// Stores the normalised provider (or model) and returns it.
QString save_llm_provider(const DatabaseEngine& database, const QString& llm_provider);
QString save_openai_model(const DatabaseEngine& database, const QString& openai_model);
// Provider and model as load_llm_settings reads them, with an empty key: the credential store is
// not reached (no keyring prompt, no session bus), so a page can show them at once.
LLMSettings load_llm_settings_without_key(const DatabaseEngine& database);
// The key OPENAI_API_KEY supplies (trimmed; it may be empty when the value is only blanks), or
// absent when the variable is unset or empty.
std::optional<QString> environment_api_key();
// The key a call without one typed uses: the environment's, else the stored one. Reaches only the
// credential store (no database), so it may run on a worker thread; a failing store is a
// StorageError (CredentialStoreUnavailableError counts as no stored key).
QString resolve_api_key(CredentialStore& credential_store);
// Writes the trimmed key to the credential store, or removes the entry when it is empty (nothing to
// remove without a store). Reaches only the credential store, so it may run on a worker thread.
void store_api_key(CredentialStore& credential_store, const QString& openai_api_key);
// Empties the row of an older database's key, if it holds one; for after store_api_key.
void clear_legacy_api_key(const DatabaseEngine& database);

// The value of the row with `key`, or absent. Its own short unit of work.
std::optional<QString> load_setting_value(const DatabaseEngine& database, const QString& key);
// Inserts or updates the row with `key` and commits. Its own short unit of work.
void save_setting_value(const DatabaseEngine& database, const QString& key, const QString& value);

}  // namespace tallyvane
