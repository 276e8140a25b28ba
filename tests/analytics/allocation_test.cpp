/*
 * Checks how holdings are weighed against target percentages, how cash is shared out by a buy-only
 * plan, and what the shares become after it. The fixture supplies quotes, and most tests add the
 * rates for their transactions, compute a summary, and then pass it to the plan and to the
 * projection. Many amounts are compared as text, which pins the number of decimals as well as the
 * value, so a change in the order of arithmetic can fail a test though the numbers stay equal.
 */
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/allocation.h"

#include <gtest/gtest.h>
#include <map>

namespace tallyvane {
namespace {

// Targets as the target store loads them (stored doubles through their shortest text).
AssetTypeAmounts targets(double stock, double etf, double bond, double crypto) {
  // Tests read summary rows and plan entries by position, and those come in this same order:
  // Stock, ETF, Bond, Crypto.
  return {{"Stock", Decimal::from_double(stock)},
          {"ETF", Decimal::from_double(etf)},
          {"Bond", Decimal::from_double(bond)},
          {"Crypto", Decimal::from_double(crypto)}};
}

// The type names are dropped, so a comparison with this list also depends on the order of the
// entries.
std::vector<std::string> texts(const AssetTypeAmounts& amounts) {
  std::vector<std::string> result;
  for (const auto& entry : amounts)
    result.push_back(entry.second.to_string());
  return result;
}

// Every quote is 100, so a quantity of 6 is worth 600 and percentages can be checked by hand.
class AllocationTest : public ::testing::Test {
 protected:
  AllocationTest() {
    set_price("STK", 100.0);
    set_price("FUND", 100.0);
    set_price("BND", 100.0);
  }
  // Takes effect for summaries computed afterwards, since the inputs are copied at that moment;
  // set prices before calling summarize.
  void set_price(const QString& symbol, double price) { inputs.quotes.insert(symbol, priced_quote(price)); }
  // The inputs as gathered in USD.
  MarketInputs gathered(const std::vector<Transaction>& transactions) const {
    // Works on a copy, so rates added for one list of transactions don't leak into the fixture's
    // own inputs.
    MarketInputs result = inputs;
    add_same_currency_rates(result, transactions);
    return result;
  }
  // Stock 600, ETF 300, Bond 100, Crypto 0.
  std::vector<Transaction> example_portfolio() const {
    // The purchase prices differ from the quote of 100, so valuing by cost instead of by market
    // would give other totals.
    return {buy("STK", "Stock", 6, 90.0), buy("FUND", "ETF", 3, 80.0), buy("BND", "Bond", 1, 95.0)};
  }
  AllocationSummary summarize(const std::vector<Transaction>& transactions, const AssetTypeAmounts& target_set) {
    // The currency is passed padded and in lower case on purpose; the worked example expects it
    // back as "USD".
    return compute_allocation_summary(transactions, " usd ", target_set, gathered(transactions));
  }

