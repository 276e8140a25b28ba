/*
 * Writes a report on the portfolio in two background steps, with the UI thread in between.
 * generate_insights() reads settings, targets and transactions, then a page load fetches prices
 * and rates and works out the figures. write_report() adds the history, the time and the AI
 * settings, and a second task creates the text. The outcome ends in apply_result() or
 * apply_failure(), which release the button and emit generation_finished. The generating flag
 * spans both steps, so a second click cannot start an overlapping report.
 */
#include "app/ui/views/ai_insights_view.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/positions.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/history_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/services/settings_service.h"
#include "app/services/target_allocation_service.h"
#include "app/ui/background_task.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/ui/page_load.h"
#include "app/db/database_error.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.ai_insights_view");
  return instance;
}

// The source line goes back to its text at every refresh_data(); the data and output texts below
// are shown only until the first report.
const QString INITIAL_SOURCE_TEXT = QStringLiteral("Generated source will appear here after insights are created.");
const QString INITIAL_DATA_USED_TEXT = QStringLiteral("Data used for insights will appear here after generation.");
const QString INITIAL_OUTPUT_TEXT = QStringLiteral(
    "Click 'Generate Insights' to create a grounded portfolio analysis based on the current deterministic app "
    "data.");
const QString GENERATING_TEXT = QStringLiteral("Generating insights...");
const QString LOAD_FAILURE = QStringLiteral("Could not load portfolio data for insights.");
const QString GENERATE_FAILURE = QStringLiteral("Could not generate insights.");

// Logs why no report could be written and returns the page's message: a database failure is a
// load failure, anything else a generation failure.
QString insights_failure_message(const std::exception& error) {
  // The pointer form of the cast gives null for other errors instead of throwing. This runs on the
  // workers as well as on the UI thread, so it must not touch widgets.
  if (dynamic_cast<const DatabaseError*>(&error) != nullptr) {
    logger()->error("Could not load portfolio data for insights: {}", error.what());
    return failure_text(LOAD_FAILURE, error);
  }
  logger()->error("Could not generate insights: {}", error.what());
  return failure_text(GENERATE_FAILURE, error);
}
const QString FAILURE_OUTPUT_TEXT = QStringLiteral(
    "Insights could not be generated from the current data. Please review the message above and try again.");

QLabel* make_label(const QString& text, const QString& role, bool word_wrap) {
  auto* label = new QLabel(text);
  set_widget_role(label, role);
  label->setWordWrap(word_wrap);
  return label;
}

// The report box. The style sheet's minimum height for text boxes is applied at every polish and
// would override a minimum set once, so the report's own minimum is set again after each.
class ReportTextEdit : public QTextEdit {
 public:
  static constexpr int MINIMUM_HEIGHT = 420;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QTextEdit::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
      setMinimumHeight(MINIMUM_HEIGHT);
    }
    return handled;
  }
};

}  // namespace

AIInsightsView::AIInsightsView(std::shared_ptr<const AppContext> context, QWidget* parent)
    : Page(parent), context_(std::move(context)) {
  page_load_ = new PageLoad(this, context_);
  mode_label_ = make_label(QString(), QStringLiteral("statusInfo"), true);
  source_label_ = make_label(INITIAL_SOURCE_TEXT, QStringLiteral("statusInfo"), true);
  error_label_ = make_label(QString(), QStringLiteral("statusWarning"), true);
  error_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_label_->hide();
  skipped_label_ = create_status_line(QStringLiteral("statusWarning"));
  data_used_label_ = make_label(INITIAL_DATA_USED_TEXT, QStringLiteral("sectionSubtitle"), true);

  generate_button_ = new QPushButton(QStringLiteral("Generate Insights"));
  set_widget_role(generate_button_, QStringLiteral("primaryButton"));

  // Moves while the report is written in the background.
  busy_indicator_ = new QProgressBar();
  // An equal minimum and maximum of 0 makes Qt show a moving bar without a percentage, as the time
  // a report takes is not known.
  busy_indicator_->setRange(0, 0);
  busy_indicator_->setTextVisible(false);
  busy_indicator_->setFixedSize(140, 8);
  busy_indicator_->hide();

  output_text_ = new ReportTextEdit();
  output_text_->setObjectName(QStringLiteral("output_text"));
  output_text_->setReadOnly(true);
  // With plain text in both directions, markup in a report shows as typed characters and is not
  // interpreted.
  output_text_->setAcceptRichText(false);
  output_text_->setPlainText(INITIAL_OUTPUT_TEXT);

  auto [card, card_layout] = create_section_card(
      QStringLiteral("AI Portfolio Analysis"),
      QStringLiteral("Generate a readable portfolio interpretation grounded in the app's current deterministic "
                     "calculations and stored snapshot history."));
  // The card grows no taller than its contents ask for; the room left in a tall window stays below
  // it.
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  card_layout->addWidget(mode_label_);
  card_layout->addWidget(source_label_);
  card_layout->addWidget(error_label_);
  card_layout->addWidget(skipped_label_);
  card_layout->addWidget(data_used_label_);
  card_layout->addWidget(page_load_->loading_label());
  auto* button_row = new QHBoxLayout();
  button_row->setContentsMargins(0, 0, 0, 0);
  button_row->setSpacing(10);
  button_row->addStretch();
  button_row->addWidget(busy_indicator_, 0, Qt::AlignVCenter);
  button_row->addWidget(generate_button_);
  card_layout->addLayout(button_row);
  card_layout->addWidget(output_text_);

  scroll_area_ = create_page_content(
      this, QStringLiteral("AI Insights"),
      QStringLiteral("Interpret the current portfolio snapshot through a cautious narrative layer that stays "
                     "grounded in the app's existing calculations."),
      {card});

  connect(generate_button_, &QPushButton::clicked, this, &AIInsightsView::generate_insights);

  // Comes last because it writes to the labels made above, and may show the warning line if the AI
  // settings cannot be read.
  refresh_data();
}

