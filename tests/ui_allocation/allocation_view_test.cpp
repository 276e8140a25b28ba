/*
 * Runs the allocation page against a temporary database, a fake price provider and fake exchange
 * rates, and checks what the user would read off it: table cells, labels, chart, message boxes and
 * stored targets. A test first stores holdings, prices and rates, then opens the view, acts on it
 * and compares texts. Loads run in the background, so the helpers wait for them before anything is
 * read. The provider and the conversion fake are shared with the view, so a test can change a
 * price or make a rate lookup fail while the page is open. The recurring example is 600/300/100/0
 * held against targets of 35/35/20/10 %.
 */
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "support/core/wheel.h"
#include <memory>
#include <optional>
#include <vector>
#include <thread>
#include <qcustomplot.h>

#include "app/db/database.h"
#include "app/services/settings_service.h"
#include "app/services/target_allocation_service.h"
#include "app/ui/app_style.h"
#include "app/ui/formats.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/plot_area.h"
#include "fakes/fake_conversion_service.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

// Parses the text straight into a decimal, so an expected value such as 12.5 does not pass through
// a double.
Decimal dec(const char* text) { return Decimal::from_string(text); }

// The expected header row in column order. Money columns carry the currency code and percentage
// columns do not: "USD" gives "Market Value (USD)" but plain "Drift %".
QStringList headers_for(const QString& code) {
  const QString s = " (" + code + ")";
  return {"Asset Type",
          "Target %",
          "Actual %",
          "Drift %",
          "Market Value" + s,
          "Target Value" + s,
          "Rebalance Gap" + s,
          "Status",
          "Action",
          "Adjustment Needed" + s,
          "Planned Buy" + s,
          "Post-Buy Market Value" + s,
          "Post-Buy Allocation %"};
}

// Keeps the fakes, the recorded boxes and the view of one test together, with helpers that arrange
// data before the page opens and read the page back as plain strings.
class AllocationViewTest : public ::testing::Test {
 protected:
  // Each test starts from stored targets that add up to 100 %. A test that needs others overwrites
  // them before open_view().
  void SetUp() override { save_target_allocations(test_database(), targets(35, 35, 20, 10)); }

  // Keep the order Stock, ETF, Bond, Crypto: sets are compared whole with what the store loads,
  // and one test picks Bond by its index 2.
  static TargetAllocationSet targets(double stock, double etf, double bond, double crypto) {
    return {{"Stock", Decimal::from_double(stock)},
            {"ETF", Decimal::from_double(etf)},
            {"Bond", Decimal::from_double(bond)},
            {"Crypto", Decimal::from_double(crypto)}};
  }

  // One unit bought at 1 USD, worth `value` USD now (absent: no price).
  void hold(const QString& symbol, const QString& asset_type, std::optional<double> value) {
    // With a quantity of 1 the market value equals the price, so the expected figures can be
    // worked out from the prices alone.
    store(make_transaction(symbol, asset_type, 1, 1, QDate(2024, 1, 2)));
    // Without a price the position is still stored, which is how a test gets a holding the page
    // has to report as excluded.
    if (value)
      provider->set_price(symbol, *value);
  }

  // Stock 600, ETF 300, Bond 100, Crypto 0 (total 1000).
  void hold_example() {
    // The shares are 60/30/10/0 %, so against targets of 35/35/20/10 the drifts are +25, -5, -10
    // and -10 points: one type over its target and three under.
    hold("AAPL", "Stock", 600);
    hold("VTI", "ETF", 300);
    hold("BND", "Bond", 100);
  }

  // Call it after holdings, rates and the reporting currency are stored, since the first load
  // reads them. A second call replaces the view, and references to the earlier one then dangle.
  AllocationView& open_view() {
    view = std::make_unique<AllocationView>(make_test_context(database.path(), provider, conversion));
    finish_page_loads();
    return *view;
  }

  // Reads one table row as the user sees it, cell by cell, so that a whole row can be compared
  // with a list of strings.
  QStringList row(int r) const {
    QStringList cells;
    const QTableWidget* table = view->table_widget();
    for (int c = 0; c < table->columnCount(); ++c) {
      // The target is held by a spin box, found through the asset type in column 0. It is read as
      // a number with two decimals, so it gives "35.00" while the field itself shows "35.00 %".
      if (c == AllocationView::TARGET_COLUMN) {
        cells << QString::number(view->target_input(table->item(r, 0)->text())->value(), 'f', 2);
      } else {
        // A cell without an item reads as an empty string, so it turns up as a mismatch in the
        // comparison instead of a null dereference.
        cells << (table->item(r, c) != nullptr ? table->item(r, c)->text() : QString());
      }
    }
    return cells;
  }

  // Goes through row(), so the target column is read from its spin boxes here too.
  QStringList column(int c) const {
    QStringList cells;
    for (int r = 0; r < view->table_widget()->rowCount(); ++r)
      cells << row(r)[c];
    return cells;
  }

  QStringList headers() const {
    QStringList texts;
    for (int c = 0; c < view->table_widget()->columnCount(); ++c) {
      texts << view->table_widget()->horizontalHeaderItem(c)->text();
    }
    return texts;
  }

