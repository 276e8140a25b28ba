/*
 * Values the stored transactions and shows open holdings, sold-out ones and what could not be
 * valued. refresh_data() reads the database, the page load's worker computes the figures, and the
 * closure it returns calls apply_positions() and passes the splits to the banner. A recorded split
 * or a saved manual price leads back to refresh_data(), so the tables are rebuilt from stored data
 * and not patched. The with_returns_ flag links headers and rows: it has to be set before either
 * is written.
 */
#include "app/ui/views/positions_view.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/services/settings_service.h"
#include "app/ui/formats.h"
#include "app/ui/message_box.h"
#include "app/ui/omission_texts.h"
#include "app/ui/page_kit.h"
#include "app/ui/page_load.h"
#include "app/ui/views/long_text.h"
#include "app/ui/views/manual_price_box.h"
#include "app/ui/views/split_banner.h"
#include "app/ui/views/table_fill.h"
#include "app/ui/widgets/frozen_column.h"
#include "app/ui/widgets/status_lines_box.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.positions_view");
  return instance;
}

constexpr int CLOSED_COLUMN_COUNT = 5;
// A figure the valuation could not give.
const QString NOT_AVAILABLE_TEXT = QStringLiteral("N/A");
// Rows the table keeps showing at the window's least size.
constexpr int LEAST_VISIBLE_ROWS = 3;
// Lines of the warnings under the table shown at once; a longer list scrolls.
constexpr int STATUS_LINES_SHOWN = 5;

// Gives the short reason placed in brackets after a symbol. No failure and Other both give an
// empty text, which unpriced_text() takes as "show the symbol alone".
QString failure_reason(const std::optional<MarketDataFailure>& failure) {
  if (!failure) {
    return {};
  }
  switch (*failure) {
    case MarketDataFailure::Unreachable:
      return QStringLiteral("market data unreachable");
    case MarketDataFailure::UnknownSymbol:
      return QStringLiteral("unknown symbol");
    case MarketDataFailure::NoPrice:
      return QStringLiteral("no price");
    case MarketDataFailure::Other:
      break;
  }
  return {};
}

// A money cell of a position's row, in the position's reporting currency.
QString money_cell(const ReportingPositionSummary& position, const std::optional<Decimal>& value) {
  return money_text(value, position.reporting_currency, NOT_AVAILABLE_TEXT);
}

}  // namespace

