// Allocation and exposure weigh what is held now: a position sold to zero takes no part, even
// with a quote and fund data at hand.
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "support/core/transaction_builder.h"
#include "support/core/market_literals.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// The closed fund keeps sector and holding data that no open position shares, so any trace of it
// in a result is recognisable by name.
class ClosedPositionsTest : public ::testing::Test {
 protected:
  // AAA: 10 bought, 4 sold, 6 held at 120 = 720. BBB (ETF): 5 bought, 5 sold: closed, so no quote
  // was gathered for it, though its fund data is at hand. CCC (ETF): 2 held at 60 = 120.
  ClosedPositionsTest() {
    // The sales are dated one and two days after TRADE_DAY. Their prices, 150 and 110, match no
    // quote, so a value taken from a sale would stand out in the totals.
    rows = {buy("AAA", "Stock", 10, 100),
            TransactionBuilder("AAA").quantity(4).unit_price(150).date(TRADE_DAY.addDays(1)).sell(),
            buy("BBB", "ETF", 5, 100),
            TransactionBuilder("BBB").asset_type("ETF").quantity(5).unit_price(110).date(TRADE_DAY.addDays(2)).sell(),
            buy("CCC", "ETF", 2, 50)};
    inputs.reporting_currency = QStringLiteral("USD");
    add_same_currency_rates(inputs, rows);
    inputs.quotes.insert("AAA", priced_quote(120.0));
    inputs.quotes.insert("CCC", priced_quote(60.0));
    inputs.sectors.insert("AAA", QStringLiteral("Technology"));
    lookthrough("BBB", {{"Energy", 1.0}}, {{"ZZZ", "Zed Corp", 0.5}});
    lookthrough("CCC", {{"Health", 1.0}}, {{"HHH", "Health Co", 0.25}});
  }
  // Weights are fractions of the fund: 1.0 puts all of it in one sector, and 0.25 puts a quarter
  // in one holding.
  void lookthrough(const QString& symbol, const WeightLiterals& sectors, const std::vector<HoldingLiteral>& top) {
    ETFLookthroughData data;
    data.symbol = symbol;
    data.success = true;
    data.sector_weightings = weight_map(sectors);
    data.top_holdings = holding_exposures(top);
    inputs.lookthrough.insert(symbol, std::move(data));
  }

  std::vector<Transaction> rows;
  MarketInputs inputs;
};

TEST_F(ClosedPositionsTest, AllocationWeighsOnlyWhatIsHeld) {
  // BBB has no quote but isn't reported as unavailable, because nothing of it is held. The shares
  // are 720 / 840 and 120 / 840, rounded to four places before comparing since neither division
  // ends.
  const AllocationSummary summary = compute_allocation_summary(rows, "USD", {{"Stock", 60}, {"ETF", 40}}, inputs);
  EXPECT_EQ(summary.total_market_value, dec("840"));
  EXPECT_EQ(summary.unavailable_positions, 0);
  EXPECT_TRUE(summary.omissions.empty());
  ASSERT_GE(summary.rows.size(), 2u);
  // Stock 720 of 840; ETF 120 of 840.
  EXPECT_EQ(summary.rows[0].asset_type, "Stock");
  EXPECT_EQ(summary.rows[0].market_value, dec("720"));
  EXPECT_EQ(summary.rows[0].actual_percent.round_places(4), dec("85.7143"));
  EXPECT_EQ(summary.rows[1].asset_type, "ETF");
  EXPECT_EQ(summary.rows[1].market_value, dec("120"));
  EXPECT_EQ(summary.rows[1].actual_percent.round_places(4), dec("14.2857"));
}

TEST_F(ClosedPositionsTest, ExposureNeitherAsksNorLooksThroughAClosedFund) {
  // Fund data and sectors are emptied so that each one still required shows up as a lookup. Quotes
  // stay, which leaves BBB's as the only one absent, and it must not be asked for.
  MarketInputs gathered = inputs;
  gathered.lookthrough.clear();
  gathered.sectors.clear();
  const NeededLookups needed = needed_exposure_lookups(rows, "USD", gathered);
  EXPECT_TRUE(needed.quotes.empty());
  EXPECT_EQ(needed.lookthrough, (std::vector<QString>{"CCC"}));
  EXPECT_EQ(needed.sectors, (std::vector<QString>{"AAA"}));

  // This call gets the full inputs, BBB's fund data included, so Energy and ZZZ are kept out
  // because the position is closed and not because data is lacking.
  const PortfolioExposureSummary summary = compute_portfolio_exposure_summary(rows, "USD", inputs);
  QStringList sectors;
  for (const SectorExposureRow& row : summary.sector_rows) {
    sectors << row.sector;
  }
  EXPECT_EQ(sectors, (QStringList{"Technology", "Health"}));
  // The order is part of the check, largest exposure first: 720, then 90, then 30. The remainder
  // row therefore comes before the holding it was left over from.
  QStringList holdings;
  for (const HoldingExposureRow& row : summary.holding_rows) {
    holdings << row.label;
  }
  // AAA 720 direct; CCC's 120: HHH 30 and the unexplained 90.
  EXPECT_EQ(holdings, (QStringList{"AAA", "Unrepresented CCC Remainder", "HHH"}));
  EXPECT_EQ(summary.holding_rows.front().exposure_percent.round_places(4), dec("85.7143"));
  EXPECT_FALSE(summary.warning_message.has_value());
  EXPECT_TRUE(summary.omissions.empty());
}

}  // namespace
}  // namespace tallyvane
