/*
 * Drives the positions page through its real load path against a temporary database, with fakes
 * for prices and exchange rates, and compares the text and visibility of its widgets. A test
 * stores transactions, sets the prices and rates the load will ask for, opens or refreshes the
 * page, waits for the load to finish and then reads the screen. The order matters: figures are
 * applied asynchronously, so a screen read before the wait still shows the old state. Some tests
 * put the page inside a main window instead, to check its layout at given sizes and its refresh on
 * navigation.
 */
#include <QAbstractScrollArea>
#include <QFile>
#include <QGuiApplication>
#include <functional>
#include <QLabel>
#include <QHeaderView>
#include <QLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "app/services/settings_service.h"
#include "app/ui/main_window.h"
#include "app/ui/page_factories.h"
#include "app/ui/page_load.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/transactions_view.h"
#include "app/ui/widgets/frozen_column.h"
#include "fakes/fake_conversion_service.h"
#include "page_test_support.h"
#include "support/core/hostile_rows.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// A copy of what the page shows, taken as plain values so that it outlives later refreshes. The
// defaulted comparison covers each field, so one equality check proves that neither text, rows nor
// visibility moved.
struct ScreenState {
  QString currency_line;
  QStringList headers;
  std::vector<QStringList> rows;
  bool empty_hidden = false;
  bool table_hidden = false;
  bool operator==(const ScreenState&) const = default;
};

// Holds one database, one set of fakes and at most one page per test. Tests arrange the data first
// and call open_view() last, because building the page already starts a load.
class PositionsViewTest : public ::testing::Test {
 protected:
  // Builds the page; unless told otherwise, waits for its first load to be applied.
  // Over `path` when given, else over the test's database.
  PositionsView& open_view(bool wait_for_load = true, const QString& path = {}) {
    // The context gets the same provider and conversion objects the fixture keeps, so a price or
    // rate set on them after this point is seen by the next refresh.
    view = std::make_unique<PositionsView>(
        make_test_context(path.isEmpty() ? database.path() : path, provider, conversion));
    // Skipping the wait lets a test look at the loading state. Such a test has to call
    // finish_page_loads() itself before it reads any figures.
    if (wait_for_load) {
      finish_page_loads();
    }
    return *view;
  }

  // Needs a page from open_view(), since it dereferences view without a check. Refreshing only
  // starts the load; the wait is what makes the following assertions see its result.
  void refresh_and_wait() {
    view->refresh_data();
    finish_page_loads();
  }

  // Reads the widgets cell by cell. Each column must have a header item and each cell an item, as
  // both are dereferenced; before the first successful load the table has no rows or columns and
  // the loops do nothing.
  ScreenState screen() const {
    ScreenState state;
    state.currency_line = view->reporting_currency_label()->text();
    const QTableWidget* table = view->table_widget();
    for (int c = 0; c < table->columnCount(); ++c)
      state.headers << table->horizontalHeaderItem(c)->text();
    for (int r = 0; r < table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(r, c)->text();
      state.rows.push_back(cells);
    }
    // isHidden() rather than isVisible(): most tests do not show the page, and a child of a window
    // that is not shown is not visible even when nobody has hidden it.
    state.empty_hidden = view->empty_state_label()->isHidden();
    state.table_hidden = table->isHidden();
    return state;
  }

  // The nine columns present in any state of the table, with the currency code in the six money
  // headers. Sells or dividends add three more, which the tests append themselves.
  static QStringList headers_for(const QString& code) {
    return {"Symbol",
            "Asset Type",
            "Total Quantity",
            "Average Cost (" + code + ")",
            "Total Invested (" + code + ")",
            "Latest Price (" + code + ")",
            "Market Value (" + code + ")",
            "Unrealized P/L (" + code + ")",
            "Unrealized P/L %"};
  }

  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<CursorWatchingProvider> provider = std::make_shared<CursorWatchingProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
  // Declared last and so destroyed first: the page goes away while the database, the recorded
  // boxes and the fakes still exist.
  std::unique_ptr<PositionsView> view;
};