AIInsightsView::~AIInsightsView() {
  // Covers only the task that writes the report. The load that fetches prices has its own token,
  // which page_load_ cancels when it is destroyed as a child of this page.
  if (pending_) {
    pending_->cancel();
  }
}

AIInsightsServiceOptions AIInsightsView::service_options() const {
  AIInsightsServiceOptions options;
  // Both pointers are borrowed from the context, so the options must not outlive it. They are
  // meant for the UI thread; the report's worker builds its own options without them.
  options.database = context_->database.get();
  options.credential_store = context_->credential_store.get();
  return options;
}

LLMSettings AIInsightsView::llm_settings() const {
  // The keyring is asked only when the report would use the key it keeps.
  LLMSettings settings = load_llm_settings_without_key(*context_->database);
  // For any other provider the settings are returned from the first read, without a key.
  if (settings.llm_provider == QStringLiteral("openai")) {
    settings = load_llm_settings(*context_->database, context_->credential_store.get());
  }
  return settings;
}

void AIInsightsView::refresh_data() {
  // Reset first: reading the key may spin a local event loop in which a finished report lands.
  source_label_->setText(INITIAL_SOURCE_TEXT);
  // Hidden before the mode is read, because update_mode_label() may put a new warning in the same
  // line.
  error_label_->hide();
  update_mode_label();
}

void AIInsightsView::update_mode_label() {
  try {
    // The provider is built only to ask its name and mode, and goes away at the end of the block;
    // no report is requested from it.
    const std::unique_ptr<LLMProvider> provider = select_ai_insights_provider(llm_settings(), service_options());
    mode_label_->setText(QStringLiteral("Configured mode: ") + provider->provider_name() + QStringLiteral(". ") +
                         provider->provider_mode());
  } catch (const std::exception& error) {
    // The mode line keeps its last text; the warning line says why.
    logger()->error("Could not load the AI settings: {}", error.what());
    show_generation_error(failure_text(QStringLiteral("Could not load AI settings."), error));
  }
}

void AIInsightsView::set_generating(bool generating) {
  generating_ = generating;
  generate_button_->setEnabled(!generating);
  busy_indicator_->setVisible(generating);
  // Tools that wait for the page to settle read this.
  setProperty("busy", generating);
}

