/*
 * Checks what the dashboard's portfolio history chart and top positions chart draw. The first
 * tests call static helpers of DashboardView with plain values: the tick rule for a span, the text
 * of a window boundary, the thinning of points. The history tests then store a transaction and
 * mostly some snapshots, open the view, let it settle and read the chart back through its
 * PlotArea. The top positions tests skip the database and hand a list of positions straight to the
 * open view. Texts and tick labels are read after a replot, and settings or clock changes come
 * before the view is opened.
 */
#include <QComboBox>
#include <QSet>
#include <qcustomplot.h>

#include "app/services/settings_service.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/plot_area.h"
#include "dashboard_test_support.h"
#include "support/core/case_name.h"

namespace tallyvane {
namespace {

// Compared word for word with the label. It is expected both for a single snapshot and for
// snapshots that are all in another currency.
const QString HISTORY_PLACEHOLDER = "Not enough data to display portfolio history for this period";

// One row of the span table: the window's length in seconds and the tick rule it must lead to.
struct LocatorCase {
  const char* name;
  qint64 span_seconds;
  DateTickRule expected;
};

class HistoryLocatorTest : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(HistoryLocatorTest, ChoosesTheTickRuleBySpan) {
  // The window starts at 00:30, off midnight, so the rule has to follow from the length of the
  // span and not from a start on a day boundary.
  const QDateTime start = at(2024, 3, 1, 0, 30);
  EXPECT_EQ(DashboardView::build_history_date_locator(start, start.addSecs(GetParam().span_seconds)),
            GetParam().expected);
}

// As qint64 these keep the products in the table 64 bits wide, matching span_seconds.
constexpr qint64 HOUR = 3600;
constexpr qint64 DAY = 24 * HOUR;

// The rows pin both sides of each change of rule, not the exact switch point: 72 hours still gets
// 12-hourly ticks while 4 days gets daily ones. 31 days and 23 hours is treated like 30 days, and
// by 40 days the choice passes to automatic ticks.
INSTANTIATE_TEST_SUITE_P(
    Spans, HistoryLocatorTest,
    ::testing::Values(LocatorCase{"ThirtyMinutesCountsAsOneHour", 30 * 60, DateTickRule::every_hours(2)},
                      LocatorCase{"TenHours", 10 * HOUR, DateTickRule::every_hours(2)},
                      LocatorCase{"TwelveHours", 12 * HOUR, DateTickRule::every_hours(2)},
                      LocatorCase{"TwentyHours", 20 * HOUR, DateTickRule::every_hours(4)},
                      LocatorCase{"FortyEightHours", 48 * HOUR, DateTickRule::every_hours(12)},
                      LocatorCase{"ExactlySeventyTwoHours", 72 * HOUR, DateTickRule::every_hours(12)},
                      LocatorCase{"FourDays", 4 * DAY, DateTickRule::every_days(1)},
                      LocatorCase{"ThirtyDays", 30 * DAY, DateTickRule::every_days(5)},
                      LocatorCase{"ThirtyOneDaysAndTwentyThreeHours", 31 * DAY + 23 * HOUR,
                                  DateTickRule::every_days(5)},
                      LocatorCase{"FortyDays", 40 * DAY, DateTickRule::automatic_ticks(3, 6)}),
    CaseName{});

TEST(HistoryBoundary, MidnightIsADateAnythingElseHasHoursAndMinutes) {
  EXPECT_EQ(DashboardView::format_history_boundary(at(2024, 1, 1)), "2024-01-01");
  // Seconds are cut, not rounded: 09:05:59 reads 09:05, not 09:06.
  EXPECT_EQ(DashboardView::format_history_boundary(at(2024, 6, 14, 9, 5, 59)), "2024-06-14 09:05");
  // One millisecond past midnight is no longer midnight, so the time is shown even though it
  // prints as 00:00. A check of hours and minutes alone would give the bare date here.
  EXPECT_EQ(DashboardView::format_history_boundary(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 1))),
            "2024-01-01 00:00");
  EXPECT_EQ(DashboardView::format_history_boundary(at(2024, 1, 1, 0, 0, 1)), "2024-01-01 00:00");
}