PositionsView::PositionsView(std::shared_ptr<const AppContext> context, QWidget* parent)
    : Page(parent), context_(std::move(context)) {
  // Has to exist before the empty-state label and the page content, which both use it for the
  // loading line.
  page_load_ = new PageLoad(this, context_);
  reporting_currency_label_ = new QLabel();
  set_widget_role(reporting_currency_label_, QStringLiteral("statusInfo"));
  // Shown once a load has given it a text; until then the loading line stands in its place.
  reporting_currency_label_->hide();

  empty_state_label_ = new QLabel(QStringLiteral("No positions available yet."));
  set_widget_role(empty_state_label_, QStringLiteral("statusInfo"));
  empty_state_label_->setAlignment(Qt::AlignCenter);
  // The label that later says there are no positions shows the loading text first, so the page
  // does not claim to be empty before it has looked.
  page_load_->show_loading_in(empty_state_label_);

  table_widget_ = new QTableWidget();
  style_table(table_widget_);
  // An empty frame without headers until the first load has rows for it.
  table_widget_->hide();

  // Positions sold out: what they earned, nothing to price. Shown only when there are some.
  closed_heading_label_ = new QLabel(QStringLiteral("Closed Positions"));
  set_widget_role(closed_heading_label_, QStringLiteral("sectionTitle"));
  closed_heading_label_->hide();
  closed_table_widget_ = new QTableWidget();
  style_table(closed_table_widget_);
  closed_table_widget_->hide();

  auto [card, card_layout] = create_section_card(
      QStringLiteral("Current Positions"),
      QStringLiteral("Live prices are shown in the selected reporting currency so holdings can be reviewed "
                     "consistently."));
  unpriced_label_ = create_status_line(QStringLiteral("statusWarning"));
  uninvested_label_ = create_status_line(QStringLiteral("statusWarning"));
  unrealized_label_ = create_status_line(QStringLiteral("statusWarning"));
  skipped_label_ = create_status_line(QStringLiteral("statusWarning"));
  price_sources_label_ = create_status_line(QStringLiteral("statusWarning"));

  card_layout->addWidget(empty_state_label_);
  card_layout->addWidget(table_widget_);
  card_layout->addWidget(closed_heading_label_);
  card_layout->addWidget(closed_table_widget_);
  // The box shows the labels in the order given here, whatever the order in which they are filled.
  // A hidden label stands for a warning that does not apply.
  status_lines_ =
      new StatusLinesBox({price_sources_label_, unpriced_label_, uninvested_label_, unrealized_label_, skipped_label_},
                         STATUS_LINES_SHOWN);
  card_layout->addWidget(status_lines_);
  split_banner_ = new SplitBanner(context_);
  // A recorded split changes how stored transactions are valued, so this page reloads and then
  // passes the news on for others that show the same data.
  connect(split_banner_, &SplitBanner::split_recorded, this, [this] {
    refresh_data();
    emit stored_data_replaced();
  });

  auto [price_card, price_card_layout] = create_section_card(
      QStringLiteral("Manual Price"),
      QStringLiteral("For a holding the market has no price for (a private fund, a bond without a ticker): its price "
                     "on a day, used until a newer one and only while the market has none."));
  manual_price_box_ = new ManualPriceBox(context_);
  price_card_layout->addWidget(manual_price_box_);
  // Only this page is reloaded; unlike a recorded split, a manual price does not send
  // stored_data_replaced().
  connect(manual_price_box_, &ManualPriceBox::price_saved, this, [this] { refresh_data(); });
  // Shown on request: the positions keep the window until a price is to be entered.
  manual_price_card_ = price_card;
  manual_price_card_->hide();
  enter_price_button_ = new QPushButton(QStringLiteral("Enter a Price\u2026"));
  set_widget_role(enter_price_button_, QStringLiteral("secondaryButton"));
  connect(enter_price_button_, &QPushButton::clicked, this, [this] {
    // isHidden() tells whether the card itself was hidden, whereas isVisible() would also be false
    // when a parent is not on screen. The button's text follows from the same value, so the two
    // stay in step.
    const bool show = manual_price_card_->isHidden();
    manual_price_card_->setVisible(show);
    enter_price_button_->setText(show ? QStringLiteral("Hide Price Entry") : QStringLiteral("Enter a Price\u2026"));
    if (show) {
      // Brought into view once laid out: in a small window it opens below the table.
      manual_price_box_->symbol_input()->setFocus();
      // A zero timer waits until control is back in the event loop, as the card's position is not
      // settled right after it is shown. With the card as context object, the call is dropped if
      // the card is destroyed first.
      QTimer::singleShot(0, manual_price_card_, [card = manual_price_card_] {
        // Climbs the parents to the nearest scroll area and stops there. If there is none, the
        // loop ends at the top-level widget and nothing scrolls.
        for (QWidget* outer = card->parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
          if (auto* area = qobject_cast<QScrollArea*>(outer)) {
            area->ensureWidgetVisible(card, 0, 0);
            break;
          }
        }
      });
    }
  });
  card_layout->addWidget(enter_price_button_, 0, Qt::AlignRight);

  create_page_content(this, QStringLiteral("Positions"),
                      QStringLiteral("Review aggregated holdings, average cost, current valuation, and unrealized "
                                     "performance by symbol."),
                      {reporting_currency_label_, page_load_->loading_label(), split_banner_, card, price_card},
                      PageFit::FillsWindow);
  // Both calls work on the finished table and come before the first load, so its rows arrive in a
  // table that is already set up.
  freeze_symbol_column();
  keep_rows_in_view();

  refresh_data();
}

PositionsView::~PositionsView() = default;