// Having no rows is a successful load, not a failed one: the currency line and headers are filled
// in although the table itself stays hidden, and no message box appears.
TEST_F(PositionsViewTest, NoTransactionsShowsEmptyStateButStillCurrencyAndHeaders) {
  open_view();
  const ScreenState state = screen();
  EXPECT_EQ(state.currency_line, "Reporting Currency: USD");
  EXPECT_EQ(state.headers, headers_for("USD"));
  EXPECT_TRUE(state.rows.empty());
  EXPECT_FALSE(state.empty_hidden);
  EXPECT_TRUE(state.table_hidden);
  EXPECT_EQ(view->empty_state_label()->text(), "No positions available yet.");
  EXPECT_EQ(view->empty_state_label()->objectName(), "statusInfo");
  EXPECT_EQ(view->reporting_currency_label()->objectName(), "statusInfo");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PositionsViewTest, RowsShowPricedAndUnpricedPositionsLargestInvestedFirst) {
  // The last number is the fee, which counts as cost: 2 × 300 + 1 = 601 invested, or 300.50 a
  // share.
  store(make_transaction("MSFT", "Stock", 2, 300, QDate(2024, 1, 5), 1.0));
  store(make_transaction("AAPL", "Stock", 4, 100, QDate(2024, 1, 2)));
  store(make_transaction("AAPL", "Stock", 6, 100, QDate(2024, 2, 2)));
  store(make_transaction("BTC-USD", "Crypto", 0.08, 43250, QDate(2024, 3, 2), 2.5));
  provider->set_price("AAPL", 150.0);
  provider->set_price("BTC-USD", 40000.0);
  provider->throw_for("MSFT");  // a failing lookup is only a missing price

  // The load is left pending on purpose, so that the checks up to finish_page_loads() see the page
  // before any result has been applied.
  open_view(false);
  // While the prices load the page keeps its empty state, with the busy cursor over it alone.
  EXPECT_TRUE(shows_busy_cursor(*view));
  EXPECT_TRUE(view->property("loading").toBool());
  EXPECT_EQ(view->table_widget()->rowCount(), 0);
  EXPECT_TRUE(view->reporting_currency_label()->isHidden());  // no text to show yet
  EXPECT_FALSE(view->page_load()->loading_label()->isHidden());
  finish_page_loads();
  EXPECT_FALSE(view->reporting_currency_label()->isHidden());
  EXPECT_TRUE(view->page_load()->loading_label()->isHidden());
  const ScreenState state = screen();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(state.empty_hidden);
  EXPECT_FALSE(state.table_hidden);
  ASSERT_EQ(state.rows.size(), 3u);
  // 0.08 × 43250 = 3460, plus the fee of 2.5 makes 3462.50 invested and 43281.25 a unit. The value
  // is 0.08 × 40000 = 3200, so the loss is 262.50, or 7.58 % of the cost.
  EXPECT_EQ(state.rows[0], (QStringList{"BTC-USD", "Crypto", "0.08", "43281.25", "3462.50", "40000.00", "3200.00",
                                        "-262.50", "-7.58%"}));
  // Two purchases of one symbol merge into one row: 4 + 6 = 10 shares for 1000, worth 1500. The
  // row comes second because 1000 lies between 3462.50 and 601.
  EXPECT_EQ(state.rows[1],
            (QStringList{"AAPL", "Stock", "10", "100.00", "1000.00", "150.00", "1500.00", "500.00", "50.00%"}));
  // Without a price the cost columns still stand; the price and the three figures derived from it
  // become N/A.
  EXPECT_EQ(state.rows[2], (QStringList{"MSFT", "Stock", "2", "300.50", "601.00", "N/A", "N/A", "N/A", "N/A"}));

  for (int r = 0; r < view->table_widget()->rowCount(); ++r) {
    for (int c = 0; c < view->table_widget()->columnCount(); ++c) {
      EXPECT_EQ(view->table_widget()->item(r, c)->textAlignment(), int(Qt::AlignCenter));
    }
  }
  // Every price lookup ran off the UI thread; the busy cursor is gone afterwards.
  ASSERT_EQ(provider->lookup_threads.size(), 3u);
  // Four transactions but three lookups, one for each symbol held. A lookup on this thread would
  // freeze the page while it waits for an answer.
  EXPECT_TRUE(provider->all_lookups_off(std::this_thread::get_id()));
  EXPECT_FALSE(shows_busy_cursor(*view));
  EXPECT_FALSE(view->property("loading").toBool());
  // The busy cursor belongs to the page alone. An application-wide override would also cover the
  // navigation and would have to be restored on each way out of a load.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Cost is converted at the trade date's rate and price at the latest rate, so either can be
// missing without the other.
TEST_F(PositionsViewTest, UnconvertibleInvestedAmountShowsOnlyPriceAndValue) {
  store(make_transaction("SAP.DE", "Stock", 4, 50, QDate(2024, 1, 5), 0.0, "EUR"));
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 1, 5)));
  store(make_transaction("VOD.L", "Stock", 10, 1, QDate(2024, 1, 5), 0.0, "GBP"));  // no rates at all
  provider->set_price("SAP.DE", 50.0, QStringLiteral("EUR"));
  provider->set_price("AAPL", 120.0);
  provider->set_price("VOD.L", 1.0, QStringLiteral("GBP"));
  conversion->set_latest_rate("EUR", "USD", 1.1);  // no rate for the trade date
  open_view();
  ASSERT_EQ(screen().rows.size(), 3u);
  // The latest rate gives 50 × 1.1 = 55.00 a share and 220.00 in all. With no rate for the trade
  // date there is no cost, hence no profit or percentage either. The row follows AAPL, whose
  // invested amount is known.
  EXPECT_EQ(screen().rows[1], (QStringList{"SAP.DE", "Stock", "4", "N/A", "N/A", "55.00", "220.00", "N/A", "N/A"}));
  // The N/A cells are named under the table, in table order, as the unpriced ones are.
  EXPECT_FALSE(view->uninvested_label()->isHidden());
  EXPECT_EQ(view->uninvested_label()->objectName(), "statusWarning");
  // Both trades lack a rate for the same day, so the two symbols share one reason in the brackets
  // instead of repeating it.
  EXPECT_EQ(view->uninvested_label()->text(), "Without an invested amount: SAP.DE, VOD.L (no USD rate for 2024-01-05)");
  // SAP.DE is absent here because its price could be converted. VOD.L is in both lines, as it has
  // neither a trade-date rate nor a latest one.
  EXPECT_EQ(view->unpriced_label()->text(), "Without a price: VOD.L (no USD rate for its GBP price)");

  // A pound is no currency the program converts; the euro trade's rate comes back.
  conversion->set_historical_rate("EUR", "USD", 1.2);
  refresh_and_wait();
  // At 1.2 the euro trade now costs 4 × 50 × 1.2 = 240 dollars, so SAP.DE drops out of the line
  // and the pound trade remains.
  EXPECT_EQ(view->uninvested_label()->text(), "Without an invested amount: VOD.L (no USD rate for 2024-01-05)");
  execute_sql(QStringLiteral(R"(DELETE FROM "transaction" WHERE symbol = 'VOD.L')"));
  refresh_and_wait();
  EXPECT_TRUE(view->uninvested_label()->isHidden());
}

