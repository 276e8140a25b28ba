/*
 * Estimates how the portfolio is spread over sectors and issuers and shows it as a chart and two
 * tables. refresh_data() reads the reporting currency and the transactions first, then hands
 * copies to the page load, whose worker runs compute_figures() and returns a closure that fills
 * the widgets. apply_summary() is the single place where a result reaches the labels, the chart
 * and the tables. The constructor builds all widgets before it starts the first load, since the
 * closure uses them. The two free functions at the end choose and draw the chart's bars and keep
 * no state.
 */
#include "app/ui/views/exposure_view.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <exception>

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
#include "app/ui/views/table_fit.h"
#include "app/ui/widgets/chart_widget.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.exposure_view");
  return instance;
}

const QColor SECTOR_BAR_COLOR(0x1f, 0x5f, 0x8b);
const QColor BAR_LABEL_COLOR(0x1f, 0x29, 0x37);
constexpr int SECTOR_TABLE_MINIMUM_HEIGHT = 220;
constexpr int HOLDINGS_TABLE_MINIMUM_HEIGHT = 260;

// The minimum height keeps a table usable inside the scrolling page; fit_table_height() is later
// given the same minimum when the rows are known, so both calls must use the same constant for a
// table.
QTableWidget* make_table(int minimum_height) {
  auto* table = new QTableWidget();
  style_table(table);
  table->setMinimumHeight(minimum_height);
  table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
  return table;
}

}  // namespace

ExposureView::ExposureView(std::shared_ptr<const AppContext> context, QWidget* parent)
    : Page(parent), context_(std::move(context)) {
  // Created before the other widgets because the chart's placeholder and the page content below
  // both take their loading text or label from it.
  page_load_ = new PageLoad(this, context_);
  // Shown once a load has given it a text; until then the loading line stands in its place.
  reporting_currency_label_ = create_status_line(QStringLiteral("statusInfo"));

  warning_label_ = create_status_line(QStringLiteral("statusWarning"));
  skipped_label_ = create_status_line(QStringLiteral("statusWarning"));

  sector_chart_ = new ChartWidget(240);
  sector_chart_->setMaximumHeight(300);
  sector_chart_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The chart has nothing to draw yet, so its placeholder serves as a loading line during the
  // first load.
  page_load_->show_loading_in(sector_chart_->placeholder_label());
  sector_table_ = make_table(SECTOR_TABLE_MINIMUM_HEIGHT);
  holdings_table_ = make_table(HOLDINGS_TABLE_MINIMUM_HEIGHT);

  auto [sector_card, sector_layout] = create_section_card(
      QStringLiteral("Sector Exposure"),
      QStringLiteral("Estimated using direct holdings and ETF sector weightings when available. Percentages are "
                     "shown as a share of total portfolio market value."));
  sector_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  // Stretch 0 for the chart and 1 for the table: spare height in the card goes to the rows.
  sector_layout->addWidget(sector_chart_, 0);
  sector_layout->addWidget(sector_table_, 1);

  auto [holdings_card, holdings_layout] = create_section_card(
      QStringLiteral("Top Holdings Exposure"),
      QStringLiteral("Direct holdings and ETF-derived top holdings are consolidated when they refer to the same "
                     "issuer. ETF decomposition is partial, and explicit remainder rows show the portion not "
                     "represented by available ETF top-holdings data."));
  holdings_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  holdings_layout->addWidget(holdings_table_, 1);

  scroll_area_ = create_page_content(
      this, QStringLiteral("Exposure"),
      QStringLiteral("Use ETF look-through data to estimate sector and issuer-level portfolio exposure with clear "
                     "partial-data labelling."),
      {reporting_currency_label_, page_load_->loading_label(), warning_label_, skipped_label_, sector_card,
       holdings_card});

  // Sets the columns without a currency code, so the tables have headers while the first load
  // runs; apply_summary() sets them again with the code.
  apply_table_headers();
  // Comes last, because a load that ends writes to the widgets made above.
  refresh_data();
}

ExposureView::~ExposureView() = default;

PortfolioExposureSummary ExposureView::compute_figures(const std::vector<Transaction>& transactions,
                                                       const QString& reporting_currency,
                                                       MarketDataProvider& market_data_provider,
                                                       CurrencyConversionService& conversion_service) {
  return value_portfolio_exposure_summary(transactions, reporting_currency, market_data_provider, conversion_service);
}