// Reads in this function, computes on the worker and touches widgets in the returned closure. If
// either read fails, no computation starts and the tables stay as they are.
void PositionsView::refresh_data() {
  QString reporting_currency;
  std::vector<Transaction> transactions;
  if (!page_load_->read_before_load(*logger(), QStringLiteral("Could not load reporting currency."),
                                    [&] { reporting_currency = load_reporting_currency(*context_->database); }) ||
      !page_load_->read_before_load(*logger(), QStringLiteral("Could not load positions."), [&] {
        auto session = context_->open_session();
        transactions = list_transactions(*session);
      })) {
    return;
  }

  // Prices and rates are fetched on a worker thread; the window keeps answering.
  page_load_->start_computing(
      logger(), QStringLiteral("Could not compute positions."),
      [this, transactions = std::move(transactions), reporting_currency,
       today = context_->clock->today()](PageLoadInputs& inputs) -> UiContinuation {
        auto [positions, splits] = value_positions_with_splits(transactions, reporting_currency, today,
                                                               inputs.market_data_provider, inputs.conversion_service);
        // Taken from the transactions, since this list is about stored rows and not about the
        // valued positions.
        QStringList skipped = skipped_transaction_warnings(transactions);
        // The return columns come with the first sell or dividend: a portfolio of buys reads as it did.
        const DashboardSummary summary = summarize_reporting_positions(transactions, positions, reporting_currency);
        const bool with_returns = summary.shows_returns();
        // The closure owns all its results, because it runs after the worker's lambda has
        // returned.
        return [this, reporting_currency, positions = std::move(positions), skipped = std::move(skipped),
                splits = std::move(splits), with_returns] {
          apply_positions(reporting_currency, positions, skipped, with_returns);
          split_banner_->show_splits(splits);
        };
      });
}

// Fills the whole page from one result. Flag and headers come first, then the two tables, then the
// warnings, and last the fitting of the warnings' box, which needs their final texts.
void PositionsView::apply_positions(const QString& reporting_currency,
                                    const std::vector<ReportingPositionSummary>& positions, const QStringList& skipped,
                                    bool with_returns) {
  reporting_currency_label_->setText(QStringLiteral("Reporting Currency: ") + reporting_currency);
  reporting_currency_label_->show();
  // apply_headers() and populate_row() both read this flag. Set later, it could leave nine headers
  // over rows of twelve cells, or the other way round.
  with_returns_ = with_returns;
  apply_headers(reporting_currency);

  // These hold pointers into `positions`, which saves copying the records; they are valid only
  // while that vector is unchanged, so they must not be kept beyond this call.
  std::vector<const ReportingPositionSummary*> open;
  std::vector<const ReportingPositionSummary*> closed;
  for (const ReportingPositionSummary& position : positions) {
    (position.closed ? closed : open).push_back(&position);
  }
  {
    // The block ends the guard's life as soon as this table is filled, before the closed one is
    // begun.
    const TableFillGuard fill(table_widget_);
    const int row_count = static_cast<int>(open.size());
    table_widget_->setRowCount(row_count);
    // Label and table exclude each other. A portfolio in which everything has been sold shows the
    // label above the closed positions.
    empty_state_label_->setVisible(row_count == 0);
    table_widget_->setVisible(row_count > 0);
    for (int row = 0; row < row_count; ++row) {
      populate_row(row, *open[static_cast<std::size_t>(row)]);
    }
  }
  {
    const TableFillGuard fill(closed_table_widget_);
    const int row_count = static_cast<int>(closed.size());
    closed_table_widget_->setRowCount(row_count);
    closed_heading_label_->setVisible(row_count > 0);
    closed_table_widget_->setVisible(row_count > 0);
    for (int row = 0; row < row_count; ++row) {
      populate_closed_row(row, *closed[static_cast<std::size_t>(row)]);
    }
    // Needs the new row count, so it follows the fill.
    fit_closed_table();
  }
  show_unpriced_symbols(positions);
  show_status_lines(skipped_label_, skipped);
  show_status_lines(price_sources_label_, price_sources_lines(price_sources_of(positions)));
  // The symbols held, those without a price first: the ones a price by hand is for.
  QStringList unpriced;
  // A holding that has a manual price still goes to the unpriced list, because it is the likeliest
  // to need a newer one. If A has a market price, B a manual one and C none, the order offered is
  // B, C, A.
  QStringList priced;
  for (const ReportingPositionSummary* position : open) {
    (position->latest_price && !position->manual_price_on ? priced : unpriced) << position->symbol;
  }
  manual_price_box_->set_symbols(unpriced + priced);
  // Runs once all five labels have been set; an earlier call would measure old texts.
  status_lines_->fit();
}

