/*
 * Builds the settings form, loads the stored reporting currency, provider and model into it,
 * writes changed values back, and saves, removes or tries out an OpenAI key. Database rows are
 * read and written directly from the page's own calls, with a retry while the database is busy.
 * Credential store access and the provider test run in background tasks, each of which returns a
 * continuation that does the widget work. saved_ holds the values last loaded or written, and
 * edits are measured against it. saving_ and testing_ each keep a second run of their own kind
 * from starting. A save validates first, then writes the rows, and touches the key only when every
 * row went through.
 */
#include "app/ui/views/settings_view.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/config/logging.h"
#include "app/services/ai_insights_service.h"
#include "app/services/app_context.h"
#include "app/services/settings_service.h"
#include "app/ui/background_task.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/utils/constants.h"
#include "app/utils/currency_codes.h"

namespace tallyvane {

namespace {

// The function-local static puts off creating the logger until the first call, so nothing is asked
// of the logging setup during static initialization.
std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.settings_view");
  return instance;
}

const QString OPEN_AI_MODE_TEXT = QStringLiteral(
    "OpenAI mode uses the official Responses API. If no API key is saved, AI Insights will fall back to the local "
    "grounded summary.");
const QString LOCAL_MODE_TEXT = QStringLiteral(
    "Local fallback mode keeps AI Insights available without any external API key. Deterministic portfolio "
    "calculations remain inside Tallyvane.");

// set_saving swaps these two on the save button, so the button's text follows saving_.
const QString SAVE_TEXT = QStringLiteral("Save Settings");
const QString SAVING_TEXT = QStringLiteral("Saving...");
// Short enough for the narrowest field; the note under it says the rest.
const QString KEY_PLACEHOLDER = QStringLiteral("sk-...");
const QString KEY_SAVED_PLACEHOLDER = QStringLiteral("Saved in the keyring");
const QString KEY_FROM_ENVIRONMENT_PLACEHOLDER = QStringLiteral("Supplied by OPENAI_API_KEY");
const QString KEY_NOTE = QStringLiteral("A saved key is not shown. Leave the field empty to keep it.");
const QString KEY_SAVED_NOTE = QStringLiteral("Type a new key to replace the saved one.");
const QString KEY_FROM_ENVIRONMENT_NOTE = QStringLiteral(
    "The OPENAI_API_KEY environment variable supplies the key while it is set. A key typed here is saved to "
    "the keyring for when it is not.");
// Worded as a sentence fragment, because report_save places it after "Saved " or "Could not save
// ".
const QString API_KEY_PART = QStringLiteral("the OpenAI API key");

// "a", "a and b", "a, b and c".
QString spoken_list(const QStringList& parts) {
  // value(0) gives an empty string for an empty list, where first() would be invalid; a single
  // part comes back unchanged.
  if (parts.size() <= 1) {
    return parts.value(0);
  }
  // For three parts, mid(0, 2) joins to "a, b" and the last follows after " and ". With two parts
  // the joined half has one entry, so no comma appears.
  return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

// These three name a changed row together with its new value, in lower case so they fit in the
// middle of a sentence built by spoken_list.
QString currency_part(const QString& currency) { return QStringLiteral("the reporting currency (%1)").arg(currency); }
QString provider_part(const QString& provider) { return QStringLiteral("the LLM provider (%1)").arg(provider); }
QString model_part(const QString& model) { return QStringLiteral("the OpenAI model (%1)").arg(model); }

// Inputs stop growing here; a key or model name fits comfortably.
constexpr int INPUT_MINIMUM_WIDTH = 240;
constexpr int INPUT_MAXIMUM_WIDTH = 560;

// The text can be selected with the mouse so that a path or an error message can be copied out of
// the page.
QLabel* make_status_label(const QString& text, const QString& role) {
  auto* label = new QLabel(text);
  set_widget_role(label, role);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Returns the same pointer with its concrete type, so a new widget can be wrapped in the call and
// assigned straight to its member.
template <typename Input>
Input* sized(Input* input) {
  input->setMinimumWidth(INPUT_MINIMUM_WIDTH);
  input->setMaximumWidth(INPUT_MAXIMUM_WIDTH);
  return input;
}

// A field label drawn like the other forms' labels, as tall as its field so the two line up.
QLabel* make_field_label(const QString& text, QWidget* field) {
  auto* label = new QLabel(text);
  set_widget_role(label, QStringLiteral("metricTitle"));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Polishing applies the style before the size hint is read; without it the height could come
  // from the unstyled field and the label would sit off its line.
  field->ensurePolished();
  label->setMinimumHeight(field->sizeHint().height());
  return label;
}

QString error_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

// The order matters: the widgets are made first, because loading and the field state touch the
// inputs, both labels and the remove button. The widgets start without a parent and get one when
// their layouts are placed in the cards.
SettingsView::SettingsView(std::shared_ptr<const AppContext> context, const DatabaseInitStatus& db_status,
                           QWidget* parent)
    : Page(parent), context_(std::move(context)), db_status_(db_status) {
  // A failed start of the database, or one that cannot save, must stand out: drawn as a warning.
  const bool database_usable = db_status_.success && !db_status_.read_only;
  const QString database_role = database_usable ? QStringLiteral("statusInfo") : QStringLiteral("statusWarning");
  database_path_label_ = make_status_label(
      QStringLiteral("Database path: ") + QDir::toNativeSeparators(db_status_.database_path), database_role);
  database_status_label_ = make_status_label(QStringLiteral("Status: ") + db_status_.message, database_role);

  reporting_currency_input_ = sized(new QComboBox());
  reporting_currency_input_->addItems(REPORTING_CURRENCIES);
  reporting_currency_input_->setMaxVisibleItems(static_cast<int>(REPORTING_CURRENCIES.size()));  // none scrolled away
  llm_provider_input_ = sized(new QComboBox());
  llm_provider_input_->addItems(SUPPORTED_LLM_PROVIDERS);
  openai_api_key_input_ = sized(new QLineEdit());
  openai_api_key_input_->setEchoMode(QLineEdit::Password);

  openai_model_input_ = sized(new QLineEdit());
  openai_model_input_->setPlaceholderText(DEFAULT_OPENAI_MODEL);
  // Names only identify the fields (page_shots, tests); no style rule uses them.
  reporting_currency_input_->setObjectName(QStringLiteral("reporting_currency_input"));
  llm_provider_input_->setObjectName(QStringLiteral("llm_provider_input"));
  openai_api_key_input_->setObjectName(QStringLiteral("openai_api_key_input"));
  openai_model_input_->setObjectName(QStringLiteral("openai_model_input"));

  llm_status_label_ = make_status_label(QString(), QStringLiteral("statusInfo"));
  key_note_label_ = new QLabel();
  set_widget_role(key_note_label_, QStringLiteral("sectionSubtitle"));
  key_note_label_->setWordWrap(true);
  key_note_label_->setMaximumWidth(INPUT_MAXIMUM_WIDTH);

  test_connection_button_ = new QPushButton(QStringLiteral("Test Connection"));
  set_widget_role(test_connection_button_, QStringLiteral("secondaryButton"));
  remove_key_button_ = new QPushButton(QStringLiteral("Remove Saved Key"));
  set_widget_role(remove_key_button_, QStringLiteral("secondaryButton"));
  save_button_ = new QPushButton(SAVE_TEXT);
  set_widget_role(save_button_, QStringLiteral("primaryButton"));

  // Moves while a connection test or a key save runs in the background.
  busy_indicator_ = new QProgressBar();
  // An equal minimum and maximum of 0 makes Qt draw a moving bar without a percentage.
  busy_indicator_->setRange(0, 0);
  busy_indicator_->setTextVisible(false);
  busy_indicator_->setFixedSize(120, 8);
  busy_indicator_->hide();

  // Filled before the signals are connected, so loading does not run the provider handler.
  load_settings();
  connect_signals();
  // Called by hand once, since the provider signal was not yet connected while the settings were
  // loaded; it sets the mode text and which fields are enabled.
  update_llm_field_state();

  auto [database_card, database_layout] = create_section_card(
      QStringLiteral("Database"),
      QStringLiteral("Local application storage for transactions, settings, and future portfolio data."));
  database_layout->addWidget(database_status_label_);
  database_layout->addWidget(database_path_label_);

  auto [preferences_card, preferences_layout] = create_section_card(
      QStringLiteral("Preferences"),
      QStringLiteral("Choose the reporting currency used across portfolio views and configure the optional "
                     "external LLM used by AI Insights."));
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Lets the inputs widen with the window, up to the maximum width that sized() gave them.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setHorizontalSpacing(18);
  form->setVerticalSpacing(12);
  form->addRow(make_field_label(QStringLiteral("Reporting Currency"), reporting_currency_input_),
               reporting_currency_input_);
  form->addRow(make_field_label(QStringLiteral("LLM Provider"), llm_provider_input_), llm_provider_input_);
  form->addRow(make_field_label(QStringLiteral("OpenAI API Key"), openai_api_key_input_), openai_api_key_input_);
  // Under the key field, so that the narrowest window needs no more width for them.
  auto* key_actions = new QVBoxLayout();
  key_actions->setContentsMargins(0, 0, 0, 0);
  key_actions->setSpacing(8);
  key_actions->addWidget(key_note_label_);
  key_actions->addWidget(remove_key_button_, 0, Qt::AlignLeft);
  // The empty label keeps the note and the remove button in the field column, directly below the
  // key input.
  form->addRow(QString(), key_actions);
  form->addRow(make_field_label(QStringLiteral("OpenAI Model"), openai_model_input_), openai_model_input_);
  preferences_layout->addLayout(form);
  preferences_layout->addWidget(llm_status_label_);
  auto* button_row = new QHBoxLayout();
  button_row->setContentsMargins(0, 0, 0, 0);
  button_row->setSpacing(10);
  button_row->addStretch();
  button_row->addWidget(busy_indicator_, 0, Qt::AlignVCenter);
  button_row->addWidget(test_connection_button_);
  button_row->addWidget(save_button_);
  preferences_layout->addLayout(button_row);

  // A small window scrolls instead of squeezing the form.
  scroll_area_ = create_page_content(
      this, QStringLiteral("Settings"),
      QStringLiteral("Manage application-level preferences, AI provider options, and confirm the local database "
                     "connection details."),
      {database_card, preferences_card});
}

// Either handle may be empty, as each is reset when its task's continuation runs. The connection
// test passes its token on to the client options; the key tasks ignore theirs, so a store call
// already under way is not interrupted by the cancel.
SettingsView::~SettingsView() {
  for (const auto& pending : {pending_, pending_save_}) {
    if (pending) {
      pending->cancel();
    }
  }
}

void SettingsView::connect_signals() {
  connect(save_button_, &QPushButton::clicked, this, &SettingsView::save_settings);
  connect(remove_key_button_, &QPushButton::clicked, this, &SettingsView::remove_saved_key);
  connect(test_connection_button_, &QPushButton::clicked, this, &SettingsView::test_connection);
  // currentTextChanged also fires when code changes the selection, not just the user. The text it
  // carries is dropped, because the handler reads the combo box itself.
  connect(llm_provider_input_, &QComboBox::currentTextChanged, this, &SettingsView::update_llm_field_state);
}

// findText returns -1 for a text that is not in the list, and the first entry is then selected.
// The match is exact and case-sensitive.
void SettingsView::select_text(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Ends in one of two states: both reads succeeded and their values are shown, or the form shows
// the defaults throughout. A cancelled or failed read never leaves a mix of the two.
void SettingsView::load_settings() {
  QString currency = DEFAULT_REPORTING_CURRENCY;
  std::optional<LLMSettings> llm_settings;
  try {
    // No key is read: opening the page must not start a keyring (or wait on one).
    const bool read = run_retrying_while_busy(this, [&] {
      currency = load_reporting_currency(*context_->database);
      llm_settings = load_llm_settings_without_key(*context_->database);
    });
    // The currency may already have been read when the retry was given up, so it is put back to
    // the default along with the rest.
    if (!read) {
      currency = DEFAULT_REPORTING_CURRENCY;
      llm_settings.reset();
    }
  } catch (const std::exception& error) {
    logger()->error("Could not load settings: {}", error.what());
    show_critical(this, QStringLiteral("Settings Error"),
                  failure_text(QStringLiteral("Could not load settings."), error));
    // The same reset as above: the first read can succeed before the second one throws.
    currency = DEFAULT_REPORTING_CURRENCY;
    llm_settings.reset();
  }

  select_text(reporting_currency_input_, currency);
  if (llm_settings) {
    select_text(llm_provider_input_, llm_settings->llm_provider);
    openai_model_input_->setText(llm_settings->openai_model);
  } else {
    select_text(llm_provider_input_, DEFAULT_LLM_PROVIDER);
    openai_model_input_->setText(DEFAULT_OPENAI_MODEL);
  }
  openai_api_key_input_->clear();
  // Taken from the filled widgets rather than from the database values, so a fallback chosen by
  // select_text becomes the baseline. The model is normalized the way save_settings does it, so an
  // untouched model does not count as a change.
  saved_ = {reporting_currency_input_->currentText(), llm_provider_input_->currentText(),
            normalize_openai_model(openai_model_input_->text())};
  update_key_placeholder();
}

// The environment's key takes precedence over key_saved_. Loading does not set key_saved_, since
// no key is read then, and KEY_NOTE is therefore worded to hold whether or not a key is stored. A
// finished save or removal updates the flag first and then calls this.
void SettingsView::update_key_placeholder() {
  // The environment's key is never put into the field: a save would store it.
  if (environment_api_key()) {
    openai_api_key_input_->setPlaceholderText(KEY_FROM_ENVIRONMENT_PLACEHOLDER);
    key_note_label_->setText(KEY_FROM_ENVIRONMENT_NOTE);
  } else {
    openai_api_key_input_->setPlaceholderText(key_saved_ ? KEY_SAVED_PLACEHOLDER : KEY_PLACEHOLDER);
    key_note_label_->setText(key_saved_ ? KEY_SAVED_NOTE : KEY_NOTE);
  }
}

// Every provider other than "openai" counts as local mode and disables the key and model inputs.
// Setting the mode text replaces whatever the label showed, including the result of a connection
// test.
void SettingsView::update_llm_field_state() {
  const bool openai_mode = llm_provider_input_->currentText().trimmed().toLower() == QStringLiteral("openai");
  openai_api_key_input_->setEnabled(openai_mode);
  openai_model_input_->setEnabled(openai_mode);
  // saving_ covers key saves and removals alike, so a removal cannot be started while either is
  // running.
  remove_key_button_->setEnabled(openai_mode && !saving_);
  if (openai_mode) {
    llm_status_label_->setText(OPEN_AI_MODE_TEXT);
    // Only a blank model is filled in; a name the user typed stays.
    if (openai_model_input_->text().trimmed().isEmpty()) {
      openai_model_input_->setText(DEFAULT_OPENAI_MODEL);
    }
  } else {
    llm_status_label_->setText(LOCAL_MODE_TEXT);
  }
}

// Compares trimmed or normalized values, so stray blanks around the provider make no difference. A
// typed key is always an edit, because the page holds no stored key to compare it with; a field
// with only blanks is not.
bool SettingsView::has_unsaved_edits() const {
  return reporting_currency_input_->currentText() != saved_.currency ||
         llm_provider_input_->currentText().trimmed().toLower() != saved_.llm_provider ||
         normalize_openai_model(openai_model_input_->text()) != saved_.openai_model ||
         !openai_api_key_input_->text().trimmed().isEmpty();
}

// saving_ has to be set before the two updates at the end, which read it for the remove button and
// the busy indicator.
void SettingsView::set_saving(bool saving) {
  saving_ = saving;
  save_button_->setText(saving ? SAVING_TEXT : SAVE_TEXT);
  save_button_->setEnabled(!saving);
  update_llm_field_state();
  update_busy_state();
}

void SettingsView::update_busy_state() {
  // Either activity alone keeps the indicator moving: when a test ends during a key save, testing_
  // is false but the bar stays until saving_ is false too.
  const bool busy = testing_ || saving_;
  busy_indicator_->setVisible(busy);
  // Tools that wait for the page to settle read this.
  setProperty("busy", busy);
}

// Rows are written before this returns, while a typed key is stored in the background and reported
// later by finish_key_save. Once past the first check, each outcome handled here or in that
// continuation ends with save_finished, even when nothing was saved.
void SettingsView::save_settings() {
  // A running key removal sets saving_ as well, so it also holds back a save.
  if (saving_) {
    return;
  }
  // Everything is checked before anything is written.
  QString currency;
  QString provider;
  QString model;
  try {
    currency = checked_reporting_currency(reporting_currency_input_->currentText());
    provider = normalize_llm_provider(llm_provider_input_->currentText());
    model = normalize_openai_model(openai_model_input_->text());
  } catch (const InvalidSettingError& error) {
    show_warning(this, QStringLiteral("Invalid Setting"), error_text(error));
    emit save_finished();
    return;
  }
  // A field with nothing but blanks counts as no key, which leaves the stored one alone.
  const QString typed_key = openai_api_key_input_->text().trimmed();

  // The rows that changed, in the order they are written.
  struct RowChange {
    QString part;
    // Each write assigns saved_ from the save function's return value. If that function throws,
    // saved_ keeps the old value and the next save still sees the row as changed.
    std::function<void()> write;
  };
  std::vector<RowChange> changes;
  if (currency != saved_.currency) {
    changes.push_back({currency_part(currency),
                       [this, currency] { saved_.currency = save_reporting_currency(*context_->database, currency); }});
  }
  if (provider != saved_.llm_provider) {
    changes.push_back({provider_part(provider),
                       [this, provider] { saved_.llm_provider = save_llm_provider(*context_->database, provider); }});
  }
  if (model != saved_.openai_model) {
    changes.push_back(
        {model_part(model), [this, model] { saved_.openai_model = save_openai_model(*context_->database, model); }});
  }
  if (changes.empty() && typed_key.isEmpty()) {
    openai_model_input_->setText(model);  // a blank model reads as the default it stands for
    show_information(this, QStringLiteral("No Changes"), QStringLiteral("Nothing to save: no setting was changed."));
    emit save_finished();
    return;
  }

  QStringList saved;
  // Lives outside the retried lambda so that progress survives a retry. With three changes and a
  // busy database at the second, written is 1 and saved holds one part; the retry begins at
  // changes[1].
  std::size_t written = 0;
  std::optional<QString> failure;
  bool cancelled = false;
  try {
    // A retry after a busy database goes on with the first row not written yet.
    const bool completed = run_retrying_while_busy(this, [&] {
      for (; written < changes.size(); ++written) {
        // The part is noted and the counter raised only after the write returns, so an exception
        // leaves both describing exactly the rows that were written.
        changes[written].write();
        saved << changes[written].part;
      }
    });
    if (!completed) {
      cancelled = true;
      failure = QStringLiteral("The save was cancelled while the database was busy.");
    }
  } catch (const std::exception& error) {
    logger()->error("Could not save settings: {}", error.what());
    failure = error_text(error);
  }
  // A row failure ends the save before the key is touched, so a typed key is listed as not saved
  // too. The key stays in its field for another attempt.
  if (failure) {
    QStringList not_saved;
    // Starts at the row that failed: with three changes and written at 1, the second and third are
    // reported.
    for (std::size_t index = written; index < changes.size(); ++index) {
      not_saved << changes[index].part;
    }
    if (!typed_key.isEmpty()) {
      not_saved << API_KEY_PART;
    }
    // A cancel after at least one written row is still reported, since the user has to learn which
    // settings changed.
    if (saved.isEmpty() && cancelled) {
      emit save_finished();  // nothing was written: the user knows why
      return;
    }
    report_save(saved, not_saved, failure);
    return;
  }
  // Replaces the typed text with its normalized form, so the field shows what is stored.
  if (model == saved_.openai_model) {
    openai_model_input_->setText(model);
  }
  if (typed_key.isEmpty()) {
    report_save(saved, {}, std::nullopt);
    return;
  }

  // The keyring may take its whole time-out (or prompt): the window goes on meanwhile.
  set_saving(true);
  // The task holds its own shared pointer to the store, so the store outlives the page if the task
  // does.
  const std::shared_ptr<CredentialStore> store = context_->credential_store;
  // The worker does not use the page itself; it only hands the pointer on to the continuation. The
  // parts already saved travel along so that one message can cover the rows and the key.
  pending_save_ =
      run_in_background(this, [this, store, typed_key, saved](const CancellationToken& /*token*/) -> UiContinuation {
        try {
          store_api_key(*store, typed_key);
          return [this, saved] { finish_key_save(saved, API_KEY_PART, std::nullopt); };
        } catch (const std::exception& error) {
          // The message is copied into the continuation, because the exception object is gone once
          // this handler ends.
          return [this, saved, message = error_text(error)] { finish_key_save(saved, API_KEY_PART, message); };
        }
      });
}

// Takes saved by value because the key is appended to it on success. Saving mode ends before any
// message is shown, and on failure the typed key stays in the field.
void SettingsView::finish_key_save(QStringList saved, const QString& key_part, const std::optional<QString>& error) {
  pending_save_.reset();
  set_saving(false);
  if (error) {
    logger()->error("Could not save the OpenAI API key: {}", error->toStdString());
    report_save(saved, {key_part}, error);
    return;
  }
  try {
    // The old row is emptied only after the store has accepted the key, so a failed save cannot
    // lose both copies.
    clear_legacy_api_key(*context_->database);
  } catch (const std::exception& cleanup_error) {
    // The key is in the credential store, which loads prefer; the old row is emptied next time.
    logger()->warn("Could not empty the OpenAI API key row of an older database: {}", cleanup_error.what());
  }
  // Set before the placeholder is updated, which reads it to choose between the two notes.
  key_saved_ = true;
  openai_api_key_input_->clear();
  update_key_placeholder();
  saved << key_part;
  report_save(saved, {}, std::nullopt);
}

// The message comes first and the signal last. A partly failed save could read "Could not save the
// LLM provider (openai) and the OpenAI API key.", then the error, then "Saved the reporting
// currency (EUR)."
void SettingsView::report_save(const QStringList& saved, const QStringList& not_saved,
                               const std::optional<QString>& error) {
  // Fills a model field left blank in OpenAI mode and puts the mode text back under the form.
  update_llm_field_state();
  if (!error) {
    show_information(this, QStringLiteral("Settings Saved"),
                     QStringLiteral("Saved ") + spoken_list(saved) + QStringLiteral("."));
  } else {
    QString text = QStringLiteral("Could not save ") + spoken_list(not_saved) + QStringLiteral(".\n\n") + *error;
    if (!saved.isEmpty()) {
      text += QStringLiteral("\n\nSaved ") + spoken_list(saved) + QStringLiteral(".");
    }
    show_critical(this, QStringLiteral("Settings Error"), text);
  }
  emit save_finished();
}

// Shares saving_ and pending_save_ with the key save, so the two cannot overlap and the destructor
// cancels whichever is running.
void SettingsView::remove_saved_key() {
  if (saving_) {
    return;
  }
  set_saving(true);
  const std::shared_ptr<CredentialStore> store = context_->credential_store;
  pending_save_ = run_in_background(this, [this, store](const CancellationToken& /*token*/) -> UiContinuation {
    try {
      store_api_key(*store, QString());
      return [this] { finish_key_removal(std::nullopt); };
    } catch (const std::exception& error) {
      return [this, message = error_text(error)] { finish_key_removal(message); };
    }
  });
}

// Succeeds only when both the credential store and the old database row have been dealt with.
// Until then key_saved_ and the typed text stay as they were.
void SettingsView::finish_key_removal(const std::optional<QString>& error) {
  pending_save_.reset();
  set_saving(false);
  if (error) {
    logger()->error("Could not remove the OpenAI API key: {}", error->toStdString());
    show_critical(this, QStringLiteral("Settings Error"),
                  QStringLiteral("Could not remove the saved OpenAI API key.\n\n") + *error);
    emit save_finished();
    return;
  }
  // Unlike after a key save, a failure here is shown to the user: a key left in the old row would
  // contradict the message that none is saved.
  try {
    clear_legacy_api_key(*context_->database);
  } catch (const std::exception& cleanup_error) {
    logger()->error("Could not empty the OpenAI API key row of an older database: {}", cleanup_error.what());
    show_critical(
        this, QStringLiteral("Settings Error"),
        failure_text(QStringLiteral("Could not remove the OpenAI API key kept in the database."), cleanup_error));
    emit save_finished();
    return;
  }
  key_saved_ = false;
  openai_api_key_input_->clear();
  update_key_placeholder();
  QString text = QStringLiteral("No OpenAI API key is saved now.");
  // Removal does not touch the environment variable, so the user is told that a key remains in
  // use.
  if (environment_api_key()) {
    text += QStringLiteral(" The key from the OPENAI_API_KEY environment variable is still used.");
  }
  show_information(this, QStringLiteral("Settings Saved"), text);
  emit save_finished();
}

// Works on a copy of the form's values and saves none of them. The copy is moved into the task, so
// edits made while the test runs do not affect it.
void SettingsView::test_connection() {
  if (testing_) {
    return;
  }
  // The form as it stands, saved or not; the key exactly as typed.
  LLMSettings settings;
  settings.llm_provider = llm_provider_input_->currentText().trimmed().toLower();
  settings.openai_api_key = openai_api_key_input_->text();
  settings.openai_model = openai_model_input_->text().trimmed();
  // An empty model is tested as the default, without changing the field.
  if (settings.openai_model.isEmpty()) {
    settings.openai_model = DEFAULT_OPENAI_MODEL;
  }

  // Without a typed key the test uses the one a report would: the environment's or the stored one.
  const bool needs_stored_key = settings.llm_provider == QStringLiteral("openai") && settings.openai_api_key.isEmpty();

  // Separate from saving_, so a test can run while a key is being stored.
  testing_ = true;
  test_connection_button_->setEnabled(false);
  update_busy_state();

  const std::shared_ptr<CredentialStore> store = context_->credential_store;
  pending_ =
      run_in_background(this,
                        [this, settings = std::move(settings), needs_stored_key,
                         store](const CancellationToken& token) mutable -> UiContinuation {
                          // The stored key is looked up in the task because the keyring may block
                          // or prompt. The lambda is mutable so that the key can be filled into
                          // its copy of the settings.
                          if (needs_stored_key) {
                            try {
                              settings.openai_api_key = resolve_api_key(*store);
                            } catch (const std::exception& error) {
                              return [this, message = error_text(error)] {
                                end_test();
                                show_warning(this, QStringLiteral("AI Provider Test"),
                                             QStringLiteral("Could not read the saved OpenAI API key.\n\n") + message);
                                emit connection_test_finished();
                              };
                            }
                          }
                          AIInsightsServiceOptions options;
                          // The token goes into the client options so that a cancel from the
                          // destructor can reach the request.
                          options.openai_client = page_openai_client_options(token);
                          try {
                            LLMConnectionTestResult result = test_ai_provider_connection(settings, options);
                            return [this, result = std::move(result)] { apply_test_result(result); };
                          } catch (const std::exception& error) {
                            // Not a test result: only the button comes back.
                            logger()->error("AI provider connection test raised an error: {}", error.what());
                            // No message box appears on this path and the status label keeps its
                            // text; the error is only logged.
                            return [this] {
                              end_test();
                              emit connection_test_finished();
                            };
                          }
                        });
}

// Every continuation of the test calls this first, so the button is usable again before a message
// is shown or the signal is sent.
void SettingsView::end_test() {
  pending_.reset();
  testing_ = false;
  test_connection_button_->setEnabled(true);
  update_busy_state();
}

void SettingsView::apply_test_result(const LLMConnectionTestResult& result) {
  end_test();
  // Stays on the page after the message box is closed, until update_llm_field_state next writes
  // the mode text.
  llm_status_label_->setText(QStringLiteral("Mode: ") + result.provider_name + QStringLiteral(". ") +
                             result.provider_mode + QStringLiteral("\n") + result.message);
  if (result.success) {
    show_information(this, QStringLiteral("AI Provider Test"), result.message);
  } else {
    show_warning(this, QStringLiteral("AI Provider Test"), result.message);
  }
  emit connection_test_finished();
}

}  // namespace tallyvane