  // A snapshot to compare before and after an action that must change nothing. The chart, the
  // targets total and the plan note are not part of it, so equality says nothing about them.
  struct Screen {
    QString currency_line;
    QString amount_label;
    QString warning;
    bool warning_hidden = true;
    QStringList headers;
    std::vector<QStringList> rows;
    bool operator==(const Screen&) const = default;
  };
  // The initializers follow the declaration order of Screen. Reordering its fields means
  // reordering them here, and two swapped strings would still compile.
  Screen screen() const {
    Screen s{view->reporting_currency_label()->text(),
             view->new_investment_label()->text(),
             view->status_label()->text(),
             view->status_label()->isHidden(),
             headers(),
             {}};
    for (int r = 0; r < view->table_widget()->rowCount(); ++r)
      s.rows.push_back(row(r));
    return s;
  }

  // Calls the plan slot directly instead of clicking. The outcome is left to the caller, as a plan
  // may also end in a message box.
  void plan(double amount) {
    view->new_investment_amount_input()->setValue(amount);
    view->plan_buy_allocation();
    finish_page_loads();  // a plan before any summary loads one first
  }

  // Changes the spin boxes and nothing else; the database keeps its old targets until
  // save_targets() runs.
  void set_targets_on_screen(double stock, double etf, double bond, double crypto) {
    view->target_input("Stock")->setValue(stock);
    view->target_input("ETF")->setValue(etf);
    view->target_input("Bond")->setValue(bond);
    view->target_input("Crypto")->setValue(crypto);
  }

  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<CursorWatchingProvider> provider = std::make_shared<CursorWatchingProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
  // Declared last so that it is destroyed first, while the database, the box recorder and the
  // fakes still exist.
  std::unique_ptr<AllocationView> view;
};

// SetUp has already stored the same 35/35/20/10, so those rows are deleted first; otherwise the
// test could not tell them from the seeded ones.
TEST_F(AllocationViewTest, FreshExampleDatabaseShowsTheSeededTargetsAndNoPlan) {
  // A brand-new file is seeded with the example portfolio and its targets.
  execute_sql("DELETE FROM target_allocation");
  {
    // The inner block ends the session before the view opens, and the explicit commit makes the
    // seeded rows visible to the view's own reads.
    auto session = test_database().open_session();
    ASSERT_TRUE(seed_example_data(*session));
    session->commit();
  }
  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(column(AllocationView::TARGET_COLUMN), (QStringList{"35.00", "35.00", "20.00", "10.00"}));
  // No price arrived for the example's symbols: no share, no plan.
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"N/A", "N/A", "N/A", "N/A"}));
  EXPECT_EQ(view->target_input("Stock")->text(), "35.00 %");
}