void PositionsView::fit_closed_table() {
  // Up to a few rows tall, down to one when the window is short: the open positions keep the rest.
  closed_table_widget_->ensurePolished();
  // The height for a number of rows: the rows, the header, room for a horizontal scroll bar and
  // the frame on both sides. With rows of 30, a header of 30, a bar of 15 and a frame of 1, one
  // row needs 77 and three need 137.
  const auto height_for = [this](int rows) {
    return rows * closed_table_widget_->verticalHeader()->defaultSectionSize() +
           closed_table_widget_->horizontalHeader()->sizeHint().height() +
           closed_table_widget_->horizontalScrollBar()->sizeHint().height() + 2 * closed_table_widget_->frameWidth();
  };
  // Five closed positions count as three and the rest scroll; an empty table counts as one, so the
  // maximum never falls below the minimum.
  const int rows = std::clamp(closed_table_widget_->rowCount(), 1, LEAST_VISIBLE_ROWS);
  closed_table_widget_->setMinimumHeight(height_for(1));
  closed_table_widget_->setMaximumHeight(height_for(rows));
}

void PositionsView::freeze_symbol_column() { frozen_symbol_column_ = new FrozenFirstColumn(table_widget_); }

// Uses the same sum as the closed table, but sets only a minimum: this table may grow with the
// window. Both sums must include the scroll bar, or it would cover the last row when it appears.
void PositionsView::keep_rows_in_view() {
  table_widget_->ensurePolished();
  table_widget_->setMinimumHeight(LEAST_VISIBLE_ROWS * table_widget_->verticalHeader()->defaultSectionSize() +
                                  table_widget_->horizontalHeader()->sizeHint().height() +
                                  table_widget_->horizontalScrollBar()->sizeHint().height() +
                                  2 * table_widget_->frameWidth());
}

// Sets three labels from the same positions. An empty text hides its label, so a warning from an
// earlier load disappears once its cause is gone.
void PositionsView::show_unpriced_symbols(const std::vector<ReportingPositionSummary>& positions) {
  const QString text = unpriced_text(positions);
  unpriced_label_->setText(text);
  unpriced_label_->setVisible(!text.isEmpty());
  const QString uninvested = uninvested_text(positions);
  uninvested_label_->setText(uninvested);
  uninvested_label_->setVisible(!uninvested.isEmpty());
  const QString unrealized = unrealized_text(positions);
  unrealized_label_->setText(unrealized);
  unrealized_label_->setVisible(!unrealized.isEmpty());
}

// Despite its name, this lists positions whose realized P/L or income is unknown. Either part can
// stand alone; when both are present they are joined by a semicolon.
QString PositionsView::unrealized_text(const std::vector<ReportingPositionSummary>& positions) {
  const std::vector<Omission> realized = realized_omissions(positions);
  const std::vector<Omission> income = income_omissions(positions);
  if (realized.empty() && income.empty()) {
    return {};
  }
  // front() needs at least one position. The check above ensures that: omissions are drawn from
  // positions, so an empty vector has returned already.
  const QString& currency = positions.front().reporting_currency;
  QStringList parts;
  if (!realized.empty()) {
    parts << QStringLiteral("Without a realized P/L: ") + omission_list_text(realized, currency);
  }
  if (!income.empty()) {
    parts << QStringLiteral("Without income: ") + omission_list_text(income, currency);
  }
  return parts.join(QStringLiteral("; "));
}

QString PositionsView::uninvested_text(const std::vector<ReportingPositionSummary>& positions) {
  const std::vector<Omission> omissions = invested_omissions(positions);
  if (omissions.empty()) {
    return {};
  }
  return QStringLiteral("Without an invested amount: ") +
         omission_list_text(omissions, positions.front().reporting_currency);
}