TEST(HistoryThinning, KeepsTheOutlineOfManyPointsWithinAFewPerColumn) {
  std::vector<PortfolioSnapshot> snapshots;
  const QDateTime start = at(2023, 1, 1);
  // 20000 points 300 seconds apart span about 69 days, which is some 20 points for each of the
  // 1000 columns asked for below.
  for (int i = 0; i < 20000; ++i) {
    PortfolioSnapshot snapshot;
    snapshot.timestamp = start.addSecs(i * 300LL);
    // The values run from 1000 to 1096 in a sawtooth, so the two outliers set below are the sole
    // extremes of the series.
    snapshot.total_value = 1000.0 + (i % 97);
    snapshots.push_back(snapshot);
  }
  // Each outlier is a single sample. Keeping every 20th point would lose both, as neither 4321 nor
  // 17777 is a multiple of 20; the thinning has to look at the values.
  snapshots[4321].total_value = 50000.0;  // a spike
  snapshots[17777].total_value = -20.0;   // a dip
  const QDateTime end = snapshots.back().timestamp;
  const auto [x, y] = DashboardView::thin_history_points(snapshots, start, end, 1000);
  ASSERT_EQ(x.size(), y.size());
  // Four points per column is the most allowed: 4 x 1000 columns.
  EXPECT_LE(x.size(), 4000u);
  EXPECT_GE(x.size(), 1000u);
  // The first and last points must survive, or the drawn line would stop short of the data's ends.
  EXPECT_EQ(x.front(), start);
  EXPECT_EQ(x.back(), end);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  EXPECT_DOUBLE_EQ(*std::max_element(y.begin(), y.end()), 50000.0);
  EXPECT_DOUBLE_EQ(*std::min_element(y.begin(), y.end()), -20.0);

  // Few points come back as they are.
  const std::vector<PortfolioSnapshot> few(snapshots.begin(), snapshots.begin() + 10);
  // Ten points are far below the limit for 1000 columns, so none may be dropped, although the
  // window is still the full 69 days.
  EXPECT_EQ(DashboardView::thin_history_points(few, start, end, 1000).first.size(), 10u);
}

// --- The history chart on the page ----------------------------------------------------------------

class HistoryChartTest : public DashboardFixture {
 protected:
  // A view whose live refresh never ran: only the stored history is drawn.
  void open_without_refresh() {
    // A failed ASSERT in a helper ends the helper and not the test that called it, so callers
    // still assert that the chart is showing before they read from it.
    open_view();
    ASSERT_TRUE(settle());  // no prices: the live valuation is incomplete and stores nothing
  }
  ChartWidget& chart() { return *view->portfolio_history_chart(); }
};

TEST_F(HistoryChartTest, PointsAreLabelledUpToEight) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 6, 1)));
  // The counts sit on both sides of two limits: 1 is too few to draw and 2 is enough; 8 points are
  // labelled and 9 are not.
  for (int count : {1, 2, 8, 9}) {
    SCOPED_TRACE(count);
    // Clears the snapshots of the round before, while the transaction stays and keeps the window's
    // start at 1 June.
    execute_sql("DELETE FROM portfolio_snapshot");
    for (int i = 0; i < count; ++i) {
      add_snapshot(at(2024, 6, 2 + i, 10), 1000.0 + 250.0 * i);
    }
    open_without_refresh();
    if (count < 2) {
      EXPECT_FALSE(chart().is_showing_chart());
      EXPECT_EQ(chart().placeholder_label()->text(), HISTORY_PLACEHOLDER);
      continue;
    }
    ASSERT_TRUE(chart().is_showing_chart());
    PlotArea* area = chart().plot_area();
    // Past eight points the labels go altogether: 9 points give 0 items, not 8.
    EXPECT_EQ(area->item_count(), count <= 8 ? count : 0);
    EXPECT_EQ(area->plottable_count(), 2) << "the line and the filled area";
    // The x range is the window (first transaction's midnight to now), not the data's.
    EXPECT_DOUBLE_EQ(area->lower_limit(PlotAxis::X), date_time_to_key(at(2024, 6, 1)));
    EXPECT_DOUBLE_EQ(area->upper_limit(PlotAxis::X), date_time_to_key(clock->now()));
    EXPECT_EQ(area->axis(PlotAxis::Y)->label(), "Portfolio Value (USD)");
    // y covers zero (the fill) and the top value, widened by 18 % of that height at both ends.
    const double top = 1000.0 + 250.0 * (count - 1);
    // With two points the top is 1250, the margin 0.18 x 1250 = 225, and the axis runs from -225
    // to 1475.
    EXPECT_NEAR(area->lower_limit(PlotAxis::Y), -0.18 * top, 1e-6);
    EXPECT_NEAR(area->upper_limit(PlotAxis::Y), top * 1.18, 1e-6);
    EXPECT_TRUE(area->is_date_axis());
    // 13 days and 2 hours: every 2 days from the first midnight.
    ASSERT_GE(area->date_ticks().size(), 2u);
    EXPECT_EQ(area->date_ticks()[0], at(2024, 6, 1));
    EXPECT_EQ(area->date_ticks()[1], at(2024, 6, 3));
    EXPECT_EQ(area->date_offset_text(), "2024-Jun");
    if (count == 2) {
      chart().canvas()->replot();
      const QStringList texts = [&] {
        QStringList result;
        for (int i = 0; i < area->plot()->itemCount(); ++i) {
          // The cast is unchecked, so it relies on the value labels being the only items on the
          // plot. An item of another type added to this chart would break it.
          result << static_cast<QCPItemText*>(area->plot()->item(i))->text();
        }
        return result;
      }();
      // The second point is 1250, exactly halfway between 1.2K and 1.3K; the expected text is the
      // lower one.
      EXPECT_EQ(texts, (QStringList{"1.0K", "1.2K"}));
    }
  }
}