// Walks through everything a successful first load puts on the page: labels, headers, each table
// row, cell flags, cursor and chart.
TEST_F(AllocationViewTest, RefreshShowsDriftTableCurrencyLineAndChart) {
  hold_example();
  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  const Screen s = screen();
  EXPECT_EQ(s.currency_line, "Reporting Currency: USD | Total Market Value: 1000.00");
  EXPECT_EQ(s.amount_label, "New Investment Amount (USD)");
  EXPECT_TRUE(s.warning_hidden);
  EXPECT_EQ(s.headers, headers_for("USD"));
  ASSERT_EQ(s.rows.size(), 4u);
  // Stock: 600 of 1000 is 60 %, 25 points above its target. The target value is 35 % of 1000 =
  // 350, which leaves a gap of 250 to reduce. With no plan made, the planned buy is 0.00 and the
  // post-buy columns repeat the current figures.
  EXPECT_EQ(s.rows[0], (QStringList{"Stock", "35.00", "60.00%", "25.00%", "600.00", "350.00", "250.00", "Overweight",
                                    "Reduce", "250.00", "0.00", "600.00", "60.00%"}));
  EXPECT_EQ(s.rows[1], (QStringList{"ETF", "35.00", "30.00%", "-5.00%", "300.00", "350.00", "-50.00", "Underweight",
                                    "Add", "50.00", "0.00", "300.00", "30.00%"}));
  EXPECT_EQ(s.rows[2], (QStringList{"Bond", "20.00", "10.00%", "-10.00%", "100.00", "200.00", "-100.00", "Underweight",
                                    "Add", "100.00", "0.00", "100.00", "10.00%"}));
  EXPECT_EQ(s.rows[3], (QStringList{"Crypto", "10.00", "0.00%", "-10.00%", "0.00", "100.00", "-100.00", "Underweight",
                                    "Add", "100.00", "0.00", "0.00", "0.00%"}));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < AllocationView::COLUMN_COUNT; ++c) {
      // This column is edited through its spin boxes, so the read-only check does not apply to it.
      if (c == AllocationView::TARGET_COLUMN)
        continue;
      const QTableWidgetItem* item = view->table_widget()->item(r, c);
      EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
      EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
    }
  }

  // Every lookup ran off the UI thread; the busy cursor is gone afterwards.
  ASSERT_FALSE(provider->lookup_threads.empty());
  // The fake notes the thread of each price lookup; one on the test's own thread would mean that
  // loading blocks the window.
  EXPECT_TRUE(provider->all_lookups_off(std::this_thread::get_id()));
  EXPECT_FALSE(shows_busy_cursor(*view));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Grouped bars: targets left of each group, actuals right, labelled with one decimal.
  ChartWidget* chart = view->allocation_chart();
  ASSERT_TRUE(chart->is_showing_chart());
  PlotArea* area = chart->plot_area();
  EXPECT_DOUBLE_EQ(area->lower_limit(PlotAxis::Y), 0.0);
  EXPECT_DOUBLE_EQ(area->upper_limit(PlotAxis::Y), 72.0);  // 1.2 x 60
  EXPECT_EQ(area->axis(PlotAxis::Y)->label(), "Allocation %");
  // QCustomPlot works out its ticks during a replot, so one is forced here before the tick labels
  // are read.
  chart->canvas()->replot();
  EXPECT_EQ(area->tick_labels(PlotAxis::X), (QStringList{"Stock", "ETF", "Bond", "Crypto"}));
  for (const QString& label : area->tick_labels(PlotAxis::Y))
    EXPECT_TRUE(label.endsWith('%')) << label.toStdString();
  EXPECT_TRUE(area->tick_labels(PlotAxis::Y).contains("60%"));
  // The order of the plottables matters below: index 0 must be the targets and index 1 the
  // actuals.
  ASSERT_EQ(area->plottable_count(), 2);
  const auto* target_bars = qobject_cast<QCPBars*>(chart->canvas()->plottable(0));
  const auto* actual_bars = qobject_cast<QCPBars*>(chart->canvas()->plottable(1));
  ASSERT_NE(target_bars, nullptr);
  ASSERT_NE(actual_bars, nullptr);
  EXPECT_EQ(target_bars->name(), "Target %");
  EXPECT_EQ(actual_bars->name(), "Actual %");
  EXPECT_EQ(target_bars->brush().color(), QColor("#98a2b3"));
  EXPECT_EQ(actual_bars->brush().color(), QColor("#1f5f8b"));
  EXPECT_DOUBLE_EQ(target_bars->width(), 0.34);
  const double expected_targets[] = {35, 35, 20, 10};
  const double expected_actuals[] = {60, 30, 10, 0};
  for (int i = 0; i < 4; ++i) {
    // Half of the 0.34 bar width is 0.17, so the two bars of a group meet exactly at the whole
    // number i. Group 0 spans -0.34 to 0.34, which leaves a space before group 1.
    EXPECT_DOUBLE_EQ(target_bars->data()->at(i)->key, i - 0.17);
    EXPECT_DOUBLE_EQ(actual_bars->data()->at(i)->key, i + 0.17);
    EXPECT_DOUBLE_EQ(target_bars->data()->at(i)->value, expected_targets[i]);
    EXPECT_DOUBLE_EQ(actual_bars->data()->at(i)->value, expected_actuals[i]);
  }
  QStringList texts;
  // The canvas may hold other items as well, so only text items are collected. They come in
  // creation order: the four target labels, then the four actual ones.
  for (int i = 0; i < chart->canvas()->itemCount(); ++i) {
    if (auto* text = qobject_cast<QCPItemText*>(chart->canvas()->item(i)))
      texts << text->text();
  }
  EXPECT_EQ(texts, (QStringList{"35.0%", "35.0%", "20.0%", "10.0%", "60.0%", "30.0%", "10.0%", "0.0%"}));
  EXPECT_TRUE(chart->canvas()->legend->visible());
}

// Nothing is held, so the tallest bar is the crypto target of 8. Its 1.2-fold is 9.6, below the
// least axis height of 10, which therefore applies.
TEST_F(AllocationViewTest, ChartAxisReachesTenWhenEveryValueIsSmall) {
  save_target_allocations(test_database(), targets(5, 5, 5, 8));
  open_view();
  EXPECT_DOUBLE_EQ(view->allocation_chart()->plot_area()->upper_limit(PlotAxis::Y), 10.0);
}

