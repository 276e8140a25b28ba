/*
 * Shows the portfolio's figures, value history and largest positions, first from stored data and
 * then from a live valuation. The constructor builds the widgets, fills them from the database and
 * queues the first refresh; refresh_data() then starts a background load whose continuation
 * returns to the UI thread as on_refresh_finished or on_refresh_failed. A complete valuation can
 * be stored as a snapshot, while a partial one is displayed with lines naming what it lacks. The
 * currency, first transaction time, latest snapshot time and example notice are shared state, set
 * before the status texts and charts that read them.
 */
#include "app/ui/views/dashboard_view.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/services/app_context.h"
#include "app/services/history_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/services/settings_service.h"
#include "app/ui/formats.h"
#include "app/ui/omission_texts.h"
#include "app/ui/page_kit.h"
#include "app/ui/page_load.h"
#include "app/ui/views/example_notice.h"
#include "app/ui/views/long_text.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/responsive_grid.h"
#include "app/utils/constants.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.dashboard_view");
  return instance;
}

const QString HISTORY_PLACEHOLDER_TEXT = QStringLiteral("Not enough data to display portfolio history for this period");
const QString POSITIONS_UPDATING_TEXT = QStringLiteral("Live position chart is updating...");
const QString POSITIONS_FAILED_TEXT = QStringLiteral("Live position chart could not be updated yet");
// Also a marker: keep_figures_after_failed_lookups() finds the figures that have no value yet by
// comparing label texts with this string.
const QString UPDATING_TEXT = QStringLiteral("Updating...");
// A figure no lookup is under way for any more.
const QString NOT_AVAILABLE_TEXT = QStringLiteral("N/A");

// No open position got a price: the lookups failed, not the portfolio (a closed one asks none).
bool every_price_failed(const std::vector<ReportingPositionSummary>& positions) {
  // Stays false when there are no positions or only closed ones, so an empty portfolio is not
  // taken for a failed update.
  bool any_open = false;
  for (const ReportingPositionSummary& position : positions) {
    if (position.closed) {
      continue;
    }
    any_open = true;
    // One open position with a value, or one that lacks it for another reason than a missing
    // price, is enough to make the answer no.
    if (!position.value_omission || position.value_omission->reason != OmissionReason::NoPrice) {
      return false;
    }
  }
  return any_open;
}

// Why a position has no total return: the first figure of the three it lacks.
std::optional<Omission> return_omission(const ReportingPositionSummary& position) {
  // The order decides which reason is named: value first, then invested, realized and income. A
  // position lacking both its value and its income is listed with the reason for the value.
  for (const std::optional<Omission>* reason : {&position.value_omission, &position.invested_omission,
                                                &position.realized_omission, &position.income_omission}) {
    if (*reason) {
      return **reason;
    }
  }
  return std::nullopt;
}

QString symbols_text(const std::vector<Omission>& omissions) {
  QStringList symbols;
  for (const Omission& omission : omissions) {
    symbols << elide_cell_text(omission.symbol);
  }
  symbols.removeDuplicates();
  return symbols.join(QStringLiteral(", "));
}

QLabel* make_value_label() { return new QLabel(UPDATING_TEXT); }

// The seven cards start with this many money figures; the return cards follow them.
constexpr std::ptrdiff_t MONEY_CARD_COUNT = 4;

// The cards in reading order, `columns` a row in columns of equal width.
ResponsiveGridLayout::Arrangement cards_in_columns(const std::vector<QWidget*>& cards, int columns) {
  // With seven cards in 2 columns, index 5 lands in row 2, column 1; in 1 column it lands in row
  // 5. The column count is a divisor and must be at least 1.
  ResponsiveGridLayout::Arrangement arrangement;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const int index = static_cast<int>(i);
    arrangement.cells.push_back({cards[i], index / columns, index % columns});
  }
  for (int column = 0; column < columns; ++column) {
    arrangement.columns.push_back({column, 1, 0});
  }
  return arrangement;
}

}  // namespace

// The load is created with context_, so context_ must stay declared before it. The widgets are
// built before the stored state is read, because reading it writes into the labels and charts.
DashboardView::DashboardView(std::shared_ptr<const AppContext> context, QWidget* parent)
    : Page(parent), context_(std::move(context)), refresh_load_(new PageLoad(this, context_)) {
  build_layout();
  load_initial_state();
  // The first live refresh starts as soon as control is back in the event loop.
  QTimer::singleShot(0, this, &DashboardView::refresh_data);
}