// Live snapshots a minute apart sit at one spot of a months-long axis: their value labels would be
// written over each other. At any size of the window the labels shown keep clear of each other,
// the newest one among them.
TEST_F(HistoryChartTest, ValueLabelsOfClosePointsNeverOverlap) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 6, 1)));
  add_snapshot(at(2024, 6, 2, 10), 1000.0);
  for (int minute = 0; minute < 6; ++minute) {
    // Six points from 11:50 to 11:55, worth 1200 to 1300. With the one of 2 June that makes seven,
    // still within the eight that get labels.
    add_snapshot(at(2024, 6, 14, 11, 50 + minute), 1200.0 + 20.0 * minute);
  }
  open_without_refresh();
  view->show();
  // The width grows and then shrinks, so labels hidden or shown at one size have to be worked out
  // again for the next.
  for (const int width : {800, 1400, 1000}) {
    SCOPED_TRACE(width);
    view->resize(width, 900);
    // Delivers the pending resize first; the replot would otherwise lay the labels out for the old
    // width.
    QCoreApplication::processEvents();
    ASSERT_TRUE(chart().is_showing_chart());
    chart().canvas()->replot();
    std::vector<QRectF> boxes;
    QStringList shown;
    // Labels that had to give way stay in the list as invisible items, so they are skipped here.
    for (QCPItemText* item : chart().plot_area()->annotations()) {
      if (!item->visible())
        continue;
      const QRectF box = QRectF(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition()).normalized();
      for (const QRectF& other : boxes) {
        EXPECT_FALSE(box.intersects(other)) << item->text().toStdString();
      }
      boxes.push_back(box);
      shown << item->text();
    }
    EXPECT_TRUE(shown.contains(format_compact_value(1300.0))) << shown.join(", ").toStdString();  // the newest
    EXPECT_TRUE(shown.contains(format_compact_value(1000.0))) << shown.join(", ").toStdString();  // far apart
  }
}

// In BTC a portfolio worth a fraction of a coin is labelled with three significant digits, not "0.03".
TEST_F(HistoryChartTest, PointLabelsInBtcShowTheDigitsTheValueNeeds) {
  // Saved before the view is opened, and the snapshots below carry the same currency; those in
  // another one are not drawn.
  save_reporting_currency(test_database(), "BTC");
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 6, 1)));
  add_snapshot(at(2024, 6, 2, 10), 0.0338, "BTC");
  add_snapshot(at(2024, 6, 9, 10), 0.041736, "BTC");
  open_without_refresh();
  ASSERT_TRUE(chart().is_showing_chart());
  chart().canvas()->replot();
  PlotArea* area = chart().plot_area();
  EXPECT_EQ(area->axis(PlotAxis::Y)->label(), "Portfolio Value (BTC)");
  QStringList texts;
  for (QCPItemText* item : area->annotations()) {
    texts << item->text();
  }
  EXPECT_EQ(texts, (QStringList{"0.0338", "0.0417"}));
  const QStringList ticks = area->tick_labels(PlotAxis::Y);
  // A set drops duplicates, so equal sizes mean that no two ticks read the same.
  EXPECT_EQ(ticks.size(), QSet<QString>(ticks.begin(), ticks.end()).size()) << ticks.join(", ").toStdString();
}