// A plan splits the amount in proportion to the gaps of the underweight types. Here these are 50,
// 100 and 100, together 250, so an amount of 50 becomes 10, 20 and 20, and Stock, being
// overweight, gets nothing.
TEST_F(AllocationViewTest, PlanFillsThePlanColumnsAndRefreshResetsThem) {
  hold_example();
  open_view();
  plan(50);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"0.00", "10.00", "20.00", "20.00"}));
  EXPECT_EQ(column(AllocationView::POST_BUY_VALUE_COLUMN), (QStringList{"600.00", "310.00", "120.00", "20.00"}));
  // These shares are of the total after the buy: 600 of 1050 is 57.14 %, and the 20 bought of
  // crypto make 1.90 %.
  EXPECT_EQ(column(AllocationView::POST_BUY_PERCENT_COLUMN), (QStringList{"57.14%", "29.52%", "11.43%", "1.90%"}));
  // The drift columns stay as they were.
  EXPECT_EQ(row(0)[4], "600.00");
  EXPECT_EQ(view->table_widget()->currentItem(), view->table_widget()->item(0, AllocationView::PLANNED_BUY_COLUMN));

  // Planning fetches nothing and writes nothing.
  provider->clear_calls();
  // The second plan replaces the first. It starts from the same gaps, so doubling the amount
  // exactly doubles the planned buys and nothing piles up.
  plan(100);
  EXPECT_TRUE(provider->calls().empty());
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"0.00", "20.00", "40.00", "40.00"}));

  // Coming back to the page shows the current figures again.
  view->refresh();
  finish_page_loads();
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"0.00", "0.00", "0.00", "0.00"}));
  EXPECT_EQ(column(AllocationView::POST_BUY_VALUE_COLUMN), (QStringList{"600.00", "300.00", "100.00", "0.00"}));
  EXPECT_EQ(column(AllocationView::POST_BUY_PERCENT_COLUMN), (QStringList{"60.00%", "30.00%", "10.00%", "0.00%"}));
}

// Enters the amount the way a user does, through the keyboard and the button, where plan() sets
// the value directly.
TEST_F(AllocationViewTest, TypedAmountAndClickShowThePlanRows) {
  hold_example();
  open_view();
  view->resize(1200, 800);
  view->show();
  QLineEdit* editor = view->new_investment_amount_input()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Selecting everything first makes the typed text replace the old amount instead of being
  // inserted into it.
  editor->selectAll();
  QTest::keyClicks(editor, "50");
  QTest::mouseClick(view->plan_button(), Qt::LeftButton);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"0.00", "10.00", "20.00", "20.00"}));

  // A small amount, as in BTC, is taken as typed, with either decimal mark.
  for (const char* typed : {"0.005", "0,005"}) {
    SCOPED_TRACE(typed);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // The value must survive unrounded, so the field has to accept at least three decimals.
    EXPECT_EQ(view->new_investment_amount_input()->value(), 0.005);
  }
}

// A plan is already on screen when the bad amount arrives, so the comparison also shows that the
// refusal leaves the earlier plan's columns alone.
TEST_F(AllocationViewTest, AmountOfZeroIsRefusedAndChangesNothing) {
  hold_example();
  open_view();
  plan(50);
  const Screen before = screen();
  plan(0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
  EXPECT_EQ(boxes.boxes[0].title, "Invalid Amount");
  EXPECT_EQ(boxes.boxes[0].text, "New investment amount must be greater than 0.");
  EXPECT_EQ(screen(), before);
}

TEST_F(AllocationViewTest, PlanUsesStoredTargetsNotUnsavedEdits) {
  hold_example();
  open_view();
  // If the screen decided, crypto would be the one type below target and would receive the whole
  // 50.
  set_targets_on_screen(0, 0, 0, 100);
  plan(50);
  // Stored 35/35/20/10 decide, not the 100 % crypto on screen.
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"0.00", "10.00", "20.00", "20.00"}));
  EXPECT_EQ(view->target_input("Crypto")->value(), 100.0);
  // A refresh loads the stored targets back into the spin boxes and drops the unsaved edits.
  view->refresh_data();
  finish_page_loads();
  EXPECT_EQ(column(AllocationView::TARGET_COLUMN), (QStringList{"35.00", "35.00", "20.00", "10.00"}));
}

// With a total of 0, every target value and gap is 0 as well, yet the drift is still 0 - 35 = -35
// points. The status follows the drift, hence "Underweight" next to a gap of 0.00.
TEST_F(AllocationViewTest, EmptyPortfolioStillShowsTableAndChartAndPlansByTargets) {
  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: USD | Total Market Value: 0.00");
  EXPECT_EQ(row(0), (QStringList{"Stock", "35.00", "0.00%", "-35.00%", "0.00", "0.00", "0.00", "Underweight", "Add",
                                 "0.00", "0.00", "0.00", "0.00%"}));
  EXPECT_TRUE(view->status_label()->isHidden());
  EXPECT_TRUE(view->allocation_chart()->is_showing_chart());
  // 1.2 x 35, the largest target, as there are no actual shares.
  EXPECT_DOUBLE_EQ(view->allocation_chart()->plot_area()->upper_limit(PlotAxis::Y), 42.0);
  plan(100);
  // There are no gaps to share the amount by, so the targets themselves split it: 100 becomes 35,
  // 35, 20 and 10.
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"35.00", "35.00", "20.00", "10.00"}));
  EXPECT_EQ(column(AllocationView::POST_BUY_PERCENT_COLUMN), (QStringList{"35.00%", "35.00%", "20.00%", "10.00%"}));
}