void AIInsightsView::generate_insights() {
  // The disabled button stops clicks, but this slot can also be called directly; the flag stops
  // that too.
  if (generating_) {
    return;
  }
  set_generating(true);
  error_label_->hide();
  output_text_->setPlainText(GENERATING_TEXT);

  QString reporting_currency;
  CheckedTargetAllocations checked;
  std::vector<Transaction> transactions;
  try {
    reporting_currency = load_reporting_currency(*context_->database);
    checked = load_checked_target_allocations(*context_->database);
    // The session ends with this block, so it is not held open while prices are fetched. The
    // worker gets the transactions as values.
    auto session = context_->open_session();
    transactions = list_transactions(*session);
  } catch (const std::exception& error) {
    // The button is already disabled and the output says that a report is being generated;
    // apply_failure() undoes both.
    apply_failure(insights_failure_message(error));
    return;
  }
  // The figures (and so the report) leave these rows and targets out.
  show_status_lines(skipped_label_,
                    unreadable_target_warnings(checked.unreadable) + skipped_transaction_warnings(transactions));

  // Prices and rates are fetched on a worker thread; the report is written once they are in.
  page_load_->start([this, transactions = std::move(transactions), reporting_currency,
                     targets = std::move(checked.targets)](PageLoadInputs& inputs) -> UiContinuation {
    // Errors are caught here although PageLoad would log them: it would then apply nothing, and
    // the page would stay in its generating state with the button disabled.
    try {
      AIInsightsContext figures =
          gather_ai_insights_figures(transactions, reporting_currency, to_asset_type_amounts(targets),
                                     inputs.market_data_provider, inputs.conversion_service);
      return [this, figures = std::move(figures), reporting_currency] { write_report(figures, reporting_currency); };
    } catch (const std::exception& error) {
      return [this, message = insights_failure_message(error)] { apply_failure(message); };
    }
  });
}

// Runs on the UI thread as the page load's apply step. The load counts as finished once this
// returns, while the report is still being written, so waiting for the report means waiting for
// generation_finished and not for load_finished. The context is taken by value because the history
// and the time are filled in here.
void AIInsightsView::write_report(AIInsightsContext insights_context, const QString& reporting_currency) {
  LLMSettings settings;
  try {
    insights_context.history_snapshots = get_portfolio_history(*context_->database, std::nullopt, reporting_currency);
    insights_context.generated_at = context_->clock->now();
    // The credential store belongs to this thread: the worker gets the settings as values.
    settings = llm_settings();
  } catch (const std::exception& error) {
    apply_failure(insights_failure_message(error));
    return;
  }

  pending_ = run_in_background(this,
                               [this, insights_context = std::move(insights_context),
                                settings = std::move(settings)](const CancellationToken& token) -> UiContinuation {
                                 // The token is passed into the client options, which ties the
                                 // request to this task's cancellation. The settings already carry
                                 // the key where one is needed, so no credential store is set.
                                 AIInsightsServiceOptions options;
                                 options.openai_client = page_openai_client_options(token);
                                 try {
                                   AIInsightsResult result = generate_ai_insights(insights_context, settings, options);
                                   return [this, result = std::move(result)] { apply_result(result); };
                                 } catch (const std::exception& error) {
                                   return [this, message = insights_failure_message(error)] { apply_failure(message); };
                                 }
                               });
}

// Serves a failure at any stage. Before the report task has started pending_ is null, and
// resetting it does nothing. The signal goes out last, when the page already shows its final
// state.
void AIInsightsView::apply_failure(const QString& message) {
  pending_.reset();
  set_generating(false);
  show_generation_error(message);
  output_text_->setPlainText(FAILURE_OUTPUT_TEXT);
  emit generation_finished();
}

void AIInsightsView::apply_result(const AIInsightsResult& result) {
  pending_.reset();
  set_generating(false);
  // Read again because the settings may have changed while the report was written. The mode line
  // then tells what is configured now, and the source line below what this report was made with.
  update_mode_label();
  source_label_->setText(format_generated_source(result.provider_name, result.model, result.provider_mode));
  const AIInsightsDataUsed& used = result.data_used;
  // Each arg() fills the lowest marker left, so the order of the calls must match the text: 12, 4,
  // 3 and 30 give "12 positions, 4 allocation rows, 3 top sector rows, 30 history snapshots".
  data_used_label_->setText(
      QStringLiteral("Data used for insights: %1 positions, %2 allocation rows, %3 top sector rows, %4 history "
                     "snapshots. Generated %5.")
          .arg(used.positions)
          .arg(used.allocation_rows)
          .arg(used.top_sector_rows)
          .arg(used.history_snapshots)
          .arg(result.generated_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
  output_text_->setPlainText(result.analysis);
  emit generation_finished();
}

void AIInsightsView::show_generation_error(const QString& message) {
  error_label_->setText(message);
  error_label_->show();
}

QString AIInsightsView::format_generated_source(const QString& provider_name, const std::optional<QString>& model,
                                                const QString& provider_mode) {
  // Without a model the whole part goes, separator included: name "A" and mode "local" give
  // "Generated with: A | local", and with model "m1" it is "Generated with: A | Model: m1 |
  // local".
  const QString model_part = model ? QStringLiteral(" | Model: ") + *model : QString();
  return QStringLiteral("Generated with: ") + provider_name + model_part + QStringLiteral(" | ") + provider_mode;
}

}  // namespace tallyvane