TEST_F(HistoryChartTest, SnapshotsOfAnotherCurrencyAreNeverShown) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 6, 1)));
  // Two snapshots would be enough for a line, so the placeholder can only come from their
  // currency.
  add_snapshot(at(2024, 6, 2), 900.0, "EUR");
  add_snapshot(at(2024, 6, 3), 950.0, "EUR");
  open_without_refresh();
  EXPECT_EQ(chart().placeholder_label()->text(), HISTORY_PLACEHOLDER);
  EXPECT_FALSE(chart().is_showing_chart());
}

TEST_F(HistoryChartTest, YearToDateJustAfterMidnightIsAShortWindow) {
  clock->set(at(2025, 1, 1, 0, 30));
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2023, 6, 1)));
  add_snapshot(at(2025, 1, 1, 0, 5), 900.0);
  add_snapshot(at(2025, 1, 1, 0, 20), 950.0);
  open_without_refresh();
  // Index 5 is the year-to-date entry: its window starts at midnight on 1 January, half an hour
  // before the clock's time.
  view->history_range_combo()->setCurrentIndex(5);
  EXPECT_EQ(view->history_interval_label()->text(), "Showing from 2025-01-01 to 2025-01-01 00:30");
  ASSERT_TRUE(chart().is_showing_chart());
  // The next two-hourly tick would be 02:00, beyond the window's end at 00:30, so midnight stands
  // alone.
  std::vector<QDateTime> expected_ticks = {at(2025, 1, 1)};
  EXPECT_EQ(chart().plot_area()->date_ticks(), expected_ticks) << "two-hourly ticks";
}

TEST_F(HistoryChartTest, FirstTransactionTodayStartsAtItsMidnight) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 6, 14)));
  open_without_refresh();
  // No snapshot is stored here; the interval text follows from the transaction date and the clock
  // alone.
  EXPECT_EQ(view->history_interval_label()->text(), "Showing from 2024-06-14 to 2024-06-14 12:00");
}

TEST_F(HistoryChartTest, ManySnapshotsAreDrawnThinned) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2023, 1, 1)));
  // 2 x 10^4 snapshots, five minutes apart, in one statement.
  execute_sql(
      "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency, total_invested, "
      "total_unrealized_pl) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
      "SELECT strftime('%Y-%m-%d %H:%M:%S', '2023-01-02', '+' || (i * 300) || ' seconds') || '.000000', "
      "1000 + (i % 97), 'USD', 1000, 0 FROM n");
  ASSERT_EQ(all_snapshots().size(), 20000u);
  open_without_refresh();
  ASSERT_TRUE(chart().is_showing_chart());
  auto* curve = qobject_cast<QCPCurve*>(chart().plot_area()->plot()->plottable(0));
  ASSERT_NE(curve, nullptr);
  // The same limit of four points per column as in the thinning test, with at least 1600 columns
  // allowed for.
  EXPECT_LE(curve->dataCount(), 4 * std::max(chart().width(), 1600));
  // The points cover about 69 of the window's 530 days. The lower bound catches thinning that is
  // too coarse for that narrow part.
  EXPECT_GT(curve->dataCount(), 500) << "the data fill a seventh of the window";
  EXPECT_LT(curve->dataCount(), 20000);
  EXPECT_EQ(chart().plot_area()->item_count(), 0);
}

// --- Top positions -------------------------------------------------------------------------------

ReportingPositionSummary position(const char* symbol, std::optional<Decimal> market_value) {
  // Sets just the two fields these tests vary; an empty market value stands for a position whose
  // worth is unknown.
  ReportingPositionSummary p;
  p.symbol = symbol;
  p.market_value = market_value;
  return p;
}