// Covers a position sold in part and one sold completely: the first keeps its row and gains return
// columns, the second moves to a table of its own.
TEST_F(PositionsViewTest, SoldOutPositionsAreListedApartWithWhatTheyEarned) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  store(TransactionBuilder("AAPL").sell().quantity(4).unit_price(150).date(QDate(2024, 2, 1)));
  store(TransactionBuilder("AAPL").dividend(20, 5).date(QDate(2024, 3, 1)));
  store(make_transaction("MSFT", "Stock", 2, 300, QDate(2024, 1, 5)));
  store(TransactionBuilder("MSFT").sell().quantity(2).unit_price(310).fees(1).date(QDate(2024, 2, 5)));
  provider->set_price("AAPL", 120.0);
  open_view();

  // AAPL: 6 left at the average 100; sold 4 for 600 against 400 of cost (200), dividend 20 − 5;
  // worth 720, 120 above cost: 120 + 200 + 15 = 335. MSFT: 620 − 1 − 600 = 19, nothing held.
  const ScreenState state = screen();
  // The three return columns appear as soon as there is a sell or a dividend, and they sit behind
  // the usual nine, so the indexes of those nine do not shift.
  EXPECT_EQ(state.headers,
            headers_for("USD") + QStringList({"Realized P/L (USD)", "Income (USD)", "Total Return (USD)"}));
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.rows[0], (QStringList{"AAPL", "Stock", "6", "100.00", "600.00", "120.00", "720.00", "120.00",
                                        "20.00%", "200.00", "15.00", "335.00"}));
  const QTableWidget* closed = view->closed_table_widget();
  EXPECT_FALSE(closed->isHidden());
  EXPECT_FALSE(view->closed_heading_label()->isHidden());
  EXPECT_EQ(view->closed_heading_label()->text(), "Closed Positions");
  ASSERT_EQ(closed->rowCount(), 1);
  QStringList closed_headers;
  QStringList closed_cells;
  for (int c = 0; c < closed->columnCount(); ++c) {
    closed_headers << closed->horizontalHeaderItem(c)->text();
    closed_cells << closed->item(0, c)->text();
  }
  EXPECT_EQ(closed_headers,
            (QStringList{"Symbol", "Asset Type", "Realized P/L (USD)", "Income (USD)", "Total Return (USD)"}));
  EXPECT_EQ(closed_cells, (QStringList{"MSFT", "Stock", "19.00", "0.00", "19.00"}));
  // Nothing held, nothing to price.
  EXPECT_EQ(provider->calls_of("get_latest_price"), QStringList{"AAPL"});
  EXPECT_TRUE(view->unrealized_label()->isHidden());
  EXPECT_TRUE(view->unpriced_label()->isHidden());

  // A dividend paid in a currency without a rate leaves out the income and says why.
  store(TransactionBuilder("AAPL").dividend(3).currency("GBP").date(QDate(2024, 4, 2)));
  refresh_and_wait();
  // Cells 9 to 11 are realized profit, income and total return. One dividend that cannot be
  // converted makes the whole income unknown, not merely smaller, and the total with it; the
  // realized 200.00 does not depend on it.
  EXPECT_EQ(screen().rows[0].mid(9), (QStringList{"200.00", "N/A", "N/A"}));
  EXPECT_FALSE(view->unrealized_label()->isHidden());
  EXPECT_EQ(view->unrealized_label()->text(), "Without income: AAPL (no USD rate for 2024-04-02)");

  // Without sells and dividends the closed section and the return columns are gone again.
  execute_sql(QStringLiteral(R"(DELETE FROM "transaction" WHERE type <> 'BUY')"));
  refresh_and_wait();
  EXPECT_TRUE(view->closed_table_widget()->isHidden());
  EXPECT_TRUE(view->closed_heading_label()->isHidden());
  EXPECT_EQ(screen().headers, headers_for("USD"));
  // Deleting the sells and dividends leaves both purchases, so MSFT is held again. AAPL still
  // leads with 1000 invested against 600, and its row is back to nine cells.
  EXPECT_EQ(screen().rows[0].size(), 9);
}

// Both tables show money with the reporting currency's decimals, rounded half to even; the quantity
// and the percentage as in any currency.
struct CurrencyDigitsCase {
  const char* name;
  const char* currency;
  double trade_date_rate;  // a dollar in the reporting currency on every trade date
  double latest_rate;
  // Twelve cells, not nine: the sale of ZZZ brings the return columns into the open table as well,
  // where AAPL shows zeros for realized profit and income.
  QStringList open_row;
  QStringList closed_row;
};