// Stock has a priced and an unpriced position and keeps a share based on the priced one. Crypto
// has only an unpriced one, so each of its figures but the target is N/A.
TEST_F(AllocationViewTest, UnpricedPositionsAreNamedAndATypeWithoutAnyPriceHasNoShare) {
  hold_example();
  hold("MSFT", "Stock", std::nullopt);
  hold("ETH-USD", "Crypto", std::nullopt);
  open_view();
  EXPECT_FALSE(view->status_label()->isHidden());
  // The names come out in alphabetical order, although MSFT was stored first.
  EXPECT_EQ(view->status_label()->text(), "Allocation excludes ETH-USD, MSFT (no price)");
  EXPECT_EQ(view->status_label()->objectName(), "statusWarning");
  // The shares cover the priced positions only; the crypto held is not 0% of the portfolio.
  EXPECT_EQ(column(2), (QStringList{"60.00%", "30.00%", "10.00%", "N/A"}));
  EXPECT_EQ(row(3), (QStringList{"Crypto", "10.00", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A",
                                 "N/A", "N/A"}));

  provider->set_price("MSFT", 1000);
  provider->set_price("ETH-USD", 1000);
  view->refresh_data();
  finish_page_loads();
  EXPECT_TRUE(view->status_label()->isHidden());
  EXPECT_EQ(view->status_label()->text(), "");
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: USD | Total Market Value: 3000.00");
  // With both prices in, the total is 3000: Stock is 1600 of it (53.33 %) and Crypto 1000 (33.33
  // %).
  EXPECT_EQ(column(2), (QStringList{"53.33%", "10.00%", "3.33%", "33.33%"}));
}

// No price at all is a failed load, not a portfolio worth 0.00 with every type underweight.
TEST_F(AllocationViewTest, WithoutAnyPriceNoFigureOrPlanPretendsThePortfolioIsWorthNothing) {
  hold("AAPL", "Stock", std::nullopt);
  hold("VTI", "ETF", std::nullopt);
  open_view();
  EXPECT_EQ(view->reporting_currency_label()->text(), "Reporting Currency: USD | Total Market Value: N/A");
  EXPECT_EQ(view->status_label()->text(), "Allocation excludes AAPL, VTI (no price)");
  for (int r = 0; r < 4; ++r) {
    // Dropping the type and the target leaves 11 of the 13 columns, and all of them depend on a
    // market value.
    EXPECT_EQ(row(r).mid(2), QStringList(11, "N/A")) << r;
  }
  plan(100);
  // The one box comes from the plan. The load that found no price reported it in the status line
  // and opened none.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes.front().title, "Plan Unavailable");
  EXPECT_EQ(boxes.boxes.front().text,
            "No position has a market value right now, so there is nothing to plan against. Allocation excludes "
            "AAPL, VTI (no price).");
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"N/A", "N/A", "N/A", "N/A"}));
}

TEST_F(AllocationViewTest, ReportingCurrencyShowsInLabelsAndHeaders) {
  hold_example();
  // The rate and the currency have to be in place before the page opens. At 0.5 EUR per USD the
  // total of 1000 becomes 500 and Stock's 600 becomes 300.
  conversion->set_rate("USD", "EUR", 0.5);
  save_reporting_currency(test_database(), "EUR");
  open_view();
  EXPECT_EQ(screen().currency_line, "Reporting Currency: EUR | Total Market Value: 500.00");
  EXPECT_EQ(screen().amount_label, "New Investment Amount (EUR)");
  EXPECT_EQ(screen().headers, headers_for("EUR"));
  EXPECT_EQ(row(0)[4], "300.00");
}

// In BTC every money figure, the plan's included, is to the satoshi: a 0.00 would hide them all.
TEST_F(AllocationViewTest, MoneyInBtcIsShownToTheSatoshi) {
  hold_example();
  // 1000 USD become 0.01 BTC, so two decimals would show most of these amounts as 0.00.
  conversion->set_rate("USD", "BTC", 0.00001);
  save_reporting_currency(test_database(), "BTC");
  open_view();
  EXPECT_EQ(screen().currency_line, "Reporting Currency: BTC | Total Market Value: 0.01000000");
  // Stock: 0.006 held against a target of 35 % of 0.01.
  EXPECT_EQ(row(0).join(" | ").toStdString(),
            "Stock | 35.00 | 60.00% | 25.00% | 0.00600000 | 0.00350000 | 0.00250000 | Overweight | Reduce | "
            "0.00250000 | 0.00000000 | 0.00600000 | 60.00%");
  // The same plan as 50 USD in the example: gaps of 0.0005, 0.001 and 0.001 share 0.0005 as
  // 0.0001, 0.0002 and 0.0002.
  plan(0.0005);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN),
            (QStringList{"0.00000000", "0.00010000", "0.00020000", "0.00020000"}));
  EXPECT_EQ(column(AllocationView::POST_BUY_VALUE_COLUMN),
            (QStringList{"0.00600000", "0.00310000", "0.00120000", "0.00020000"}));
}

// One save: the four targets to enter and the message box expected for their total. The name
// appears in the failure trace.
struct SaveCase {
  const char* name;
  double stock, etf, bond, crypto;
  MessageBoxKind kind;
  const char* title;
  const char* text;
};

