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
#include <optional>
#include <utility>

#include "app/config/logging.h"
#include "app/services/ai_insights_service.h"
#include "app/services/app_context.h"
#include "app/services/settings_service.h"
#include "app/ui/background_task.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/utils/constants.h"

namespace tallyvane {

namespace {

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

// Inputs stop growing here; a key or model name fits comfortably.
constexpr int INPUT_MINIMUM_WIDTH = 240;
constexpr int INPUT_MAXIMUM_WIDTH = 560;

QLabel* make_status_label(const QString& text, const QString& role) {
  auto* label = new QLabel(text);
  set_widget_role(label, role);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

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
  field->ensurePolished();
  label->setMinimumHeight(field->sizeHint().height());
  return label;
}

QString error_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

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
  reporting_currency_input_->addItems(SUPPORTED_CURRENCIES);
  llm_provider_input_ = sized(new QComboBox());
  llm_provider_input_->addItems(SUPPORTED_LLM_PROVIDERS);
  openai_api_key_input_ = sized(new QLineEdit());
  openai_api_key_input_->setEchoMode(QLineEdit::Password);
  openai_api_key_input_->setPlaceholderText(QStringLiteral("sk-..."));
  openai_model_input_ = sized(new QLineEdit());
  openai_model_input_->setPlaceholderText(DEFAULT_OPENAI_MODEL);
  // Names only identify the fields (page_shots, tests); no style rule uses them.
  reporting_currency_input_->setObjectName(QStringLiteral("reporting_currency_input"));
  llm_provider_input_->setObjectName(QStringLiteral("llm_provider_input"));
  openai_api_key_input_->setObjectName(QStringLiteral("openai_api_key_input"));
  openai_model_input_->setObjectName(QStringLiteral("openai_model_input"));

  llm_status_label_ = make_status_label(QString(), QStringLiteral("statusInfo"));

  test_connection_button_ = new QPushButton(QStringLiteral("Test Connection"));
  set_widget_role(test_connection_button_, QStringLiteral("secondaryButton"));
  save_button_ = new QPushButton(QStringLiteral("Save Settings"));
  set_widget_role(save_button_, QStringLiteral("primaryButton"));

  // Moves while a connection test runs in the background.
  busy_indicator_ = new QProgressBar();
  busy_indicator_->setRange(0, 0);
  busy_indicator_->setTextVisible(false);
  busy_indicator_->setFixedSize(120, 8);
  busy_indicator_->hide();