// The load, a child of this view, drops the running refresh when it goes.
DashboardView::~DashboardView() = default;

void DashboardView::build_layout() {
  reporting_currency_label_ = new QLabel();
  set_widget_role(reporting_currency_label_, QStringLiteral("statusInfo"));

  live_status_label_ = new QLabel();
  set_widget_role(live_status_label_, QStringLiteral("statusInfo"));
  live_status_label_->setWordWrap(true);

  example_notice_ = new ExampleNotice(context_);
  connect(example_notice_, &ExampleNotice::cleared, this, &DashboardView::on_example_cleared);

  skipped_label_ = create_status_line(QStringLiteral("statusWarning"));
  partial_label_ = create_status_line(QStringLiteral("statusWarning"));

  total_invested_label_ = make_value_label();
  market_value_label_ = make_value_label();
  unrealized_pl_label_ = make_value_label();
  unrealized_pl_percent_label_ = make_value_label();
  total_transactions_label_ = make_value_label();
  total_positions_label_ = make_value_label();
  distinct_symbols_label_ = make_value_label();
  realized_pl_label_ = make_value_label();
  income_label_ = make_value_label();
  total_return_label_ = make_value_label();

  // The order matters: the first MONEY_CARD_COUNT entries are the money figures, and
  // show_return_cards() splits the list there to put the return cards in between.
  metric_cards_ = {
      create_metric_card(QStringLiteral("Total Invested Capital"), total_invested_label_),
      create_metric_card(QStringLiteral("Current Market Value"), market_value_label_),
      create_metric_card(QStringLiteral("Total Unrealized P/L"), unrealized_pl_label_),
      create_metric_card(QStringLiteral("Total Unrealized P/L %"), unrealized_pl_percent_label_),
      create_metric_card(QStringLiteral("Total Transactions"), total_transactions_label_),
      create_metric_card(QStringLiteral("Total Positions"), total_positions_label_),
      create_metric_card(QStringLiteral("Distinct Symbols"), distinct_symbols_label_),
  };
  return_cards_ = {
      create_metric_card(QStringLiteral("Total Realized P/L"), realized_pl_label_),
      create_metric_card(QStringLiteral("Total Income"), income_label_),
      create_metric_card(QStringLiteral("Total Return"), total_return_label_),
  };
  metrics_panel_ = new QWidget();
  // In the panel but out of the grid until the portfolio has a sell or a dividend.
  for (QWidget* card : return_cards_) {
    // The parent comes first, since a card without one would be a window of its own. The explicit
    // hide keeps it hidden when the panel is shown.
    card->setParent(metrics_panel_);
    card->hide();
  }
  // No grid exists yet, so this call builds the first one although nothing about the cards
  // changes.
  show_return_cards(false);

  auto [history_card, history_layout] = create_section_card(
      QStringLiteral("Portfolio Value Over Time"),
      QStringLiteral("Snapshot history is recorded in the current reporting currency and shown without "
                     "cross-currency normalization."));
  history_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* range_row = new QHBoxLayout();
  range_row->setContentsMargins(0, 0, 0, 0);
  range_row->setSpacing(8);
  range_row->addStretch();
  history_range_label_ = new QLabel(QStringLiteral("Range"));
  set_widget_role(history_range_label_, QStringLiteral("metricTitle"));
  range_row->addWidget(history_range_label_);
  history_range_combo_ = new QComboBox();
  history_range_combo_->setObjectName(QStringLiteral("history_range_combo"));
  history_range_combo_->setMaximumWidth(220);
  history_range_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
  for (const HistoryRangeOption& option : HISTORY_RANGE_OPTIONS) {
    history_range_combo_->addItem(option.label, option.key);
  }
  history_range_combo_->setCurrentIndex(0);
  // Connected only after filling, so filling draws nothing.
  connect(history_range_combo_, &QComboBox::currentIndexChanged, this, &DashboardView::on_history_range_changed);
  range_row->addWidget(history_range_combo_);
  history_layout->addLayout(range_row);
  history_interval_label_ = new QLabel();
  set_widget_role(history_interval_label_, QStringLiteral("sectionSubtitle"));
  history_interval_label_->setWordWrap(true);
  history_layout->addWidget(history_interval_label_);
  portfolio_history_chart_ = new ChartWidget(280);
  portfolio_history_chart_->setObjectName(QStringLiteral("portfolio_history_chart"));
  portfolio_history_chart_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  history_layout->addWidget(portfolio_history_chart_);

  auto [positions_card, positions_layout] =
      create_section_card(QStringLiteral("Top Positions by Market Value"),
                          QStringLiteral("Current market value in reporting currency for the largest live positions."));
  positions_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  top_positions_chart_ = new ChartWidget(280);
  top_positions_chart_->setObjectName(QStringLiteral("top_positions_chart"));
  positions_layout->addWidget(top_positions_chart_);

  scroll_area_ = create_page_content(
      this, QStringLiteral("Dashboard"),
      QStringLiteral("A compact portfolio snapshot with live market-aware totals and the key counts you check most "
                     "often."),
      {example_notice_, reporting_currency_label_, live_status_label_, skipped_label_, partial_label_, metrics_panel_,
       history_card, positions_card});
}