// Works in three stages: stored data is read here, figures are computed on the worker, and the
// returned closure updates the widgets. The closure is made only after the computation has
// succeeded, so a failure on the way leaves the old figures in place.
void ExposureView::refresh_data() {
  QString reporting_currency;
  std::vector<Transaction> transactions;
  // The two reads are joined by "||", so a failed currency read skips the transactions as well.
  // Each has its own message, which tells the user which of them failed.
  if (!page_load_->read_before_load(*logger(), QStringLiteral("Could not load reporting currency."),
                                    [&] { reporting_currency = load_reporting_currency(*context_->database); }) ||
      !page_load_->read_before_load(*logger(), QStringLiteral("Could not load transactions for exposure analysis."),
                                    [&] {
                                      auto session = context_->open_session();
                                      transactions = list_transactions(*session);
                                    })) {
    return;
  }

  // Prices, rates, fund data and sectors are fetched on a worker thread; the window keeps answering.
  page_load_->start_computing(
      logger(), QStringLiteral("Could not compute exposure summary."),
      [this, transactions = std::move(transactions), reporting_currency](PageLoadInputs& inputs) -> UiContinuation {
        auto summary =
            compute_figures(transactions, reporting_currency, inputs.market_data_provider, inputs.conversion_service);
        // Worked out from the full stored list and not from the summary, so it is carried to the
        // window separately.
        QStringList skipped = skipped_transaction_warnings(transactions);
        // Widgets are touched only inside this closure and not in the computation around it. It
        // owns the summary and the warnings, which would otherwise end with the worker's lambda.
        return [this, summary = std::move(summary), skipped = std::move(skipped)] {
          apply_summary(summary);
          show_status_lines(skipped_label_, skipped);
        };
      });
}

// Takes every amount's currency from the summary and not from the settings, so the figures and
// their code belong together even if the setting has changed since the load began.
void ExposureView::apply_summary(const PortfolioExposureSummary& summary) {
  reporting_currency_label_->setText(QStringLiteral("Reporting Currency: ") + summary.reporting_currency);
  reporting_currency_label_->show();
  // Up to three sources share one label, in this order: price sources, left-out amounts, then the
  // summary's own message. Empty texts are not added, so they leave no blank lines.
  QStringList warnings = price_sources_lines(summary.price_sources);
  const QString left_out =
      omission_line(QStringLiteral("Exposure leaves out"), summary.omissions, summary.reporting_currency);
  if (!left_out.isEmpty()) {
    warnings << left_out;
  }
  if (summary.warning_message && !summary.warning_message->isEmpty()) {
    warnings << *summary.warning_message;
  }
  show_status_lines(warning_label_, warnings);
  apply_table_headers(summary.reporting_currency);
  refresh_sector_chart(summary);

  // Setting the row count first drops surplus rows of an earlier load and makes room for new ones;
  // set_item() then replaces the items in the rows that remain.
  sector_table_->setRowCount(static_cast<int>(summary.sector_rows.size()));
  for (int row = 0; row < sector_table_->rowCount(); ++row) {
    const SectorExposureRow& sector = summary.sector_rows[static_cast<std::size_t>(row)];
    set_item(sector_table_, row, 0, sector.sector);
    set_item(sector_table_, row, 1, money_text(sector.exposure_value, summary.reporting_currency));
    set_item(sector_table_, row, 2, percent_text(sector.exposure_percent));
  }
  // Called after the rows are in, since the height depends on them.
  fit_table_height(sector_table_, SECTOR_TABLE_MINIMUM_HEIGHT);

  holdings_table_->setRowCount(static_cast<int>(summary.holding_rows.size()));
  for (int row = 0; row < holdings_table_->rowCount(); ++row) {
    const HoldingExposureRow& holding = summary.holding_rows[static_cast<std::size_t>(row)];
    set_item(holdings_table_, row, 0, holding.label);
    set_item(holdings_table_, row, 1, money_text(holding.exposure_value, summary.reporting_currency));
    set_item(holdings_table_, row, 2, percent_text(holding.exposure_percent));
    set_item(holdings_table_, row, 3, holding.source);
  }
  fit_table_height(holdings_table_, HOLDINGS_TABLE_MINIMUM_HEIGHT);
}