// Found by googletest through the argument's namespace; a failing case is then reported by its
// name rather than as a dump of the struct's bytes.
void PrintTo(const CurrencyDigitsCase& c, std::ostream* os) { *os << c.name; }

// Joins the page fixture with the parameter, so the parameterized test can use open_view(),
// screen() and the fakes as the plain tests do.
class PositionsCurrencyDigitsTest : public PositionsViewTest,
                                    public ::testing::WithParamInterface<CurrencyDigitsCase> {};

TEST_P(PositionsCurrencyDigitsTest, MoneyCellsHaveTheReportingCurrencysDecimals) {
  const CurrencyDigitsCase& c = GetParam();
  store(make_transaction("AAPL", "Stock", 3, 100.37, QDate(2024, 1, 2)));
  store(make_transaction("ZZZ", "Stock", 2, 50, QDate(2024, 1, 3)));
  store(TransactionBuilder("ZZZ").sell().quantity(2).unit_price(55.55).date(QDate(2024, 2, 1)));
  provider->set_price("AAPL", 150.0);
  // Dollars reported in dollars need no conversion, so that case runs with no rates set at all,
  // and its two rate fields go unused.
  if (c.currency != QStringLiteral("USD")) {
    conversion->set_historical_rate("USD", c.currency, c.trade_date_rate);
    conversion->set_latest_rate("USD", c.currency, c.latest_rate);
  }
  // Has to be saved before the page is built, because the load reads the reporting currency first
  // and formats each money cell by it.
  save_reporting_currency(test_database(), c.currency);
  open_view();
  const ScreenState state = screen();
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.rows[0], c.open_row);
  const QTableWidget* closed = view->closed_table_widget();
  ASSERT_EQ(closed->rowCount(), 1);
  QStringList closed_cells;
  for (int column = 0; column < closed->columnCount(); ++column) {
    closed_cells << closed->item(0, column)->text();
  }
  EXPECT_EQ(closed_cells, c.closed_row);
}

// AAPL: 3 at 100.37 (301.11), 150 now (450), 148.89 above cost, 49.45 %. ZZZ: bought 2 at 50 and
// sold at 55.55: 11.10 realized.
INSTANTIATE_TEST_SUITE_P(
    Currencies, PositionsCurrencyDigitsTest,
    ::testing::Values(CurrencyDigitsCase{"Usd",
                                         "USD",
                                         1.0,
                                         1.0,
                                         {"AAPL", "Stock", "3", "100.37", "301.11", "150.00", "450.00", "148.89",
                                          "49.45%", "0.00", "0.00", "148.89"},
                                         {"ZZZ", "Stock", "11.10", "0.00", "11.10"}},
                      // A dollar is 0.0000234 BTC on the trade dates, 0.0000161 now: cost 0.002348658 a share,
                      // 0.007045974 in all; 0.002415 a share now, 0.007245 in all; 0.000199026 above cost
                      // (2.8247 %). ZZZ: 11.1 × 0.0000234 = 0.00025974.
                      CurrencyDigitsCase{"Btc",
                                         "BTC",
                                         0.0000234,
                                         0.0000161,
                                         {"AAPL", "Stock", "3", "0.00234866", "0.00704597", "0.00241500", "0.00724500",
                                          "0.00019903", "2.82%", "0.00000000", "0.00000000", "0.00019903"},
                                         {"ZZZ", "Stock", "0.00025974", "0.00000000", "0.00025974"}},
                      // A dollar is 141.37 yen on the trade dates, 157.25 now: 14189.3069 a share, 42567.9207 in
                      // all; 23587.5 a share now (to the even 23588), 70762.5 in all (to the even 70762);
                      // 28194.5793 above cost (66.23 %). ZZZ: 11.1 × 141.37 = 1569.207.
                      CurrencyDigitsCase{"Jpy",
                                         "JPY",
                                         141.37,
                                         157.25,
                                         {"AAPL", "Stock", "3", "14189", "42568", "23588", "70762", "28195", "66.23%",
                                          "0", "0", "28195"},
                                         {"ZZZ", "Stock", "1569", "0", "1569"}}),
    CaseName{});

// The currency is read afresh by each load: a change saved while the page is open leaves the
// screen alone until the next refresh.
TEST_F(PositionsViewTest, ReportingCurrencyChangeShowsOnTheNextRefresh) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  // At 0.9 the cost is 10 × 90 = 900 euros and the value 10 × 135 = 1350. Both sides scale alike,
  // so the gain stays at 50 %.
  conversion->set_rate("USD", "EUR", 0.9);
  save_reporting_currency(test_database(), "EUR");
  open_view();
  EXPECT_EQ(screen().currency_line, "Reporting Currency: EUR");
  EXPECT_EQ(screen().headers, headers_for("EUR"));
  EXPECT_EQ(screen().rows[0],
            (QStringList{"AAPL", "Stock", "10", "90.00", "900.00", "135.00", "1350.00", "450.00", "50.00%"}));

  save_reporting_currency(test_database(), "USD");
  // Forgets the first load's lookup, so that the check at the end counts what the refresh alone
  // asked for.
  provider->clear_calls();
  refresh_and_wait();
  EXPECT_EQ(screen().currency_line, "Reporting Currency: USD");
  EXPECT_EQ(screen().headers, headers_for("USD"));
  EXPECT_EQ(screen().rows[0][4], "1000.00");
  // Nothing is cached: every refresh asks again.
  EXPECT_EQ(provider->calls_of("get_latest_price"), QStringList{"AAPL"});
}