// Chooses between seven cards and ten. With the return cards the order is 4 money figures, 3
// returns, 3 counts. The call does nothing when the wanted set is already in place, so callers may
// repeat it with every summary.
void DashboardView::show_return_cards(bool shown) {
  if (metrics_layout_ != nullptr && shown == return_cards_shown_) {
    return;
  }
  return_cards_shown_ = shown;
  // The money figures first, then the counts; a buys-only portfolio keeps its seven cards as they were.
  std::vector<QWidget*> cards(metric_cards_.begin(), metric_cards_.begin() + MONEY_CARD_COUNT);
  if (shown) {
    cards.insert(cards.end(), return_cards_.begin(), return_cards_.end());
  }
  cards.insert(cards.end(), metric_cards_.begin() + MONEY_CARD_COUNT, metric_cards_.end());
  // Visibility is set for the return cards alone; a hidden one is also left out of the list the
  // new grid gets.
  for (QWidget* card : return_cards_) {
    card->setVisible(shown);
  }
  // The grid's arrangements hold a fixed set of widgets: another set takes another grid.
  delete metrics_layout_;
  // A widget takes one layout at a time, so the old grid had to go before this one is installed on
  // the panel. The two-column arrangement comes first, the single column is the fallback for
  // narrow pages.
  metrics_layout_ = new ResponsiveGridLayout({cards_in_columns(cards, 2), cards_in_columns(cards, 1)}, metrics_panel_);
  metrics_layout_->setHorizontalSpacing(18);
  metrics_layout_->setVerticalSpacing(18);
  // Two cards a row while both fit beside each other; one a row when large figures would
  // otherwise be cut at the page's right edge (the page never scrolls sideways).
  metrics_layout_->set_width_rule([layout = metrics_layout_, cards](std::size_t) {
    // Measured whenever the rule is asked, so longer figures raise the limit. With a widest card
    // of 300 pixels and a spacing of 18, two columns need 2 x 300 + 18 = 618 pixels.
    int widest = 0;
    for (QWidget* card : cards) {
      widest = std::max(widest, card->sizeHint().width());
    }
    return 2 * widest + layout->horizontalSpacing();
  });
}

// --- Initial state -----------------------------------------------------------------------------

DashboardInitialState DashboardView::read_initial_state(const AppContext& context) {
  // Reads the stored state in three steps that fail separately. Without settings the currency
  // stays unset and nothing more is read; without transactions the currency is kept but
  // transactions_loaded is not set; a failed snapshot read costs only the cached figures.
  DashboardInitialState state;
  try {
    state.reporting_currency = load_reporting_currency(*context.database);
  } catch (const std::exception& error) {
    logger()->error("Could not load dashboard settings: {}", error.what());
    state.settings_error = QString::fromUtf8(error.what());
    return state;
  }

  std::vector<Transaction> transactions;
  try {
    auto session = context.open_session();
    transactions = list_transactions(*session);
    state.example = find_untouched_example(*session);
  } catch (const std::exception& error) {
    logger()->error("Could not load transactions for the dashboard: {}", error.what());
    state.transactions_error = QString::fromUtf8(error.what());
    return state;
  }
  state.transactions_loaded = true;
  // Taken from the full list, including rows that cannot be valued, and used later to work out the
  // history window.
  state.first_transaction_at = get_first_transaction_datetime(transactions);
  // Rows that cannot be valued count nowhere, as in the live result that replaces these counts.
  const std::vector<Transaction> valued = valuable_transactions(transactions);
  state.total_transactions = static_cast<int>(valued.size());
  state.total_positions = static_cast<int>(aggregate_positions(valued).size());
  QSet<QString> symbols;
  for (const Transaction& transaction : valued) {
    symbols.insert(transaction.symbol);
    state.has_sells = state.has_sells || transaction.type == TransactionType::Sell;
    state.has_dividends = state.has_dividends || transaction.type == TransactionType::Dividend;
  }
  state.distinct_symbols = static_cast<int>(symbols.size());

  try {
    const std::vector<PortfolioSnapshot> newest =
        get_portfolio_history(*context.database, 1, *state.reporting_currency);
    if (!newest.empty()) {
      state.latest_snapshot = newest.back();
    }
  } catch (const std::exception& error) {
    // Shown as if there were none.
    logger()->warn("Could not read the newest portfolio snapshot: {}", error.what());
  }
  return state;
}