TEST_F(DashboardFixture, TopPositionsKeepTheFiveLargestPositiveValuesInStableOrder) {
  open_view();
  // ZERO, NEG and UNK drop out for want of a positive value. Of the six left, F with 100 is the
  // sixth largest and is cut; A stays ahead of B, its equal, as in the list.
  view->refresh_top_positions_chart_from_positions(
      {position("A", dec("500")), position("ZERO", dec("0")), position("B", dec("500")), position("C", dec("300")),
       position("NEG", dec("-5")), position("D", dec("250.5")), position("UNK", std::nullopt),
       position("E", dec("1200")), position("F", dec("100"))},
      "EUR");
  ChartWidget& chart = *view->top_positions_chart();
  ASSERT_TRUE(chart.is_showing_chart());
  chart.canvas()->replot();
  PlotArea* area = chart.plot_area();
  EXPECT_EQ(area->tick_labels(PlotAxis::X), (QStringList{"E", "A", "B", "C", "D"}));
  EXPECT_EQ(area->axis(PlotAxis::Y)->label(), "Market Value (EUR)");
  EXPECT_EQ(area->axis(PlotAxis::X)->tickLabelRotation(), 0.0);
  auto* bars = qobject_cast<QCPBars*>(area->plot()->plottable(0));
  ASSERT_NE(bars, nullptr);
  EXPECT_DOUBLE_EQ(bars->width(), 0.6);
  EXPECT_EQ(bars->brush().color(), QColor(0x1f, 0x5f, 0x8b));
  QStringList texts;
  for (int i = 0; i < area->plot()->itemCount(); ++i) {
    texts << static_cast<QCPItemText*>(area->plot()->item(i))->text();
  }
  EXPECT_EQ(texts, (QStringList{"1.2K", "500", "500", "300", "250"}));

  // With no positive value left, the same chart must take its bars down and go back to the
  // placeholder.
  view->refresh_top_positions_chart_from_positions({position("X", std::nullopt), position("Y", dec("0"))}, "USD");
  EXPECT_FALSE(chart.is_showing_chart());
  EXPECT_EQ(chart.placeholder_label()->text(), "Not enough live position data to display chart");
}