// A load replaces the screen as a whole or not at all. Whichever stage fails, the user keeps the
// last good figures and gets a message box.
TEST_F(PositionsViewTest, FailedRefreshesChangeNothingOnScreen) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  conversion->set_rate("USD", "EUR", 0.9);
  // Reporting in euros makes the dollar trade need a rate. With dollars the conversion step below
  // would have nothing to look up and so nothing to fail on.
  save_reporting_currency(test_database(), "EUR");
  open_view();
  // Shows a price of 135.00, that is 150 × 0.9. At the moved price of 170 a completed refresh
  // would show 153.00, so the comparison cannot pass by accident.
  const ScreenState before = screen();
  ASSERT_EQ(before.rows.size(), 1u);
  ASSERT_TRUE(boxes.boxes.empty());

  // The price moves, so a refresh that got through would show it.
  provider->set_price("AAPL", 170.0);
  // Each step breaks one stage; the earlier stages are repaired before the next one breaks.
  run_load_failure_steps(
      boxes,
      {table_moved_away("settings", "app_setting", "Could not load reporting currency."),
       table_moved_away("transactions", "transaction", "Could not load positions."),
       {"conversion", [&] { conversion->throw_on_lookup("rate service exploded"); }, [] {},
        "Could not compute positions."}},
      [&] { refresh_and_wait(); },
      [&] {
        EXPECT_EQ(screen(), before);
        // A failed load has to clear its busy state just as a successful one does, or the page
        // would look as if it were loading for good.
        EXPECT_FALSE(shows_busy_cursor(*view));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
      });
}

TEST_F(PositionsViewTest, ComputeErrorTextCarriesTheCause) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  // The trade is in dollars, so reporting in euros forces the rate lookup that throws.
  save_reporting_currency(test_database(), "EUR");
  conversion->throw_on_lookup("rate service exploded");
  open_view();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The fixed sentence comes first and the exception's own text follows after a blank line.
  EXPECT_EQ(boxes.boxes[0].text, "Could not compute positions.\n\nrate service exploded");
}

// With no earlier figures to keep, a failed first load must show neither headers nor rows, and
// must not claim that there are no positions.
TEST_F(PositionsViewTest, FirstRefreshFailingLeavesTheInitialScreen) {
  QFile garbage(database.folder() + "/garbage.db");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  // 4096 bytes of the letter x are not a database, so the first read of the load fails. That read
  // is the reporting currency, hence the message expected below.
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();

  open_view(true, garbage.fileName());
  expect_one_load_error(boxes, "Could not load reporting currency.");
  const ScreenState state = screen();
  EXPECT_EQ(state.currency_line, "");
  EXPECT_TRUE(state.headers.isEmpty());
  EXPECT_FALSE(state.empty_hidden);
  // The same label as for an empty portfolio but with other words, so that a failure is not
  // mistaken for having no positions.
  EXPECT_EQ(view->empty_state_label()->text(), "The figures could not be loaded.");
  EXPECT_TRUE(state.table_hidden);  // no empty frame without headers
}

// Builds a quote that carries an error and no price. The failure argument decides which reason, if
// any, the page puts in brackets.
PriceQuote failed_quote(std::optional<MarketDataFailure> failure) {
  PriceQuote quote;
  quote.error_message = QStringLiteral("lookup failed");
  quote.failure = failure;
  return quote;
}