// Resets the page to stored data; used at start, after a currency change, after the example is
// cleared and as a retry when no currency could be read. On success it sets the members that
// refresh_portfolio_history_chart() and set_pending_status_text() read, and only then calls them.
void DashboardView::load_initial_state() {
  const DashboardInitialState state = read_initial_state(*context_);
  // First, because set_pending_status_text() asks the notice whether the figures shown are the
  // example's.
  example_notice_->show_example(state.example);
  if (!state.reporting_currency) {
    live_status_label_->setText(QStringLiteral("Could not load dashboard settings yet. ") + state.settings_error);
    // The default currency only shapes this empty summary; false keeps it out of the currency
    // line, which reports the setting as unavailable.
    apply_summary(empty_summary(DEFAULT_REPORTING_CURRENCY), false);
    reporting_currency_label_->setText(QStringLiteral("Reporting Currency: unavailable"));
    portfolio_history_chart_->show_placeholder(HISTORY_PLACEHOLDER_TEXT);
    top_positions_chart_->show_placeholder(POSITIONS_UPDATING_TEXT);
    return;
  }

  current_reporting_currency_ = state.reporting_currency;
  reporting_currency_label_->setText(QStringLiteral("Reporting Currency: ") + *state.reporting_currency);
  if (!state.transactions_loaded) {
    live_status_label_->setText(QStringLiteral("Could not load transactions yet. ") + state.transactions_error);
    apply_summary(empty_summary(*state.reporting_currency));
    portfolio_history_chart_->show_placeholder(HISTORY_PLACEHOLDER_TEXT);
    top_positions_chart_->show_placeholder(POSITIONS_UPDATING_TEXT);
    return;
  }

  first_transaction_at_ = state.first_transaction_at;
  // Reset to empty when there is no snapshot, so the status text cannot quote a time left from an
  // earlier currency.
  latest_snapshot_at_ =
      state.latest_snapshot ? std::optional<QDateTime>(state.latest_snapshot->timestamp) : std::nullopt;
  apply_summary(build_initial_display_summary(*state.reporting_currency, state));
  refresh_portfolio_history_chart();
  top_positions_chart_->show_placeholder(POSITIONS_UPDATING_TEXT);
  set_pending_status_text();
}

// Merges the newest snapshot's money figures with counts taken from the transactions. What the
// snapshot lacks stays unset and appears as the updating text.
DashboardSummary DashboardView::build_initial_display_summary(const QString& currency,
                                                              const DashboardInitialState& state) {
  DashboardSummary summary = empty_summary(currency);
  if (const auto& snapshot = state.latest_snapshot) {
    if (snapshot->total_invested) {
      summary.total_invested_capital = Decimal::from_double(*snapshot->total_invested);
    }
    summary.current_market_value = Decimal::from_double(snapshot->total_value);
    if (snapshot->total_unrealized_pl) {
      summary.total_unrealized_pl = Decimal::from_double(*snapshot->total_unrealized_pl);
    }
    // The percentage is derived here: 150 on an invested 2000 gives 7.5. With nothing invested it
    // stays unset, which avoids a division by zero.
    if (summary.total_invested_capital && summary.total_unrealized_pl && *summary.total_invested_capital > Decimal(0)) {
      summary.total_unrealized_pl_percent =
          *summary.total_unrealized_pl / *summary.total_invested_capital * Decimal(100);
    }
  }
  summary.total_transactions = state.total_transactions;
  summary.total_positions = state.total_positions;
  summary.distinct_symbols = state.distinct_symbols;
  // The cards the live result will fill are there from the start; their figures need rates.
  summary.has_sells = state.has_sells;
  summary.has_dividends = state.has_dividends;
  return summary;
}