// With "EUR" the value column reads "Exposure Value (EUR)"; with an empty code the suffix is empty
// too and the brackets are left out.
void ExposureView::apply_table_headers(const QString& reporting_currency) {
  const QString suffix =
      reporting_currency.isEmpty() ? QString() : QStringLiteral(" (") + reporting_currency + QStringLiteral(")");
  const QString value_header = QStringLiteral("Exposure Value") + suffix;
  sector_table_->setColumnCount(3);
  sector_table_->setHorizontalHeaderLabels({QStringLiteral("Sector"), value_header, QStringLiteral("Exposure %")});
  holdings_table_->setColumnCount(4);
  holdings_table_->setHorizontalHeaderLabels(
      {QStringLiteral("Holding / Symbol"), value_header, QStringLiteral("Exposure %"), QStringLiteral("Source")});
}

void ExposureView::set_item(QTableWidget* table, int row, int column, const QString& text) {
  // Labels carry stored symbols, which may be of any length.
  constexpr qsizetype MAX_LABEL = 80;
  // A text of 80 characters stays whole; one of 81 is cut to its first 80 plus the ellipsis, so a
  // cell holds at most 81.
  auto* item = new QTableWidgetItem(text.size() > MAX_LABEL ? text.left(MAX_LABEL) + QStringLiteral("…") : text);
  if (text.size() > MAX_LABEL) {
    item->setToolTip(long_text_tooltip(text));
  }
  item->setTextAlignment(Qt::AlignCenter);
  // The table takes ownership of the item and deletes the one it replaces, so nothing is freed
  // here.
  table->setItem(row, column, item);
}

void ExposureView::refresh_sector_chart(const PortfolioExposureSummary& summary) {
  const std::vector<SectorExposureRow> rows = top_chart_sectors(summary.sector_rows);
  // No sector has a positive value, for instance in an empty portfolio: the placeholder replaces
  // any chart drawn by an earlier load.
  if (rows.empty()) {
    sector_chart_->show_placeholder();
    return;
  }
  const QString currency = summary.reporting_currency;
  // The closure holds its own copies of the rows and the currency, so drawing does not depend on
  // the summary outliving this call.
  sector_chart_->render([rows, currency](PlotArea& plot_area) { draw_sector_chart(plot_area, rows, currency); });
}

// Filters without sorting, so "largest" depends on the order of the rows passed in. Values 50, 0,
// 30, -5 give the bars 50 and 30: a zero or negative exposure has no useful bar here and does not
// use up one of the places.
std::vector<SectorExposureRow> top_chart_sectors(const std::vector<SectorExposureRow>& sector_rows) {
  std::vector<SectorExposureRow> rows;
  for (const SectorExposureRow& row : sector_rows) {
    if (row.exposure_value > Decimal(0)) {
      rows.push_back(row);
      if (static_cast<int>(rows.size()) == ExposureView::MAX_CHART_SECTORS) {
        break;
      }
    }
  }
  return rows;
}

void draw_sector_chart(PlotArea& plot_area, const std::vector<SectorExposureRow>& rows,
                       const QString& reporting_currency) {
  QStringList sectors;
  std::vector<double> values;
  QStringList texts;
  for (const SectorExposureRow& row : rows) {
    sectors << row.sector;
    // Doubles are used for drawing alone; the table's amounts are formatted from the Decimal
    // values.
    values.push_back(row.exposure_value.to_double());
    texts << format_compact_money(values.back(), reporting_currency);
  }
  const BarSeries bars = plot_area.barh(sectors, values, BarStyle{SECTOR_BAR_COLOR, 0.8, QString()});
  style_chart_axes(plot_area, QStringLiteral("x"));
  plot_area.set_xlabel(QStringLiteral("Exposure Value (") + reporting_currency + QStringLiteral(")"));
  plot_area.set_tick_formatter(
      PlotAxis::X, [reporting_currency](double value) { return format_compact_money(value, reporting_currency); });
  // Puts the first row at the top, so the bars read in the same order as the table beneath.
  plot_area.invert_axis(PlotAxis::Y);
  plot_area.bar_labels(bars, texts, 4.0, TextStyle{8.0, BAR_LABEL_COLOR});
}

}  // namespace tallyvane