// A total other than 100 % is stored all the same; it changes the kind of box and its text, not
// whether the save goes through.
TEST_F(AllocationViewTest, SavingTargetsStoresThemRefreshesAndReportsTheTotal) {
  // The fractions of the second set have no exact binary form, so the total has to be summed in
  // decimals to be relied on to meet 100.00.
  const SaveCase cases[] = {
      {"short of 100", 50, 30, 10, 0, MessageBoxKind::Warning, "Targets Saved With Warning",
       "Target allocations were saved, but the total is 90.00% instead of 100.00%."},
      {"exactly 100 in decimals", 33.33, 33.33, 33.34, 0, MessageBoxKind::Information, "Targets Saved",
       "Target allocations saved successfully."},
      {"over 100", 60, 60, 0, 0.5, MessageBoxKind::Warning, "Targets Saved With Warning",
       "Target allocations were saved, but the total is 120.50% instead of 100.00%."},
  };
  hold_example();
  open_view();
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.boxes.clear();
    set_targets_on_screen(c.stock, c.etf, c.bond, c.crypto);
    // The box comes after the refresh: the table already shows the new targets' gaps.
    QString target_value_when_box_shown;
    // The callback runs at the moment the box is requested, which is what lets the test see the
    // order of refresh and message.
    boxes.on_box = [&](const MessageBoxRequest&) { target_value_when_box_shown = row(0)[5]; };
    view->save_targets();
    finish_page_loads();
    // The callback refers to a string local to this loop pass, so it must be removed before that
    // string goes out of scope.
    boxes.on_box = nullptr;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, c.kind);
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    // The total is 1000, so a target of p percent is worth p x 10: 50 gives 500.00 and 33.33 gives
    // 333.30.
    EXPECT_EQ(target_value_when_box_shown, money_text(Decimal::from_double(c.stock) * 10, QStringLiteral("USD")));

    const TargetAllocationSet stored = load_target_allocations(test_database());
    EXPECT_EQ(stored, targets(c.stock, c.etf, c.bond, c.crypto));

    // A new page (as after a restart) shows the saved values.
    AllocationView reopened(make_test_context(database.path(), provider, conversion));
    finish_page_loads();
    EXPECT_EQ(reopened.target_input("Stock")->value(), c.stock);
    EXPECT_EQ(reopened.target_input("ETF")->value(), c.etf);
    EXPECT_EQ(reopened.target_input("Bond")->value(), c.bond);
    EXPECT_EQ(reopened.target_input("Crypto")->value(), c.crypto);
  }
}

// No Enter and no change of focus follows the typing, so saving itself has to take over the text
// that is still in the editor.
TEST_F(AllocationViewTest, TextStillBeingTypedIsSaved) {
  open_view();
  view->resize(1200, 800);
  view->show();
  QLineEdit* editor = view->target_input("Bond")->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Either mark is the decimal mark: "12,5" is twelve and a half, never 125.
  for (const char* typed : {"12.5", "12,5"}) {
    SCOPED_TRACE(typed);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    view->save_targets();
    finish_page_loads();
    // Index 2 is Bond in the stored order Stock, ETF, Bond, Crypto.
    EXPECT_EQ(load_target_allocations(test_database())[2].second, dec("12.5"));
  }
}

TEST_F(AllocationViewTest, ValidationErrorIsShownAndNothingIsWritten) {
  open_view();
  // The spin boxes never go below 0; widen one to reach the store's own check.
  view->target_input("Bond")->setMinimum(-10);
  // The four values add up to 100, so the total gives no cause for complaint and the negative Bond
  // is what gets refused.
  set_targets_on_screen(40, 40, -1, 21);
  view->save_targets();
  finish_page_loads();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
  EXPECT_EQ(boxes.boxes[0].title, "Validation Error");
  EXPECT_EQ(boxes.boxes[0].text, "Target allocation cannot be negative for Bond.");
  // Stock, ETF and Crypto were valid but are not stored either: the set is saved whole or not at
  // all.
  EXPECT_EQ(load_target_allocations(test_database()), targets(35, 35, 20, 10));
  // No refresh ran: the edits are still on screen.
  EXPECT_EQ(view->target_input("Stock")->value(), 40.0);
}

TEST_F(AllocationViewTest, SaveErrorKeepsTheStoredTargets) {
  open_view();
  // SetUp has stored a row for each type, so saving has to update them; the trigger aborts that
  // and gives the database a recognisable message of its own.
  execute_sql(
      "CREATE TRIGGER block_targets BEFORE UPDATE ON target_allocation "
      "BEGIN SELECT RAISE(ABORT, 'targets are read-only'); END;");
  set_targets_on_screen(50, 30, 10, 10);
  view->save_targets();
  finish_page_loads();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, "Save Error");
  // The box opens with a fixed sentence and a blank line, followed by the text of the database
  // error.
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not save target allocations.\n\n"));
  EXPECT_TRUE(boxes.boxes[0].text.contains("targets are read-only"));
  EXPECT_EQ(load_target_allocations(test_database()), targets(35, 35, 20, 10));
}