// --- Live summary ------------------------------------------------------------------------------

DashboardSummary DashboardView::build_live_dashboard_summary_from_positions(
    const std::vector<Transaction>& transactions, const std::vector<ReportingPositionSummary>& positions,
    const QString& currency) {
  return summarize_reporting_positions(transactions, positions, currency);
}

// An empty list counts as complete, so a portfolio without positions can be stored. Closed
// positions are checked like open ones.
bool DashboardView::is_complete_valuation(const std::vector<ReportingPositionSummary>& positions) {
  return std::all_of(positions.begin(), positions.end(), [](const ReportingPositionSummary& position) {
    return position.market_value.has_value() && position.unrealized_pl.has_value();
  });
}

// Builds the lines that explain what the totals lack; a total that lacks nothing adds no line. The
// return lines are added only on request, since their cards are hidden for a portfolio without
// sells or dividends.
QStringList DashboardView::partial_totals_lines(const std::vector<ReportingPositionSummary>& positions,
                                                bool with_returns) {
  if (positions.empty()) {
    return {};
  }
  const QString& currency = positions.front().reporting_currency;
  QStringList lines;
  const auto add = [&](const QString& lead, const std::vector<Omission>& omissions) {
    const QString line = omission_line(lead, omissions, currency);
    if (!line.isEmpty()) {
      lines << line;
    }
  };
  add(QStringLiteral("Total invested leaves out"), invested_omissions(positions));
  add(QStringLiteral("Market value leaves out"), value_omissions(positions));
  // Only a partial invested or value total keeps the valuation out of the history.
  const bool snapshot_withheld = !lines.isEmpty();
  if (with_returns) {
    std::vector<Omission> returns;
    for (const ReportingPositionSummary& position : positions) {
      if (!position.total_return) {
        // A position whose total return is missing without a recorded reason adds nothing to the
        // line.
        if (const std::optional<Omission> reason = return_omission(position)) {
          returns.push_back(*reason);
        }
      }
    }
    add(QStringLiteral("Realized P/L leaves out"), realized_omissions(positions));
    add(QStringLiteral("Income leaves out"), income_omissions(positions));
    add(QStringLiteral("Total return leaves out"), returns);
  }
  // Tested on the flag taken before the return lines were added: a portfolio that lacks only an
  // income figure gets its income line but not this sentence.
  if (snapshot_withheld) {
    lines << QStringLiteral("Each total adds up only the figures that are known, so no snapshot was stored.");
  }
  return lines;
}

bool DashboardView::fits_in_snapshot(const DashboardSummary& summary) {
  // The history stores doubles; a total beyond their range would come back as an infinity.
  const auto fits = [](const std::optional<Decimal>& value) { return !value || std::isfinite(value->to_double()); };
  // These are the money figures that build_initial_display_summary() reads back from a snapshot;
  // an unset one passes.
  return fits(summary.total_invested_capital) && fits(summary.current_market_value) &&
         fits(summary.total_unrealized_pl);
}

DashboardSummary DashboardView::empty_summary(const QString& currency) {
  DashboardSummary summary;
  summary.reporting_currency = currency;
  return summary;
}

// Writes a whole summary to the cards; a money figure without a value shows the updating text.
// With update_currency_line false the currency line is left alone.
void DashboardView::apply_summary(const DashboardSummary& summary, bool update_currency_line) {
  if (update_currency_line) {
    reporting_currency_label_->setText(QStringLiteral("Reporting Currency: ") + summary.reporting_currency);
  }
  total_invested_label_->setText(money_text(summary.total_invested_capital, summary.reporting_currency, UPDATING_TEXT));
  market_value_label_->setText(money_text(summary.current_market_value, summary.reporting_currency, UPDATING_TEXT));
  unrealized_pl_label_->setText(money_text(summary.total_unrealized_pl, summary.reporting_currency, UPDATING_TEXT));
  unrealized_pl_percent_label_->setText(percent_text(summary.total_unrealized_pl_percent, UPDATING_TEXT));
  total_transactions_label_->setText(QString::number(summary.total_transactions));
  total_positions_label_->setText(QString::number(summary.total_positions));
  distinct_symbols_label_->setText(QString::number(summary.distinct_symbols));
  // May replace metrics_layout_, so the final rearrange() has to go through the member after this.
  show_return_cards(summary.shows_returns());
  realized_pl_label_->setText(money_text(summary.total_realized_pl, summary.reporting_currency, UPDATING_TEXT));
  income_label_->setText(money_text(summary.total_income, summary.reporting_currency, UPDATING_TEXT));
  total_return_label_->setText(money_text(summary.total_return, summary.reporting_currency, UPDATING_TEXT));
  // The new texts change the cards' size hints, from which the width rule decides between one and
  // two columns.
  metrics_layout_->rearrange();
}

