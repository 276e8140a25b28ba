/*
 * Runs the exposure page against a temporary database, a scripted price provider and a fake
 * conversion service, then checks the text, tables, chart and error boxes it ends up with. A test
 * usually stores holdings and prices, opens the page, lets its background load finish and reads
 * what is on show as one comparable snapshot. Later changes to prices, fund data or currency reach
 * the screen only through another refresh, which must be finished the same way. The expected
 * figures follow from the stored values: funds are split into sectors and top holdings, and shares
 * are taken of the priced total.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QScrollBar>
#include <QTableWidget>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <qcustomplot.h>

#include "app/services/settings_service.h"
#include "app/ui/views/exposure_view.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/plot_area.h"
#include "fakes/fake_conversion_service.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

Decimal dec(const char* text) { return Decimal::from_string(text); }

// Holds the page and the fakes behind it. The page pointer stays null until open_view() runs, and
// screen() and chart_texts() dereference it, so neither may be called earlier.
class ExposureViewTest : public ::testing::Test {
 protected:
  // One unit bought at 1 USD, worth `value` USD now (absent: no price).
  void hold(const QString& symbol, const QString& asset_type, std::optional<double> value) {
    // Quantity and cost are both 1, so the provider's price is also the value of the whole
    // position: hold("AAPL", "Stock", 300) gives an exposure of exactly 300.
    store(make_transaction(symbol, asset_type, 1, 1, QDate(2024, 1, 2)));
    if (value)
      provider->set_price(symbol, *value);
  }

  // Building the page is enough to trigger its first load, so no refresh() is needed here.
  // Whatever that load should see, such as holdings, sectors, rates or a saved currency, has to be
  // in place before this call.
  ExposureView& open_view() {
    view = std::make_unique<ExposureView>(make_test_context(database.path(), provider, conversion));
    finish_page_loads();
    return *view;
  }

  static QStringList headers(const QTableWidget* table) {
    QStringList texts;
    // Qt returns null for a column without a header item, so this relies on the page having set
    // one for each column.
    for (int c = 0; c < table->columnCount(); ++c)
      texts << table->horizontalHeaderItem(c)->text();
    return texts;
  }
  static std::vector<QStringList> rows(const QTableWidget* table) {
    std::vector<QStringList> result;
    // Reads cells in display order, so comparing the result also checks sorting. item() is null
    // for a cell that was never filled; a table with such a gap would crash here rather than fail
    // an expectation.
    for (int r = 0; r < table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(r, c)->text();
      result.push_back(cells);
    }
    return result;
  }

  // A snapshot of what the user can read, compared member by member through the defaulted
  // operator==. Bar values are not part of it: the chart contributes its categories, its axis
  // label and whether it is drawn.
  struct Screen {
    QString currency_line;
    QString warning;
    bool warning_hidden = true;
    QStringList sector_headers;
    QStringList holding_headers;
    std::vector<QStringList> sectors;
    std::vector<QStringList> holdings;
    bool chart_drawn = false;
    QStringList chart_categories;
    QString chart_x_label;
    bool operator==(const Screen&) const = default;
  };
  Screen screen() const {
    // Aggregate initialisation goes by position, so these values must stay in the declaration
    // order of Screen. The last two start empty and stay so when there is no plot area.
    Screen s{view->reporting_currency_label()->text(),
             view->warning_label()->text(),
             view->warning_label()->isHidden(),
             headers(view->sector_table()),
             headers(view->holdings_table()),
             rows(view->sector_table()),
             rows(view->holdings_table()),
             view->sector_chart()->is_showing_chart(),
             {},
             {}};
    if (const PlotArea* area = view->sector_chart()->plot_area()) {
      // QCustomPlot works out ticks during a replot, so replot first or the labels read next could
      // be stale.
      view->sector_chart()->canvas()->replot();
      s.chart_categories = area->tick_labels(PlotAxis::Y);
      s.chart_x_label = area->axis(PlotAxis::X)->label();
    }
    return s;
  }

  QStringList chart_texts() const {
    QStringList texts;
    QCustomPlot* canvas = view->sector_chart()->canvas();
    // Goes through the canvas items in index order and skips those that are not text, which leaves
    // the value labels in the order of the bars.
    for (int i = 0; i < canvas->itemCount(); ++i) {
      if (auto* text = qobject_cast<QCPItemText*>(canvas->item(i)))
        texts << text->text();
    }
    return texts;
  }

  TempDatabase database;
  RecordingBoxes boxes;
  // Shared with the page, so a test can change prices, fund data or failures after opening and the
  // next refresh picks them up.
  std::shared_ptr<CursorWatchingProvider> provider = std::make_shared<CursorWatchingProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
  // Declared last so that it is destroyed first: the page goes away while the database, the
  // message box recorder and the fakes still exist.
  std::unique_ptr<ExposureView> view;
};

TEST_F(ExposureViewTest, NoTransactionsShowEmptyTablesPlaceholderAndCurrency) {
  open_view();
  // A portfolio without transactions is a normal state, so the load must not raise an error box.
  EXPECT_TRUE(boxes.boxes.empty());
  const Screen s = screen();
  EXPECT_EQ(s.currency_line, "Reporting Currency: USD");
  EXPECT_TRUE(s.warning_hidden);
  EXPECT_EQ(s.sector_headers, (QStringList{"Sector", "Exposure Value (USD)", "Exposure %"}));
  EXPECT_EQ(s.holding_headers, (QStringList{"Holding / Symbol", "Exposure Value (USD)", "Exposure %", "Source"}));
  EXPECT_TRUE(s.sectors.empty());
  EXPECT_TRUE(s.holdings.empty());
  EXPECT_FALSE(s.chart_drawn);
  EXPECT_EQ(view->sector_chart()->placeholder_label()->text(), "Not enough data to display chart");
  EXPECT_EQ(view->reporting_currency_label()->objectName(), "statusInfo");
  EXPECT_EQ(view->warning_label()->objectName(), "statusWarning");
}

// No price at all: no sector or holding is shown at 0.00%, and the line says why.
TEST_F(ExposureViewTest, WithoutAnyPriceNothingIsShownAtZeroAndTheLineSaysWhy) {
  hold("AAPL", "Stock", std::nullopt);
  hold("VTI", "ETF", std::nullopt);
  open_view();
  const Screen s = screen();
  // VTI has no fund data here either, yet it is named once, under the missing price; the lack of
  // holdings data is not reported for an unpriced fund.
  EXPECT_EQ(s.warning.toStdString(), "Exposure leaves out AAPL, VTI (no price)");
  EXPECT_TRUE(s.sectors.empty());
  EXPECT_TRUE(s.holdings.empty());
  EXPECT_FALSE(s.chart_drawn);
}

// A stock held directly and inside a fund, a fund without any look-through data, crypto, a bond
// and a symbol without a price.
TEST_F(ExposureViewTest, LookThroughTablesChartAndWarning) {
  hold("AAPL", "Stock", 300);
  provider->set_sector("AAPL", "Technology");
  hold("VTI", "ETF", 1000);
  // VTI's 1000 splits into 500 Technology, 300 Healthcare and 200 Energy. With AAPL's direct 300,
  // Technology comes to 800, which is 40% of 2000.
  provider->set_lookthrough("VTI", {{"Technology", 0.5}, {"Healthcare", 0.3}, {"Energy", 0.2}},
                            {{QStringLiteral("AAPL"), QStringLiteral("Apple Inc"), 0.1},
                             {QStringLiteral("MSFT"), QStringLiteral("Microsoft Corp"), 0.05}});
  hold("NOFUND", "ETF", 200);
  hold("BTC-USD", "Crypto", 400);
  hold("BND", "Bond", 100);
  hold("GONE", "Stock", std::nullopt);

  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  const Screen s = screen();
  EXPECT_FALSE(s.warning_hidden);
  // NOFUND is named as left out of the look-through, but its 200 still counts in the total, as
  // "Unclassified ETF" among the sectors and as a remainder row among the holdings.
  EXPECT_EQ(s.warning.toStdString(),
            "Exposure leaves out GONE (no price); NOFUND (no holdings data)\n"
            "Some ETF sector weight data was unavailable. Some ETF top-holdings data was unavailable.");
  // Total 2000 (the unpriced symbol counts nowhere).
  EXPECT_EQ(s.sectors, (std::vector<QStringList>{
                           {"Technology", "800.00", "40.00%"},
                           {"Crypto", "400.00", "20.00%"},
                           {"Healthcare", "300.00", "15.00%"},
                           {"Energy", "200.00", "10.00%"},
                           {"Unclassified ETF", "200.00", "10.00%"},
                           {"Bond", "100.00", "5.00%"},
                       }));
  // AAPL merges 300 held directly with 10% of VTI's 1000, giving 400 and a source naming both.
  // VTI's listed holdings cover 100 + 50, so 850 is left as its remainder. Equal values are
  // expected in name order, AAPL before BTC-USD.
  EXPECT_EQ(s.holdings,
            (std::vector<QStringList>{
                {"Unrepresented VTI Remainder", "850.00", "42.50%", "VTI Unrepresented ETF Remainder"},
                {"AAPL", "400.00", "20.00%", "Direct + VTI Top Holdings"},
                {"BTC-USD", "400.00", "20.00%", "Direct"},
                {"Unrepresented NOFUND Remainder", "200.00", "10.00%", "NOFUND No top-holdings decomposition"},
                {"BND", "100.00", "5.00%", "Direct"},
                {"MSFT", "50.00", "2.50%", "VTI Top Holdings"},
            }));
  for (const QTableWidget* table : {view->sector_table(), view->holdings_table()}) {
    for (int r = 0; r < table->rowCount(); ++r) {
      for (int c = 0; c < table->columnCount(); ++c) {
        EXPECT_EQ(table->item(r, c)->textAlignment(), int(Qt::AlignCenter));
      }
    }
  }

  // Horizontal bars, largest at the top, compact value labels at the bar ends.
  ASSERT_TRUE(s.chart_drawn);
  const PlotArea* area = view->sector_chart()->plot_area();
  // A plain vertical axis grows upwards and would put the first category at the bottom; inverting
  // it brings the largest sector to the top.
  EXPECT_TRUE(area->is_inverted(PlotAxis::Y));
  EXPECT_EQ(s.chart_categories,
            (QStringList{"Technology", "Crypto", "Healthcare", "Energy", "Unclassified ETF", "Bond"}));
  EXPECT_EQ(s.chart_x_label, "Exposure Value (USD)");
  EXPECT_EQ(chart_texts(), (QStringList{"800", "400", "300", "200", "200", "100"}));
  const auto* bars = qobject_cast<QCPBars*>(view->sector_chart()->canvas()->plottable(0));
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->brush().color(), QColor("#1f5f8b"));
  // QCustomPlot keeps bar data sorted by key, so index 0 is the first category, Technology.
  EXPECT_DOUBLE_EQ(bars->data()->at(0)->value, 800.0);
  EXPECT_TRUE(area->axis(PlotAxis::X)->grid()->visible());
  EXPECT_FALSE(area->axis(PlotAxis::Y)->grid()->visible());
  // Compact tick texts: zero reads "0.00".
  ASSERT_FALSE(area->tick_labels(PlotAxis::X).isEmpty());
  EXPECT_EQ(area->tick_labels(PlotAxis::X).front(), "0.00");

  // Every lookup ran off the UI thread; the busy cursor is gone afterwards.
  ASSERT_FALSE(provider->lookup_threads.empty());
  // The test body runs on the UI thread, so its own id is the one no lookup may carry. The check
  // before it matters because a statement about all lookups proves nothing if there were none.
  EXPECT_TRUE(provider->all_lookups_off(std::this_thread::get_id()));
  EXPECT_FALSE(shows_busy_cursor(*view));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ExposureViewTest, ElevenSectorsAllListedButOnlyTheEightLargestDrawn) {
  // The numbers 1 to 11 add up to 66, so the weights sum to 1 and sector i is worth 100 * i of the
  // 6600. Sector 11 leads with 1100, and Sectors 03, 02 and 01 fall outside the eight drawn. The
  // single holding at weight 1.0 covers the whole fund, which keeps the warning hidden.
  WeightLiterals weights;
  for (int i = 1; i <= 11; ++i)
    weights.emplace_back(QString("Sector %1").arg(i, 2, 10, QChar('0')), i / 66.0);
  hold("WIDE", "ETF", 6600);
  provider->set_lookthrough("WIDE", weights, {{QStringLiteral("X"), QStringLiteral("X Corp"), 1.0}});
  open_view();
  const Screen s = screen();
  ASSERT_EQ(s.sectors.size(), 11u);
  EXPECT_EQ(s.sectors.front()[0], "Sector 11");
  EXPECT_EQ(s.sectors.back()[0], "Sector 01");
  EXPECT_EQ(s.chart_categories, (QStringList{"Sector 11", "Sector 10", "Sector 09", "Sector 08", "Sector 07",
                                             "Sector 06", "Sector 05", "Sector 04"}));
  EXPECT_TRUE(s.warning_hidden);
}

TEST_F(ExposureViewTest, TopChartSectorsSkipNonPositiveValues) {
  const std::vector<SectorExposureRow> rows = {
      {"A", dec("5"), dec("50")}, {"B", dec("0"), dec("0")}, {"C", dec("-1"), dec("-10")}, {"D", dec("1"), dec("10")}};
  // Calls the selection function directly, without a page. Zero and negative rows drop out and the
  // rest keep their order, so A and D remain.
  const auto top = top_chart_sectors(rows);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].sector, "A");
  EXPECT_EQ(top[1].sector, "D");
  EXPECT_TRUE(top_chart_sectors({{"Z", dec("0"), dec("0")}}).empty());
}

TEST_F(ExposureViewTest, WarningGoesAwayWhenFundDataComesBack) {
  hold("VTI", "ETF", 100);
  open_view();
  // VTI has a price but no look-through data yet, which is what brings the warning up.
  EXPECT_FALSE(view->warning_label()->isHidden());
  provider->set_lookthrough("VTI", {{"Technology", 1.0}}, {{QStringLiteral("AAPL"), std::nullopt, 1.0}});
  view->refresh();
  finish_page_loads();
  EXPECT_TRUE(view->warning_label()->isHidden());
  EXPECT_EQ(view->warning_label()->text(), "");
  // The one holding has weight 1.0 and takes all 100, so no remainder row appears. It has no
  // company name, and the symbol alone is enough for the row.
  EXPECT_EQ(screen().holdings, (std::vector<QStringList>{{"AAPL", "100.00", "100.00%", "VTI Top Holdings"}}));
}

TEST_F(ExposureViewTest, ReportingCurrencyChangeShowsAtTheNextRefresh) {
  hold("BTC-USD", "Crypto", 400);
  conversion->set_rate("USD", "EUR", 0.5);
  open_view();
  // Saved after the page has loaded in USD, so the EUR texts below can only come from the refresh.
  // At a rate of 0.5 the 400 becomes 200, while the share stays at 100%.
  save_reporting_currency(test_database(), "EUR");
  view->refresh();
  finish_page_loads();
  const Screen s = screen();
  EXPECT_EQ(s.currency_line, "Reporting Currency: EUR");
  EXPECT_EQ(s.sector_headers[1], "Exposure Value (EUR)");
  EXPECT_EQ(s.holding_headers[1], "Exposure Value (EUR)");
  EXPECT_EQ(s.chart_x_label, "Exposure Value (EUR)");
  EXPECT_EQ(s.sectors, (std::vector<QStringList>{{"Crypto", "200.00", "100.00%"}}));
}

// In BTC the tables are to the satoshi and the chart's labels and ticks show the digits a fraction
// of a coin needs (a "0.01" on every tick would say nothing).
TEST_F(ExposureViewTest, BtcFiguresAreToTheSatoshiInTablesAndChart) {
  // 1500 / 1920 = 78.125 %: the share rounds half to even too.
  hold("AAPL", "Stock", 1500);
  provider->set_sector("AAPL", "Technology");
  hold("KO", "Stock", 420);
  provider->set_sector("KO", "Consumer Defensive");
  conversion->set_rate("USD", "BTC", 0.00001);
  save_reporting_currency(test_database(), "BTC");
  open_view();
  const Screen s = screen();
  // 1500 * 0.00001 is 0.015 and 420 * 0.00001 is 0.0042, padded to eight decimals in the table.
  // The other share is 420 / 1920 = 21.875%, which goes up to 21.88 because 7 is odd, whereas
  // 78.125 goes down to the even 2.
  EXPECT_EQ(s.sectors, (std::vector<QStringList>{{"Technology", "0.01500000", "78.12%"},
                                                 {"Consumer Defensive", "0.00420000", "21.88%"}}));
  EXPECT_EQ(s.holdings[0][1], "0.01500000");
  EXPECT_EQ(chart_texts(), (QStringList{"0.015", "0.0042"}));
  const QStringList ticks = view->sector_chart()->plot_area()->tick_labels(PlotAxis::X);
  ASSERT_GE(ticks.size(), 3);
  // Putting the labels in a set removes duplicates, so equal sizes mean that no two ticks read the
  // same. On failure the labels themselves are printed.
  EXPECT_EQ(ticks.size(), QSet<QString>(ticks.begin(), ticks.end()).size()) << ticks.join(", ").toStdString();
}

TEST_F(ExposureViewTest, HalfCentRoundsToEvenInTheTable) {
  // 0.125 is exact in binary, so this is a true tie: half to even gives 0.12, where half up would
  // give 0.13.
  hold("KO", "Stock", 0.125);
  provider->set_sector("KO", "");  // empty sector text counts as unknown
  open_view();
  EXPECT_EQ(screen().sectors, (std::vector<QStringList>{{"Unknown", "0.12", "100.00%"}}));
}

TEST_F(ExposureViewTest, FailedRefreshesChangeNothingOnScreen) {
  hold("AAPL", "Stock", 300);
  provider->set_sector("AAPL", "Technology");
  hold("VTI", "ETF", 100);
  open_view();
  // VTI lacks fund data, so the snapshot includes a visible warning, and a failed refresh that
  // cleared the line would be noticed as well.
  const Screen before = screen();
  ASSERT_TRUE(boxes.boxes.empty());
  ASSERT_FALSE(before.warning_hidden);
  provider->set_price("AAPL", 900);  // a refresh that got through would show it

  // The steps fail the refresh at three different points: reading the currency, reading the
  // transactions and computing the figures. Each has its own error message, and the screen is
  // compared with the same snapshot after each.
  run_load_failure_steps(
      boxes,
      {table_moved_away("currency", "app_setting", "Could not load reporting currency."),
       table_moved_away("transactions", "transaction", "Could not load transactions for exposure analysis."),
       {"figures", [&] { provider->throw_for_operation("get_sector", "AAPL", "sector lookup broke"); }, [] {},
        "Could not compute exposure summary."}},
      [&] {
        view->refresh_data();
        finish_page_loads();
      },
      [&] { EXPECT_EQ(screen(), before); });
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ExposureViewTest, FirstRefreshFailingLeavesCurrencyLessHeadersAndPlaceholder) {
  hold("AAPL", "Stock", 300);
  // Must come after hold(), which still needs the table. The name is quoted because TRANSACTION is
  // an SQL keyword. Each test gets a new fixture with its own database, so the table need not be
  // renamed back.
  execute_sql("ALTER TABLE \"transaction\" RENAME TO transaction_away");
  open_view();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  const Screen s = screen();
  EXPECT_EQ(s.currency_line, "");
  EXPECT_TRUE(s.warning_hidden);
  // No load has succeeded yet, so there is no currency to put in brackets, unlike the "(USD)"
  // headers of an empty but loaded page.
  EXPECT_EQ(s.sector_headers, (QStringList{"Sector", "Exposure Value", "Exposure %"}));
  EXPECT_EQ(s.holding_headers, (QStringList{"Holding / Symbol", "Exposure Value", "Exposure %", "Source"}));
  EXPECT_FALSE(s.chart_drawn);
}

// Long tables grow with their rows, so the page scrolls rather than the table inside it.
TEST_F(ExposureViewTest, TablesGrowWithTheirRows) {
  // A different sector for each stock gives the sector table 30 rows too, not only the holdings
  // table.
  for (int i = 0; i < 30; ++i) {
    const QString symbol = QString("S%1").arg(i);
    hold(symbol, "Stock", 10 + i);
    provider->set_sector(symbol, QString("Sector %1").arg(i));
  }
  open_view();
  view->resize(1100, 800);
  view->show();
  // Heights and scroll ranges settle only once the shown window has handled its layout events, so
  // measuring before this would read stale sizes.
  QApplication::processEvents();
  EXPECT_GE(view->holdings_table()->height(), 30 * view->holdings_table()->rowHeight(0));
  // A maximum of 0 means the table has nothing left to scroll; the overflow has to show up in the
  // page's own scroll area, checked next.
  EXPECT_EQ(view->holdings_table()->verticalScrollBar()->maximum(), 0);
  EXPECT_GT(view->scroll_area()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace tallyvane