// Breaks one stage of a refresh after another (settings, transactions, figures). Each time the
// page, including the plan on it, must look as it did before.
TEST_F(AllocationViewTest, FailedRefreshesKeepTheScreenAndTheSummaryAPlanUses) {
  hold_example();
  open_view();
  plan(50);
  const Screen before = screen();
  ASSERT_TRUE(boxes.boxes.empty());
  provider->set_price("AAPL", 5000);  // a refresh that got through would show it

  run_load_failure_steps(
      boxes,
      {table_moved_away("settings", "target_allocation", "Could not load allocation settings."),
       table_moved_away("transactions", "transaction", "Could not load allocation transactions."),
       {"figures",
        [&] {
          // The other holdings are in USD, the reporting currency. A position in EUR makes the
          // summary need an exchange rate, and that lookup is the one that throws.
          store(make_transaction("SAP.DE", "Stock", 1, 100, QDate(2024, 1, 2), 0, "EUR"));
          conversion->throw_on_lookup("rates are down");
        },
        [&] {
          // The id is assigned by the database, so the position is looked up by its symbol before
          // it can be removed.
          for (const Transaction& t : all_transactions()) {
            if (t.symbol == "SAP.DE")
              remove(*t.id);
          }
        },
        "Could not compute allocation summary."}},
      [&] {
        view->refresh_data();
        finish_page_loads();
      },
      [&] { EXPECT_EQ(screen(), before); });

  // A plan after the failures still uses the last good summary (AAPL at 600).
  boxes.boxes.clear();
  // Had AAPL at 5000 slipped into the kept summary, the buys would be about 51.13, 31.51 and 17.36
  // instead.
  plan(100);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"0.00", "20.00", "40.00", "40.00"}));
}

TEST_F(AllocationViewTest, PlanWithoutAnySummaryRefreshesFirstAndStopsWhenThatFails) {
  // With the table renamed, the first load fails and the page is left without a summary to plan
  // on.
  execute_sql("ALTER TABLE \"transaction\" RENAME TO transaction_away");
  open_view();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_FALSE(view->current_summary().has_value());
  EXPECT_FALSE(view->allocation_chart()->is_showing_chart());
  // Readable headers even before any refresh got through.
  EXPECT_EQ(headers()[4], "Market Value");

  // Clears the box of the first failed load, so that what is counted next belongs to the plan.
  boxes.boxes.clear();
  plan(100);
  ASSERT_EQ(boxes.boxes.size(), 1u);  // only the refresh's own message
  EXPECT_EQ(boxes.boxes[0].title, "Load Error");

  execute_sql("ALTER TABLE transaction_away RENAME TO \"transaction\"");
  boxes.boxes.clear();
  // One call has to do both steps now: load a summary, then plan on it once the load has ended.
  // The portfolio is empty, so the buys follow the targets.
  plan(100);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(view->current_summary().has_value());
  EXPECT_EQ(column(AllocationView::PLANNED_BUY_COLUMN), (QStringList{"35.00", "35.00", "20.00", "10.00"}));
}

TEST_F(AllocationViewTest, TabGoesFromTargetToTargetThenToSaving) {
  open_view();
  view->resize(1100, 860);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->activateWindow();
  // Keyboard focus needs an active window; before that, focusWidget() may be null and the key
  // presses would have no receiver.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->new_investment_amount_input()->setFocus();
  // Each entry is one Tab press away from the one before it, so any other widget taking focus in
  // between fails the test.
  const std::vector<QWidget*> order = {view->plan_button(),          view->target_input("Stock"),
                                       view->target_input("ETF"),    view->target_input("Bond"),
                                       view->target_input("Crypto"), view->save_button()};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A compound control may pass the focus to a child, so focus inside the expected widget counts
    // as well.
    EXPECT_TRUE(next->hasFocus() || next->isAncestorOf(QApplication::focusWidget()))
        << next->metaObject()->className() << " expected, "
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className() : "none");
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(view->target_input("Crypto")->hasFocus());
}

// Scrolling the page past the targets and the amount changes none of them.
TEST_F(AllocationViewTest, WheelPastTheTargetsAndTheAmountChangesNothing) {
  open_view();
  view->resize(700, 500);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  // 100 leaves room below. On a field already at its minimum, a wheel step down would change
  // nothing and prove nothing.
  view->new_investment_amount_input()->setValue(100);
  for (QDoubleSpinBox* field :
       {view->new_investment_amount_input(), view->target_input("Stock"), view->target_input("Crypto")}) {
    const double before = field->value();
    wheel_down_over(field);
    EXPECT_EQ(field->value(), before);
  }
}