// The bar labels and the value ticks are money in the reporting currency: no decimals of a yen, a
// BTC value below one coin to three significant digits; ticks never read the same twice.
struct TopMoneyCase {
  const char* name;
  const char* currency;
  std::vector<std::pair<const char*, const char*>> positions;  // symbol, market value
  QStringList bar_texts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then print the case name instead of raw bytes.
void PrintTo(const TopMoneyCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class TopPositionsMoneyTest : public DashboardFixture, public ::testing::WithParamInterface<TopMoneyCase> {};

TEST_P(TopPositionsMoneyTest, LabelsAndTicksAreMoneyOfTheReportingCurrency) {
  open_view();
  std::vector<ReportingPositionSummary> positions;
  for (const auto& [symbol, value] : GetParam().positions) {
    positions.push_back(position(symbol, dec(value)));
  }
  const QString currency = QString::fromUtf8(GetParam().currency);
  view->refresh_top_positions_chart_from_positions(positions, currency);
  ChartWidget& chart = *view->top_positions_chart();
  ASSERT_TRUE(chart.is_showing_chart());
  chart.canvas()->replot();
  PlotArea* area = chart.plot_area();
  QStringList texts;
  for (int i = 0; i < area->plot()->itemCount(); ++i) {
    texts << static_cast<QCPItemText*>(area->plot()->item(i))->text();
  }
  EXPECT_EQ(texts, GetParam().bar_texts);
  const QStringList ticks = area->tick_labels(PlotAxis::Y);
  // Fewer than three ticks would make the check for duplicates below say little.
  ASSERT_GE(ticks.size(), 3);
  EXPECT_EQ(ticks.size(), QSet<QString>(ticks.begin(), ticks.end()).size()) << ticks.join(", ").toStdString();
  if (currency == "JPY") {
    EXPECT_FALSE(ticks.join(' ').contains('.')) << ticks.join(", ").toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Currencies, TopPositionsMoneyTest,
    ::testing::Values(
        TopMoneyCase{"Usd", "USD", {{"A", "81.24"}, {"B", "25.06"}, {"C", "0.5"}}, {"81.2", "25.1", "0.50"}},
        TopMoneyCase{"Jpy", "JPY", {{"A", "812.4"}, {"B", "250.6"}, {"C", "12.34"}}, {"812", "251", "12"}},
        TopMoneyCase{
            "Btc", "BTC", {{"A", "0.0288"}, {"B", "0.005"}, {"C", "0.00012345"}}, {"0.0288", "0.005", "0.000123"}}),
    CaseName{});

// Whatever the order the positions come in, the bars are the five largest values, largest first;
// equal values keep their order in the list.
struct TopFiveCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> positions;  // symbol, market value
  // Expected symbols from left to right; heights holds their values in the same order.
  QStringList bars;
  std::vector<double> heights;
};

void PrintTo(const TopFiveCase& c, std::ostream* os) { *os << c.name; }

class TopFiveOrderTest : public DashboardFixture, public ::testing::WithParamInterface<TopFiveCase> {};

TEST_P(TopFiveOrderTest, DrawsTheFiveLargestLargestFirst) {
  open_view();
  std::vector<ReportingPositionSummary> positions;
  for (const auto& [symbol, value] : GetParam().positions) {
    positions.push_back(position(symbol, dec(value)));
  }
  view->refresh_top_positions_chart_from_positions(positions, "USD");
  ChartWidget& chart = *view->top_positions_chart();
  ASSERT_TRUE(chart.is_showing_chart());
  chart.canvas()->replot();
  PlotArea* area = chart.plot_area();
  // Joined into one string, so that a failure prints the two orders in readable form.
  EXPECT_EQ(area->tick_labels(PlotAxis::X).join(' ').toStdString(), GetParam().bars.join(' ').toStdString());
  auto* bars = qobject_cast<QCPBars*>(area->plot()->plottable(0));
  ASSERT_NE(bars, nullptr);
  std::vector<double> heights;
  // QCustomPlot keeps bar data sorted by key, so this walk goes from left to right along the axis.
  for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it) {
    heights.push_back(it->value);
  }
  // Doubles are compared exactly, so a value such as 0.01 must reach the bar without any
  // arithmetic that changes it.
  EXPECT_EQ(heights, GetParam().heights);
}

// Several rows start with the smallest value, which must give up its place once five larger ones
// have come. In the tie rows the later equals lose: T6 falls off after five sevens, and L with 8,
// though last in the list, goes to the front and pushes T5 out.
INSTANTIATE_TEST_SUITE_P(
    InputOrders, TopFiveOrderTest,
    ::testing::Values(
        TopFiveCase{"Ascending",
                    {{"G", "50"}, {"F", "100"}, {"D", "250"}, {"C", "300"}, {"A", "500"}, {"E", "1200"}, {"B", "700"}},
                    {"E", "B", "A", "C", "D"},
                    {1200, 700, 500, 300, 250}},
        TopFiveCase{"Descending",
                    {{"E", "1200"}, {"B", "700"}, {"A", "500"}, {"C", "300"}, {"D", "250"}, {"F", "100"}, {"G", "50"}},
                    {"E", "B", "A", "C", "D"},
                    {1200, 700, 500, 300, 250}},
        TopFiveCase{"SmallestFirst",
                    {{"G", "50"}, {"E", "1200"}, {"B", "700"}, {"A", "500"}, {"C", "300"}, {"D", "250"}, {"F", "100"}},
                    {"E", "B", "A", "C", "D"},
                    {1200, 700, 500, 300, 250}},
        TopFiveCase{"SmallestFirstLargestLast",
                    {{"G", "50"}, {"F", "100"}, {"A", "500"}, {"C", "300"}, {"D", "250"}, {"B", "700"}, {"E", "1200"}},
                    {"E", "B", "A", "C", "D"},
                    {1200, 700, 500, 300, 250}},
        TopFiveCase{
            "SmallestFirstOfFewerThanFive", {{"S", "0.01"}, {"L", "99"}, {"M", "42"}}, {"L", "M", "S"}, {99, 42, 0.01}},
        TopFiveCase{"TiesKeepTheirOrderAcrossTheCut",
                    {{"S", "1"}, {"T1", "7"}, {"T2", "7"}, {"T3", "7"}, {"T4", "7"}, {"T5", "7"}, {"T6", "7"}},
                    {"T1", "T2", "T3", "T4", "T5"},
                    {7, 7, 7, 7, 7}},
        TopFiveCase{"TiesBehindALargerLastOne",
                    {{"T1", "7"}, {"T2", "7"}, {"S", "1"}, {"T3", "7"}, {"T4", "7"}, {"T5", "7"}, {"L", "8"}},
                    {"L", "T1", "T2", "T3", "T4"},
                    {8, 7, 7, 7, 7}}),
    CaseName{});

}  // namespace
}  // namespace tallyvane