// Lists open positions that have no latest price, with a reason where one is known, such as "ABC
// (no price), XYZ". The result is empty when every open position has a price, which hides the
// label.
QString PositionsView::unpriced_text(const std::vector<ReportingPositionSummary>& positions) {
  QStringList entries;
  for (const ReportingPositionSummary& position : positions) {
    // A closed position has nothing to price.
    if (position.latest_price || position.closed) {
      continue;
    }
    // A quote that failed says why; a price that could not be converted names the missing rate.
    const bool price_unconverted =
        position.value_omission && position.value_omission->reason != OmissionReason::NoPrice;
    const QString reason = price_unconverted
                               ? omission_reason_text(*position.value_omission, position.reporting_currency)
                               : failure_reason(position.price_failure);
    // Cut as in the table, so a very long stored symbol does not fill the warning.
    const QString symbol = elide_cell_text(position.symbol);
    entries << (reason.isEmpty() ? symbol : symbol + QStringLiteral(" (") + reason + QStringLiteral(")"));
  }
  if (entries.isEmpty()) {
    return {};
  }
  return QStringLiteral("Without a price: ") + entries.join(QStringLiteral(", "));
}

// The order of these headers must match the order of the cells in populate_row() and
// populate_closed_row(), as nothing else ties a column to its figure.
void PositionsView::apply_headers(const QString& reporting_currency) {
  const QString suffix = QStringLiteral(" (") + reporting_currency + QStringLiteral(")");
  QStringList headers = {
      QStringLiteral("Symbol"),
      QStringLiteral("Asset Type"),
      QStringLiteral("Total Quantity"),
      QStringLiteral("Average Cost") + suffix,
      QStringLiteral("Total Invested") + suffix,
      QStringLiteral("Latest Price") + suffix,
      QStringLiteral("Market Value") + suffix,
      QStringLiteral("Unrealized P/L") + suffix,
      QStringLiteral("Unrealized P/L %"),
  };
  if (with_returns_) {
    headers << QStringLiteral("Realized P/L") + suffix << QStringLiteral("Income") + suffix
            << QStringLiteral("Total Return") + suffix;
  }
  // The count comes first, because labels are given only to columns that exist. It is 9 without
  // the return columns and 12 with them, and going from 12 to 9 also removes the old cells.
  table_widget_->setColumnCount(static_cast<int>(headers.size()));
  table_widget_->setHorizontalHeaderLabels(headers);
  const QStringList closed_headers = {
      QStringLiteral("Symbol"),
      QStringLiteral("Asset Type"),
      QStringLiteral("Realized P/L") + suffix,
      QStringLiteral("Income") + suffix,
      QStringLiteral("Total Return") + suffix,
  };
  closed_table_widget_->setColumnCount(CLOSED_COLUMN_COUNT);
  closed_table_widget_->setHorizontalHeaderLabels(closed_headers);
}

void PositionsView::populate_row(int row, const ReportingPositionSummary& position) {
  // Figures that are missing become "N/A" and not zero, so an unknown value cannot be read as a
  // real one.
  QStringList cells = {
      position.symbol,
      position.asset_type,
      quantity_text(position.total_quantity),
      money_cell(position, position.average_cost),
      money_cell(position, position.total_invested),
      money_cell(position, position.latest_price),
      money_cell(position, position.market_value),
      money_cell(position, position.unrealized_pl),
      percent_text(position.unrealized_pl_percent, NOT_AVAILABLE_TEXT),
  };
  if (with_returns_) {
    cells << money_cell(position, position.realized_pl) << money_cell(position, position.income)
          << money_cell(position, position.total_return);
  }
  fill_row(table_widget_, row, cells);
}

void PositionsView::populate_closed_row(int row, const ReportingPositionSummary& position) {
  fill_row(closed_table_widget_, row,
           {position.symbol, position.asset_type, money_cell(position, position.realized_pl),
            money_cell(position, position.income), money_cell(position, position.total_return)});
}

// Shared by both tables, which works because each begins with the symbol and the asset type. A new
// column placed before those two would change which cells are cut.
void PositionsView::fill_row(QTableWidget* table, int row, const QStringList& cells) {
  for (int column = 0; column < cells.size(); ++column) {
    // Stored texts (symbol, asset type) may be of any length: cut in the cell, whole in the tooltip.
    const bool stored_text = column < 2;
    auto* item = new QTableWidgetItem(stored_text ? elide_cell_text(cells[column]) : cells[column]);
    if (stored_text) {
      // The tooltip text is empty for a value that fits, so only cut cells show one.
      item->setToolTip(long_text_tooltip(cells[column]));
    }
    item->setTextAlignment(Qt::AlignCenter);
    // Hands the item to the table, which owns it from then on and deletes the one that was in the
    // cell.
    table->setItem(row, column, item);
  }
}

}  // namespace tallyvane