// The sum of the targets shows as they are typed, and one that is not 100% stays on screen as a
// warning, also after the save box is gone.
TEST_F(AllocationViewTest, TargetsShowARunningTotalThatWarnsWhileItIsNot100) {
  hold_example();
  open_view();
  // The label belongs to the view and is fetched once; its text and object name are read again
  // after each edit.
  QLabel* total = view->targets_total_label();
  EXPECT_FALSE(total->isHidden());
  EXPECT_EQ(total->text(), "Targets total 100.00%.");
  EXPECT_EQ(total->objectName(), "statusInfo");

  struct Case {
    const char* type;
    const char* typed;
    const char* shown;
    bool warning;
  };
  // The edits build on each other: 25+35+20+10 is 90, Bond at 30 brings it to 100, and Crypto at
  // 12.5 makes 102.5.
  const Case cases[] = {
      {"Stock", "25", "Targets total 90.00% instead of 100.00%.", true},
      {"Bond", "30", "Targets total 100.00%.", false},
      {"Crypto", "12,5", "Targets total 102.50% instead of 100.00%.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* editor = view->target_input(c.type)->findChild<QLineEdit*>();
    editor->selectAll();
    QTest::keyClicks(editor, c.typed);
    EXPECT_EQ(total->text(), c.shown);
    EXPECT_EQ(total->objectName(), c.warning ? "statusWarning" : "statusInfo");
  }

  // Saving reloads the page, so the total shown afterwards has to come out the same from the
  // stored targets.
  view->save_targets();
  finish_page_loads();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Targets Saved With Warning");
  EXPECT_FALSE(total->isHidden());
  EXPECT_EQ(total->text(), "Targets total 102.50% instead of 100.00%.");
  EXPECT_EQ(total->objectName(), "statusWarning");
}

// The plan is computed on the saved targets; when they are not a whole 100%, or the screen shows
// other ones not saved yet, the plan says so.
TEST_F(AllocationViewTest, PlanSaysWhichTargetsItIsComputedOn) {
  hold_example();
  // What is stored before the page opens, what is then changed on screen without saving, and the
  // note the plan should carry. An absent `saved` stands for the usual 35/35/20/10.
  struct Case {
    const char* name;
    std::optional<TargetAllocationSet> saved;
    std::optional<double> typed_stock;
    const char* note;  // nullptr: no note
  };
  const Case cases[] = {
      {"saved, whole", std::nullopt, std::nullopt, nullptr},
      {"saved, short", targets(30, 30, 20, 10), std::nullopt,
       "The plan is computed on the saved targets, which total 90.00% instead of 100.00%."},
      {"edited, not saved", std::nullopt, 40.0,
       "The plan is computed on the saved targets; the target edits not saved yet take no part."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written on every pass, because the targets of the previous case are still in the database.
    save_target_allocations(test_database(), c.saved.value_or(targets(35, 35, 20, 10)));
    open_view();
    if (c.typed_stock) {
      // Set after the load has ended, which would otherwise overwrite it, and not saved, so screen
      // and store differ.
      view->target_input("Stock")->setValue(*c.typed_stock);
    }
    plan(100);
    EXPECT_TRUE(boxes.boxes.empty());
    if (c.note == nullptr) {
      EXPECT_TRUE(view->plan_note_label()->isHidden());
    } else {
      EXPECT_FALSE(view->plan_note_label()->isHidden());
      EXPECT_EQ(view->plan_note_label()->text(), c.note);
    }
    // A refresh clears the plan, and its note with it.
    view->refresh_data();
    finish_page_loads();
    EXPECT_TRUE(view->plan_note_label()->isHidden());
  }
}

// Every control is fully visible in a narrow and in a wide window, with the application style.
TEST_F(AllocationViewTest, ControlsAreNeverClipped) {
  hold_example();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // The style sheet belongs to the whole application and outlives this test, so the old one is
  // kept and put back at the end.
  const QString previous_sheet = app->styleSheet();
  apply_app_style(*app);
  open_view();
  // The wide size comes last on purpose: the position checks after the loop rely on the window
  // still being wide.
  for (const QSize size : {QSize(480, 560), QSize(1100, 860)}) {
    SCOPED_TRACE(size.width());
    view->resize(size);
    view->show();
    QApplication::processEvents();
    // Handling the first round of events can post further layout requests; the second round lets
    // those settle before anything is measured.
    QApplication::processEvents();
    const QWidget* viewport = view->scroll_area()->viewport();
    for (QWidget* control :
         std::initializer_list<QWidget*>{view->new_investment_label(), view->new_investment_amount_input(),
                                         view->plan_button(), view->save_button(), view->table_widget()}) {
      // Positions are taken relative to the visible part of the scroll area, so a control that
      // could be reached only by scrolling sideways counts as clipped.
      const QRect in_viewport(control->mapTo(viewport, QPoint(0, 0)), control->size());
      EXPECT_GE(in_viewport.left(), 0) << control->metaObject()->className();
      EXPECT_LE(in_viewport.right(), viewport->width()) << control->metaObject()->className();
      // A control can lie inside the viewport and still be squeezed, so its width is also held
      // against the least it asks for.
      EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->metaObject()->className();
    }
  }
  // Wide: one row, the save button at the right end; narrow: the save button below the plan button.
  EXPECT_EQ(view->plan_button()->y(), view->save_button()->y());
  EXPECT_GT(view->save_button()->x(), view->plan_button()->x() + view->plan_button()->width());
  view->resize(480, 560);
  // The new layout takes effect while events are processed; without this the old positions would
  // be read.
  QApplication::processEvents();
  EXPECT_GT(view->save_button()->y(), view->plan_button()->y());
  app->setStyleSheet(previous_sheet);
}

}  // namespace
}  // namespace tallyvane