// One symbol for each kind of failure, with invested amounts that fix the order: 300, 100, 70, 20,
// 10 and 5. AAPL, the second, has a price and must not be named.
TEST_F(PositionsViewTest, LineUnderTheTableNamesTheUnpricedSymbolsWithTheirReason) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 1, 2)));
  store(make_transaction("MSFT", "Stock", 1, 300, QDate(2024, 1, 2)));
  store(make_transaction("XYZQ", "Stock", 1, 20, QDate(2024, 1, 2)));
  store(make_transaction("BND", "Bond", 1, 70, QDate(2024, 1, 2)));
  store(make_transaction("ODD", "Stock", 1, 10, QDate(2024, 1, 2)));
  store(make_transaction("BOOM", "Stock", 1, 5, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  provider->set_quote("MSFT", failed_quote(MarketDataFailure::Unreachable));
  provider->set_quote("XYZQ", failed_quote(MarketDataFailure::UnknownSymbol));
  provider->set_quote("BND", failed_quote(MarketDataFailure::NoPrice));
  provider->set_quote("ODD", failed_quote(MarketDataFailure::Other));
  provider->throw_for("BOOM");  // no quote at all: the symbol alone

  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  QLabel* line = view->unpriced_label();
  EXPECT_FALSE(line->isHidden());
  EXPECT_EQ(line->objectName(), "statusWarning");
  // In table order (invested, largest first).
  EXPECT_EQ(line->text(),
            "Without a price: MSFT (market data unreachable), BND (no price), XYZQ (unknown symbol), ODD, BOOM");
  // The line sits under the table.
  QWidget* card = view->table_widget()->parentWidget();
  // The label may sit inside another widget, and a layout's indexOf() finds only its direct items.
  // Climbing to the child of the card gives something that can be compared with the table's
  // position; the label must be a descendant of the card for the loop to end.
  QWidget* holder = line;
  while (holder->parentWidget() != card)
    holder = holder->parentWidget();
  EXPECT_GT(card->layout()->indexOf(holder), card->layout()->indexOf(view->table_widget()));

  // Priced on the next refresh: they leave the line (BOOM's lookup still throws).
  for (const char* symbol : {"MSFT", "XYZQ", "BND", "ODD"})
    provider->set_price(symbol, 1.0);
  refresh_and_wait();
  EXPECT_EQ(line->text(), "Without a price: BOOM");

  // The text is built by a static function, so it can be checked without a page: a single position
  // with a price yields an empty string.
  std::vector<ReportingPositionSummary> all_priced(1);
  all_priced[0].symbol = "AAPL";
  all_priced[0].latest_price = Decimal(1);
  EXPECT_EQ(PositionsView::unpriced_text(all_priced), "");
}

TEST_F(PositionsViewTest, NoUnpricedLineWhenEveryPositionHasAPrice) {
  store(make_transaction("AAPL", "Stock", 1, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  open_view();
  EXPECT_TRUE(view->unpriced_label()->isHidden());
}

// The Symbol column is a second view laid over the table. Both share one model and one selection,
// so there is no second copy of the rows to keep in step, but scrolling and sizes have to be
// synchronised.
TEST_F(PositionsViewTest, SymbolColumnStaysInViewWhileTheTableScrollsSideways) {
  for (int i = 0; i < 30; ++i) {
    // Pads the number to two digits, so 7 becomes SYM07 and all symbols have the same length.
    const QString symbol = QStringLiteral("SYM%1").arg(i, 2, 10, QLatin1Char('0'));
    store(make_transaction(symbol, "Stock", 1 + i, 100, QDate(2024, 1, 2)));
    provider->set_price(symbol, 150.0);
  }
  open_view();
  view->resize(420, 420);
  view->show();
  // Scroll ranges and geometry are settled once the window has been laid out and exposed; the
  // checks below depend on them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QTableWidget* table = view->table_widget();
  QTableView* frozen = view->frozen_symbol_column()->view();

  EXPECT_EQ(frozen->model(), table->model());
  EXPECT_EQ(frozen->selectionModel(), table->selectionModel());
  EXPECT_EQ(frozen->parentWidget(), table);
  EXPECT_FALSE(frozen->isColumnHidden(0));
  for (int c = 1; c < table->columnCount(); ++c)
    EXPECT_TRUE(frozen->isColumnHidden(c)) << c;
  EXPECT_EQ(frozen->columnWidth(0), table->columnWidth(0));

  QScrollBar* sideways = table->horizontalScrollBar();
  // A table that fitted would have nothing to scroll, and the checks on the frozen column would
  // hold without proving anything.
  ASSERT_GT(sideways->maximum(), 0);  // the nine columns do not fit
  const QRect before = frozen->geometry();
  sideways->setValue(sideways->maximum());
  QCoreApplication::processEvents();
  EXPECT_LT(table->columnViewportPosition(0), 0);  // the table's own Symbol cells scrolled away
  EXPECT_EQ(frozen->geometry(), before);           // ...the frozen one did not
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_EQ(frozen->geometry().left(), table->frameWidth());
  EXPECT_GE(frozen->geometry().width(), table->columnWidth(0));
  EXPECT_EQ(frozen->model()->headerData(0, Qt::Horizontal).toString(), "Symbol");

  // Down and up together, from either side.
  table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
  EXPECT_EQ(frozen->verticalScrollBar()->value(), table->verticalScrollBar()->value());
  // Equal positions would also hold if neither view had moved, so this makes sure that a real
  // scroll took place.
  EXPECT_GT(frozen->verticalScrollBar()->value(), 0);
  // The other direction: a scroll that starts in the frozen column, for instance from the wheel
  // over it, must carry the table along.
  frozen->verticalScrollBar()->setValue(0);
  EXPECT_EQ(table->verticalScrollBar()->value(), 0);
  // The rows line up: the first row's symbol is drawn at the table's first row.
  EXPECT_EQ(frozen->rowViewportPosition(0), table->rowViewportPosition(0));
  EXPECT_EQ(frozen->rowHeight(0), table->rowHeight(0));
}

TEST_F(PositionsViewTest, TableShowsRowsAtTheWindowsLeastSize) {
  for (int i = 0; i < 12; ++i) {
    const QString symbol = QStringLiteral("S%1").arg(i);
    store(make_transaction(symbol, "Stock", 1, 10 + i, QDate(2024, 1, 2)));
    provider->set_price(symbol, 11.0);
  }
  // S0 gets no price, so the warning line is visible and competes with the table for the little
  // height there is.
  provider->set_quote("S0", failed_quote(MarketDataFailure::Unreachable));  // the line takes room too
  MainWindow window(
      DatabaseInitStatus{true, database.path(), "ok"},
      std::vector<PageEntry>{{PageId::Positions, "Positions", [this] {
                                return new PositionsView(make_test_context(database.path(), provider, conversion));
                              }}});
  window.resize(100, 100);  // as small as the window lets itself be made
  // The request for 100 × 100 is raised to the window's minimum, which makes this the tightest
  // layout a user can reach.
  EXPECT_EQ(window.size(), QSize(MainWindow::MINIMUM_WIDTH, MainWindow::MINIMUM_HEIGHT));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.on_navigation_changed(0);
  finish_page_loads();
  QCoreApplication::processEvents();
  auto* positions = qobject_cast<PositionsView*>(window.view_at(0));
  ASSERT_NE(positions, nullptr);
  QTableWidget* table = positions->table_widget();
  // Twelve rows are more than the three that must fit, so the height check below speaks of rows
  // that are really there.
  ASSERT_EQ(table->rowCount(), 12);
  // At least three whole rows in the viewport, and the table inside the window.
  EXPECT_GE(table->viewport()->height(), 3 * table->rowHeight(0));
  // The table's position is relative to its parent, so it is mapped into the window's coordinates
  // before the two rectangles are compared.
  const QRect in_window(table->mapTo(&window, QPoint(0, 0)), table->size());
  EXPECT_TRUE(window.rect().contains(in_window)) << in_window.height();
  EXPECT_TRUE(window.rect().contains(
      QRect(positions->unpriced_label()->mapTo(&window, QPoint(0, 0)), positions->unpriced_label()->size())));
}

// Two hundred symbols without a price and many left-out rows: every warning line can be read
// whole (scrolled to where it is longer than the room), and the table keeps its rows.
TEST_F(PositionsViewTest, LongWarningListsStayReadableAndLeaveTheTableItsRows) {
  for (int i = 0; i < 200; ++i) {
    const QString symbol = QStringLiteral("SYN%1").arg(i);
    store(make_transaction(symbol, "Stock", 1, 10, QDate(2024, 1, 2)));
    provider->set_quote(symbol, failed_quote(MarketDataFailure::Unreachable));
  }
  for (int i = 0; i < 40; ++i) {
    // Written as raw SQL because the quantity is text, which the numeric builders cannot express.
    // Each such row is left out of the positions and gets its own warning.
    execute_sql(QStringLiteral(R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, )"
                               R"(transaction_date, fees, currency) VALUES ('BAD%1', 'Stock', 'abc', 1, )"
                               R"('2024-01-02', 0, 'USD'))")
                    .arg(i));
  }
  const QSize sizes[] = {{MainWindow::MINIMUM_WIDTH, MainWindow::MINIMUM_HEIGHT}, {1400, 900}};
  // A fresh window for each size, so that no layout or scroll state from the small one can help
  // the large one.
  for (const QSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    MainWindow window(
        DatabaseInitStatus{true, database.path(), "ok"},
        std::vector<PageEntry>{{PageId::Positions, "Positions", [this] {
                                  return new PositionsView(make_test_context(database.path(), provider, conversion));
                                }}});
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.on_navigation_changed(0);
    finish_page_loads();
    QCoreApplication::processEvents();
    auto* positions = qobject_cast<PositionsView*>(window.view_at(0));
    ASSERT_NE(positions, nullptr);
    QTableWidget* table = positions->table_widget();
    EXPECT_GE(table->viewport()->height(), 3 * table->rowHeight(0));

    for (QLabel* line : {positions->unpriced_label(), positions->skipped_label()}) {
      SCOPED_TRACE(line->text().left(40).toStdString());
      ASSERT_TRUE(line->isVisible());
      // Not squeezed below the height its wrapped text needs...
      EXPECT_GE(line->height(), line->heightForWidth(line->width()));
      // ...and what does not fit lies in a box that scrolls, itself inside the window.
      QWidget* shown = line;
      // Looks upwards for the nearest enclosing scroll area and takes its viewport as the part on
      // screen. If there is none before the page itself, the label has to fit into the window on
      // its own.
      for (QWidget* parent = line->parentWidget(); parent != positions; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) {
          shown = area->viewport();
          break;
        }
      }
      EXPECT_TRUE(window.rect().contains(QRect(shown->mapTo(&window, QPoint(0, 0)), shown->size())));
    }
  }
}

// The page is built on the first visit and kept; each return reloads it rather than building
// another.
TEST_F(PositionsViewTest, MainWindowRefreshesTheBuiltViewWhenItIsShownAgain) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  MainWindow window(
      DatabaseInitStatus{true, database.path(), "ok"},
      std::vector<PageEntry>{{PageId::Dashboard, "Other", [] { return new Page(); }},
                             {PageId::Positions, "Positions", [this] {
                                return new PositionsView(make_test_context(database.path(), provider, conversion));
                              }}});
  window.navigation()->setCurrentRow(1);
  finish_page_loads();
  EXPECT_EQ(provider->calls_of("get_latest_price").size(), 1);  // built, loaded once
  // Leaving first is necessary: selecting the row that is already current is no change, so the
  // list would emit no signal and nothing would refresh.
  window.navigation()->setCurrentRow(0);
  window.navigation()->setCurrentRow(1);
  finish_page_loads();
  EXPECT_EQ(provider->calls_of("get_latest_price").size(), 2);  // refresh_data on return
  EXPECT_TRUE(boxes.boxes.empty());
}

