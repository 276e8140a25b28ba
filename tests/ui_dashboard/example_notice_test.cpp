/*
 * Checks the dashboard's notice for seeded example data: when it is visible, how the status line
 * describes the figures, and what its clear button deletes. The dashboard cases write rows to the
 * database, open the view, and call settle() so that the update under way finishes before the
 * final state is read. The fixture supplies the clock, the prices and the message box answers, so
 * an answer has to be queued before the button is clicked. The last case drives a whole MainWindow
 * instead, to see the clearing reach another page.
 */
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/db/database.h"
#include "app/db/transaction_store.h"
#include "app/ui/main_window.h"
#include "app/ui/views/example_notice.h"
#include "app/ui/views/transactions_table_model.h"
#include "app/ui/views/transactions_view.h"
#include "app/ui/widgets/chart_widget.h"
#include "dashboard_test_support.h"
#include "support/core/sql.h"

namespace tallyvane {
namespace {

class ExampleNoticeTest : public DashboardFixture {
 protected:
  // The example as a first start on the clock's today fills it in.
  void seed_example() {
    // A failed seeding returns here before the commit, so no partial example is committed by this
    // helper.
    TestSession session;
    ASSERT_TRUE(seed_example_data(session, *clock));
    session.commit();
  }

  // Every example symbol priced: a live valuation is complete and stores a snapshot.
  void price_every_symbol() {
    // The list is built for the same clock day that seed_example() uses, so the symbols match the
    // seeded rows.
    for (const Transaction& buy : build_example_transactions(clock->today())) {
      provider->set_price(buy.symbol, 100.0);
    }
  }

  ExampleNotice& notice() const { return *view->example_notice(); }
  // isVisibleTo() asks whether the notice would show if the view did, so the view need not be on
  // screen.
  bool notice_shown() const { return notice().isVisibleTo(view.get()); }
};

TEST_F(ExampleNoticeTest, TheExampleIsNamedAndItsSnapshotsAreNotCalledMarketData) {
  seed_example();
  open_view();
  EXPECT_TRUE(notice_shown());
  EXPECT_TRUE(notice().text_label()->text().contains("example portfolio"))
      << notice().text_label()->text().toStdString();
  EXPECT_TRUE(notice().clear_button()->isVisibleTo(view.get()));
  // Before the live update: the stored figures are the example's own, not cached market data.
  EXPECT_FALSE(status().contains("cached market")) << status().toStdString();
  EXPECT_TRUE(status().contains("example's sample value")) << status().toStdString();
  EXPECT_TRUE(status().contains("not market data")) << status().toStdString();

  ASSERT_TRUE(settle());  // no price arrives: the figures shown stay, and so does what they are
  EXPECT_FALSE(status().contains("cached market")) << status().toStdString();
  EXPECT_TRUE(status().contains("example's sample value")) << status().toStdString();
}

TEST_F(ExampleNoticeTest, AValuationOfTheExampleIsMarketDataAgain) {
  seed_example();
  price_every_symbol();
  open_view();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(notice_shown());  // still the example's rows
  clock->advance_seconds(120);
  // The status is read before settle(), while it still describes stored figures. These now come
  // from the first, fully priced valuation instead of the seeding, hence the other wording.
  view->refresh_data();
  EXPECT_TRUE(status().startsWith("Showing cached market data from ")) << status().toStdString();
  ASSERT_TRUE(settle());
}

TEST_F(ExampleNoticeTest, ClearingAsksThenDeletesTheExampleAndKeepsTheSettings) {
  seed_example();
  // A setting changed on purpose: the currency label at the end must still say EUR after the
  // clearing.
  exec_sql(R"(UPDATE app_setting SET value = 'EUR' WHERE "key" = 'reporting_currency')");
  open_view();
  ASSERT_TRUE(settle());
  // Counted after settle(), so a snapshot stored by the opening update is included in the number
  // the question must quote.
  const int snapshots = count_rows("portfolio_snapshot");

  struct Case {
    QMessageBox::StandardButton answer;
    int transactions_left;
  };
  // The order matters: No has to leave all 10 rows and the snapshot count as they were, so that
  // Yes meets the same question and has something to delete.
  for (const Case& c : {Case{QMessageBox::No, 10}, Case{QMessageBox::Yes, 0}}) {
    // Emptied in each round, so a size of 1 means that this click asked exactly one question.
    boxes.boxes.clear();
    boxes.answers = {c.answer};
    QTest::mouseClick(notice().clear_button(), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Question);
    EXPECT_EQ(boxes.boxes[0].title, "Clear Example Data");
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Delete the example's 10 transactions and its %1 value snapshots? "
                                                  "Your settings and allocation targets stay as they are.")
                                       .arg(snapshots));
    // With No as the default, pressing Enter by reflex deletes nothing.
    EXPECT_EQ(boxes.boxes[0].default_button, QMessageBox::No);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count_rows("transaction"), c.transactions_left);
    EXPECT_EQ(notice_shown(), c.transactions_left > 0);
  }
  // Only the valuation of the emptied portfolio is left of the history.
  for (const PortfolioSnapshot& snapshot : all_snapshots()) {
    EXPECT_EQ(snapshot.total_value, 0.0);
  }
  // The question promised that these stay: the four targets, and the EUR set above.
  EXPECT_EQ(count_rows("target_allocation"), 4);
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: EUR");
  EXPECT_EQ(view->total_transactions_label()->text(), "0");
  EXPECT_FALSE(view->portfolio_history_chart()->is_showing_chart());
}