// --- Live refresh ------------------------------------------------------------------------------

bool DashboardView::refresh_in_progress() const { return refresh_load_->is_loading(); }

// Compares the stored setting with the currency on screen. When none is shown yet the answer is
// no, and refresh_data() loads the initial state itself.
bool DashboardView::reporting_currency_changed() const {
  if (!current_reporting_currency_) {
    return false;
  }
  try {
    return load_reporting_currency(*context_->database) != *current_reporting_currency_;
  } catch (const std::exception& error) {
    // The next refresh reads it again; meanwhile the dashboard stays in the currency it shows.
    logger()->warn("Could not read the reporting currency: {}", error.what());
    return false;
  }
}

// Entry point of a refresh, on start and on request. The currency is checked before the running
// load, so a change of currency is acted on at once and not dropped along with a repeated request.
void DashboardView::refresh_data() {
  if (reporting_currency_changed()) {
    // Everything shown is in the old currency: start over from the stored figures of the new one,
    // superseding a refresh still running in the old.
    show_status_lines(skipped_label_, {});
    show_status_lines(partial_label_, {});
    load_initial_state();
    if (current_reporting_currency_) {
      start_background_refresh(*current_reporting_currency_);
    }
    return;
  }
  // Without a currency this step is left out, because load_initial_state() below updates the
  // notice itself.
  if (current_reporting_currency_) {
    update_example_notice();
  }
  if (refresh_in_progress()) {
    // Dropped: the running refresh's result is shown when it arrives.
    set_pending_status_text();
    return;
  }
  if (!current_reporting_currency_) {
    // An earlier failure to read the settings is retried here; if it fails again, the page keeps
    // the message and no load starts.
    load_initial_state();
    if (!current_reporting_currency_) {
      return;
    }
  }
  set_pending_status_text();
  start_background_refresh(*current_reporting_currency_);
}

// Runs the valuation as a load. The first function works off the UI thread and returns a second
// one holding the outcome, which is the part that may touch widgets.
void DashboardView::start_background_refresh(const QString& currency) {
  logger()->info("Starting live dashboard refresh in {}", currency.toStdString());
  // The work sees only the currency and its inputs; `this` is reached in the continuations alone,
  // which run on the UI thread while the load (a child of this view) lives.
  refresh_load_->start([this, currency](PageLoadInputs& inputs) -> UiContinuation {
    DashboardRefreshResult result;
    try {
      std::vector<Transaction> transactions;
      {
        // Closed before the first network lookup.
        auto session = inputs.context.open_session();
        transactions = list_transactions(*session);
      }
      result.positions =
          value_reporting_positions(transactions, currency, inputs.market_data_provider, inputs.conversion_service);
      result.summary = build_live_dashboard_summary_from_positions(transactions, result.positions, currency);
      result.skipped_transactions = skipped_transaction_warnings(transactions);
      // False also when stored rows were skipped, since the positions alone could look complete
      // without them.
      result.valuation_complete = is_complete_valuation(result.positions) && result.skipped_transactions.isEmpty();
      result.refreshed_at = inputs.context.clock->now();
    } catch (const std::exception& error) {
      logger()->warn("Live dashboard refresh failed: {}", error.what());
      return [this, error_text = QString::fromUtf8(error.what())] { on_refresh_failed(error_text); };
    } catch (...) {
      logger()->warn("Live dashboard refresh failed with an unknown error");
      return [this] { on_refresh_failed(QStringLiteral("Unknown error")); };
    }
    return [this, result = std::move(result)] { on_refresh_finished(result); };
  });
}

