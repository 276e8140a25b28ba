/*
 * Drives the settings page against a test database, a fake credential store and a scripted HTTP
 * server, and checks what it shows, what it saves and what its message boxes say. A test stores
 * settings, opens the page, types into the form through fill() and presses a button; saves are
 * then awaited with wait_for_background_tasks(), connection tests with test_connection() or
 * process_until(). Currency, provider and model go to the database while the key goes to the
 * credential store, so the tests look at both places and at the order in which they are written.
 * Boxes are recorded in the fixture's list, which tests with several steps clear in between.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

#include "app/db/records.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "app/services/ai_insights_service.h"
#include "app/services/local_fallback_ai_insights_provider.h"
#include "app/ui/views/settings_view.h"
#include "app/utils/ui_thread.h"
#include "ui_ai_support.h"

namespace tallyvane {
namespace {

// Shown in the AI status label while the form has "openai" selected; the text below goes with
// "local". The label follows the form, not the stored setting.
const QString OPEN_AI_MODE_TEXT = QStringLiteral(
    "OpenAI mode uses the official Responses API. If no API key is saved, AI Insights will fall back to the local "
    "grounded summary.");
const QString LOCAL_MODE_TEXT = QStringLiteral(
    "Local fallback mode keeps AI Insights available without any external API key. Deterministic portfolio "
    "calculations remain inside Tallyvane.");
// Expected in the result of a connection test that has OpenAI selected and an empty key field.
const QString NO_KEY_NOTE =
    QStringLiteral("Fallback mode active because the OpenAI provider is selected but no API key is configured.");

// The text a model answers a connection test with: a JSON object whose message the page then
// shows. It is not a whole HTTP reply, so callers wrap it in reply_with_text() or
// completed_response().
std::string connection_reply(const char* message) {
  return nlohmann::json{{"status", "ok"}, {"message", message}}.dump();
}

// Keeps the page in a pointer so that a test can open a second one on the same stores, or drop it
// while work is running.
class SettingsViewTest : public PageFixture {
 protected:
  SettingsView& open_view(DatabaseInitStatus status = {}) {
    // An empty path means that the caller gave no status, and a good one with the test database's
    // path is put in. A test that wants a failed start must therefore pass some path.
    if (status.database_path.isEmpty()) {
      status = {true, database.path(), QStringLiteral("Initialized successfully with example data")};
    }
    view = std::make_unique<SettingsView>(context(), status);
    return *view;
  }

  // The provider is set first because switching it can refill a blank model field; the model typed
  // last is what stays. setText() also works on the fields that are disabled in local mode.
  void fill(const char* provider_name, const char* key, const char* model) {
    view->llm_provider_input()->setCurrentText(QString::fromUtf8(provider_name));
    view->openai_api_key_input()->setText(QString::fromUtf8(key));
    view->openai_model_input()->setText(QString::fromUtf8(model));
  }

  // Presses Test Connection and waits for its result.
  void test_connection() {
    // Listens before the click, so a result that comes at once, as one without a request may, is
    // counted as well. wait() alone would miss it and run into its 15 s.
    QSignalSpy finished(view.get(), &SettingsView::connection_test_finished);
    view->test_connection_button()->click();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(15000)) << "no test result";
  }

  // Destroyed before the members of PageFixture, so the page does not outlive the database and the
  // server it was given.
  std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ShowsTheDatabaseStatusAndAFormOfTheStoredSettings) {
  // Both differ from the defaults (USD, local), so the form can show them only by having read the
  // stores.
  save_reporting_currency(test_database(), QStringLiteral("EUR"));
  store_llm_settings("openai", "sk-stored-key", "gpt-stored");
  open_view();

  EXPECT_EQ(view->database_status_label()->text(),
            QStringLiteral("Status: Initialized successfully with example data"));
  EXPECT_EQ(view->database_path_label()->text(), QStringLiteral("Database path: ") + database.path());
  for (QLabel* label : {view->database_status_label(), view->database_path_label(), view->llm_status_label()}) {
    EXPECT_EQ(label->objectName(), QStringLiteral("statusInfo"));
    // The status texts can hold long paths and errors, so they must wrap and let the user copy
    // them.
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  }
  const auto items = [](QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
      texts << combo->itemText(i);
    return texts;
  };
  // Compared as a whole list, so the order counts too: USD, the default, comes first.
  EXPECT_EQ(items(view->reporting_currency_input()),
            (QStringList{"USD", "EUR", "BTC", "GBP", "CHF", "JPY", "CAD", "AUD", "SEK", "NOK", "DKK"}));
  EXPECT_EQ(items(view->llm_provider_input()), (QStringList{"local", "openai"}));
  EXPECT_EQ(view->reporting_currency_input()->currentText(), QStringLiteral("EUR"));
  EXPECT_EQ(view->llm_provider_input()->currentText(), QStringLiteral("openai"));
  EXPECT_EQ(view->openai_api_key_input()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(view->openai_api_key_input()->placeholderText().startsWith(QStringLiteral("sk-")));
  EXPECT_EQ(view->openai_model_input()->placeholderText(), QStringLiteral("gpt-5-mini"));
  EXPECT_EQ(view->openai_model_input()->text(), QStringLiteral("gpt-stored"));
  EXPECT_TRUE(view->openai_api_key_input()->isEnabled());
  EXPECT_EQ(view->llm_status_label()->text(), OPEN_AI_MODE_TEXT);
  EXPECT_EQ(view->test_connection_button()->text(), QStringLiteral("Test Connection"));
  EXPECT_EQ(view->test_connection_button()->objectName(), QStringLiteral("secondaryButton"));
  EXPECT_EQ(view->save_button()->text(), QStringLiteral("Save Settings"));
  EXPECT_EQ(view->save_button()->objectName(), QStringLiteral("primaryButton"));
  EXPECT_TRUE(boxes.boxes.empty());
  // The key field is not a label; this looks for the key in the page's other texts.
  EXPECT_FALSE(all_label_texts(*view).contains(QStringLiteral("sk-stored-key")));
}

// A currency beyond the first three is saved and shown again by the next page; a stored code the
// page does not offer shows as the default.
TEST_F(SettingsViewTest, AReportingCurrencyIsSavedAndShownAgainAndAnUnofferedOneShowsAsUSD) {
  open_view();
  view->reporting_currency_input()->setCurrentText(QStringLiteral("JPY"));
  view->save_button()->click();
  // The save hands its key part to a worker and reports at the end, so the box is looked for only
  // after the background work is done.
  wait_for_background_tasks();
  // Asserted, because the next lines index the first box.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Settings Saved"));
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Saved the reporting currency (JPY)."));
  // Reads the stored text itself, so a fallback in the currency loader cannot hide a wrong value.
  EXPECT_EQ(raw_setting(REPORTING_CURRENCY_KEY), QStringLiteral("JPY"));
  open_view();
  EXPECT_EQ(view->reporting_currency_input()->currentText(), QStringLiteral("JPY"));
  // Filling the form from the stores must not count as an edit.
  EXPECT_FALSE(view->has_unsaved_edits());

  // Written straight into the table, since the page refuses to save a currency it does not
  // support.
  save_setting_value(test_database(), REPORTING_CURRENCY_KEY, QStringLiteral("XYZ"));
  open_view();
  EXPECT_EQ(view->reporting_currency_input()->currentText(), QStringLiteral("USD"));
}

TEST_F(SettingsViewTest, FailedDatabaseStartIsDrawnAsAWarning) {
  // Only the status passed in says that the start failed; the context still holds a usable test
  // database. Both labels must take their look from that status.
  open_view({false, QStringLiteral("/nowhere/portfolio_app.db"),
             QStringLiteral("Initialization failed: unable to open database file")});
  EXPECT_EQ(view->database_status_label()->text(),
            QStringLiteral("Status: Initialization failed: unable to open database file"));
  EXPECT_EQ(view->database_status_label()->objectName(), QStringLiteral("statusWarning"));
  EXPECT_EQ(view->database_path_label()->objectName(), QStringLiteral("statusWarning"));
}

TEST_F(SettingsViewTest, LoadFailureShowsTheBoxAndTheDefaults) {
  // A currency other than the default is stored first, so the USD seen at the end must be the
  // fallback and not a value that was read.
  save_reporting_currency(test_database(), QStringLiteral("EUR"));
  execute_sql(QStringLiteral("DROP TABLE app_setting"));
  open_view();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Settings Error"));
  EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Could not load settings.\n\n")));
  // The database's own message is passed on, so the box names the missing table.
  EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("app_setting"))) << boxes.boxes[0].text.toStdString();
  EXPECT_EQ(view->reporting_currency_input()->currentText(), QStringLiteral("USD"));
  EXPECT_EQ(view->llm_provider_input()->currentText(), QStringLiteral("local"));
  EXPECT_TRUE(view->openai_api_key_input()->text().isEmpty());
  EXPECT_EQ(view->openai_model_input()->text(), QStringLiteral("gpt-5-mini"));
  // The fallback provider is "local", which keeps the OpenAI fields disabled although they show a
  // default model.
  EXPECT_FALSE(view->openai_model_input()->isEnabled());
}

TEST_F(SettingsViewTest, SwitchingProvidersTogglesTheOpenAIFieldsWithoutClearingThem) {
  open_view();
  EXPECT_FALSE(view->openai_api_key_input()->isEnabled());
  EXPECT_FALSE(view->openai_model_input()->isEnabled());
  EXPECT_EQ(view->llm_status_label()->text(), LOCAL_MODE_TEXT);
  // Blanks count as an empty model. They are typed while the provider is "local" and must be
  // replaced by the default on the switch to "openai"; the typed key has to survive both switches.
  view->openai_model_input()->setText(QStringLiteral("   "));
  view->openai_api_key_input()->setText(QStringLiteral("sk-typed"));

  view->llm_provider_input()->setCurrentText(QStringLiteral("openai"));
  EXPECT_TRUE(view->openai_api_key_input()->isEnabled());
  EXPECT_TRUE(view->openai_model_input()->isEnabled());
  // The three blanks became "gpt-5-mini" through the switch alone, without a save.
  EXPECT_EQ(view->openai_model_input()->text(), QStringLiteral("gpt-5-mini"));
  EXPECT_EQ(view->llm_status_label()->text(), OPEN_AI_MODE_TEXT);

  view->llm_provider_input()->setCurrentText(QStringLiteral("local"));
  EXPECT_FALSE(view->openai_api_key_input()->isEnabled());
  EXPECT_FALSE(view->openai_model_input()->isEnabled());
  EXPECT_EQ(view->openai_api_key_input()->text(), QStringLiteral("sk-typed"));
  EXPECT_EQ(view->openai_model_input()->text(), QStringLiteral("gpt-5-mini"));
  EXPECT_EQ(view->llm_status_label()->text(), LOCAL_MODE_TEXT);
}

TEST_F(SettingsViewTest, SavingStoresNormalisedValuesAndShowsThemBack) {
  open_view();
  view->reporting_currency_input()->setCurrentText(QStringLiteral("BTC"));
  fill("openai", "  sk-padded  ", "gpt-5-mini");
  // Set after fill() has switched the provider, so the blanks are still in the field when the save
  // is pressed and the save itself has to put the default in.
  view->openai_model_input()->setText(QStringLiteral("  "));
  view->save_button()->click();

  wait_for_background_tasks();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
  EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Settings Saved"));
  // The model is not named: the blanks stand for "gpt-5-mini", which is what was in force before,
  // so it did not change.
  EXPECT_EQ(boxes.boxes[0].text,
            QStringLiteral("Saved the reporting currency (BTC), the LLM provider (openai) and the OpenAI API key."));
  EXPECT_EQ(load_reporting_currency(test_database()), QStringLiteral("BTC"));
  // Reads back through the loader that also asks the credential store, so the row and the key are
  // checked together. The key "  sk-padded  " comes back without its blanks.
  const LLMSettings stored = load_llm_settings(test_database(), credentials.get());
  EXPECT_EQ(stored.llm_provider, QStringLiteral("openai"));
  EXPECT_EQ(stored.openai_api_key, QStringLiteral("sk-padded"));
  EXPECT_EQ(stored.openai_model, QStringLiteral("gpt-5-mini"));
  EXPECT_EQ(credentials->stored_key, std::optional<QString>(QStringLiteral("sk-padded")));
  // The saved key does not stay in the widget; the field says where it went.
  EXPECT_TRUE(view->openai_api_key_input()->text().isEmpty());
  EXPECT_EQ(view->openai_api_key_input()->placeholderText(), QStringLiteral("Saved in the keyring"));
  EXPECT_EQ(view->key_note_label()->text(), QStringLiteral("Type a new key to replace the saved one."));
  EXPECT_EQ(view->openai_model_input()->text(), QStringLiteral("gpt-5-mini"));
  EXPECT_EQ(view->llm_status_label()->text(), OPEN_AI_MODE_TEXT);
  // The box may say that a key was saved but must not quote it.
  EXPECT_FALSE(boxes.boxes[0].text.contains(QStringLiteral("sk-padded")));
}

TEST_F(SettingsViewTest, KeyFromTheEnvironmentIsNeitherShownNorStored) {
  // Set before the page is built. The blanks around the key would show if the page stored or
  // displayed it untrimmed; the checks below look for it in the labels and in the store.
  env.set(OPENAI_API_KEY_ENV_VAR, " sk-from-env ");
  store_llm_settings("openai", "sk-stored");
  open_view();
  EXPECT_TRUE(view->openai_api_key_input()->text().isEmpty());
  EXPECT_EQ(view->openai_api_key_input()->placeholderText(), QStringLiteral("Supplied by OPENAI_API_KEY"));
  EXPECT_TRUE(view->key_note_label()->text().startsWith(
      QStringLiteral("The OPENAI_API_KEY environment variable supplies the key while it is set.")));
  EXPECT_FALSE(all_label_texts(*view).contains(QStringLiteral("sk-from-env")));

  view->reporting_currency_input()->setCurrentText(QStringLiteral("EUR"));
  view->save_button()->click();
  wait_for_background_tasks();
  // Saving another setting must neither put the environment's key into the store nor touch the key
  // that is there.
  EXPECT_EQ(credentials->stored_key, std::optional<QString>(QStringLiteral("sk-stored")));
  EXPECT_EQ(credentials->write_count, 1);  // the fixture's own save only
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The provider was stored as "openai" before and the key field was left empty, so the currency
  // is the one change to report.
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Saved the reporting currency (EUR)."));
}

TEST_F(SettingsViewTest, OpeningThePageReachesNoCredentialStoreAndATestReadsTheSavedKey) {
  store_llm_settings("openai", "sk-stored-key");
  // An older database's key row is left for a load that asks for the key.
  save_setting_value(test_database(), OPENAI_API_KEY_KEY, QStringLiteral("sk-old-row"));
  // Taken after the test's own writes, so that the comparisons below measure just the opening of
  // the page.
  const int writes_before = credentials->write_count;
  credentials->read_count = 0;
  open_view();
  EXPECT_EQ(credentials->read_count, 0);
  EXPECT_EQ(credentials->write_count, writes_before);
  // Moving the older row's key into the store would take a write, so the unchanged counts show
  // that the row was left alone.
  EXPECT_EQ(credentials->delete_count, 0);
  EXPECT_TRUE(view->openai_api_key_input()->text().isEmpty());
  EXPECT_EQ(view->openai_api_key_input()->placeholderText(), QStringLiteral("sk-..."));
  EXPECT_EQ(view->key_note_label()->text(),
            QStringLiteral("A saved key is not shown. Leave the field empty to keep it."));
  EXPECT_EQ(view->llm_provider_input()->currentText(), QStringLiteral("openai"));

  // Testing with the field empty uses the saved key.
  server.script({reply_with_text(connection_reply("Pong."))});
  test_connection();
  // One read for one test: the key is fetched when it is needed and not once more for the display.
  EXPECT_EQ(credentials->read_count, 1);
  // Kept in a variable so that the iterator found below and the end() it is compared with belong
  // to the same list.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto authorization = requests[0].headers.find("Authorization");
  // Checked before the iterator is used, since a request without the header would give end().
  ASSERT_NE(authorization, requests[0].headers.end());
  EXPECT_EQ(authorization->second, "Bearer sk-stored-key");
}

TEST_F(SettingsViewTest, SaveWritesOnlyWhatChangedAndSaysWhat) {
  struct Case {
    const char* name;
    const char* currency;
    const char* provider;
    const char* key;
    const char* model;
    QString title;
    QString text;
    // The three counters are added up, so a key saved with a single write gives 1 and a needless
    // read before it would give 2.
    int credential_calls;  // reads, writes and deletes
    bool provider_row;     // an llm_provider row exists afterwards
  };
  // Each case changes the form from its defaults (USD, local, no key, gpt-5-mini). The text lists
  // the changes in a fixed order, joined by commas and a last "and". " gpt-other " is reported
  // without its blanks, and an unchanged form gets a title of its own.
  const Case cases[] = {
      {"currency only", "EUR", "local", "", "gpt-5-mini", QStringLiteral("Settings Saved"),
       QStringLiteral("Saved the reporting currency (EUR)."), 0, false},
      {"provider only", "USD", "openai", "", "gpt-5-mini", QStringLiteral("Settings Saved"),
       QStringLiteral("Saved the LLM provider (openai)."), 0, true},
      {"model only", "USD", "local", "", " gpt-other ", QStringLiteral("Settings Saved"),
       QStringLiteral("Saved the OpenAI model (gpt-other)."), 0, false},
      {"key only", "USD", "local", " sk-typed ", "gpt-5-mini", QStringLiteral("Settings Saved"),
       QStringLiteral("Saved the OpenAI API key."), 1, false},
      {"everything", "BTC", "openai", "sk-typed", "gpt-other", QStringLiteral("Settings Saved"),
       QStringLiteral("Saved the reporting currency (BTC), the LLM provider (openai), the OpenAI model (gpt-other) "
                      "and the OpenAI API key."),
       1, true},
      {"nothing", "USD", "local", "", "gpt-5-mini", QStringLiteral("No Changes"),
       QStringLiteral("Nothing to save: no setting was changed."), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own database and credential store, so the rows and calls found afterwards
    // come from this case alone.
    TempDatabase fresh;
    credentials = std::make_shared<FakeCredentialStore>();
    view = std::make_unique<SettingsView>(make_test_context(fresh.path(), provider, nullptr, credentials),
                                          DatabaseInitStatus{true, fresh.path(), QStringLiteral("ok")});
    // Cleared after the page is built, so only boxes from the save are counted.
    boxes.boxes.clear();
    view->reporting_currency_input()->setCurrentText(QString::fromUtf8(c.currency));
    fill(c.provider, c.key, c.model);
    view->save_button()->click();
    wait_for_background_tasks();

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(credentials->read_count + credentials->write_count + credentials->delete_count, c.credential_calls);
    // Looks for the row itself: loading the provider would give "local" with or without one, and a
    // save that did not change the provider must not write it.
    EXPECT_EQ(load_setting_value(test_database(), LLM_PROVIDER_KEY).has_value(), c.provider_row);
    EXPECT_EQ(load_reporting_currency(test_database()), QString::fromUtf8(c.currency));
    // The expected model is the typed one without blanks, or the default when nothing is left: "
    // gpt-other " gives "gpt-other".
    EXPECT_EQ(load_llm_settings_without_key(test_database()).openai_model,
              QString::fromUtf8(c.model).trimmed().isEmpty() ? QStringLiteral("gpt-5-mini")
                                                             : QString::fromUtf8(c.model).trimmed());
    EXPECT_FALSE(view->has_unsaved_edits());
    // The page must go before the case's database, which is destroyed at the end of this loop
    // pass.
    view.reset();
  }
}

// A store whose writes wait until the test lets them go, so the test sees the page while the
// keyring "takes its time". A write on the UI thread does not wait (that would hang the test): it
// is recorded and counts against the page.
class HeldCredentialStore : public FakeCredentialStore {
 public:
  // The write is recorded by the base class only after the wait, so stored_key stays empty while
  // the worker is held. The mutex is given up before that call.
  void write_api_key(const QString& api_key) override {
    if (on_ui_thread()) {
      written_on_ui_thread = true;
    } else {
      std::unique_lock lock(mutex_);
      // The flag is tested before sleeping and after each wake-up, so a release that came first
      // does not leave the worker waiting, and a stray wake-up does not let it through.
      released_.wait(lock, [this] { return released; });
    }
    FakeCredentialStore::write_api_key(api_key);
  }
  // Opens the store for good, so a second call does no harm. The flag is set under the mutex;
  // otherwise the worker could test it, miss the change and then sleep through the notification.
  void release() {
    {
      const std::lock_guard lock(mutex_);
      released = true;
    }
    released_.notify_all();
  }

  // Set and read on the UI thread, so it needs no lock.
  bool written_on_ui_thread = false;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  // Guarded by mutex_ and never set back to false: a held store can be released once.
  bool released = false;
};

TEST_F(SettingsViewTest, KeySaveRunsOffTheWindowThreadAndTheButtonSaysSo) {
  auto held = std::make_shared<HeldCredentialStore>();
  // Must be in place before open_view(), which builds the context the page gets its store from.
  credentials = held;
  // Whatever fails below, the worker must not stay blocked.
  const std::shared_ptr<void> release_at_end(nullptr, [held](void*) { held->release(); });
  open_view();
  fill("openai", "sk-slow-keyring", "gpt-5-mini");
  view->save_button()->click();

  // The event loop has not run since the click, so these checks see the page just as the click
  // left it, with the worker unable to finish.
  EXPECT_FALSE(held->written_on_ui_thread);
  EXPECT_EQ(view->save_button()->text(), QStringLiteral("Saving..."));
  EXPECT_FALSE(view->save_button()->isEnabled());
  EXPECT_FALSE(view->busy_indicator()->isHidden());
  // No success may be reported before the key has been written.
  EXPECT_TRUE(boxes.boxes.empty());
  // The provider row is in already; the key is on its way.
  EXPECT_EQ(load_setting_value(test_database(), LLM_PROVIDER_KEY), QStringLiteral("openai"));

  // Has to come before the wait below, since the worker cannot end until it is released.
  held->release();
  wait_for_background_tasks();
  // The button's text and state come back together with the result, which shows that the end of
  // the save reached the page.
  EXPECT_EQ(view->save_button()->text(), QStringLiteral("Save Settings"));
  EXPECT_TRUE(view->save_button()->isEnabled());
  EXPECT_TRUE(view->busy_indicator()->isHidden());
  EXPECT_EQ(held->stored_key, std::optional<QString>(QStringLiteral("sk-slow-keyring")));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Saved the LLM provider (openai) and the OpenAI API key."));
}

TEST_F(SettingsViewTest, RemovingTheSavedKeyEmptiesTheStoreAndAnOlderRow) {
  store_llm_settings("openai", "sk-stored");
  // The key now lies in two places, the credential store and a row of an older database. Removing
  // it must empty both, or a later load could find the old one.
  save_setting_value(test_database(), OPENAI_API_KEY_KEY, QStringLiteral("sk-old-row"));
  open_view();
  view->remove_key_button()->click();
  // Removing a key counts as a save while it runs in the background.
  EXPECT_TRUE(view->is_saving());
  wait_for_background_tasks();
  EXPECT_FALSE(credentials->stored_key.has_value());
  // An optional equals a plain string only if it holds one, so the row is still there but its text
  // is empty.
  EXPECT_EQ(load_setting_value(test_database(), OPENAI_API_KEY_KEY), QString());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("No OpenAI API key is saved now."));

  // Makes the store refuse from here on. The second press shows the error path, where the store's
  // own text follows the page's sentence.
  credentials->failure_text = QStringLiteral("keyring locked");
  boxes.boxes.clear();
  view->remove_key_button()->click();
  wait_for_background_tasks();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Could not remove the saved OpenAI API key.\n\nkeyring locked"));
}

TEST_F(SettingsViewTest, SaveErrorsNameWhatWasSavedAndWhatWasNot) {
  struct Case {
    const char* name;
    // Runs after the page is open, so it can type into the form as well as break a store.
    std::function<void()> arrange;
    MessageBoxKind kind;
    QString title;
    QString text;             // the whole text; ends with "..." when the error's own text follows
    QString currency_after;   // what the store holds afterwards
    bool provider_row_after;  // an llm_provider row exists afterwards
  };
  // Together the cases show the order of a save: the currency is checked before anything is
  // written, then come the database rows, and the key goes last. A refused currency therefore
  // leaves no provider row, while a refused key leaves the currency and provider saved, and the
  // box says so.
  const Case cases[] = {
      {"unsupported currency",
       [this] {
         // The list does not offer XYZ, so it is added first to have it selected.
         view->reporting_currency_input()->addItem(QStringLiteral("XYZ"));
         view->reporting_currency_input()->setCurrentText(QStringLiteral("XYZ"));
         fill("openai", "sk-new", "gpt-5-mini");
       },
       MessageBoxKind::Warning, QStringLiteral("Invalid Setting"),
       QStringLiteral("Unsupported reporting currency: XYZ"), QStringLiteral("USD"), false},
      {"credential store refuses the key",
       [this] {
         view->reporting_currency_input()->setCurrentText(QStringLiteral("EUR"));
         fill("openai", "sk-new", "gpt-5-mini");
         credentials->failure_text = QStringLiteral("keyring locked");
       },
       MessageBoxKind::Critical, QStringLiteral("Settings Error"),
       QStringLiteral("Could not save the OpenAI API key.\n\nkeyring locked\n\nSaved the reporting currency (EUR) and "
                      "the LLM provider (openai)."),
       QStringLiteral("EUR"), true},
      {"no credential store",
       [this] {
         // The provider stays "local" and the currency USD, so the key is the one change. Nothing
         // else was saved, and the text has no closing "Saved ..." sentence.
         fill("local", "sk-new", "gpt-5-mini");
         credentials->available = false;
       },
       MessageBoxKind::Critical, QStringLiteral("Settings Error"),
       QStringLiteral("Could not save the OpenAI API key.\n\nNo credential store is available to keep the OpenAI API "
                      "key (fake: no secret service)."),
       QStringLiteral("USD"), false},
      {"database failure",
       [this] {
         view->reporting_currency_input()->setCurrentText(QStringLiteral("EUR"));
         fill("openai", "sk-new", "gpt-5-mini");
         // Dropped after the page has loaded, so the failure hits the save and not the opening.
         execute_sql(QStringLiteral("DROP TABLE app_setting"));
       },
       MessageBoxKind::Critical, QStringLiteral("Settings Error"),
       QStringLiteral("Could not save the reporting currency (EUR), the LLM provider (openai) and the OpenAI API "
                      "key.\n\n..."),
       QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase fresh;
    credentials = std::make_shared<FakeCredentialStore>();
    view = std::make_unique<SettingsView>(make_test_context(fresh.path(), provider, nullptr, credentials),
                                          DatabaseInitStatus{true, fresh.path(), QStringLiteral("ok")});
    boxes.boxes.clear();
    // Must come after the page is built, which the arrangements type into, and after the boxes are
    // cleared.
    c.arrange();
    view->save_button()->click();
    wait_for_background_tasks();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, c.kind);
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    // The ending "..." marks a text whose rest is the database's own wording. chopped(3) takes the
    // dots off, and only the start is compared.
    if (c.text.endsWith(QStringLiteral("..."))) {
      EXPECT_TRUE(boxes.boxes[0].text.startsWith(c.text.chopped(3))) << boxes.boxes[0].text.toStdString();
    } else {
      EXPECT_EQ(boxes.boxes[0].text, c.text);
    }
    EXPECT_FALSE(boxes.boxes[0].text.contains(QStringLiteral("sk-new")));
    // The store works again from here, so the checks below do not meet the arranged fault.
    credentials->failure_text.reset();
    credentials->available = true;
    // In none of the cases may the new key have reached the store, whatever else was saved.
    EXPECT_FALSE(credentials->stored_key.has_value());
    // An empty expectation means that the settings table is gone, so there is nothing to read
    // back.
    if (!c.currency_after.isEmpty()) {
      EXPECT_EQ(load_reporting_currency(test_database()), c.currency_after);
      EXPECT_EQ(load_setting_value(test_database(), LLM_PROVIDER_KEY).has_value(), c.provider_row_after);
    }
    // What was not saved stays in the form, and counts as unsaved.
    EXPECT_TRUE(view->has_unsaved_edits());
    // Closed before the case's own database is destroyed at the end of the pass.
    view.reset();
  }
}

TEST_F(SettingsViewTest, ConnectionTestUsesTheUnsavedForm) {
  struct Case {
    const char* name;
    const char* provider;
    const char* key;
    const char* model;
    // Falling back to the local provider counts as a success; only a provider that was chosen and
    // cannot be reached or used is a failure.
    bool success;
    QString status;
    QString message;
    std::size_t requests;
  };
  // One scripted reply answers both cases that send a request.
  server.script({reply_with_text(connection_reply("Pong from the fake."))});
  // An empty key field and one of blanks differ: with the field empty and no key saved the test
  // falls back to the local provider and succeeds, while blanks count as a typed key that turns
  // out to be missing, so OpenAI stays the mode and the test fails. Neither sends a request.
  const Case cases[] = {
      {"local", "local", "sk-ignored", "gpt-5-mini", true,
       QStringLiteral("Mode: Local Fallback Insights. Fallback mode active because local insights are selected in "
                      "Settings."),
       QStringLiteral("Local fallback insights are available without an external API key."), 0},
      {"openai without a key", "openai", "", "gpt-5-mini", true,
       QStringLiteral("Mode: Local Fallback Insights. ") + NO_KEY_NOTE,
       QStringLiteral("Local fallback insights are available without an external API key."), 0},
      {"openai with a key of blanks", "openai", "   ", "gpt-5-mini", false,
       QStringLiteral("Mode: OpenAI. Responses API via model 'gpt-5-mini'"),
       QStringLiteral("OpenAI API key is missing."), 0},
      {"openai with an unsaved model", "openai", "sk-typed-key", " gpt-unsaved ", true,
       QStringLiteral("Mode: OpenAI. Responses API via model 'gpt-unsaved'"), QStringLiteral("Pong from the fake."), 1},
      {"openai with a blank model", "openai", "sk-typed-key", "", true,
       QStringLiteral("Mode: OpenAI. Responses API via model 'gpt-5-mini'"), QStringLiteral("Pong from the fake."), 1},
  };
  open_view();
  // The server keeps counting through the cases, so the requests of one case are the growth since
  // this mark: 0, 0, 0, 1 and 1.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.boxes.clear();
    fill(c.provider, c.key, c.model);
    // Provider switches refill a blank model; the test must see the field as typed.
    view->openai_model_input()->setText(QString::fromUtf8(c.model));
    test_connection();
    // The label has two lines, the mode that was tested and the result; the box repeats only the
    // result.
    EXPECT_EQ(view->llm_status_label()->text(), c.status + QStringLiteral("\n") + c.message);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, c.success ? MessageBoxKind::Information : MessageBoxKind::Warning);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("AI Provider Test"));
    EXPECT_EQ(boxes.boxes[0].text, c.message);
    EXPECT_TRUE(view->test_connection_button()->isEnabled());
    EXPECT_EQ(server.requests().size() - seen, c.requests);
    if (c.requests > 0) {
      // The last request must carry the model from the form: " gpt-unsaved " is sent without its
      // blanks, and an empty field as "gpt-5-mini".
      const auto body = nlohmann::json::parse(server.requests().back().body);
      EXPECT_EQ(body["model"], QString::fromUtf8(c.model).trimmed().isEmpty()
                                   ? std::string("gpt-5-mini")
                                   : QString::fromUtf8(c.model).trimmed().toStdString());
    }
    seen = server.requests().size();
  }
  // Testing saves nothing.
  EXPECT_FALSE(credentials->stored_key.has_value());
  // The form stood on "openai" in the last case, yet the stored provider is still the default.
  EXPECT_EQ(load_llm_settings(test_database(), credentials.get()).llm_provider, QStringLiteral("local"));
}

TEST_F(SettingsViewTest, RejectedKeyIsAWarningThatNeverRepeatsTheKey) {
  ScriptedReply echo = error_reply(401, "invalid_api_key");
  // Has the server send the Authorization header back, so the key is part of the error text and
  // the page has to keep it out of the box and the labels.
  echo.echo_authorization = true;
  server.script({echo});
  open_view();
  fill("openai", "sk-canary-4242", "gpt-5-mini");
  test_connection();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
  EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("OpenAI connection test failed: Error code: 401")))
      << boxes.boxes[0].text.toStdString();
  // Searches for the whole key as it was typed into the field.
  EXPECT_FALSE(boxes.boxes[0].text.contains(QStringLiteral("sk-canary-4242")));
  EXPECT_FALSE(all_label_texts(*view).contains(QStringLiteral("sk-canary-4242")));
}

TEST_F(SettingsViewTest, SlowTestKeepsTheWindowAnsweringAndOnlyItsButtonDisabled) {
  // The reply takes 1200 ms, longer than the 300 ms in which the ticks are counted below, so the
  // page is still testing all that time.
  server.script({raw_reply(200, completed_response(connection_reply("Slow pong.")), 1200)});
  open_view();
  fill("openai", "sk-typed-key", "gpt-5-mini");
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(20);
  view->test_connection_button()->click();
  ASSERT_TRUE(process_until([this] { return !server.requests().empty(); }, 5000));
  EXPECT_TRUE(view->is_testing());
  EXPECT_FALSE(view->test_connection_button()->isEnabled());
  // A running test must not keep the user from saving; only the test's own button is locked.
  EXPECT_TRUE(view->save_button()->isEnabled());
  EXPECT_FALSE(view->busy_indicator()->isHidden());
  const int before = ticks;
  // Runs the event loop for its full 300 ms. A 20 ms timer can tick about 15 times; 5 are asked
  // for, to allow for a busy machine.
  process_until([] { return false; }, 300);
  EXPECT_GE(ticks - before, 5);
  // The end of is_testing() is awaited instead of a signal; button, indicator and label must all
  // be settled by then.
  ASSERT_TRUE(process_until([this] { return !view->is_testing(); }, 15000));
  EXPECT_TRUE(view->test_connection_button()->isEnabled());
  EXPECT_TRUE(view->busy_indicator()->isHidden());
  EXPECT_EQ(view->llm_status_label()->text(),
            QStringLiteral("Mode: OpenAI. Responses API via model 'gpt-5-mini'\nSlow pong."));
}

TEST_F(SettingsViewTest, LeavingDuringATestDropsItsResult) {
  // The delay leaves time to destroy the page between the arrival of the request and the reply.
  server.script({raw_reply(200, completed_response(connection_reply("Late.")), 300)});
  open_view();
  fill("openai", "sk-typed-key", "gpt-5-mini");
  view->test_connection_button()->click();
  ASSERT_TRUE(process_until([this] { return !server.requests().empty(); }, 5000));
  view.reset();
  // The worker is left to finish while the event loop runs, so a result wrongly handed on would be
  // delivered here and its box would be found below.
  EXPECT_TRUE(process_until([] { return background_task_count() == 0; }, 10000));
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
