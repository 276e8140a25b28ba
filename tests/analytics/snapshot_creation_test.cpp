/*
 * Runs snapshot creation against a temporary database, with fake prices, rates and time.
 * Transactions and the reporting currency are stored first, because the service reads them from
 * the database and takes only the price and rate sources from the caller. The tests then check the
 * saved totals, the guard that returns a recent snapshot instead of saving another, and that a
 * failed conversion leaves the history empty.
 */
#include "analytics/transaction_builder.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/services/history_service.h"
#include "app/services/settings_service.h"
#include "app/services/snapshot_creation.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/temp_database.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tallyvane {
namespace {

// Holds the database and the two fakes for one test, so the history sizes below count only the
// snapshots that test created.
class CreatePortfolioSnapshotTest : public ::testing::Test {
 protected:
  // The rows share one session and are committed together. Without the commit, the snapshot code
  // would not find them through its own session.
  void store(const std::vector<Transaction>& transactions) {
    auto session = test_database().open_session();
    for (const Transaction& transaction : transactions)
      add_transaction(*session, transaction);
    session->commit();
  }

  TempDatabase database;
  FakeMarketDataProvider provider;
  FakeConversionService rates;
};

TEST_F(CreatePortfolioSnapshotTest, ValuesInTheStoredCurrencyAndSaves) {
  save_reporting_currency(test_database(), "EUR");
  store({buy("SAP", "Stock", 2, 100.0, 1.0, "EUR"), buy("AAPL", "Stock", 1, 200.0, 0.0, "USD"),
         buy("NOPRICE", "Stock", 1, 50.0, 0.0, "EUR")});
  provider.set_price("SAP", 120.0, "EUR");
  provider.set_price("AAPL", 220.0, "USD");
  // One rate is enough: AAPL is the only holding outside EUR, and the same 0.5 converts both its
  // cost and its current price.
  rates.set_rate("USD", "EUR", 0.5);

  const PortfolioSnapshot snapshot = create_portfolio_snapshot(test_database(), provider, rates);
  ASSERT_TRUE(snapshot.id.has_value());
  EXPECT_EQ(snapshot.reporting_currency, "EUR");
  EXPECT_DOUBLE_EQ(snapshot.total_value, 240.0 + 110.0);  // NOPRICE has no value
  ASSERT_TRUE(snapshot.total_invested);
  // 2 × 100 + 1 for SAP, 200 × 0.5 for AAPL and 50 for NOPRICE. The unpriced holding still counts
  // as invested.
  EXPECT_DOUBLE_EQ(*snapshot.total_invested, 201.0 + 100.0 + 50.0);
  ASSERT_TRUE(snapshot.total_unrealized_pl);
  // Summed from the priced holdings: 240 - 201 = 39 and 110 - 100 = 10. Subtracting the totals
  // instead would give 350 - 351 = -1.
  EXPECT_DOUBLE_EQ(*snapshot.total_unrealized_pl, 39.0 + 10.0);
  EXPECT_EQ(get_portfolio_history(test_database()).size(), 1u);
}

TEST_F(CreatePortfolioSnapshotTest, RecentSnapshotIsReturnedUnlessDedupeIsDisabled) {
  FakeClock clock;
  store({buy("AAPL", "Stock", 1, 200.0)});
  provider.set_price("AAPL", 220.0, "USD");
  const PortfolioSnapshot first = create_portfolio_snapshot(test_database(), provider, rates, std::nullopt, clock);
  EXPECT_EQ(first.timestamp, clock.now());
  // The price changes before the second call, so a returned 220 shows that the stored snapshot
  // came back and nothing was valued again.
  provider.set_price("AAPL", 300.0, "USD");

  clock.advance_seconds(59);
  // nullopt selects the default guard window. At 59 seconds the first snapshot still counts as
  // recent.
  const PortfolioSnapshot again = create_portfolio_snapshot(test_database(), provider, rates, std::nullopt, clock);
  EXPECT_EQ(again.id, first.id);
  EXPECT_DOUBLE_EQ(again.total_value, 220.0);

  // A window of 0 turns the guard off, so a new snapshot is saved although the clock has not moved
  // since the last call.
  const PortfolioSnapshot forced = create_portfolio_snapshot(test_database(), provider, rates, 0, clock);
  EXPECT_NE(forced.id, first.id);
  EXPECT_DOUBLE_EQ(forced.total_value, 300.0);
  EXPECT_EQ(get_portfolio_history(test_database()).size(), 2u);

  // A minute after the forced one the guard lets the next valuation through again.
  clock.advance_seconds(60);
  provider.set_price("AAPL", 310.0, "USD");
  // The age is exactly 60 seconds, so together with the 59-second call this fixes the edge of the
  // default window.
  const PortfolioSnapshot later = create_portfolio_snapshot(test_database(), provider, rates, std::nullopt, clock);
  EXPECT_NE(later.id, forced.id);
  EXPECT_DOUBLE_EQ(later.total_value, 310.0);
  EXPECT_EQ(get_portfolio_history(test_database()).size(), 3u);
}

TEST_F(CreatePortfolioSnapshotTest, ConversionErrorsReachTheCallerAndNothingIsSaved) {
  // A EUR holding makes a conversion necessary, as no reporting currency is stored and the default
  // is not EUR.
  store({buy("SAP", "Stock", 1, 100.0, 0.0, "EUR")});
  rates.throw_on_lookup("rate service down");
  EXPECT_THROW(create_portfolio_snapshot(test_database(), provider, rates), std::runtime_error);
  // The error must leave no partial snapshot behind, since it would look like a real valuation in
  // the history.
  EXPECT_TRUE(get_portfolio_history(test_database()).empty());
}

}  // namespace
}  // namespace tallyvane