  MarketInputs inputs;
};

// The bounds themselves are outside the tolerance: 0.5 already means Reduce and 0.49 still means
// Hold. The long 0.4999… case would round to 0.5 as a double and turn Overweight, so the
// comparison has to stay in decimal.
TEST(InterpretAllocationGap, ToleranceBoundaries) {
  struct Case {
    const char* drift;
    const char* status;
    const char* action;
  };
  const Case cases[] = {
      {"0.5", "Overweight", "Reduce"}, {"-0.5", "Underweight", "Add"},
      {"0.49", "On Target", "Hold"},   {"-0.49", "On Target", "Hold"},
      {"0", "On Target", "Hold"},      {"25.0", "Overweight", "Reduce"},
      {"-10.0", "Underweight", "Add"}, {"0.4999999999999999999999999999", "On Target", "Hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drift);
    const auto [status, action] = interpret_allocation_gap(dec(c.drift));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(action, c.action);
  }
  EXPECT_EQ(text(ALLOCATION_DRIFT_TOLERANCE_PERCENT), "0.5");
}

TEST_F(AllocationTest, WorkedExampleRowsPlanAndProjection) {
  const AllocationSummary summary = summarize(example_portfolio(), targets(35, 35, 20, 10));
  EXPECT_EQ(summary.reporting_currency, "USD");
  EXPECT_EQ(summary.unavailable_positions, 0);
  EXPECT_EQ(text(summary.total_market_value), "1000.000");
  ASSERT_EQ(summary.rows.size(), 4u);

  struct Expected {
    const char* type;
    const char* market;
    const char* target_value;
    const char* actual;
    const char* drift;
    const char* gap;
    const char* status;
    const char* action;
    const char* adjustment;
  };
  // Gap is actual minus target, so Stock has 600 - 350 = 250, while the adjustment is its size
  // without the sign. Crypto's share prints as 0E+3 because decimal division subtracts exponents:
  // 0 over 1000.000 leaves a zero with exponent 0 - (-3).
  const Expected expected[] = {
      {"Stock", "600.000", "350.0000", "60.0", "25.0", "250.0000", "Overweight", "Reduce", "250.0000"},
      {"ETF", "300.000", "350.0000", "30.0", "-5.0", "-50.0000", "Underweight", "Add", "50.0000"},
      {"Bond", "100.000", "200.0000", "10.0", "-10.0", "-100.0000", "Underweight", "Add", "100.0000"},
      {"Crypto", "0", "100.0000", "0E+3", "-10.0", "-100.0000", "Underweight", "Add", "100.0000"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const AllocationRowSummary& row = summary.rows[i];
    SCOPED_TRACE(expected[i].type);
    EXPECT_EQ(row.asset_type, expected[i].type);
    EXPECT_EQ(text(row.market_value), expected[i].market);
    EXPECT_EQ(text(row.target_value), expected[i].target_value);
    EXPECT_EQ(text(row.actual_percent), expected[i].actual);
    EXPECT_EQ(text(row.drift_percent), expected[i].drift);
    EXPECT_EQ(text(row.rebalance_gap), expected[i].gap);
    EXPECT_EQ(row.status, expected[i].status);
    EXPECT_EQ(row.action, expected[i].action);
    EXPECT_EQ(text(row.adjustment_needed), expected[i].adjustment);
  }

  // Only the types below target share the cash, in proportion to their deficits. These are 50, 100
  // and 100, in all 250, so 50 splits into 10, 20 and 20, and the overweight Stock gets a zero.
  const AssetTypeAmounts plan = compute_buy_only_plan(summary, 50);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].first, "Stock");
  EXPECT_EQ(texts(plan), (std::vector<std::string>{"0E+4", "10", "20", "20"}));

  // The shares are taken of the total after buying, 1000 + 50. Stock falls to 600 / 1050 though
  // nothing was sold, and Crypto reaches 20 / 1050. Results carry 28 significant digits, with the
  // last one rounded.
  const BuyPlanProjections projection = compute_post_buy_projection(summary, plan);
  ASSERT_EQ(projection.size(), 4u);
  EXPECT_EQ(projection[0].first, "Stock");
  EXPECT_EQ(text(projection[0].second.post_buy_market_value), "600.000");
  EXPECT_EQ(text(projection[0].second.post_buy_allocation_percent), "57.14285714285714285714285714");
  EXPECT_EQ(text(projection[1].second.planned_buy), "10");
  EXPECT_EQ(text(projection[1].second.post_buy_market_value), "310.000");
  EXPECT_EQ(text(projection[3].second.post_buy_allocation_percent), "1.904761904761904761904761905");
}

TEST_F(AllocationTest, PlanLargerThanTheDeficitLiftsTypesBeyondTarget) {
  const AllocationSummary summary = summarize(example_portfolio(), targets(35, 35, 20, 10));
  // The deficits add up to only 250, but the plan isn't capped there: the whole 500 is split in
  // the same 1:2:2 ratio.
  EXPECT_EQ(texts(compute_buy_only_plan(summary, dec("500"))), (std::vector<std::string>{"0E+4", "100", "200", "200"}));
}

TEST_F(AllocationTest, NoPricedPositionsGiveZeroSharesAndPlanByTargets) {
  // With a total of zero there is nothing to divide by, so the shares are set to zero and drift
  // becomes minus the target. The 0.4 for Crypto gives a drift of -0.4, which is still On Target.
  const AllocationSummary summary = summarize({}, targets(35, 35, 20, 0.4));
  EXPECT_EQ(text(summary.total_market_value), "0");
  for (const AllocationRowSummary& row : summary.rows) {
    SCOPED_TRACE(row.asset_type.toStdString());
    EXPECT_TRUE(row.target_value.is_zero());
    EXPECT_TRUE(row.actual_percent.is_zero());
    EXPECT_TRUE(row.rebalance_gap.is_zero());
    EXPECT_TRUE(row.adjustment_needed.is_zero());
    EXPECT_EQ(row.drift_percent, -row.target_percent);
  }
  EXPECT_EQ(summary.rows[0].status, "Underweight");
  EXPECT_EQ(summary.rows[0].action, "Add");
  EXPECT_EQ(summary.rows[3].status, "On Target");  // 0.4 is within tolerance

  const AllocationSummary standard = summarize({}, targets(35, 35, 20, 10));
  // No type has a deficit in money here, so the cash follows the target percentages: 35% of 100 is
  // 35.0.
  EXPECT_EQ(texts(compute_buy_only_plan(standard, 100)), (std::vector<std::string>{"35.0", "35.0", "20.0", "10.0"}));
  // Nothing to project onto but the buys themselves.
  const auto projection = compute_post_buy_projection(standard, compute_buy_only_plan(standard, 100));
  EXPECT_EQ(text(projection[0].second.post_buy_allocation_percent), "35.00");
}

TEST_F(AllocationTest, TargetsBelowHundredWithNothingUnderTargetSpendOnlyTheirShare) {
  // The shares held are 60, 30, 10 and 0, so no type is below its target. The plan then falls back
  // on the targets, which add up to 80, and 20 of the 100 stays unspent. Stock gets its 40
  // although it is overweight.
  const AllocationSummary summary = summarize(example_portfolio(), targets(40, 30, 10, 0));
  const AssetTypeAmounts plan = compute_buy_only_plan(summary, Decimal::from_double(100.0));
  Decimal spent(0);
  for (const auto& entry : plan)
    spent += entry.second;
  EXPECT_EQ(spent, dec("80"));
  EXPECT_EQ(text(find_amount(plan, "Stock")), "40.00");
}

TEST_F(AllocationTest, UnknownAssetTypesCountNowhereAndUnpricedOnesAreCounted) {
  set_price("LOWER", 100.0);
  set_price("GOLD", 100.0);
  // The two unknown types would bring in 5000 each, so counting either would be plain in the
  // total, which must stay at 600 + 400. Only the first two unpriced ETFs count as unavailable.
  const std::vector<Transaction> transactions = {
      buy("STK", "Stock", 6, 90.0),      buy("FUND", "ETF", 4, 80.0),
      buy("LOWER", "stock", 50, 1.0),     // not one of the four
      buy("GOLD", "Commodity", 50, 1.0),  // not one of the four
      buy("NOPRICE1", "ETF", 1, 1.0),    buy("NOPRICE2", "ETF", 1, 1.0),
      buy("NOPRICE3", "etf", 1, 1.0),   // unknown type: not counted as unavailable either
      buy("PADDED", " Bond ", 0, 1.0),  // trimmed type counts
  };
  set_price("PADDED", 5.0);
  const AllocationSummary summary = summarize(transactions, targets(50, 50, 0, 0));
  EXPECT_EQ(summary.unavailable_positions, 2);
  EXPECT_EQ(text(summary.total_market_value), "1000.000");
  EXPECT_EQ(text(summary.rows[0].actual_percent), "60.0");
  EXPECT_EQ(text(summary.rows[1].actual_percent), "40.0");
  // Zero with three decimals shows that the padded Bond position was added in; a type without
  // positions prints a plain "0", as Crypto does in the worked example.
  EXPECT_EQ(text(summary.rows[2].market_value), "0.000");
}

TEST_F(AllocationTest, TargetsMayComeAsAnyMapAndMissingTypesAreZero) {
  // The map sorts ETF before Stock, yet the rows still start with Stock, so targets are found by
  // name and not by position.
  const std::map<QString, Decimal> partial = {{"ETF", Decimal::from_double(60.0)},
                                              {"Stock", Decimal::from_double(40.0)}};
  const AllocationSummary summary =
      compute_allocation_summary(example_portfolio(), "", partial, gathered(example_portfolio()));
  EXPECT_EQ(text(summary.rows[0].target_percent), "40.0");
  EXPECT_EQ(text(summary.rows[1].target_percent), "60.0");
  EXPECT_EQ(text(summary.rows[2].target_percent), "0");
  EXPECT_EQ(text(summary.rows[3].target_percent), "0");
  EXPECT_EQ(summary.reporting_currency, "USD");
}

TEST_F(AllocationTest, ProjectionCountsBuysOfOtherTypesInTheTotal) {
  const AllocationSummary summary = summarize(example_portfolio(), targets(35, 35, 20, 10));
  // Gold has no row of its own, but its 1000 raises the total to 2000, so Stock's 600 becomes 30%.
  // Crypto is missing from the buys and counts as a planned buy of zero.
  const std::vector<std::pair<QString, Decimal>> buys = {{"Gold", Decimal::from_double(1000.0)},
                                                         {"Stock", Decimal::from_double(0.0)}};
  const BuyPlanProjections projection = compute_post_buy_projection(summary, buys);
  EXPECT_EQ(text(projection[0].second.post_buy_allocation_percent), "30.0");
  EXPECT_EQ(text(projection[3].second.planned_buy), "0");
}

TEST_F(AllocationTest, ValuesInTheReportingCurrencyWithTheGatheredRates) {
  const std::vector<Transaction> transactions = {buy("STK", "Stock", 6, 90.0, 0.0, "EUR")};
  MarketInputs in_eur = inputs;
  in_eur.reporting_currency = "EUR";
  // The rate is keyed by the currency converted from: 6 × 100 USD × 0.5 gives 300 EUR.
  in_eur.latest_rates.insert("USD", Decimal::from_double(0.5));  // the quote is in USD
  const AllocationSummary summary = compute_allocation_summary(transactions, " eur", targets(100, 0, 0, 0), in_eur);
  EXPECT_EQ(summary.reporting_currency, "EUR");
  EXPECT_EQ(text(summary.total_market_value), "300.000");
  EXPECT_EQ(summary.rows[0].status, "On Target");
}

}  // namespace
}  // namespace tallyvane
