// Payload and prompt. The golden texts are written by gen_ai_insights_golden.py, an independent
// build of the rules on Python's decimal module, round() and json.dumps, from the same context files.
#include "ai_insights/insights_test_support.h"
#include "app/utils/payload_json.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

// Comparing the whole text catches a change in member order, indentation, escapes or number form,
// not just in values. A deliberate change of any of these needs new golden files.
TEST(AIInsightsPayloadTest, PayloadTextMatchesTheGoldenFileByteForByte) {
  for (const std::string name : {"mixed", "example"}) {
    SCOPED_TRACE(name);
    const InsightsPayload payload = build_ai_insights_payload(load_context_fixture(name));
    EXPECT_EQ(to_payload_json_text(payload), insights_fixture("payload_" + name + ".json"));
  }
}

TEST(AIInsightsPayloadTest, PromptMatchesTheGoldenFileByteForByte) {
  const InsightsPayload payload = build_ai_insights_payload(load_context_fixture("mixed"));
  EXPECT_EQ(build_ai_insights_prompt(payload).toStdString(), insights_fixture("prompt_mixed.txt"));
}

// The payload is an ordered_json, so iterating it shows the order in which members were inserted.
// Sorting happens only in the writer, which is why the second half looks at positions in the text
// instead.
TEST(AIInsightsPayloadTest, MembersAreBuiltInLayoutOrderButWrittenSorted) {
  const InsightsPayload payload = build_ai_insights_payload(load_context_fixture("mixed"));
  std::vector<std::string> keys;
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"generated_at", "reporting_currency", "portfolio_summary",
                                            "top_positions_by_market_value", "allocation", "top_sector_exposure",
                                            "top_holdings_exposure", "concentration_indicators",
                                            "portfolio_history_summary", "data_limitations"}));
  const std::string text = to_payload_json_text(payload);
  EXPECT_LT(text.find("\"allocation\""), text.find("\"concentration_indicators\""));
  EXPECT_LT(text.find("\"data_limitations\""), text.find("\"generated_at\""));
}

// Four asset-type rows with the given targets and actual shares (drift = actual − target).
AllocationSummary allocation(const std::vector<std::pair<int, std::string>>& target_actual) {
  // Each pair is a whole-number target and an actual share as text, so fractions enter exactly.
  // The pair {10, "15"} gives a drift of 5.
  AllocationSummary summary;
  summary.reporting_currency = QStringLiteral("USD");
  for (std::size_t i = 0; i < target_actual.size(); ++i) {
    AllocationRowSummary row;
    // The position in the list decides the asset type, so the list may not be longer than
    // ALLOCATION_ASSET_TYPES.
    row.asset_type = ALLOCATION_ASSET_TYPES[static_cast<int>(i)];
    row.target_percent = Decimal(target_actual[i].first);
    row.actual_percent = Decimal::from_string(target_actual[i].second);
    row.drift_percent = row.actual_percent - row.target_percent;
    row.status = row.drift_percent.is_zero() ? QStringLiteral("On Target") : QStringLiteral("Off");
    row.action = QStringLiteral("Hold");
    summary.rows.push_back(row);
  }
  return summary;
}

// The base context of most tests below, which then change only the fields they are about. The
// targets add up to 100 and every actual share is 0, so each drift is the negated target.
AIInsightsContext empty_portfolio() {
  AIInsightsContext context;
  // The 999 milliseconds show that the payload drops the fraction: the expected text ends in
  // 08:00:01, not 08:00:02.
  context.generated_at = QDateTime(QDate(2026, 1, 5), QTime(8, 0, 1, 999));
  context.dashboard_summary.reporting_currency = QStringLiteral("USD");
  context.dashboard_summary.total_invested_capital = Decimal(0);
  context.dashboard_summary.current_market_value = Decimal(0);
  context.dashboard_summary.total_unrealized_pl = Decimal(0);
  context.allocation_summary = allocation({{35, "0"}, {35, "0"}, {20, "0"}, {10, "0"}});
  return context;
}

// Passing std::nullopt leaves market_value as it was constructed, which stands for an unpriced
// position; "0" is a price like any other.
ReportingPositionSummary position(const char* symbol, std::optional<const char*> market_value) {
  ReportingPositionSummary result;
  result.symbol = QString::fromUtf8(symbol);
  result.asset_type = QStringLiteral("Stock");
  if (market_value) {
    result.market_value = Decimal::from_string(*market_value);
  }
  return result;
}