  // Filled before the signals are connected, so loading does not run the provider handler.
  load_settings();
  connect_signals();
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
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setHorizontalSpacing(18);
  form->setVerticalSpacing(12);
  form->addRow(make_field_label(QStringLiteral("Reporting Currency"), reporting_currency_input_),
               reporting_currency_input_);
  form->addRow(make_field_label(QStringLiteral("LLM Provider"), llm_provider_input_), llm_provider_input_);
  form->addRow(make_field_label(QStringLiteral("OpenAI API Key"), openai_api_key_input_), openai_api_key_input_);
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

SettingsView::~SettingsView() {
  if (pending_) {
    pending_->cancel();
  }
}

void SettingsView::connect_signals() {
  connect(save_button_, &QPushButton::clicked, this, &SettingsView::save_settings);
  connect(test_connection_button_, &QPushButton::clicked, this, &SettingsView::test_connection);
  connect(llm_provider_input_, &QComboBox::currentTextChanged, this, &SettingsView::update_llm_field_state);
}

void SettingsView::select_text(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsView::load_settings() {
  QString currency = SUPPORTED_CURRENCIES.first();
  std::optional<LLMSettings> llm_settings;
  try {
    const bool read = run_retrying_while_busy(this, [&] {
      currency = load_reporting_currency(*context_->database);
      llm_settings = load_llm_settings(*context_->database, context_->credential_store.get());
    });
    if (!read) {
      currency = SUPPORTED_CURRENCIES.first();
      llm_settings.reset();
    }
  } catch (const std::exception& error) {
    logger()->error("Could not load settings: {}", error.what());
    show_critical(this, QStringLiteral("Settings Error"),
                  failure_text(QStringLiteral("Could not load settings."), error));
    currency = SUPPORTED_CURRENCIES.first();
    llm_settings.reset();
  }

  select_text(reporting_currency_input_, currency);
  if (llm_settings) {
    select_text(llm_provider_input_, llm_settings->llm_provider);
    openai_api_key_input_->setText(llm_settings->openai_api_key);
    openai_model_input_->setText(llm_settings->openai_model);
  } else {
    select_text(llm_provider_input_, DEFAULT_LLM_PROVIDER);
    openai_api_key_input_->clear();
    openai_model_input_->setText(DEFAULT_OPENAI_MODEL);
  }
}

void SettingsView::update_llm_field_state() {
  const bool openai_mode = llm_provider_input_->currentText().trimmed().toLower() == QStringLiteral("openai");
  openai_api_key_input_->setEnabled(openai_mode);
  openai_model_input_->setEnabled(openai_mode);
  if (openai_mode) {
    llm_status_label_->setText(OPEN_AI_MODE_TEXT);
    if (openai_model_input_->text().trimmed().isEmpty()) {
      openai_model_input_->setText(DEFAULT_OPENAI_MODEL);
    }
  } else {
    llm_status_label_->setText(LOCAL_MODE_TEXT);
  }
}

void SettingsView::save_settings() {
  QString currency;
  LLMSettings llm_settings;
  try {
    // The currency goes first: a failure of the AI part leaves it saved.
    const bool saved = run_retrying_while_busy(this, [&] {
      currency = save_reporting_currency(*context_->database, reporting_currency_input_->currentText());
      llm_settings =
          save_llm_settings(*context_->database, llm_provider_input_->currentText(), openai_api_key_input_->text(),
                            openai_model_input_->text(), context_->credential_store.get());
    });
    if (!saved) {
      return;
    }
  } catch (const InvalidSettingError& error) {
    show_warning(this, QStringLiteral("Invalid Setting"), error_text(error));
    return;
  } catch (const std::exception& error) {
    logger()->error("Could not save settings: {}", error.what());
    show_critical(this, QStringLiteral("Settings Error"),
                  failure_text(QStringLiteral("Could not save settings."), error));
    return;
  }

  select_text(reporting_currency_input_, currency);
  select_text(llm_provider_input_, llm_settings.llm_provider);
  openai_api_key_input_->setText(llm_settings.openai_api_key);
  openai_model_input_->setText(llm_settings.openai_model);
  update_llm_field_state();
  show_information(this, QStringLiteral("Settings Saved"),
                   QStringLiteral("Reporting currency and AI settings saved successfully."));
}

void SettingsView::test_connection() {
  if (testing_) {
    return;
  }
  // The form as it stands, saved or not; the key exactly as typed.
  LLMSettings settings;
  settings.llm_provider = llm_provider_input_->currentText().trimmed().toLower();
  settings.openai_api_key = openai_api_key_input_->text();
  settings.openai_model = openai_model_input_->text().trimmed();
  if (settings.openai_model.isEmpty()) {
    settings.openai_model = DEFAULT_OPENAI_MODEL;
  }

  testing_ = true;
  test_connection_button_->setEnabled(false);
  busy_indicator_->show();
  // Tools that wait for the page to settle read this.
  setProperty("busy", true);

  pending_ =
      run_in_background(this, [this, settings = std::move(settings)](const CancellationToken& token) -> UiContinuation {
        AIInsightsServiceOptions options;
        options.openai_client = page_openai_client_options(token);
        try {
          LLMConnectionTestResult result = test_ai_provider_connection(settings, options);
          return [this, result = std::move(result)] { apply_test_result(result); };
        } catch (const std::exception& error) {
          // Not a test result: only the button comes back.
          logger()->error("AI provider connection test raised an error: {}", error.what());
          return [this] {
            end_test();
            emit connection_test_finished();
          };
        }
      });
}

void SettingsView::end_test() {
  pending_.reset();
  testing_ = false;
  test_connection_button_->setEnabled(true);
  busy_indicator_->hide();
  setProperty("busy", false);
}

void SettingsView::apply_test_result(const LLMConnectionTestResult& result) {
  end_test();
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