// Looks a row up by its symbol, since odd rows shift the indexes. An absent symbol yields an empty
// list, on which mid() gives an empty list too, so a missing row fails a comparison instead of
// crashing.
QStringList row_of_symbol(const std::vector<QStringList>& rows, const QString& symbol) {
  for (const QStringList& row : rows) {
    if (row[0] == symbol) {
      return row;
    }
  }
  return {};
}

// Bad rows may cost only themselves: the load succeeds without a message box, the rows that cannot
// be read are named under the table, and the figures of the good ones do not change.
TEST_F(PositionsViewTest, HostileRowsLeaveTheGoodFiguresAloneAndAreNamed) {
  const HostileRows rows = write_hostile_rows();
  provider->set_price("AAPL", 120.0);
  provider->set_price("MSFT", 250.0);
  provider->set_price("LOWC", 11.0);
  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  const ScreenState hostile = screen();

  QStringList lines = view->skipped_label()->text().split('\n');
  // One line for each unreadable row, in the order they were written; the count is asserted first
  // because the loop indexes both lists together.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.unreadable.size()));
  for (std::size_t i = 0; i < rows.unreadable.size(); ++i) {
    EXPECT_TRUE(lines[static_cast<qsizetype>(i)].startsWith(rows.unreadable[i].warning_start))
        << lines[static_cast<qsizetype>(i)].toStdString();
  }
  EXPECT_FALSE(view->skipped_label()->isHidden());
  EXPECT_EQ(view->skipped_label()->objectName(), "statusWarning");
  for (const char* left_out : {"BADQ", "INFQ", "NANP", "INFF", "BADD", "TEXTD"}) {
    EXPECT_TRUE(row_of_symbol(hostile.rows, left_out).isEmpty()) << left_out;
  }
  // Odd but readable rows are positions; a lower-case currency is still US dollars.
  EXPECT_EQ(row_of_symbol(hostile.rows, "LOWC").mid(2, 4), (QStringList{"1", "10.00", "10.00", "11.00"}));
  // Cells 3 and 4 are average cost and invested amount. An unknown currency has no rate, so both
  // are N/A, yet the position is still listed.
  EXPECT_EQ(row_of_symbol(hostile.rows, "UNKC").mid(3, 2), (QStringList{"N/A", "N/A"}));
  // A negative quantity is shown as it is, and the invested amount too, but no average is derived
  // from them.
  EXPECT_EQ(row_of_symbol(hostile.rows, "NEGQ").mid(2, 3), (QStringList{"-3", "N/A", "29.00"}));
  // Long symbols are cut to 32 characters and an ellipsis. Without the cut one row could widen the
  // first column, and the warning line, beyond use; the two limits below guard that.
  const QString cut = QString(32, QLatin1Char('A')) + "…";
  EXPECT_FALSE(row_of_symbol(hostile.rows, cut).isEmpty());
  EXPECT_LT(view->unpriced_label()->text().size(), 1000);
  EXPECT_LT(view->table_widget()->columnWidth(0), 400);

  // The good rows read the same as in a file that holds nothing else.
  execute_sql(QStringLiteral(R"(DELETE FROM "transaction" WHERE id NOT IN (%1, %2))")
                  .arg(rows.good_ids[0])
                  .arg(rows.good_ids[1]));
  refresh_and_wait();
  // Same database and prices, now with the two good rows alone. Any difference from the earlier
  // snapshot would mean that a bad row had leaked into their figures.
  const ScreenState clean = screen();
  ASSERT_EQ(clean.rows.size(), 2u);
  EXPECT_EQ(row_of_symbol(hostile.rows, "AAPL"), row_of_symbol(clean.rows, "AAPL"));
  EXPECT_EQ(row_of_symbol(hostile.rows, "MSFT"), row_of_symbol(clean.rows, "MSFT"));
  // 1200 − 1001 = 199 above cost, and 199 / 1001 is 19.88 %.
  EXPECT_EQ(row_of_symbol(clean.rows, "AAPL"),
            (QStringList{"AAPL", "Stock", "10", "100.10", "1001.00", "120.00", "1200.00", "199.00", "19.88%"}));
  EXPECT_TRUE(view->skipped_label()->isHidden());
  EXPECT_TRUE(boxes.boxes.empty());
}

// Goes through the application's own page list instead of constructing the views directly, so an
// entry wired to the wrong class is caught.
TEST(PageFactories, TransactionsAndPositionsEntriesBuildTheirViews) {
  TempDatabase database;
  RecordingBoxes boxes;
  const auto entries =
      make_page_entries(make_test_context(database.path()), DatabaseInitStatus{true, database.path(), "ok"});
  for (const auto& entry : entries) {
    if (entry.label == "Transactions") {
      // The factory hands back a raw pointer without a parent to delete it, so the test takes
      // ownership.
      std::unique_ptr<QWidget> view(entry.factory());
      EXPECT_NE(qobject_cast<TransactionsView*>(view.get()), nullptr);
    } else if (entry.label == "Positions") {
      std::unique_ptr<QWidget> view(entry.factory());  // empty database: no lookups
      auto* positions = qobject_cast<PositionsView*>(view.get());
      ASSERT_NE(positions, nullptr);
      // indexOfMethod() gives −1 for a method the meta-object does not know, so this requires
      // refresh_data() to be callable by name, as a slot or invokable method.
      EXPECT_GE(positions->metaObject()->indexOfMethod("refresh_data()"), 0);
    }
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