PortfolioSnapshot snapshot(const QDateTime& at, double value) {
  PortfolioSnapshot result;
  result.timestamp = at;
  result.total_value = value;
  result.reporting_currency = QStringLiteral("USD");
  return result;
}

TEST(AIInsightsPayloadTest, EmptyPortfolioKeepsTheFourRowsAndNamesTheFirstLargestTarget) {
  const InsightsPayload payload = build_ai_insights_payload(empty_portfolio());
  EXPECT_EQ(payload["generated_at"], "2026-01-05T08:00:01");
  EXPECT_TRUE(payload["top_positions_by_market_value"].empty());
  EXPECT_EQ(payload["allocation"]["target_vs_actual"].size(), 4u);
  // With drifts of -35, -35, -20 and -10 none is above zero, so there is no largest positive drift
  // to name.
  EXPECT_TRUE(payload["allocation"]["largest_positive_drift"].is_null());
  // Stock and ETF both drift by -35: the earlier row is named.
  EXPECT_EQ(payload["allocation"]["largest_negative_drift"]["asset_type"], "Stock");
  EXPECT_EQ(payload["allocation"]["largest_negative_drift"]["drift_percent"], -35.0);
  // Without positions or exposures there is nothing to weigh, and the indicators must be null
  // rather than 0.
  const Json& concentration = payload["concentration_indicators"];
  for (const char* key : {"top_position_weight_percent", "top_3_positions_weight_percent", "top_sector_weight_percent",
                          "top_holding_weight_percent"}) {
    EXPECT_TRUE(concentration[key].is_null()) << key;
  }
  EXPECT_EQ(payload["portfolio_history_summary"]["snapshot_count"], 0);
  EXPECT_EQ(payload["data_limitations"].back(), "Portfolio history currently contains fewer than two snapshots.");
  EXPECT_EQ(payload["data_limitations"].size(), 3u);
}

TEST(AIInsightsPayloadTest, TopPositionsSkipUnpricedOnesButCountThemAsLimitations) {
  AIInsightsContext context = empty_portfolio();
  context.dashboard_summary.current_market_value = Decimal(1000);
  // The values are deliberately out of order. B and E have no price, whereas G is priced at zero,
  // so the expected limitation counts 2 positions and not 3.
  context.positions = {position("A", "100"), position("B", std::nullopt), position("C", "300"),
                       position("D", "200"), position("E", std::nullopt), position("F", "150"),
                       position("G", "0"),   position("H", "50"),         position("I", "200")};
  const InsightsPayload payload = build_ai_insights_payload(context);
  std::vector<std::string> symbols;
  for (const auto& top : payload["top_positions_by_market_value"]) {
    symbols.push_back(top["symbol"]);
  }
  // Largest first; D before I (equal values keep their order); six priced, five kept.
  EXPECT_EQ(symbols, (std::vector<std::string>{"C", "D", "I", "F", "A"}));
  EXPECT_EQ(payload["concentration_indicators"]["top_position_weight_percent"], 30.0);
  EXPECT_EQ(payload["concentration_indicators"]["top_3_positions_weight_percent"], 70.0);
  // The line is searched for because its place among the other limitations is not part of this
  // test.
  bool found = false;
  for (const auto& line : payload["data_limitations"]) {
    found = found || line == "2 position(s) had unavailable market values in the current snapshot.";
  }
  EXPECT_TRUE(found) << payload["data_limitations"].dump();
}

TEST(AIInsightsPayloadTest, AbsentOrZeroTotalMakesEveryShareNull) {
  // A missing total and a total of zero must behave alike, since neither can serve as a divisor.
  for (const std::optional<Decimal>& total : {std::optional<Decimal>(), std::optional<Decimal>(Decimal(0))}) {
    AIInsightsContext context = empty_portfolio();
    context.dashboard_summary.current_market_value = total;
    context.positions = {position("A", "100")};
    const InsightsPayload payload = build_ai_insights_payload(context);
    // The position itself is still listed; only its share is null.
    EXPECT_TRUE(payload["top_positions_by_market_value"][0]["portfolio_weight_percent"].is_null());
    EXPECT_TRUE(payload["concentration_indicators"]["top_position_weight_percent"].is_null());
    EXPECT_TRUE(payload["concentration_indicators"]["top_3_positions_weight_percent"].is_null());
  }
}