// Applies a finished load in one of three ways: with no price at all the old figures stay; a
// partial valuation is shown but not stored; a complete one is shown, and stored if its totals
// fit.
void DashboardView::on_refresh_finished(const DashboardRefreshResult& result) {
  current_reporting_currency_ = result.summary.reporting_currency;
  const std::vector<Omission> unpriced = value_omissions(result.positions);
  // A copy, because a closing line is added for display while the result's own list is counted for
  // the log further down.
  QStringList skipped = result.skipped_transactions;
  if (!skipped.isEmpty()) {
    skipped << QStringLiteral("The totals leave these transactions out, so no snapshot was stored.");
  }
  show_status_lines(skipped_label_, skipped);

  // Checked before apply_summary(), which would replace the figures on screen.
  if (every_price_failed(result.positions)) {
    // Not a portfolio worth nothing: the figures shown before stay, and nothing is stored.
    logger()->info("No price arrived for any position; the dashboard keeps its figures and stores no snapshot");
    keep_figures_after_failed_lookups(result.summary);
    show_status_lines(partial_label_, {});
    // Every position is meant; one is named, many are counted.
    const QString failed = QStringLiteral("Live update failed: no price arrived for ") +
                           (unpriced.size() == 1 ? symbols_text(unpriced)
                                                 : QStringLiteral("any of the %1 positions").arg(unpriced.size()));
    // Names the age of the figures that stay: nothing when there is no earlier time, a note about
    // sample data for the example, otherwise the plain time.
    const QString shown = !latest_snapshot_at_ ? QString()
                          : showing_example_snapshot()
                              ? QStringLiteral(". Showing the example's sample value from ") +
                                    format_datetime(*latest_snapshot_at_) + QStringLiteral(", not market data")
                              : QStringLiteral(". Showing the figures from ") + format_datetime(*latest_snapshot_at_);
    live_status_label_->setText(failed + shown + QStringLiteral("; no snapshot was stored."));
    top_positions_chart_->show_placeholder(POSITIONS_FAILED_TEXT);
    // latest_snapshot_at_ and the history chart are left as they were, matching the figures still
    // shown.
    return;
  }

  apply_summary(result.summary);
  show_status_lines(partial_label_, partial_totals_lines(result.positions, result.summary.shows_returns()));

  std::optional<PortfolioSnapshot> stored;
  QString not_stored;
  // Both conditions are needed: a complete valuation can still hold a total too large for a
  // double.
  if (result.valuation_complete && fits_in_snapshot(result.summary)) {
    try {
      stored = save_portfolio_snapshot_summary(*context_->database, result.summary, context_->clock->now());
    } catch (const std::exception& error) {
      logger()->warn("Could not store the portfolio snapshot: {}", error.what());
      // Begins with a space because it is appended to a finished sentence below; the refresh
      // itself still counts as successful.
      not_stored = QStringLiteral(" No snapshot was stored: ") + QString::fromUtf8(error.what());
    }
  } else if (result.valuation_complete) {
    logger()->warn("Live totals beyond the history's range; no snapshot stored");
    not_stored = QStringLiteral(" No snapshot was stored: the totals are too large for the history.");
  } else {
    // A partial sum is no value of the portfolio; it must not enter the history.
    logger()->info("Live valuation incomplete (some prices or rates missing); no snapshot stored");
    if (!result.skipped_transactions.isEmpty()) {
      logger()->warn("{} stored transaction(s) could not be valued; no snapshot stored",
                     result.skipped_transactions.size());
    }
  }
  // Without a stored snapshot the refresh time takes its place, so that later status texts give
  // the time of the figures on screen.
  latest_snapshot_at_ = stored ? stored->timestamp : result.refreshed_at;

  // not_stored is used in this branch alone: it is filled only for complete valuations, in which
  // each position has its market value.
  if (unpriced.empty()) {
    live_status_label_->setText(QStringLiteral("Live market data updated at ") + format_datetime(result.refreshed_at) +
                                QStringLiteral(".") + not_stored);
  } else {
    live_status_label_->setText(
        QStringLiteral("Live update incomplete: ") + omission_list_text(unpriced, result.summary.reporting_currency) +
        QStringLiteral(". Updated at ") + format_datetime(result.refreshed_at) + QStringLiteral(" without ") +
        (unpriced.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
        QStringLiteral(", so no snapshot was stored."));
  }
  // Drawn after the save, so a snapshot just stored can already be part of the curve.
  refresh_portfolio_history_chart();
  refresh_top_positions_chart_from_positions(result.positions, result.summary.reporting_currency);
}

void DashboardView::keep_figures_after_failed_lookups(const DashboardSummary& summary) {
  // The counts come from the database and stay true; a money figure still waiting for its first
  // value waits for nothing now.
  total_transactions_label_->setText(QString::number(summary.total_transactions));
  total_positions_label_->setText(QString::number(summary.total_positions));
  distinct_symbols_label_->setText(QString::number(summary.distinct_symbols));
  // Before the loop, since return cards that appear now may still hold the updating text.
  show_return_cards(summary.shows_returns());
  for (QLabel* label : {total_invested_label_, market_value_label_, unrealized_pl_label_, unrealized_pl_percent_label_,
                        realized_pl_label_, income_label_, total_return_label_}) {
    if (label->text() == UPDATING_TEXT) {
      label->setText(NOT_AVAILABLE_TEXT);
    }
  }
  metrics_layout_->rearrange();
}

// Changes the status line and the positions chart; the figures and the history stay. The example
// is tested first because its snapshot time would also satisfy the second branch.
void DashboardView::on_refresh_failed(const QString& error_text) {
  logger()->warn("Live dashboard refresh failed: {}", error_text.toStdString());
  if (showing_example_snapshot()) {
    live_status_label_->setText(QStringLiteral("Live update failed. Showing the example's sample value from ") +
                                format_datetime(*latest_snapshot_at_) + QStringLiteral(", not market data."));
  } else if (latest_snapshot_at_) {
    live_status_label_->setText(QStringLiteral("Live update failed. Showing cached market snapshot from ") +
                                format_datetime(*latest_snapshot_at_) + QStringLiteral("."));
  } else {
    live_status_label_->setText(QStringLiteral("Live update failed. No cached market snapshot is available yet."));
  }
  top_positions_chart_->show_placeholder(POSITIONS_FAILED_TEXT);
}

// Says how old the figures are while a refresh is due, using the same order of cases as
// on_refresh_failed(). It reads latest_snapshot_at_ and the notice, so both must be current.
void DashboardView::set_pending_status_text() {
  if (showing_example_snapshot()) {
    live_status_label_->setText(QStringLiteral("Showing the example's sample value from ") +
                                format_datetime(*latest_snapshot_at_) +
                                QStringLiteral(", not market data. Live update pending..."));
  } else if (latest_snapshot_at_) {
    live_status_label_->setText(QStringLiteral("Showing cached market data from ") +
                                format_datetime(*latest_snapshot_at_) + QStringLiteral(". Live update pending..."));
  } else {
    live_status_label_->setText(QStringLiteral("Showing local portfolio data where available. Live update pending..."));
  }
}

// --- The example portfolio -------------------------------------------------------------------

void DashboardView::update_example_notice() {
  // Stays empty when the read fails, so the call below is given no example.
  std::optional<ExamplePortfolio> example;
  try {
    auto session = context_->open_session();
    example = find_untouched_example(*session);
  } catch (const std::exception& error) {
    // Without the line the page shows the portfolio as any other.
    logger()->warn("Could not tell whether the portfolio is the example: {}", error.what());
  }
  example_notice_->show_example(example);
}

// True while the shown time is no later than the example's last seeded snapshot; an equal time
// counts. A true answer implies that latest_snapshot_at_ is set, so callers dereference it without
// a check. Once a live result moves the time past that limit, the answer turns to no.
bool DashboardView::showing_example_snapshot() const {
  const std::optional<ExamplePortfolio>& example = example_notice_->example();
  return example && latest_snapshot_at_ && *latest_snapshot_at_ <= example->last_seeded_snapshot;
}

// The order matters: refresh_data() would drop its request while a load is running, so the old one
// is cancelled first. The page then reloads the stored data and starts a new valuation, and other
// listeners are told last.
void DashboardView::on_example_cleared() {
  // A running valuation is of the rows just deleted: its result and snapshot must not land.
  refresh_load_->cancel();
  show_status_lines(skipped_label_, {});
  show_status_lines(partial_label_, {});
  load_initial_state();
  refresh_data();
  emit stored_data_replaced();
}

// --- Formats -----------------------------------------------------------------------------------

QString DashboardView::format_datetime(const QDateTime& value) {
  // Seconds are shown here, unlike in format_history_boundary(), which stops at minutes.
  return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace tallyvane