TEST_F(ExampleNoticeTest, ARunningValuationOfTheClearedRowsStoresNothing) {
  seed_example();
  price_every_symbol();
  open_view();
  view->refresh_data();  // what the zero-delay start does
  // Without a valuation under way the click below would not exercise the race this test is about.
  ASSERT_TRUE(view->refresh_in_progress());
  boxes.answers = {QMessageBox::Yes};
  // Clicked before the event loop runs again: the valuation's result has not been applied.
  notice().clear_button()->click();
  ASSERT_TRUE(settle());
  EXPECT_EQ(count_rows("transaction"), 0);
  // The refresh after the clearing values an empty portfolio; the example's is never stored.
  for (const PortfolioSnapshot& snapshot : all_snapshots()) {
    // Each symbol is priced at 100, so a late result for the example would show up here as a total
    // other than zero.
    EXPECT_EQ(snapshot.total_value, 0.0);
  }
  EXPECT_EQ(view->total_positions_label()->text(), "0");
}

TEST_F(ExampleNoticeTest, OnlyAnUntouchedExampleIsOffered) {
  struct Case {
    const char* name;
    bool seeded;
    bool add_own_buy;
  };
  // The notice stays hidden for two different reasons: there are no example rows at all, or the
  // example is there with one more buy beside it.
  for (const Case& c : {Case{"never seeded", false, false}, Case{"own buy added", true, true}}) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied so that no case inherits rows or snapshots from the one before.
    exec_sql(R"(DELETE FROM "transaction")");
    exec_sql("DELETE FROM portfolio_snapshot");
    if (c.seeded) {
      seed_example();
    }
    if (c.add_own_buy) {
      store(make_transaction("SAP", "Stock", 1, 120, QDate(2024, 6, 1)));
    }
    open_view();
    EXPECT_FALSE(notice_shown());
    ASSERT_TRUE(settle());
    // The view goes away after its update has settled and before the next case rewrites the tables
    // under it.
    view.reset();
  }
}

TEST_F(ExampleNoticeTest, AnOwnBuyHidesTheLineOnTheNextReturn) {
  seed_example();
  open_view();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(notice_shown());
  store(make_transaction("SAP", "Stock", 1, 120, QDate(2024, 6, 1)));
  // The buy is stored without going through the view, so refresh() has to notice it. The notice
  // must be gone at once, before settle().
  view->refresh();
  EXPECT_FALSE(notice_shown());
  ASSERT_TRUE(settle());
}

TEST(ExampleNoticeWindow, ClearingEmptiesTheTransactionsPageAlreadyOpen) {
  // Declared before the window and therefore destroyed after it, so the database outlives its
  // user.
  TempDatabase database;
  RecordingBoxes boxes;
  {
    TestSession session;
    ASSERT_TRUE(seed_example_data(session));
    session.commit();
  }
  MainWindow window(make_test_context(database.path()),
                    {true, database.path(), QStringLiteral("Initialized successfully with example data")});
  const int transactions_row = window.index_of(PageId::Transactions);
  const int dashboard_row = window.index_of(PageId::Dashboard);
  window.navigation()->setCurrentRow(transactions_row);
  auto* transactions = qobject_cast<TransactionsView*>(window.view_at(transactions_row));
  ASSERT_NE(transactions, nullptr);
  // Opening this page first fills its model. Otherwise the 0 at the end could come from a page
  // that had never loaded the rows.
  ASSERT_EQ(transactions->table_model()->rowCount(), 10);

  window.navigation()->setCurrentRow(dashboard_row);
  auto* dashboard = qobject_cast<DashboardView*>(window.view_at(dashboard_row));
  ASSERT_NE(dashboard, nullptr);
  boxes.answers = {QMessageBox::Yes};
  QTest::mouseClick(dashboard->example_notice()->clear_button(), Qt::LeftButton);
  // Read without going back to the page: the clearing itself has to update the model of a page
  // that is not current.
  EXPECT_EQ(transactions->table_model()->rowCount(), 0);
  // Background work has to end while the window and the database still exist.
  finish_background_tasks();
}

}  // namespace
}  // namespace tallyvane
