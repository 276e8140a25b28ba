/*
 * Checks the Dashboard from its pure calculations up to its behaviour inside the main window. Most
 * tests follow one path: store transactions and snapshots, script the fake quotes and rates, build
 * the view, check what it shows from the database, then settle and check the live figures, the
 * status line and the stored snapshots. The expected amounts are worked out by hand from the
 * stored trades. Further groups cover valuations with gaps, refreshes that fail, overlap or are
 * superseded, views closed while a worker runs, and rows that cannot be valued. Steps between
 * building the view and settling rely on the event loop not having run yet.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QScrollArea>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <future>
#include <thread>

#include "app/services/settings_service.h"
#include "app/ui/background_task.h"
#include "support/core/temp_database.h"
#include "app/ui/main_window.h"
#include "app/ui/page_factories.h"
#include "app/ui/views/long_text.h"
#include "app/ui/widgets/plot_area.h"
#include <qcustomplot.h>
#include "support/core/tool_run.h"
#include "app/ui/widgets/chart_widget.h"
#include "dashboard_test_support.h"
#include "support/core/case_name.h"
#include "support/core/hostile_rows.h"
#include "support/core/sql.h"

namespace tallyvane {
namespace {

// Expected when the chosen currency and period hold too few snapshots for a line: the tests below
// meet it with none and with a single one, while two are enough for a chart.
const QString HISTORY_PLACEHOLDER = "Not enough data to display portfolio history for this period";

// --- Formats and pure steps ----------------------------------------------------------------------

TEST(DashboardFormats, TimesHaveSecondsWithoutMilliseconds) {
  EXPECT_EQ(DashboardView::format_datetime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 456))), "2024-03-05 07:08:09");
}

// Calls the two static steps directly, without a view or a database, so the rules for unknown
// figures are checked apart from the refresh that uses them.
TEST(DashboardSummaryFromPositions, SumsOnlyKnownFiguresAndKnowsWhenTheValuationIsComplete) {
  auto position = [](const char* symbol, std::optional<Decimal> invested, std::optional<Decimal> value,
                     std::optional<Decimal> pl) {
    ReportingPositionSummary p;
    p.symbol = symbol;
    p.total_invested = invested;
    p.market_value = value;
    p.unrealized_pl = pl;
    return p;
  };
  // Four trades in three spellings: "A" twice, "B" and "b". Transactions and symbols are counted
  // from this list, while the position count comes from the positions passed beside it.
  const std::vector<Transaction> transactions = {make_transaction("A", "Stock", 1, 100, QDate(2024, 1, 2)),
                                                 make_transaction("A", "Stock", 1, 100, QDate(2024, 1, 3)),
                                                 make_transaction("B", "ETF", 1, 50, QDate(2024, 1, 4)),
                                                 make_transaction("b", "ETF", 1, 50, QDate(2024, 1, 4))};
  // B has a cost but no price. Its 100 still enters the invested total, while the market value and
  // the profit come from A alone.
  const std::vector<ReportingPositionSummary> partial = {position("A", dec("200"), dec("260"), dec("60")),
                                                         position("B", dec("100"), std::nullopt, std::nullopt)};
  const DashboardSummary summary =
      DashboardView::build_live_dashboard_summary_from_positions(transactions, partial, " eur ");
  // The currency was passed as " eur ", so the step trims and upper-cases it before it labels the
  // summary.
  EXPECT_EQ(summary.reporting_currency, "EUR");
  EXPECT_EQ(summary.total_invested_capital, dec("300"));
  EXPECT_EQ(summary.current_market_value, dec("260"));
  EXPECT_EQ(summary.total_unrealized_pl, dec("60"));
  // 60 of profit over 300 invested is 20 %. The divisor includes B's 100 although B adds nothing
  // to the profit; over A's 200 alone it would be 30 %.
  EXPECT_EQ(summary.total_unrealized_pl_percent, dec("20"));
  EXPECT_EQ(summary.total_transactions, 4);
  EXPECT_EQ(summary.total_positions, 2);
  EXPECT_EQ(summary.distinct_symbols, 3) << "symbols compare as stored";
  EXPECT_FALSE(DashboardView::is_complete_valuation(partial));

  // With no priced position at all, the value and the profit stay unknown. A zero here would read
  // as a portfolio that has lost everything.
  const std::vector<ReportingPositionSummary> unpriced = {position("A", dec("200"), std::nullopt, std::nullopt)};
  const DashboardSummary none =
      DashboardView::build_live_dashboard_summary_from_positions({transactions[0]}, unpriced, "");
  EXPECT_EQ(none.reporting_currency, "USD");
  EXPECT_EQ(none.current_market_value, std::nullopt);
  EXPECT_EQ(none.total_unrealized_pl, std::nullopt);
  EXPECT_EQ(none.total_unrealized_pl_percent, std::nullopt);

  // Having no positions differs from having none with a price: the sums are a true zero, and only
  // the percentage has no answer.
  const DashboardSummary empty = DashboardView::build_live_dashboard_summary_from_positions({}, {}, "USD");
  EXPECT_EQ(empty.total_invested_capital, dec("0"));
  EXPECT_EQ(empty.current_market_value, dec("0"));
  EXPECT_EQ(empty.total_unrealized_pl, dec("0"));
  EXPECT_EQ(empty.total_unrealized_pl_percent, std::nullopt) << "nothing invested to divide by";
  EXPECT_TRUE(DashboardView::is_complete_valuation({}));
  EXPECT_TRUE(DashboardView::is_complete_valuation({position("A", dec("1"), dec("2"), dec("1"))}));
  // A known market value is not enough: a position whose cost is unknown makes the valuation
  // incomplete too.
  EXPECT_FALSE(DashboardView::is_complete_valuation({position("A", std::nullopt, dec("2"), std::nullopt)}));
}

// --- Layout --------------------------------------------------------------------------------------

class DashboardViewTest : public DashboardFixture {};

// Pins the structure that the stylesheet and the other pages share: object names, grid cells,
// stretch factors and minimum heights. Nothing here needs the event loop, so the view is checked
// as its constructor leaves it.
TEST_F(DashboardViewTest, LayoutFollowsThePageKit) {
  open_view();
  auto* scroll = view->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->widgetResizable());
  EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // Maximum lets the content shrink but not grow beyond its size hint, so a tall window leaves
  // room below the page instead of pulling the cards apart.
  EXPECT_EQ(scroll->widget()->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);

  auto* grid = scroll->widget()->findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  expect_metric_cards_at(*grid, {{0, 0, "Total Invested Capital", view->total_invested_label()},
                                 {0, 1, "Current Market Value", view->market_value_label()},
                                 {1, 0, "Total Unrealized P/L", view->unrealized_pl_label()},
                                 {1, 1, "Total Unrealized P/L %", view->unrealized_pl_percent_label()},
                                 {2, 0, "Total Transactions", view->total_transactions_label()},
                                 {2, 1, "Total Positions", view->total_positions_label()},
                                 {3, 0, "Distinct Symbols", view->distinct_symbols_label()}});
  // Seven cards in rows of two leave the last cell empty.
  EXPECT_EQ(grid->itemAtPosition(3, 1), nullptr);
  // Equal stretch shares spare width evenly between the two columns, whatever the length of the
  // figures in them.
  EXPECT_EQ(grid->columnStretch(0), 1);
  EXPECT_EQ(grid->columnStretch(1), 1);

  EXPECT_EQ(view->reporting_currency_label()->objectName(), "statusInfo");
  EXPECT_EQ(view->live_status_label()->objectName(), "statusInfo");
  EXPECT_TRUE(view->live_status_label()->wordWrap());
  EXPECT_EQ(view->history_range_label()->text(), "Range");
  EXPECT_EQ(view->history_range_label()->objectName(), "metricTitle");
  EXPECT_EQ(view->history_interval_label()->objectName(), "sectionSubtitle");
  QComboBox* combo = view->history_range_combo();
  EXPECT_EQ(combo->maximumWidth(), 220);
  ASSERT_EQ(combo->count(), 6);
  // The range test further down picks entries by index, 1 for thirty days and 5 for the year to
  // date, so the order matters as well as the texts and keys.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(combo->itemText(i), HISTORY_RANGE_OPTIONS[i].label);
    EXPECT_EQ(combo->itemData(i).toString(), HISTORY_RANGE_OPTIONS[i].key);
  }
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(view->portfolio_history_chart()->minimumHeight(), 280);
  EXPECT_EQ(view->top_positions_chart()->minimumHeight(), 280);
  QStringList section_titles;
  // The titles are collected in the order findChildren returns them, so the list checks their
  // sequence as well as their wording.
  for (QLabel* label : view->findChildren<QLabel*>("sectionTitle"))
    section_titles << label->text();
  EXPECT_EQ(section_titles, (QStringList{"Portfolio Value Over Time", "Top Positions by Market Value"}));
  EXPECT_EQ(view->findChild<QLabel*>("pageTitle")->text(), "Dashboard");
}

TEST_F(DashboardViewTest, TheDashboardEntryBuildsThisView) {
  // Builds the context itself instead of calling open_view(), because here the page has to come
  // out of the entry's factory.
  context = make_test_context(database.path(), provider, conversion, nullptr, clock);
  const auto entries = make_page_entries(context, DatabaseInitStatus{});
  ASSERT_EQ(entries.front().id, PageId::Dashboard);
  // The factory hands over a bare pointer without a parent widget, so the test takes ownership and
  // deletes the page before the fixture is torn down.
  std::unique_ptr<Page> page(entries.front().factory());
  auto* dashboard = dynamic_cast<DashboardView*>(page.get());
  ASSERT_NE(dashboard, nullptr);
}

// --- Initial state and the live result -----------------------------------------------------------

TEST_F(DashboardViewTest, ShowsStoredFiguresAtOnceThenTheLiveResultAndStoresIt) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  // The last argument is a fee of 1, which counts as invested money: 10 × 100 + 5 × 120 + 1 + 2 ×
  // 200 = 2001.
  store(make_transaction("AAPL", "Stock", 5, 120, QDate(2024, 2, 2), 1.0));
  store(make_transaction("VTI", "ETF", 2, 200, QDate(2024, 3, 4)));
  add_snapshot(at(2024, 6, 1, 9, 30), 1900.5, "USD", 2001.0, -100.5);
  add_snapshot(at(2024, 6, 10, 17, 45, 12), 2100.25, "USD", 2001.0, 99.25);
  add_snapshot(at(2024, 6, 12), 5.0, "EUR", 4.0, 1.0);  // another currency: never shown
  // Chosen to give a total unlike either stored USD snapshot, so cached figures cannot pass for
  // live ones.
  provider->set_price("AAPL", 150.0);
  provider->set_price("VTI", 210.0);

  open_view();
  // Before the event loop runs: database only.
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: USD");
  // Amounts come from the newest USD snapshot and the percentage is derived from it, 99.25 / 2001
  // = 4.96 %. The three counts come from the transactions themselves: three trades in two symbols.
  EXPECT_EQ(figures(*view), (Figures{"2001.00", "2100.25", "99.25", "4.96%", "3", "2", "2"}));
  EXPECT_EQ(status(), "Showing cached market data from 2024-06-10 17:45:12. Live update pending...");
  EXPECT_TRUE(view->portfolio_history_chart()->is_showing_chart());
  // The range starts on the day of the first transaction, not at the first snapshot of June 1, and
  // ends at the clock's time.
  EXPECT_EQ(view->history_interval_label()->text(), "Showing from 2024-01-02 to 2024-06-14 12:00");
  EXPECT_EQ(view->top_positions_chart()->placeholder_label()->text(), "Live position chart is updating...");
  EXPECT_TRUE(provider->calls().empty()) << "no lookup on the UI thread during construction";
  EXPECT_EQ(view->first_transaction_at(), at(2024, 1, 2));

  ASSERT_TRUE(settle());
  // 15 AAPL at 150 + 2 VTI at 210; invested 1600 + 1 + 400.
  EXPECT_EQ(figures(*view), (Figures{"2001.00", "2670.00", "669.00", "33.43%", "3", "2", "2"}));
  // 669 of profit over 2001 invested gives the 33.43 % above. The time in this line is the fake
  // clock's, which has not moved since the view was built.
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:00:00.");
  // Asking for USD leaves the EUR row out, so three rows are the two stored above and the live
  // one, which comes last.
  const auto usd = get_portfolio_history(test_database(), std::nullopt, QString("USD"));
  ASSERT_EQ(usd.size(), 3u);
  EXPECT_EQ(usd.back().timestamp, at(2024, 6, 14, 12));
  EXPECT_DOUBLE_EQ(usd.back().total_value, 2670.0);
  EXPECT_DOUBLE_EQ(*usd.back().total_invested, 2001.0);
  EXPECT_DOUBLE_EQ(*usd.back().total_unrealized_pl, 669.0);
  EXPECT_EQ(view->latest_snapshot_at(), at(2024, 6, 14, 12));
  ASSERT_TRUE(view->portfolio_history_chart()->is_showing_chart());
  EXPECT_EQ(view->portfolio_history_chart()->plot_area()->item_count(), 3) << "one value label per snapshot";
  EXPECT_TRUE(view->top_positions_chart()->is_showing_chart());
  EXPECT_EQ(view->property("busy").toBool(), false);
  EXPECT_TRUE(boxes.boxes.empty());
}

// Separates "not known yet" from "known to be zero": before the live result the amounts are open,
// afterwards three of them are 0.00.
TEST_F(DashboardViewTest, EmptyPortfolioShowsZerosAndNoPercentage) {
  open_view();
  EXPECT_EQ(figures(*view), (Figures{"Updating...", "Updating...", "Updating...", "Updating...", "0", "0", "0"}));
  EXPECT_EQ(status(), "Showing local portfolio data where available. Live update pending...");
  EXPECT_EQ(view->history_interval_label()->text(),
            "No portfolio history is available until the first transaction is recorded.");
  EXPECT_EQ(view->portfolio_history_chart()->placeholder_label()->text(), HISTORY_PLACEHOLDER);
  ASSERT_TRUE(settle());
  // The percentage card keeps the text from before the refresh, since with nothing invested there
  // is no percentage to put in its place.
  EXPECT_EQ(figures(*view), (Figures{"0.00", "0.00", "0.00", "Updating...", "0", "0", "0"}));
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:00:00.");
  EXPECT_EQ(view->top_positions_chart()->placeholder_label()->text(), "Not enough live position data to display chart");
}

// Large figures in a narrow window: the cards stack instead of being cut at the right edge (the
// page never scrolls sideways); with room again they stand two a row.
TEST_F(DashboardViewTest, LargeFiguresInANarrowWindowStackTheCardsInsideThePage) {
  // 5000 coins cost 300,000,000 and are worth 337,000,000 at the price below, so the amount cards
  // need far more width than in the other tests.
  store(make_transaction("BTC-USD", "Crypto", 5000, 60000, QDate(2024, 1, 2)));
  provider->set_price("BTC-USD", 67400.0);
  open_view();
  ASSERT_TRUE(settle());
  // Without a sell or a dividend the realized, income and return cards stay hidden.
  ASSERT_EQ(shown_metric_cards(*view).size(), 7u);

  // Maps each card into the viewport's coordinates, which is where a cut at the right edge would
  // show. The list is read again on each call because the cards move between sizes.
  auto cards_inside = [this] {
    const auto* area = view->findChild<QScrollArea*>();
    const QRect visible = area->viewport()->rect();
    for (const QFrame* card : shown_metric_cards(*view)) {
      const QRect box(card->mapTo(area->viewport(), QPoint(0, 0)), card->size());
      if (box.right() > visible.right()) {
        return false;
      }
    }
    return true;
  };
  // Cards in one row share the same y, so counting those level with the first card gives the
  // number of columns without looking into the layout.
  auto top_row_count = [this] {
    const auto cards = shown_metric_cards(*view);
    int count = 0;
    for (const QFrame* card : cards) {
      count += card->y() == cards.front()->y() ? 1 : 0;
    }
    return count;
  };
  struct Case {
    int width;
    int top_row;
  };
  // Window widths are derived from the widest size hint, so the test does not depend on the font
  // of the machine. With a widest card of 200, the first case is 340 wide, too narrow for two
  // cards at 400, and the second is 800.
  int widest = 0;
  for (const QFrame* card : shown_metric_cards(*view)) {
    widest = std::max(widest, card->sizeHint().width());
  }
  // Room for one card but not for two side by side.
  for (const Case c : {Case{widest * 3 / 2 + 40, 1}, Case{4 * widest, 2}}) {
    SCOPED_TRACE(c.width);
    view->resize(c.width, 700);
    // Showing the view and processing events makes the layout run; without that the cards would
    // still have the positions of the previous size.
    view->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(cards_inside());
    EXPECT_EQ(top_row_count(), c.top_row);
  }
}

// Quotes that fail inside the provider do not fail the refresh, but the partial sums are no value of
// the portfolio: shown with what they leave out and why, never stored.
struct IncompleteCase {
  const char* name;
  // Runs after the trades, the 1.5 rate and the earlier snapshot are in place and before the view
  // opens, so a case only has to script what differs from that ground.
  std::function<void(FakeMarketDataProvider&, FakeConversionService&)> script;
  Figures expected;
  const char* status;
  const char* partial;  // the lines under the status: what each total leaves out
  // The chart of positions is drawn from the positions that do have a value, so a gap in the
  // totals does not leave it empty.
  bool top_chart_drawn;
  bool recovers;  // the fault is gone for the next refresh
};

// Each case runs against the same three holdings, one of them in EUR, so a gap can come from a
// price, from today's rate or from the rate on a trade's date.
class IncompleteValuationTest : public DashboardFixture, public ::testing::WithParamInterface<IncompleteCase> {};

TEST_P(IncompleteValuationTest, ShowsTheLiveTotalsNamesWhatTheyLeaveOutAndStoresNoSnapshot) {
  // Invested in full: 10 × 100 + 4 × 50 × 1.5 + 1 × 300 = 1600 USD. Expected totals below 1600 in
  // the cases are missing the 300 of the EUR holding.
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  store(make_transaction("SAP.DE", "Stock", 4, 50, QDate(2024, 1, 5), 0.0, "EUR"));
  store(make_transaction("MSFT", "Stock", 1, 300, QDate(2024, 2, 5)));
  conversion->set_rate("EUR", "USD", 1.5);
  // One earlier snapshot does two jobs: the count staying at 1 shows that nothing was added, and a
  // single point keeps the history chart on its placeholder.
  add_snapshot(at(2024, 6, 1, 8), 2000.0, "USD", 1600.0, 400.0);
  GetParam().script(*provider, *conversion);

  open_view();
  ASSERT_TRUE(settle());
  EXPECT_EQ(figures(*view), GetParam().expected);
  EXPECT_EQ(status().toStdString(), GetParam().status);
  EXPECT_EQ(all_snapshots().size(), 1u) << "no snapshot from an incomplete valuation";
  // The status line tells about prices; this second label names what each total lacks. It is
  // needed even when all prices arrived, as in the case with the missing trade-date rate.
  EXPECT_FALSE(view->partial_label()->isHidden());
  EXPECT_EQ(view->partial_label()->objectName(), "statusWarning");
  EXPECT_EQ(view->partial_label()->text().toStdString(),
            std::string(GetParam().partial) +
                "\nEach total adds up only the figures that are known, so no snapshot was stored.");
  EXPECT_EQ(view->latest_snapshot_at(), at(2024, 6, 14, 12)) << "the result's time stands in for the snapshot's";
  EXPECT_EQ(view->top_positions_chart()->is_showing_chart(), GetParam().top_chart_drawn);
  // The stored history is drawn unchanged (one point only).
  EXPECT_EQ(view->portfolio_history_chart()->placeholder_label()->text(), HISTORY_PLACEHOLDER);

  // The cases that use throw_for stop here. In the others the fault is a missing price or rate,
  // which the lines below supply.
  if (!GetParam().recovers)
    return;
  // The next complete valuation is stored again.
  conversion->set_rate("EUR", "USD", 1.5);
  provider->set_price("AAPL", 110.0);
  provider->set_price("SAP.DE", 60.0, QString("EUR"));
  provider->set_price("MSFT", 320.0);
  // The status time below becomes 12:02:00, which shows that the line was written by the second
  // refresh and not left over from the first.
  clock->advance_seconds(120);
  view->refresh();
  ASSERT_TRUE(settle());
  ASSERT_EQ(all_snapshots().size(), 2u);
  // 10 × 110, then 4 × 60 × 1.5, then 1 × 320, together 1780 USD.
  EXPECT_DOUBLE_EQ(all_snapshots().back().total_value, 1100.0 + 360.0 + 320.0);
  EXPECT_TRUE(view->partial_label()->isHidden());
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:02:00.");
}

// In each case the percentage divides the profit that is known by the invested total that is
// known, even where the two cover different positions.
INSTANTIATE_TEST_SUITE_P(
    Failures, IncompleteValuationTest,
    ::testing::Values(
        IncompleteCase{"OneSymbolFails",
                       [](FakeMarketDataProvider& p, FakeConversionService&) {
                         // AAPL is worth 1200 and SAP.DE 4 × 60 × 1.5 = 360, together 1560.
                         // Profits of 200 and 60 over the full 1600 give 16.25 %, MSFT's cost
                         // included.
                         p.set_price("AAPL", 120.0);
                         p.set_price("SAP.DE", 60.0, QString("EUR"));
                         // The lookup throws instead of returning a failed quote, and the refresh
                         // still has to finish with the other two symbols.
                         p.throw_for("MSFT");
                       },
                       Figures{"1600.00", "1560.00", "260.00", "16.25%", "3", "3", "3"},
                       "Live update incomplete: MSFT (no price). Updated at 2024-06-14 12:00:00 without it, so no "
                       "snapshot was stored.",
                       "Market value leaves out MSFT (no price)", true, false},
        // The service knows neither: both are named, once, under one reason.
        IncompleteCase{
            "TwoSymbolsWithoutAPrice",
            [](FakeMarketDataProvider& p, FakeConversionService&) { p.set_price("SAP.DE", 60.0, QString("EUR")); },
            Figures{"1600.00", "360.00", "60.00", "3.75%", "3", "3", "3"},
            "Live update incomplete: AAPL, MSFT (no price). Updated at 2024-06-14 12:00:00 without them, "
            "so no snapshot was stored.",
            "Market value leaves out AAPL, MSFT (no price)", true, true},
        IncompleteCase{"RateMissingForAValue",
                       [](FakeMarketDataProvider& p, FakeConversionService& c) {
                         // All three prices arrive, but SAP.DE's cannot be turned into USD: 1200 +
                         // 320 = 1520, and a profit of 200 + 20 over 1600 is 13.75 %.
                         p.set_price("AAPL", 120.0);
                         p.set_price("SAP.DE", 60.0, QString("EUR"));
                         p.set_price("MSFT", 320.0);
                         // Only the latest rate is taken away. The rate for the trade's date
                         // remains, so SAP.DE's cost of 300 stays in the invested total.
                         c.set_latest_rate("EUR", "USD", std::nullopt);
                       },
                       Figures{"1600.00", "1520.00", "220.00", "13.75%", "3", "3", "3"},
                       "Live update incomplete: SAP.DE (no USD rate for its EUR price). Updated at 2024-06-14 "
                       "12:00:00 without it, so no snapshot was stored.",
                       "Market value leaves out SAP.DE (no USD rate for its EUR price)", true, true},
        // Every price arrived, so the market data is up to date; the invested total is not whole.
        IncompleteCase{"RateMissingForATradeDate",
                       [](FakeMarketDataProvider& p, FakeConversionService& c) {
                         // The value is whole at 1200 + 360 + 320 = 1880, but SAP.DE's cost is
                         // unknown. It drops out of the invested total, 1300, and out of the
                         // profit, 200 + 20 = 220, or 16.92 %.
                         p.set_price("AAPL", 120.0);
                         p.set_price("SAP.DE", 60.0, QString("EUR"));
                         p.set_price("MSFT", 320.0);
                         // The counterpart of the case above: today's rate still works and only
                         // the one for the day of the trade is missing.
                         c.set_historical_rate("EUR", "USD", std::nullopt);
                       },
                       Figures{"1300.00", "1880.00", "220.00", "16.92%", "3", "3", "3"},
                       "Live market data updated at 2024-06-14 12:00:00.",
                       "Total invested leaves out SAP.DE (no USD rate for 2024-01-05)", true, true},
        IncompleteCase{"APriceAndATradeDateRateMissing",
                       [](FakeMarketDataProvider& p, FakeConversionService& c) {
                         // Two gaps in different totals: SAP.DE has a value but no cost, MSFT a
                         // cost but no price. Only AAPL has both, so the profit is its 200, and
                         // 200 / 1300 is 15.38 %.
                         p.set_price("AAPL", 120.0);
                         p.set_price("SAP.DE", 60.0, QString("EUR"));
                         p.throw_for("MSFT");
                         c.set_historical_rate("EUR", "USD", std::nullopt);
                       },
                       Figures{"1300.00", "1560.00", "200.00", "15.38%", "3", "3", "3"},
                       "Live update incomplete: MSFT (no price). Updated at 2024-06-14 12:00:00 without it, so no "
                       "snapshot was stored.",
                       "Total invested leaves out SAP.DE (no USD rate for 2024-01-05)\n"
                       "Market value leaves out MSFT (no price)",
                       true, false}),
    CaseName{});

// When no price arrives at all, the lookups failed, not the portfolio: the figures shown before
// stay (a portfolio worth 0.00 or "Updating..." would both be untrue) and nothing is stored.
struct AllFailedCase {
  const char* name;
  // Decides what the view can fall back on: the amounts of a stored snapshot, or N/A when there
  // has never been one.
  bool snapshot_before;
  Figures expected;
  const char* status;
};

// The same holdings as in the incomplete cases, but without a single price, so the view has to
// keep the old figures instead of showing partial sums.
class EveryLookupFailedTest : public DashboardFixture, public ::testing::WithParamInterface<AllFailedCase> {};

TEST_P(EveryLookupFailedTest, KeepsTheFiguresShownBeforeAndSaysSo) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  store(make_transaction("SAP.DE", "Stock", 4, 50, QDate(2024, 1, 5), 0.0, "EUR"));
  store(make_transaction("MSFT", "Stock", 1, 300, QDate(2024, 2, 5)));
  // Rates are in place so that the missing prices are the only fault.
  conversion->set_rate("EUR", "USD", 1.5);
  if (GetParam().snapshot_before) {
    add_snapshot(at(2024, 6, 1, 8), 2000.0, "USD", 1600.0, 400.0);
  }
  // 1 or 0 depending on the case; both counts further down are measured against it.
  const std::size_t stored_before = all_snapshots().size();

  open_view();
  ASSERT_TRUE(settle());
  EXPECT_EQ(figures(*view), GetParam().expected);
  EXPECT_EQ(status().toStdString(), GetParam().status);
  EXPECT_EQ(all_snapshots().size(), stored_before);
  // No partial totals are shown here, so there is nothing for this label to explain; the status
  // line alone carries the failure.
  EXPECT_TRUE(view->partial_label()->isHidden());
  EXPECT_EQ(view->top_positions_chart()->placeholder_label()->text(), "Live position chart could not be updated yet");

  // The next refresh that gets its prices shows and stores them.
  provider->set_price("AAPL", 110.0);
  // Same prices as in the recovery of the incomplete cases, so the value is again 1100 + 360 + 320
  // = 1780.
  provider->set_price("SAP.DE", 60.0, QString("EUR"));
  provider->set_price("MSFT", 320.0);
  view->refresh();
  ASSERT_TRUE(settle());
  EXPECT_EQ(figures(*view).market_value, "1780.00");
  // The clock has not moved, yet the snapshot is stored: the failed refresh left no row behind
  // that could hold this one back.
  EXPECT_EQ(all_snapshots().size(), stored_before + 1);
}

// With the snapshot, 400 over 1600 gives 25.00 %. The counts are 3 in both cases because they come
// from the stored trades and need no prices.
INSTANTIATE_TEST_SUITE_P(
    NoNetwork, EveryLookupFailedTest,
    ::testing::Values(AllFailedCase{"AfterAStoredSnapshot", true,
                                    Figures{"1600.00", "2000.00", "400.00", "25.00%", "3", "3", "3"},
                                    "Live update failed: no price arrived for any of the 3 positions. Showing the "
                                    "figures from 2024-06-01 08:00:00; no snapshot was stored."},
                      AllFailedCase{"WithNothingStored", false, Figures{"N/A", "N/A", "N/A", "N/A", "3", "3", "3"},
                                    "Live update failed: no price arrived for any of the 3 positions; no snapshot was "
                                    "stored."}),
    CaseName{});

struct DedupeCase {
  const char* name;
  // Time put on the clock between the two refreshes; the stored timestamps follow that clock, so
  // no real waiting is needed.
  int seconds_between;
  std::size_t expected_rows;
};

// Covers the one-minute guard that add_snapshot() in the support header switches off by passing 0.
class SnapshotDedupeTest : public DashboardFixture, public ::testing::WithParamInterface<DedupeCase> {};

TEST_P(SnapshotDedupeTest, RefreshesWithinAMinuteStoreOneSnapshot) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  open_view();
  ASSERT_TRUE(settle());
  ASSERT_EQ(all_snapshots().size(), 1u);
  const QDateTime first = all_snapshots().front().timestamp;

  clock->advance_seconds(GetParam().seconds_between);
  // A different price for the second refresh, 1600 instead of 1500 in total, so a kept snapshot
  // can be told from one that was overwritten.
  provider->set_price("AAPL", 160.0);
  view->refresh_data();
  ASSERT_TRUE(settle());
  const auto snapshots = all_snapshots();
  ASSERT_EQ(snapshots.size(), GetParam().expected_rows);
  EXPECT_EQ(figures(*view).market_value, "1600.00") << "the live total is shown either way";
  // A dropped snapshot leaves the first time and the first total in place; a stored one moves
  // latest_snapshot_at() on to the clock's time.
  if (GetParam().expected_rows == 1) {
    EXPECT_EQ(view->latest_snapshot_at(), first);
    EXPECT_DOUBLE_EQ(snapshots.front().total_value, 1500.0) << "the kept snapshot is not updated";
  } else {
    EXPECT_EQ(view->latest_snapshot_at(), clock->now());
  }
  EXPECT_EQ(status(), "Live market data updated at " + DashboardView::format_datetime(clock->now()) + ".");
}

// 59 and 60 seconds stand on either side of the limit: a gap of exactly one minute already counts
// as far enough apart.
INSTANTIATE_TEST_SUITE_P(Spacing, SnapshotDedupeTest,
                         ::testing::Values(DedupeCase{"Immediately", 0, 1}, DedupeCase{"After59Seconds", 59, 1},
                                           DedupeCase{"After60Seconds", 60, 2}),
                         CaseName{});

// Starts the refresh by hand, so that the second request reliably meets a running one, and then
// counts the price lookups to show that only one of them did work.
TEST_F(DashboardViewTest, ARefreshRequestedWhileOneRunsIsDroppedAndOneResultIsApplied) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  add_snapshot(at(2024, 6, 13, 8), 1400.0, "USD", 1000.0, 400.0);
  open_view();
  view->refresh_data();  // what the zero-delay start does
  ASSERT_TRUE(view->refresh_in_progress());
  // A marker text: its replacement below shows that refresh() repaints the stored state even when
  // it starts no second worker.
  view->live_status_label()->setText("something else");
  view->refresh();
  EXPECT_EQ(status(), "Showing cached market data from 2024-06-13 08:00:00. Live update pending...");
  ASSERT_TRUE(settle());
  EXPECT_EQ(provider->calls_of("get_latest_price"), QStringList{"AAPL"}) << "exactly one refresh ran";
  // The snapshot stored before the view opened and the one from the single refresh that ran.
  EXPECT_EQ(all_snapshots().size(), 2u);

  // Coming back to the page later starts a new one.
  provider->clear_calls();
  // Ten minutes is well past the one-minute guard, so the new refresh adds a third row.
  clock->advance_seconds(600);
  view->refresh();
  EXPECT_TRUE(view->refresh_in_progress());
  ASSERT_TRUE(settle());
  EXPECT_EQ(provider->calls_of("get_latest_price"), QStringList{"AAPL"});
  EXPECT_EQ(all_snapshots().size(), 3u);
}

// The view is built while the transactions can still be read and the table is dropped afterwards,
// so the constructor succeeds and the worker, started later by the event loop, is the part that
// fails.
TEST_F(DashboardViewTest, AFailedRefreshKeepsTheScreenAndNamesTheCachedSnapshot) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  // Two snapshots are enough for a history chart, and having two lets the status line show that it
  // names the newer one.
  add_snapshot(at(2024, 6, 12, 9), 1400.0, "USD", 1000.0, 400.0);
  add_snapshot(at(2024, 6, 13, 9), 1450.0, "USD", 1000.0, 450.0);
  provider->set_price("AAPL", 150.0);
  open_view();
  // The worker cannot read the transactions.
  execute_sql("DROP TABLE \"transaction\"");
  // Read before the event loop runs, so these are the cached figures that the failure has to leave
  // in place.
  const Figures before = figures(*view);
  ASSERT_TRUE(settle());
  EXPECT_EQ(status(), "Live update failed. Showing cached market snapshot from 2024-06-13 09:00:00.");
  EXPECT_EQ(figures(*view), before);
  EXPECT_TRUE(view->portfolio_history_chart()->is_showing_chart());
  EXPECT_EQ(view->top_positions_chart()->placeholder_label()->text(), "Live position chart could not be updated yet");
  EXPECT_EQ(all_snapshots().size(), 2u);
  EXPECT_TRUE(boxes.boxes.empty());
}

// Here the table is gone before the view is built, so the first read fails on the UI thread. The
// view must still open, say so and go on to the live refresh.
TEST_F(DashboardViewTest, TransactionsThatCannotBeReadStillLetTheLiveRefreshTry) {
  execute_sql("DROP TABLE \"transaction\"");
  open_view();
  EXPECT_TRUE(status().startsWith("Could not load transactions yet. ")) << status().toStdString();
  // The line has to go on after the fixed opening; the length check asks for some reason without
  // tying the test to the database's wording.
  EXPECT_GT(status().size(), QString("Could not load transactions yet. ").size());
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: USD");
  EXPECT_EQ(figures(*view), (Figures{"Updating...", "Updating...", "Updating...", "Updating...", "0", "0", "0"}));
  EXPECT_EQ(view->portfolio_history_chart()->placeholder_label()->text(), HISTORY_PLACEHOLDER);
  EXPECT_EQ(view->top_positions_chart()->placeholder_label()->text(), "Live position chart is updating...");
  ASSERT_TRUE(settle());
  // With neither transactions nor snapshots there is nothing to fall back on, so the line differs
  // from the one in the test above.
  EXPECT_EQ(status(), "Live update failed. No cached market snapshot is available yet.");
}

TEST_F(DashboardViewTest, SettingsThatCannotBeReadAreTriedAgainOnTheNextRefresh) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  // The table is renamed rather than dropped, so that it can be brought back below and the next
  // refresh can succeed.
  execute_sql("ALTER TABLE app_setting RENAME TO app_setting_away");
  open_view();
  EXPECT_TRUE(status().startsWith("Could not load dashboard settings yet. ")) << status().toStdString();
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: unavailable");
  EXPECT_EQ(figures(*view), (Figures{"Updating...", "Updating...", "Updating...", "Updating...", "0", "0", "0"}));
  EXPECT_EQ(view->portfolio_history_chart()->placeholder_label()->text(), HISTORY_PLACEHOLDER);
  EXPECT_EQ(view->top_positions_chart()->placeholder_label()->text(), "Live position chart is updating...");
  // No refresh was started, so this returns after handling the pending events; it gives a wrongly
  // scheduled one the chance to show itself.
  ASSERT_TRUE(settle());
  EXPECT_FALSE(view->current_reporting_currency().has_value());
  EXPECT_TRUE(provider->calls().empty()) << "no live refresh without a currency";

  execute_sql("ALTER TABLE app_setting_away RENAME TO app_setting");
  // Stored explicitly so that the second half runs with a known currency.
  save_reporting_currency(test_database(), "USD");
  // The same view recovers: refresh() reads the settings again instead of keeping the failure from
  // construction.
  view->refresh();
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: USD");
  ASSERT_TRUE(settle());
  EXPECT_EQ(figures(*view).market_value, "1500.00");
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:00:00.");
}

// Coming back to the Dashboard after the reporting currency changed shows everything in the new
// one: the currency line, the stored figures and history of that currency at once, then the live
// totals and bars, stored in it.
TEST_F(DashboardViewTest, ShownAgainAfterTheCurrencyChangedItFollowsTheSetting) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  // At this rate the live value is 1500 USD or 750 EUR, so the figure alone tells which currency
  // was used.
  conversion->set_rate("USD", "EUR", 0.5);
  // One USD and two EUR snapshots: after the change the EUR history has enough points for a chart
  // before the live result arrives.
  add_snapshot(at(2024, 6, 1, 9), 1400.0, "USD", 1000.0, 400.0);
  add_snapshot(at(2024, 6, 2, 9), 690.0, "EUR", 500.0, 190.0);
  add_snapshot(at(2024, 6, 10, 9), 720.0, "EUR", 500.0, 220.0);
  // The page is built by the main window here, so the fixture's view stays empty and settle(),
  // which reads it, cannot be used.
  context = make_test_context(database.path(), provider, conversion, nullptr, clock);
  MainWindow window(context, DatabaseInitStatus{true, database.path(), QStringLiteral("ok")});
  window.show();
  const int dashboard_index = window.index_of(PageId::Dashboard);
  // The page may not exist as soon as the window is shown, so events are processed until it does.
  ASSERT_TRUE(process_until([&] { return window.view_at(dashboard_index) != nullptr; }));
  auto* dashboard = qobject_cast<DashboardView*>(window.view_at(dashboard_index));
  ASSERT_NE(dashboard, nullptr);
  // Waits for the view to be idle and also for the worker count to reach zero, so that nothing
  // from one step runs on into the next.
  const auto settled = [&] {
    return process_until([&] { return !dashboard->refresh_in_progress() && background_task_count() == 0; });
  };
  // Waiting for the status text first makes sure that the first refresh has really run; settled()
  // alone would also be true before it started.
  ASSERT_TRUE(process_until([&] { return dashboard->live_status_label()->text().startsWith("Live market data"); }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(dashboard->market_value_label()->text(), "1500.00");

  save_reporting_currency(test_database(), "EUR");
  // Moves to another page and back, because being shown again is what makes the Dashboard read the
  // setting anew.
  window.navigation()->setCurrentRow(window.index_of(PageId::Positions));
  ASSERT_TRUE(settled());
  window.navigation()->setCurrentRow(dashboard_index);

  // At once, from the database: the newest EUR snapshot and the EUR history.
  EXPECT_EQ(dashboard->reporting_currency_label()->text(), "Reporting Currency: EUR");
  // The EUR snapshot of June 10, with 220 over 500 giving 44.00 %. No events have been processed
  // since the row changed, so this comes from the database.
  EXPECT_EQ(figures(*dashboard), (Figures{"500.00", "720.00", "220.00", "44.00%", "1", "1", "1"}));
  EXPECT_EQ(dashboard->live_status_label()->text(),
            "Showing cached market data from 2024-06-10 09:00:00. Live update pending...");
  ASSERT_TRUE(dashboard->portfolio_history_chart()->is_showing_chart());
  EXPECT_EQ(dashboard->portfolio_history_chart()->plot_area()->item_count(), 2) << "the two EUR snapshots";
  EXPECT_EQ(dashboard->portfolio_history_chart()->plot_area()->axis(PlotAxis::Y)->label(), "Portfolio Value (EUR)");

  ASSERT_TRUE(settled());
  // Ten shares at 150 USD and a rate of 0.5 are 750 EUR; the cost of 1000 USD becomes 500, which
  // leaves 250 or 50.00 %.
  EXPECT_EQ(figures(*dashboard), (Figures{"500.00", "750.00", "250.00", "50.00%", "1", "1", "1"}));
  EXPECT_EQ(dashboard->live_status_label()->text(), "Live market data updated at 2024-06-14 12:00:00.");
  // The clock stands still, so the USD and the EUR live snapshots carry the same time. Both are
  // kept, which shows that the one-minute guard does not count a snapshot in another currency.
  EXPECT_EQ(get_portfolio_history(test_database(), std::nullopt, QString("EUR")).size(), 3u);
  EXPECT_EQ(get_portfolio_history(test_database(), std::nullopt, QString("USD")).size(), 2u);
  // The two stored EUR points and the live one; the USD rows do not reach the chart.
  EXPECT_EQ(dashboard->portfolio_history_chart()->plot_area()->item_count(), 3);
  ASSERT_TRUE(dashboard->top_positions_chart()->is_showing_chart());
  EXPECT_EQ(dashboard->top_positions_chart()->plot_area()->axis(PlotAxis::Y)->label(), "Market Value (EUR)");
}

// The first price lookup waits until the test lets it answer.
class HeldFirstLookupProvider : public FakeMarketDataProvider {
 public:
  // Blocks only the first caller and lets later ones pass, so an old refresh can be held inside
  // its lookup while a newer one overtakes it. The test thread works it with wait_until_held() and
  // then release().
  PriceQuote get_latest_price(const QString& symbol) override {
    // exchange() sets the flag and returns its old value in one step, so of two workers arriving
    // together exactly one is held.
    if (!held_.exchange(true)) {
      started_.set_value();
      // The wait comes before the lock is taken. Waiting with the mutex held would block the newer
      // refresh as well.
      release_.get_future().wait();
    }
    // The superseded refresh and the new one ask at the same time; the fake records calls unguarded.
    const std::lock_guard lock(calls_mutex_);
    return FakeMarketDataProvider::get_latest_price(symbol);
  }
  // Good for one call each: a promise gives out its future once and accepts its value once, and a
  // second try throws.
  void wait_until_held() { started_.get_future().wait(); }
  void release() { release_.set_value(); }

 private:
  std::atomic<bool> held_{false};
  std::mutex calls_mutex_;
  std::promise<void> started_;
  std::promise<void> release_;
};

// A refresh still running in the old currency when the page is shown again is superseded: its
// result, in the old currency, is neither shown nor stored.
TEST_F(DashboardViewTest, ACurrencyChangeSupersedesARefreshStillRunningInTheOldOne) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  auto held = std::make_shared<HeldFirstLookupProvider>();
  held->set_price("AAPL", 150.0);
  conversion->set_rate("USD", "EUR", 0.5);
  context = make_test_context(database.path(), held, conversion, nullptr, clock);
  // Built directly because open_view() would make a context with the fixture's own provider
  // instead of the held one.
  view = std::make_unique<DashboardView>(context);
  view->refresh_data();
  // From here on the first refresh is known to have started in USD and to be waiting for its
  // price, so the change of currency falls in the middle of it.
  held->wait_until_held();

  save_reporting_currency(test_database(), "EUR");
  // Unlike a repeated request in the same currency, which is dropped, this one replaces the
  // refresh that is still running.
  view->refresh();
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: EUR");
  held->release();
  // settle() follows the refresh the view now cares about. The two lines after it wait for the
  // workers and deliver what they queued, so a late USD result would have its chance to do harm.
  ASSERT_TRUE(settle());
  finish_background_tasks();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: EUR");
  EXPECT_EQ(figures(*view).market_value, "750.00");
  // One EUR row and no USD row: the superseded result left no trace in the history either.
  EXPECT_EQ(get_portfolio_history(test_database(), std::nullopt, QString("EUR")).size(), 1u);
  EXPECT_TRUE(get_portfolio_history(test_database(), std::nullopt, QString("USD")).empty());
}

// Choosing a range should only read the database again, so the recorded lookups are cleared after
// the first refresh and must still be empty at the end.
TEST_F(DashboardViewTest, ChangingTheRangeRedrawsFromStoredSnapshotsOnly) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2023, 1, 2)));
  provider->set_price("AAPL", 150.0);
  // Snapshots spread over two years, so that the ranges select different subsets: two of them lie
  // outside both the last thirty days and the current year.
  add_snapshot(at(2023, 3, 1), 1100.0);
  add_snapshot(at(2023, 9, 1), 1200.0);
  add_snapshot(at(2024, 6, 1, 10), 1300.0);
  open_view();
  ASSERT_TRUE(settle());
  provider->clear_calls();

  view->history_range_combo()->setCurrentIndex(1);  // last 30 days
  // Thirty days back from June 14, 12:00. This range keeps the time of day at its start, while the
  // year to date and the full range start on a date.
  EXPECT_EQ(view->history_interval_label()->text(), "Showing from 2024-05-15 12:00 to 2024-06-14 12:00");
  EXPECT_TRUE(view->portfolio_history_chart()->is_showing_chart()) << "June 1 and the live snapshot";
  view->history_range_combo()->setCurrentIndex(5);  // year to date
  EXPECT_EQ(view->history_interval_label()->text(), "Showing from 2024-01-01 to 2024-06-14 12:00");
  // Moved on by half an hour to show that the end of the range is read from the clock at each
  // change, not kept from the time the view was opened.
  clock->set(at(2024, 6, 14, 12, 30));
  view->history_range_combo()->setCurrentIndex(0);
  EXPECT_EQ(view->history_interval_label()->text(), "Showing from 2023-01-02 to 2024-06-14 12:30");
  // Three stored snapshots and the live one, since the full range reaches back to the first
  // transaction.
  EXPECT_EQ(view->portfolio_history_chart()->plot_area()->item_count(), 4);
  EXPECT_FALSE(view->refresh_in_progress());
  EXPECT_TRUE(provider->calls().empty());
}

// --- Closing while a lookup runs -----------------------------------------------------------------

// Each quote takes a while and then fails, like a lookup that runs into its time-out.
class SlowProvider : public MarketDataProvider {
 public:
  // Counts lookups as they begin. Atomic because the worker raises it while the test thread polls
  // it.
  std::atomic<int> started{0};
  PriceQuote get_latest_price(const QString& symbol) override {
    ++started;
    // Long enough for the test to close the view while the first lookup is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PriceQuote quote;
    quote.symbol = symbol;
    quote.error_message = QString("timed out");
    return quote;
  }
  // The remaining lookups answer at once and are not counted, so the only delay and the only count
  // come from prices.
  std::optional<QString> detect_asset_type(const QString&) override { return std::nullopt; }
  std::optional<QString> get_sector(const QString&) override { return std::nullopt; }
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString&) override { return std::nullopt; }
  std::optional<std::vector<SplitEvent>> get_splits(const QString&) override { return std::vector<SplitEvent>(); }
};

// Qt may call a message handler from whichever thread logs, so the list needs a lock. Both are
// globals because the handler is a plain function pointer and cannot carry state.
QMutex g_messages_mutex;
QStringList g_messages;

void record_message(QtMsgType, const QMessageLogContext&, const QString& message) {
  QMutexLocker lock(&g_messages_mutex);
  g_messages << message;
}

// Six symbols leave five lookups still to do when the view closes, so a worker that carried on
// would show in the count.
TEST_F(DashboardViewTest, ClosingDuringARefreshEndsAfterTheRunningLookupAndDiscardsTheResult) {
  for (const char* symbol : {"A", "B", "C", "D", "E", "F"}) {
    store(make_transaction(symbol, "Stock", 1, 10, QDate(2024, 1, 2)));
  }
  auto slow = std::make_shared<SlowProvider>();
  context = make_test_context(database.path(), slow, conversion, nullptr, clock);
  {
    // The inner block gives the lock back before the handler is installed; QMutex is not
    // recursive, so a message logged on this thread while it was held would block for good.
    QMutexLocker lock(&g_messages_mutex);
    g_messages.clear();
  }
  const QtMessageHandler previous = qInstallMessageHandler(record_message);

  view = std::make_unique<DashboardView>(context);
  view->refresh_data();
  ASSERT_TRUE(view->refresh_in_progress());
  ASSERT_EQ(background_task_count(), 1);
  const QDeadlineTimer deadline(10000);
  // Waits for the worker without running the event loop, so nothing is applied to the view in the
  // meantime.
  while (slow->started.load() == 0 && !deadline.hasExpired()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exactly one, because the symbols are asked one after the other and the first lookup still has
  // most of its 300 ms to go.
  ASSERT_EQ(slow->started.load(), 1);

  view.reset();  // as when the window closes
  // Joining the worker here makes the counts below final; checked earlier, a second lookup might
  // simply not have begun yet.
  wait_for_background_tasks();
  EXPECT_EQ(background_task_count(), 0) << "the worker thread ended after its running lookup";
  EXPECT_EQ(slow->started.load(), 1) << "lookups after the close are not made";
  // These three calls deliver what the worker may still have queued, deferred deletions included,
  // so the check after them covers late results too.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(all_snapshots().empty()) << "nothing of the discarded result is applied";

  // The earlier handler goes back before the lock is taken, because the lock is held to the end of
  // the test and record_message() would wait for it.
  qInstallMessageHandler(previous);
  QMutexLocker lock(&g_messages_mutex);
  for (const QString& message : g_messages) {
    // Qt logs this text when a QThread object is deleted while its thread still runs, the mistake
    // that closing early could cause.
    EXPECT_FALSE(message.contains("Destroyed while thread")) << message.toStdString();
  }
}

// The other side of the test above: the lookup is quick, so the result is probably waiting in the
// queue when the view goes.
TEST_F(DashboardViewTest, ClosingAfterTheResultArrivedButBeforeItWasAppliedIsSafe) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  open_view();
  view->refresh_data();
  ASSERT_TRUE(view->refresh_in_progress());
  // The worker most likely ends meanwhile; its queued result is never delivered to the view.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // No events have been processed since the refresh began, so the result cannot have reached the
  // view before this line.
  view.reset();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // An empty history also shows that the snapshot belongs to applying the result: had the worker
  // written it on its own, the row would be here.
  EXPECT_TRUE(all_snapshots().empty());
}

}  // namespace
}  // namespace tallyvane

namespace tallyvane {
namespace {

// Groups the tests whose rows are written with SQL, past the checks and types of the normal way
// in, to see how the view copes with what it then reads.
class HostileDashboardTest : public DashboardFixture {};

// A row left out of the totals makes them no value of the whole portfolio: shown with the warning,
// never stored as a snapshot.
TEST_F(HostileDashboardTest, ARowThatCannotBeValuedIsNamedAndKeepsTheSnapshotOut) {
  write_good_rows();
  // Raw SQL can put text into the quantity, which make_transaction() with its numeric parameter
  // would not allow.
  exec_sql(R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
VALUES ('AAPL', 'Stock', 'abc', 100, '2024-03-15', 0, 'USD'))");
  // The row just inserted has the highest id. It is needed twice, for the warning text and for the
  // deletion below.
  const std::string bad_id = *query_text(R"(SELECT MAX(id) FROM "transaction")");
  provider->set_price("AAPL", 120.0);
  provider->set_price("MSFT", 250.0);

  open_view();
  ASSERT_TRUE(settle());
  EXPECT_EQ(figures(*view), (Figures{"2003.00", "2450.00", "447.00", "22.32%", "2", "2", "2"}));
  // The status is that of a normal update because all prices arrived. The skipped row is reported
  // in a label of its own, and that alone keeps the snapshot out.
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:00:00.");
  EXPECT_EQ(view->skipped_label()->objectName(), "statusWarning");
  EXPECT_FALSE(view->skipped_label()->isHidden());
  EXPECT_EQ(view->skipped_label()->text(), "Skipped transaction " + QString::fromStdString(bad_id) +
                                               " (AAPL): quantity 'abc' is not a number.\n"
                                               "The totals leave these transactions out, so no snapshot was stored.");
  EXPECT_TRUE(all_snapshots().empty());

  // With the row gone the same prices give the same 2450, so the stored snapshot shows that only
  // the row had stood in the way.
  exec_sql(R"(DELETE FROM "transaction" WHERE id = )" + bad_id);
  clock->advance_seconds(120);
  view->refresh();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(view->skipped_label()->isHidden());
  ASSERT_EQ(all_snapshots().size(), 1u);
  EXPECT_DOUBLE_EQ(all_snapshots().front().total_value, 2450.0);
}

TEST_F(HostileDashboardTest, EveryKindOfHostileRowStillGivesALiveResult) {
  const HostileRows rows = write_hostile_rows();
  provider->set_price("AAPL", 120.0);
  provider->set_price("MSFT", 250.0);
  // A price for the oversized symbol takes it into the chart, so its label has to be built, and
  // keeps it off the list of symbols without one.
  provider->set_price(rows.huge_symbol, 1.0);  // the fake would price it; the bar label is cut
  open_view();
  ASSERT_TRUE(settle());
  // The odd symbols have no price; the huge one is priced, so it is not named.
  EXPECT_TRUE(status().startsWith("Live update incomplete: ")) << status().toStdString();
  // Looks for one character more than a cell may show, so the check would still allow a shortened
  // form of the symbol.
  EXPECT_FALSE(status().contains(rows.huge_symbol.left(MAX_CELL_CHARACTERS + 1)));
  // One line per unreadable row and a closing sentence: three such rows would give four lines and
  // so three line breaks.
  EXPECT_EQ(view->skipped_label()->text().count('\n'), static_cast<qsizetype>(rows.unreadable.size()));
  // The two good rows and the odd ones count; the unreadable rows do not, in line with the totals.
  EXPECT_EQ(view->total_transactions_label()->text(), QString::number(2 + rows.odd.size()));
  EXPECT_TRUE(all_snapshots().empty());
}

// The stored counts shown at once and the live ones leave out the same rows, so the cards do not
// jump when the live result arrives.
TEST_F(HostileDashboardTest, CountsBeforeAndAfterTheLiveRefreshLeaveOutTheSameRows) {
  const HostileRows rows = write_hostile_rows();
  provider->set_price("AAPL", 120.0);
  provider->set_price("MSFT", 250.0);
  open_view();
  // Transactions, positions, symbols.
  const auto counts = [&] {
    // The three counts joined into one text can be compared in a single step, and a failure prints
    // them together.
    return (view->total_transactions_label()->text() + " / " + view->total_positions_label()->text() + " / " +
            view->distinct_symbols_label()->text())
        .toStdString();
  };
  // Taken before the event loop runs, so these counts come from the database alone.
  const std::string before = counts();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(status().startsWith("Live update incomplete: ")) << status().toStdString();
  // The good and the odd rows are the ones that can be read, so each of the three counts must
  // equal their sum, before the refresh as well as after it.
  const std::string valued = std::to_string(rows.good_ids.size() + rows.odd.size());
  // Every readable row has a symbol of its own.
  EXPECT_EQ(counts(), valued + " / " + valued + " / " + valued);
  EXPECT_EQ(before, counts());
}

// Totals beyond a double's range would come back from the history as infinities.
TEST_F(HostileDashboardTest, TotalsTooLargeForTheHistoryAreNotStored) {
  // Each number fits a double, but the cost, 1e200 × 1e200 = 1e400, lies beyond its limit of about
  // 1.8e308. The value below, 1e200 × 1e300 = 1e500, does so too.
  exec_sql(R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
VALUES ('BIG', 'Stock', 1e200, 1e200, '2024-03-15', 0, 'USD'))");
  provider->set_price("BIG", 1e300);
  open_view();
  ASSERT_TRUE(settle());
  // The live figures still count as updated; the reason for the missing snapshot is added to the
  // same line.
  EXPECT_EQ(status(),
            "Live market data updated at 2024-06-14 12:00:00. No snapshot was stored: the totals are too large for "
            "the history.");
  EXPECT_TRUE(all_snapshots().empty());
  // The row itself can be read and valued, so it is not listed as skipped. Only storing its totals
  // is ruled out.
  EXPECT_TRUE(view->skipped_label()->isHidden());
}

}  // namespace
}  // namespace tallyvane