TEST(AIInsightsPayloadTest, NoTopPositionWithAPositiveTotalGivesZeroForTheTopThree) {
  AIInsightsContext context = empty_portfolio();
  context.dashboard_summary.current_market_value = Decimal(500);
  context.positions = {position("A", std::nullopt)};
  const InsightsPayload payload = build_ai_insights_payload(context);
  // The two indicators differ on purpose: with no priced position there is no top one to weigh,
  // but the sum over the top three is an empty sum, 0 of 500.
  EXPECT_TRUE(payload["concentration_indicators"]["top_position_weight_percent"].is_null());
  EXPECT_EQ(payload["concentration_indicators"]["top_3_positions_weight_percent"], 0.0);
  // The comparison above would also accept the integer 0, because nlohmann::json compares numbers
  // across types. The type matters for the text: the writer prints a float zero as 0.0 and an
  // integer zero as 0.
  EXPECT_TRUE(payload["concentration_indicators"]["top_3_positions_weight_percent"].is_number_float());
}

TEST(AIInsightsPayloadTest, HistorySummaryEdgeCases) {
  const QDateTime day(QDate(2026, 2, 1), QTime(12, 0));
  {
    // A single snapshot is both the first and the latest, so both changes are zero and both
    // timestamps agree.
    const Json one = build_history_summary({snapshot(day, 2500.5)});
    EXPECT_EQ(one["snapshot_count"], 1);
    EXPECT_EQ(one["first_value"], 2500.5);
    EXPECT_EQ(one["latest_value"], 2500.5);
    EXPECT_EQ(one["absolute_change"], 0.0);
    EXPECT_EQ(one["percent_change"], 0.0);
    EXPECT_EQ(one["first_snapshot_at"], one["latest_snapshot_at"]);
  }
  {
    // The later snapshot is passed first, so a first_value of 0 proves that the summary orders by
    // timestamp. The change is 80 - 0 = 80, but a percentage of a zero start does not exist and is
    // null.
    const Json from_zero = build_history_summary({snapshot(day.addDays(1), 80.0), snapshot(day, 0.0)});
    EXPECT_EQ(from_zero["first_value"], 0.0);
    EXPECT_EQ(from_zero["absolute_change"], 80.0);
    EXPECT_TRUE(from_zero["percent_change"].is_null());
  }
  {
    // Equal timestamps keep their incoming order.
    const Json tied = build_history_summary({snapshot(day, 10.0), snapshot(day, 20.0), snapshot(day, 30.0)});
    EXPECT_EQ(tied["first_value"], 10.0);
    EXPECT_EQ(tied["latest_value"], 30.0);
  }
}

TEST(AIInsightsPayloadTest, NumberRulesRoundTheExactValueHalfToEven) {
  struct Case {
    const char* value;
    double expected;
  };
  // The text is exact as a Decimal, but the expected figures follow the double nearest to it.
  // Rounding the decimal text itself, half to even, would turn 0.00005 into 0 instead of 0.0001.
  const Case figures[] = {
      {"12.34565", 12.3456},  // the double is just below the half
      {"0.00005", 0.0001},    // the double is just above the half
      {"2.00005", 2.0},       // just below
      {"1.23455", 1.2346},   {"-7.77775", -7.7778}, {"35", 35.0},
  };
  for (const auto& c : figures) {
    EXPECT_EQ(decimal_to_float(Decimal::from_string(c.value)), Json(c.expected)) << c.value;
  }
  EXPECT_TRUE(decimal_to_float(std::nullopt).is_null());
  // One third is 33.3333... percent and is cut down to four decimals; two thirds show that the
  // last digit is rounded up, not truncated.
  EXPECT_EQ(to_percentage_of_total(Decimal(1), Decimal(3)), Json(33.3333));
  EXPECT_EQ(to_percentage_of_total(Decimal(2), Decimal(3)), Json(66.6667));
  // A negative total is refused like a zero one, and a missing part gives null as well.
  EXPECT_TRUE(to_percentage_of_total(Decimal(2), Decimal(-3)).is_null());
  EXPECT_TRUE(to_percentage_of_total(std::nullopt, Decimal(3)).is_null());
}

TEST(AIInsightsPayloadTest, LargestDriftsPickTheEarlierRowOnTies) {
  AIInsightsContext context = empty_portfolio();
  // The drifts are 5, 5, -5 and -5, a tie on each side. The expected names are those of rows 0 and
  // 2, the first of each pair.
  context.allocation_summary = allocation({{10, "15"}, {10, "15"}, {40, "35"}, {40, "35"}});
  const InsightsPayload payload = build_ai_insights_payload(context);
  EXPECT_EQ(payload["allocation"]["largest_positive_drift"]["asset_type"], "Stock");
  EXPECT_EQ(payload["allocation"]["largest_negative_drift"]["asset_type"], "Bond");
}

}  // namespace
}  // namespace tallyvane
