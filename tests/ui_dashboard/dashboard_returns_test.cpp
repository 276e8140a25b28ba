// The realized P/L, income and total return cards of a portfolio with sells, a dividend and a split.
#include <qcustomplot.h>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>

#include "app/db/transaction_store.h"
#include "app/services/settings_service.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/plot_area.h"
#include "dashboard_test_support.h"
#include "support/core/case_name.h"
#include "support/core/transaction_builder.h"

namespace tallyvane {
namespace {

// The ten figures in grid order.
struct ReturnFigures {
  Figures seven;
  QString realized, income, total_return;
  bool operator==(const ReturnFigures&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ReturnFigures& f) {
    return out << f.seven << " | " << f.realized.toStdString() << " | " << f.income.toStdString() << " | "
               << f.total_return.toStdString();
  }
};

ReturnFigures return_figures(const DashboardView& view) {
  return {figures(view), view.realized_pl_label()->text(), view.income_label()->text(),
          view.total_return_label()->text()};
}

class DashboardReturnsTest : public DashboardFixture {
 protected:
  // AAA: two buys, a partial sell, a 2:1 split; BBB (an ETF): bought and sold to zero; CCC: bought
  // in EUR with an EUR dividend. Prices now: AAA 60 USD, CCC 25 EUR; BBB is asked none.
  void store_portfolio() {
    store(make_transaction("AAA", "Stock", 10, 100, QDate(2024, 1, 10)));
    store(make_transaction("AAA", "Stock", 10, 120, QDate(2024, 2, 10)));
    store(TransactionBuilder("AAA").quantity(5).unit_price(130).fees(5).date(QDate(2024, 3, 10)).sell());
    store(TransactionBuilder("AAA").date(QDate(2024, 4, 10)).split(2, 1));
    store(make_transaction("BBB", "ETF", 4, 50, QDate(2024, 1, 15)));
    store(
        TransactionBuilder("BBB").asset_type("ETF").quantity(4).unit_price(45).fees(1).date(QDate(2024, 5, 15)).sell());
    store(make_transaction("CCC", "Stock", 10, 20, QDate(2024, 1, 20), 0.0, "EUR"));
    store(TransactionBuilder("CCC").currency(QStringLiteral("EUR")).date(QDate(2024, 6, 1)).dividend(30, 4.5));
    provider->set_price("AAA", 60.0);
    provider->set_price("CCC", 25.0, QString("EUR"));
  }
  void set_reporting_currency(const QString& currency) { save_reporting_currency(test_database(), currency); }
};

struct ReturnsCase {
  const char* name;
  const char* currency;
  std::function<void(FakeConversionService&)> rates;
  ReturnFigures expected;
  double snapshot_value, snapshot_invested, snapshot_pl;
  friend void PrintTo(const ReturnsCase& c, std::ostream* out) { *out << c.name; }
};

class DashboardReturnFiguresTest : public DashboardReturnsTest, public ::testing::WithParamInterface<ReturnsCase> {};

TEST_P(DashboardReturnFiguresTest, TheCardsShowTheHandCheckedFiguresAndTheSnapshotIsOfWhatIsHeld) {
  store_portfolio();
  set_reporting_currency(GetParam().currency);
  GetParam().rates(*conversion);
  open_view();
  // Before any market data the cards are there, waiting; the counts leave the closed BBB out.
  EXPECT_EQ(shown_metric_cards(*view).size(), 10u);
  EXPECT_EQ(return_figures(*view),
            (ReturnFigures{{"Updating...", "Updating...", "Updating...", "Updating...", "8", "2", "3"},
                           "Updating...",
                           "Updating...",
                           "Updating..."}));

  ASSERT_TRUE(settle());
  EXPECT_EQ(return_figures(*view), GetParam().expected);
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:00:00.");
  EXPECT_TRUE(view->partial_label()->isHidden());
  const auto stored = all_snapshots();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_DOUBLE_EQ(stored.back().total_value, GetParam().snapshot_value);
  EXPECT_DOUBLE_EQ(*stored.back().total_invested, GetParam().snapshot_invested);
  EXPECT_DOUBLE_EQ(*stored.back().total_unrealized_pl, GetParam().snapshot_pl);

  // What is held now: BBB has no bar.
  ASSERT_TRUE(view->top_positions_chart()->is_showing_chart());
  // The tick labels are laid out when the chart is drawn; a queued redraw may not have run yet.
  view->top_positions_chart()->canvas()->replot();
  EXPECT_EQ(view->top_positions_chart()->plot_area()->tick_labels(PlotAxis::X), (QStringList{"AAA", "CCC"}));
}

INSTANTIATE_TEST_SUITE_P(
    Currencies, DashboardReturnFiguresTest,
    ::testing::Values(
        // AAA: cost 1000 + 1200 = 2200 for 20. Sell 5 at 130 less 5 fees: proceeds 645, cost removed
        // 2200 / 20 × 5 = 550, realized 95; 15 left at 1650, 30 after the split, worth 30 × 60 = 1800,
        // unrealized 150. BBB: cost 200, proceeds 4 × 45 − 1 = 179, realized −21, worth 0. CCC: cost
        // 200 EUR × 1.1 = 220, worth 10 × 25 × 1.25 = 312.5, unrealized 92.5; dividend (30 − 4.5) ×
        // 1.2 = 30.6. Invested 1650 + 220 = 1870, value 2112.5, unrealized 242.5 (242.5 / 1870 =
        // 12.968 %), realized 95 − 21 = 74, income 30.6, return 242.5 + 74 + 30.6 = 347.1.
        ReturnsCase{
            "Usd", "USD",
            [](FakeConversionService& c) {
              c.set_historical_rate("EUR", "USD", QDate(2024, 1, 20), 1.1);
              c.set_historical_rate("EUR", "USD", QDate(2024, 6, 1), 1.2);
              c.set_latest_rate("EUR", "USD", 1.25);
            },
            ReturnFigures{{"1870.00", "2112.50", "242.50", "12.97%", "8", "2", "3"}, "74.00", "30.60", "347.10"},
            2112.5, 1870.0, 242.5},
        // USD at 0.5 EUR on every trade date, 0.8 now. AAA: cost 500 + 600 = 1100; the sell removes
        // 1100 / 20 × 5 = 275 for 645 × 0.5 = 322.5, realized 47.5; 825 left, worth 1800 × 0.8 =
        // 1440, unrealized 615. BBB: cost 100, proceeds 179 × 0.5 = 89.5, realized −10.5. CCC in its
        // own currency: cost 200, worth 250, unrealized 50, income 25.5. Invested 1025, value 1690,
        // unrealized 665 (665 / 1025 = 64.878 %), realized 37, income 25.5, return 727.5.
        ReturnsCase{
            "Eur", "EUR",
            [](FakeConversionService& c) {
              c.set_historical_rate("USD", "EUR", 0.5);
              c.set_latest_rate("USD", "EUR", 0.8);
            },
            ReturnFigures{{"1025.00", "1690.00", "665.00", "64.88%", "8", "2", "3"}, "37.00", "25.50", "727.50"},
            1690.0, 1025.0, 665.0},
        // In BTC, to the satoshi: a dollar is 0.00002 BTC on every trade date and 0.000016 now; a
        // euro 0.000022 on every date and 0.00002 now. AAA: cost 0.044, the sell removes 0.011 for
        // 0.0129, realized 0.0019; 0.033 left, worth 0.0288, unrealized -0.0042. BBB: cost 0.004,
        // proceeds 0.00358, realized -0.00042. CCC: cost 0.0044, worth 0.005, unrealized 0.0006,
        // income 25.5 × 0.000022 = 0.000561. Invested 0.0374, value 0.0338, unrealized -0.0036
        // (-9.626 %), realized 0.00148, return -0.0036 + 0.00148 + 0.000561 = -0.001559.
        ReturnsCase{"Btc", "BTC",
                    [](FakeConversionService& c) {
                      c.set_historical_rate("USD", "BTC", 0.00002);
                      c.set_latest_rate("USD", "BTC", 0.000016);
                      c.set_historical_rate("EUR", "BTC", 0.000022);
                      c.set_latest_rate("EUR", "BTC", 0.00002);
                    },
                    ReturnFigures{{"0.03740000", "0.03380000", "-0.00360000", "-9.63%", "8", "2", "3"},
                                  "0.00148000",
                                  "0.00056100",
                                  "-0.00155900"},
                    0.0338, 0.0374, -0.0036}),
    CaseName{});

TEST_F(DashboardReturnsTest, TheTenCardsStandMoneyFirstThenTheCounts) {
  store_portfolio();
  open_view();
  auto* grid = view->findChild<QScrollArea*>()->widget()->findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  expect_metric_cards_at(*grid, {{0, 0, "Total Invested Capital", view->total_invested_label()},
                                 {0, 1, "Current Market Value", view->market_value_label()},
                                 {1, 0, "Total Unrealized P/L", view->unrealized_pl_label()},
                                 {1, 1, "Total Unrealized P/L %", view->unrealized_pl_percent_label()},
                                 {2, 0, "Total Realized P/L", view->realized_pl_label()},
                                 {2, 1, "Total Income", view->income_label()},
                                 {3, 0, "Total Return", view->total_return_label()},
                                 {3, 1, "Total Transactions", view->total_transactions_label()},
                                 {4, 0, "Total Positions", view->total_positions_label()},
                                 {4, 1, "Distinct Symbols", view->distinct_symbols_label()}});
}

// At the window's least size and at a common one, no card is cut at the page's right edge.
TEST_F(DashboardReturnsTest, TheTenCardsFitAt800x600And1400x900) {
  store_portfolio();
  conversion->set_rate("EUR", "USD", 1.1);
  open_view();
  ASSERT_TRUE(settle());
  for (const QSize size : {QSize(800, 600), QSize(1400, 900)}) {
    SCOPED_TRACE(size.width());
    view->resize(size);
    view->show();
    QCoreApplication::processEvents();
    const auto* area = view->findChild<QScrollArea*>();
    const QRect visible = area->viewport()->rect();
    const auto cards = shown_metric_cards(*view);
    ASSERT_EQ(cards.size(), 10u);
    for (const QFrame* card : cards) {
      const QRect box(card->mapTo(area->viewport(), QPoint(0, 0)), card->size());
      EXPECT_LE(box.right(), visible.right()) << card->findChild<QLabel*>("metricTitle")->text().toStdString();
      const QLabel* value = card->findChild<QLabel*>("metricValue");
      EXPECT_GE(value->width(), value->sizeHint().width()) << value->text().toStdString();
    }
  }
}

// A total that leaves a position out says which and why, so the figures shown add up: here the
// dividend's date has no rate, so income and total return leave CCC out; the valuation of what is
// held is whole and stored.
TEST_F(DashboardReturnsTest, ATotalThatLeavesAPositionOutNamesItAndWhy) {
  store_portfolio();
  conversion->set_historical_rate("EUR", "USD", QDate(2024, 1, 20), 1.1);
  conversion->set_latest_rate("EUR", "USD", 1.25);
  open_view();
  ASSERT_TRUE(settle());
  // Income of AAA and BBB only: 0. Return of AAA (150 + 95) and BBB (−21): 224.
  EXPECT_EQ(return_figures(*view),
            (ReturnFigures{{"1870.00", "2112.50", "242.50", "12.97%", "8", "2", "3"}, "74.00", "0.00", "224.00"}));
  EXPECT_EQ(view->partial_label()->text().toStdString(),
            "Income leaves out CCC (no USD rate for 2024-06-01)\n"
            "Total return leaves out CCC (no USD rate for 2024-06-01)");
  EXPECT_EQ(status(), "Live market data updated at 2024-06-14 12:00:00.");
  EXPECT_EQ(all_snapshots().size(), 1u);
}

// The lines under the status, in order: each total's gaps, then the snapshot sentence only when the
// value or invested total is partial (a missing realized P/L or income does not touch the history).
TEST(DashboardPartialLines, ReturnGapsFollowTheValueGapsAndWithholdNoSnapshot) {
  auto position = [](const char* symbol) {
    ReportingPositionSummary p;
    p.symbol = symbol;
    p.reporting_currency = "USD";
    p.total_invested = dec("100");
    p.market_value = dec("120");
    p.unrealized_pl = dec("20");
    p.realized_pl = dec("5");
    p.income = dec("1");
    p.total_return = dec("26");
    return p;
  };
  ReportingPositionSummary unpriced = position("MSFT");
  unpriced.market_value.reset();
  unpriced.unrealized_pl.reset();
  unpriced.total_return.reset();
  unpriced.value_omission = Omission{"MSFT", OmissionReason::NoPrice, {}, std::nullopt, std::nullopt};
  ReportingPositionSummary unrated = position("SAP");
  unrated.realized_pl.reset();
  unrated.total_return.reset();
  unrated.realized_omission = Omission{"SAP", OmissionReason::NoTradeDateRate, "EUR", QDate(2024, 3, 1), std::nullopt};
  const QString withheld = "Each total adds up only the figures that are known, so no snapshot was stored.";
  struct Case {
    std::vector<ReportingPositionSummary> positions;
    bool with_returns;
    QStringList lines;
  };
  const Case cases[] = {
      {{position("AAA"), unpriced}, false, {"Market value leaves out MSFT (no price)", withheld}},
      {{position("AAA"), unpriced},
       true,
       {"Market value leaves out MSFT (no price)", "Total return leaves out MSFT (no price)", withheld}},
      {{position("AAA"), unrated},
       true,
       {"Realized P/L leaves out SAP (no USD rate for 2024-03-01)",
        "Total return leaves out SAP (no USD rate for 2024-03-01)"}},
      {{position("AAA"), unrated}, false, {}},
      {{position("AAA")}, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DashboardView::partial_totals_lines(c.positions, c.with_returns), c.lines);
  }
}

// Only the open positions ask for a price: when none of them gets one, the lookups failed, and
// the closed position (worth 0 without a price) must not make the portfolio look worth 0.00.
TEST_F(DashboardReturnsTest, NoPriceForAnyOpenPositionKeepsTheFiguresShownBefore) {
  store_portfolio();
  conversion->set_rate("EUR", "USD", 1.1);
  provider->throw_for("AAA");
  provider->throw_for("CCC");
  add_snapshot(at(2024, 6, 1, 8), 2000.0, "USD", 1800.0, 200.0);
  open_view();
  ASSERT_TRUE(settle());
  EXPECT_EQ(return_figures(*view),
            (ReturnFigures{{"1800.00", "2000.00", "200.00", "11.11%", "8", "2", "3"}, "N/A", "N/A", "N/A"}));
  EXPECT_EQ(status().toStdString(),
            "Live update failed: no price arrived for any of the 2 positions. Showing the figures from 2024-06-01 "
            "08:00:00; no snapshot was stored.");
  EXPECT_EQ(all_snapshots().size(), 1u);
}

// Once the sells are gone the portfolio is one of buys again and looks as it always did.
TEST_F(DashboardReturnsTest, TheCardsGoWhenTheLastSellAndDividendAreDeleted) {
  store(make_transaction("AAA", "Stock", 10, 100, QDate(2024, 1, 10)));
  const std::int64_t sell =
      store(TransactionBuilder("AAA").quantity(5).unit_price(130).date(QDate(2024, 3, 10)).sell());
  provider->set_price("AAA", 60.0);
  open_view();
  ASSERT_TRUE(settle());
  EXPECT_EQ(shown_metric_cards(*view).size(), 10u);
  {
    auto session = test_database().open_session();
    delete_transaction(*session, sell);
    session->commit();
  }
  clock->advance_seconds(120);
  view->refresh();
  ASSERT_TRUE(settle());
  EXPECT_EQ(shown_metric_cards(*view).size(), 7u);
  EXPECT_FALSE(view->realized_pl_label()->isVisibleTo(view.get()));
  auto* grid = view->findChild<QScrollArea*>()->widget()->findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->itemAtPosition(3, 0)->widget()->findChild<QLabel*>("metricTitle")->text(), "Distinct Symbols");
  EXPECT_EQ(grid->itemAtPosition(3, 1), nullptr);
}

}  // namespace
}  // namespace tallyvane
