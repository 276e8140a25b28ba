/*
 * Loads and saves the reporting currency, the LLM provider and the model as setting rows in the
 * database, and keeps the OpenAI API key in a credential store. Saving normalizes a value first
 * and throws for an unsupported currency or provider, while loading replaces an unusable stored
 * choice with the default. A key in the environment takes precedence over the stored one. Loading
 * the full settings also moves a key left in an old database row into the credential store, and
 * saving them empties that row.
 */
#include "app/services/settings_service.h"

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/setting_store.h"
#include "app/platform/credential_store.h"
#include "app/utils/currency_codes.h"
#include "app/utils/market_codes.h"

#include <memory>

namespace tallyvane {

namespace {

auto logger() {
  static auto instance = get_logger("app.services.settings_service");
  return instance;
}

// Lets the log lines tell whether a key is set without ever containing the key.
const char* presence(const QString& api_key) { return api_key.isEmpty() ? "False" : "True"; }

// The given store, or the system's own made for this call and kept alive by `owner`.
CredentialStore& resolve_store(CredentialStore* given, std::unique_ptr<CredentialStore>& owner) {
  // A given store stays the caller's and `owner` stays null. Otherwise the reference points into
  // `owner`, which therefore has to outlive every use of it.
  if (given != nullptr) {
    return *given;
  }
  owner = make_default_credential_store();
  return *owner;
}

// The key in the credential store; a store that cannot be read holds no key for this call.
std::optional<QString> read_stored_key(CredentialStore& store) {
  try {
    // Only StorageError is turned into "no key"; load_llm_settings then goes on with an empty key
    // instead of failing.
    return store.read_api_key();
  } catch (const StorageError& error) {
    logger()->warn("Could not read the OpenAI API key from the credential store: {}", error.what());
    return std::nullopt;
  }
}

// Empties the row of an older database's key; the store overwrites the freed bytes, so the key
// does not linger in the file's free space.
void clear_legacy_key_row(const DatabaseEngine& database) {
  auto session = database.open_session();
  clear_setting_value(*session, OPENAI_API_KEY_KEY);
  // Without the commit the session would roll back and the key would stay in the row.
  session->commit();
}

// Moves a key left in the app_setting row by an older version into the credential store.
// Returns the stored key when it had to be consulted (absent: nothing to migrate).
std::optional<std::optional<QString>> migrate_legacy_key(const DatabaseEngine& database, CredentialStore& store) {
  // The outer optional tells whether the old row held anything, the inner one which key is now
  // stored. With " k1 " in the row and an empty store, "k1" is written, the row is emptied and
  // "k1" is returned.
  const QString legacy_value = load_setting_value(database, OPENAI_API_KEY_KEY).value_or(QString());
  if (legacy_value.isEmpty()) {
    return std::nullopt;
  }
  const QString legacy_key = legacy_value.trimmed();
  std::optional<QString> stored_key;
  try {
    std::optional<QString> existing = store.read_api_key();
    // A key already in the store wins: with "k2" there and "k1" in the row, "k2" is returned and
    // "k1" is dropped with the row.
    if (existing && !existing->isEmpty()) {
      stored_key = existing;
    } else if (!legacy_key.isEmpty()) {
      store.write_api_key(legacy_key);
      stored_key = legacy_key;
    }
  } catch (const StorageError& error) {
    // The row stays as it is, so the key is not lost; it serves this call.
    logger()->warn("Could not move the stored OpenAI API key into the credential store: {}", error.what());
    // Returning here skips the clearing below, so the next load tries the move again.
    return std::optional<QString>(legacy_key);
  }
  // Reached only once the store has been read and any needed write has succeeded. Clearing earlier
  // could lose the only copy of the key.
  clear_legacy_key_row(database);
  logger()->info("Emptied the OpenAI API key row of an older database; the key is in the credential store");
  // The outer optional is set even if no key is inside, as for a row of blanks, so the caller does
  // not read the store a second time.
  return stored_key;
}

}  // namespace

std::optional<QString> load_setting_value(const DatabaseEngine& database, const QString& key) {
  auto session = database.open_session();
  return get_setting_value(*session, key);
}

void save_setting_value(const DatabaseEngine& database, const QString& key, const QString& value) {
  // An uncommitted session rolls back when it is destroyed, also on the error path.
  auto session = database.open_session();
  upsert_setting_value(*session, key, value);
  session->commit();
}

QString load_reporting_currency(const DatabaseEngine& database) {
  const std::optional<QString> value = load_setting_value(database, REPORTING_CURRENCY_KEY);
  // The stored text is compared as it is, since save_reporting_currency has already normalized it.
  // Anything not in the list gives the default rather than an error.
  if (value && !value->isEmpty() && REPORTING_CURRENCIES.contains(*value)) {
    return *value;
  }
  return DEFAULT_REPORTING_CURRENCY;
}

QString checked_reporting_currency(const QString& currency) {
  // The check runs on the normalized code, which is also what the error message shows and what the
  // caller gets back. Nothing is saved here, so it can validate input on its own.
  QString normalized = normalize_reporting_currency(currency);
  if (!REPORTING_CURRENCIES.contains(normalized)) {
    throw InvalidSettingError(QStringLiteral("Unsupported reporting currency: %1").arg(normalized).toStdString());
  }
  return normalized;
}

QString save_reporting_currency(const DatabaseEngine& database, const QString& currency) {
  QString normalized = checked_reporting_currency(currency);
  save_setting_value(database, REPORTING_CURRENCY_KEY, normalized);
  return normalized;
}

QString normalize_llm_provider(const QString& llm_provider) {
  // Only an empty text selects the default; a text of blanks is trimmed to nothing and then has to
  // pass the check like any other. " OpenAI " is checked as "openai".
  const QString provider = (llm_provider.isEmpty() ? DEFAULT_LLM_PROVIDER : llm_provider).trimmed().toLower();
  if (!SUPPORTED_LLM_PROVIDERS.contains(provider)) {
    throw InvalidSettingError(QStringLiteral("Unsupported LLM provider: %1").arg(provider).toStdString());
  }
  return provider;
}

QString normalize_openai_model(const QString& openai_model) {
  // Blanks pass the first test, become empty by trimming and get the default in the second. Letter
  // case is kept and no list is consulted, unlike for the provider.
  const QString model = (openai_model.isEmpty() ? DEFAULT_OPENAI_MODEL : openai_model).trimmed();
  return model.isEmpty() ? DEFAULT_OPENAI_MODEL : model;
}

QString save_llm_provider(const DatabaseEngine& database, const QString& llm_provider) {
  const QString provider = normalize_llm_provider(llm_provider);
  save_setting_value(database, LLM_PROVIDER_KEY, provider);
  return provider;
}

QString save_openai_model(const DatabaseEngine& database, const QString& openai_model) {
  const QString model = normalize_openai_model(openai_model);
  save_setting_value(database, OPENAI_MODEL_KEY, model);
  return model;
}

LLMSettings load_llm_settings_without_key(const DatabaseEngine& database) {
  QString provider = load_setting_value(database, LLM_PROVIDER_KEY).value_or(QString());
  if (provider.isEmpty()) {
    provider = DEFAULT_LLM_PROVIDER;
  }
  provider = provider.trimmed().toLower();
  // Does not use normalize_llm_provider, which would throw: an unsupported provider in the row
  // must not prevent the settings from loading.
  if (!SUPPORTED_LLM_PROVIDERS.contains(provider)) {
    provider = DEFAULT_LLM_PROVIDER;
  }
  const QString model = normalize_openai_model(load_setting_value(database, OPENAI_MODEL_KEY).value_or(QString()));
  // The key field is left empty and the credential store is not touched.
  return LLMSettings{provider, QString(), model};
}

std::optional<QString> environment_api_key() {
  const QString env_key = qEnvironmentVariable(OPENAI_API_KEY_ENV_VAR);
  // An unset variable and one set to an empty text both count as no key.
  if (env_key.isEmpty()) {
    return std::nullopt;
  }
  return env_key.trimmed();
}

QString resolve_api_key(CredentialStore& credential_store) {
  if (const std::optional<QString> env_key = environment_api_key()) {
    return *env_key;
  }
  // Only an unavailable store is answered with an empty key; other errors reach the caller, unlike
  // in read_stored_key. The old database row is not consulted here.
  try {
    return credential_store.read_api_key().value_or(QString()).trimmed();
  } catch (const CredentialStoreUnavailableError& error) {
    logger()->warn("No credential store to read the OpenAI API key from: {}", error.what());
    return QString();
  }
}

void store_api_key(CredentialStore& credential_store, const QString& openai_api_key) {
  const QString api_key = openai_api_key.trimmed();
  // A blank key is a request to remove the stored one.
  if (!api_key.isEmpty()) {
    // Never falls back to the database: without a credential store the save fails.
    credential_store.write_api_key(api_key);
    return;
  }
  try {
    credential_store.delete_api_key();
  } catch (const CredentialStoreUnavailableError& error) {
    // Without a store nothing can have been kept there.
    logger()->warn("No credential store to remove the OpenAI API key from: {}", error.what());
  }
}

void clear_legacy_api_key(const DatabaseEngine& database) {
  const std::optional<QString> legacy_value = load_setting_value(database, OPENAI_API_KEY_KEY);
  // Spares a write and commit when there is nothing to empty.
  if (legacy_value && !legacy_value->isEmpty()) {
    clear_legacy_key_row(database);
  }
}

LLMSettings load_llm_settings(const DatabaseEngine& database, CredentialStore* credential_store) {
  std::unique_ptr<CredentialStore> owner;
  CredentialStore& store = resolve_store(credential_store, owner);

  const LLMSettings choices = load_llm_settings_without_key(database);

  // Runs even when the environment supplies the key, so the old row is emptied in that case too.
  const std::optional<std::optional<QString>> migrated = migrate_legacy_key(database, store);

  QString api_key;
  if (const std::optional<QString> env_key = environment_api_key()) {
    api_key = *env_key;
  } else {
    // The migration's answer is used if it gave one; otherwise the store is read now.
    const std::optional<QString> stored = migrated ? *migrated : read_stored_key(store);
    api_key = stored.value_or(QString()).trimmed();
  }

  logger()->debug("Loaded LLM settings provider={} model={} api_key_present={}", choices.llm_provider.toStdString(),
                  choices.openai_model.toStdString(), presence(api_key));
  return LLMSettings{choices.llm_provider, api_key, choices.openai_model};
}

LLMSettings save_llm_settings(const DatabaseEngine& database, const QString& llm_provider,
                              const QString& openai_api_key, const QString& openai_model,
                              CredentialStore* credential_store) {
  // Normalizing comes before the first write, so an unsupported provider throws with nothing
  // saved.
  const QString provider = normalize_llm_provider(llm_provider);
  const QString api_key = openai_api_key.trimmed();
  const QString model = normalize_openai_model(openai_model);

  std::unique_ptr<CredentialStore> owner;
  CredentialStore& store = resolve_store(credential_store, owner);

  save_setting_value(database, LLM_PROVIDER_KEY, provider);
  store_api_key(store, api_key);
  // Comes after the key is stored: if that write throws, the old row is left as it was. It is also
  // needed when the key is removed, because the next load would otherwise move the old key back
  // into the store.
  clear_legacy_api_key(database);
  save_setting_value(database, OPENAI_MODEL_KEY, model);

  logger()->info("Saved LLM settings provider={} model={} api_key_present={}", provider.toStdString(),
                 model.toStdString(), presence(api_key));
  // Returns the key as entered, trimmed; a later load_llm_settings may give the environment's key
  // instead.
  return LLMSettings{provider, api_key, model};
}

}  // namespace tallyvane
