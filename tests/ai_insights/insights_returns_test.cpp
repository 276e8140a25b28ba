// Realized P/L and income in the payload and the local report: present only for a portfolio that
// has a sell, or a dividend; the payload of buys alone is the golden one (ai_insights_payload_test).
#include "ai_insights/insights_test_support.h"
#include "app/services/local_fallback_ai_insights_provider.h"
#include "app/utils/payload_json.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/case_name.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

// The targets add up to 100. Bond and Crypto are listed at zero, so these types have a target even
// though no portfolio here holds them.
const AssetTypeAmounts TARGETS = {{QStringLiteral("Stock"), Decimal(60)},
                                  {QStringLiteral("ETF"), Decimal(40)},
                                  {QStringLiteral("Bond"), Decimal(0)},
                                  {QStringLiteral("Crypto"), Decimal(0)}};

// AAA: two buys, a partial sell, a 2:1 split; BBB (an ETF): bought and sold to zero; CCC: bought in
// EUR with an EUR dividend.
std::vector<Transaction> aaa_rows() {
  // The rows are in trade order, which the result depends on: 10 + 10 shares, less 5 sold, leaves
  // 15, and the split doubles them to 30. With the split before the sale, 35 would be left.
  return {make_transaction("AAA", "Stock", 10, 100, QDate(2024, 1, 10)),
          make_transaction("AAA", "Stock", 10, 120, QDate(2024, 2, 10)),
          TransactionBuilder("AAA").quantity(5).unit_price(130).fees(5).date(QDate(2024, 3, 10)).sell(),
          TransactionBuilder("AAA").date(QDate(2024, 4, 10)).split(2, 1)};
}
std::vector<Transaction> bbb_rows() {
  // The sale brings 4 × 45 − 1 = 179 and leaves no shares. The position still adds to realized P/L
  // but must not appear among the holdings.
  return {
      make_transaction("BBB", "ETF", 4, 50, QDate(2024, 1, 15)),
      TransactionBuilder("BBB").asset_type("ETF").quantity(4).unit_price(45).fees(1).date(QDate(2024, 5, 15)).sell()};
}
std::vector<Transaction> ccc_rows() {
  // Of the 30 EUR dividend, 4.5 is tax, so 25.5 counts as income. The buy and the dividend have
  // different dates, so they need different trade-date rates.
  return {make_transaction("CCC", "Stock", 10, 20, QDate(2024, 1, 20), 0.0, "EUR"),
          TransactionBuilder("CCC").currency(QStringLiteral("EUR")).date(QDate(2024, 6, 1)).dividend(30, 4.5)};
}
// Appends the parts one after another without sorting. The dates stay in order within each symbol
// but not across symbols: the April split of AAA comes before the January buy of BBB.
std::vector<Transaction> joined(std::initializer_list<std::vector<Transaction>> parts) {
  std::vector<Transaction> rows;
  for (const auto& part : parts) {
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

// Gathers the figures for the given rows with fixed prices, while the caller scripts the rates
// through the callback. It also checks the provider's calls, so each test that uses it verifies
// that closed positions cause no lookups.
AIInsightsContext figures_of(const std::vector<Transaction>& rows, const QString& currency,
                             const std::function<void(FakeConversionService&)>& rates) {
  FakeMarketDataProvider provider;
  FakeConversionService conversion;
  provider.set_price(QStringLiteral("AAA"), 60.0);
  provider.set_price(QStringLiteral("CCC"), 25.0, QStringLiteral("EUR"));
  provider.set_price(QStringLiteral("BBB"), 1000.0);  // never asked: nothing of it is held
  // A full look-through for BBB is on offer, so if the closed fund were still valued, its sector
  // and its holding would be there to distort the exposure.
  provider.set_lookthrough(QStringLiteral("BBB"), {{QStringLiteral("Technology"), 1.0}},
                           {{QStringLiteral("ZZZ"), QStringLiteral("Zed"), 0.5}});
  // The rates have to be in place before the gathering, which converts the amounts with them.
  rates(conversion);
  AIInsightsContext context = gather_ai_insights_figures(rows, currency, TARGETS, provider, conversion);
  // A fixed time replaces whatever the gathering set, so the context does not depend on when the
  // test runs.
  context.generated_at = QDateTime(QDate(2024, 6, 14), QTime(12, 0));
  EXPECT_TRUE(provider.calls_of(QStringLiteral("get_latest_price")).filter(QStringLiteral("BBB")).isEmpty());
  // No look-through at all is expected, because BBB is the only fund in these portfolios and it is
  // either sold off or not present.
  EXPECT_TRUE(provider.calls_of(QStringLiteral("get_etf_lookthrough_data")).isEmpty());
  return context;
}

// Three different rates show which one was used. The dividend of 25.5 EUR gives 30.6 USD at its
// own date's 1.2, but would give 28.05 at the buy's 1.1 and 31.875 at the latest 1.25.
void usd_rates(FakeConversionService& c) {
  c.set_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), QDate(2024, 1, 20), 1.1);
  c.set_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), QDate(2024, 6, 1), 1.2);
  c.set_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.25);
}
// The trade-date rate and the latest rate differ on purpose. The realized 74 USD becomes 37 EUR at
// 0.5; at the latest rate of 0.8 it would be 59.2.
void eur_rates(FakeConversionService& c) {
  c.set_historical_rate(QStringLiteral("USD"), QStringLiteral("EUR"), 0.5);
  c.set_latest_rate(QStringLiteral("USD"), QStringLiteral("EUR"), 0.8);
}

struct ReturnsCase {
  const char* name;
  std::vector<Transaction> rows;
  const char* currency;
  std::function<void(FakeConversionService&)> rates;
  std::optional<double> realized;  // absent: no such member
  std::optional<double> income;
  // Expected order, highest market value first. In USD, AAA is worth 30 × 60 = 1800 and CCC 10 ×
  // 25 × 1.25 = 312.5.
  std::vector<std::string> top_symbols;
  // The Portfolio Summary lines between the first sentence and the history sentence.
  std::vector<std::string> summary_lines;
  // GoogleTest finds this function by argument type and prints the case's name in messages instead
  // of the raw bytes of the struct.
  friend void PrintTo(const ReturnsCase& c, std::ostream* out) { *out << c.name; }
};

class InsightsReturnsTest : public ::testing::TestWithParam<ReturnsCase> {};

TEST_P(InsightsReturnsTest, ThePayloadAndTheReportCarryRealizedPlAndIncomeOnlyWhenThereAreAny) {
  const ReturnsCase& c = GetParam();
  const AIInsightsContext context = figures_of(c.rows, QString::fromUtf8(c.currency), c.rates);
  const InsightsPayload payload = build_ai_insights_payload(context);
  const Json& summary = payload["portfolio_summary"];
  // This stops the test if presence differs from what the case expects. The payload is const, and
  // reading an absent member of a const JSON object with [] is undefined, so the value below may
  // only be read after this check.
  ASSERT_EQ(summary.contains("total_realized_pl"), c.realized.has_value());
  if (c.realized) {
    EXPECT_DOUBLE_EQ(summary["total_realized_pl"].get<double>(), *c.realized);
  }
  ASSERT_EQ(summary.contains("total_income"), c.income.has_value());
  if (c.income) {
    EXPECT_DOUBLE_EQ(summary["total_income"].get<double>(), *c.income);
  }
  std::vector<std::string> top;
  for (const Json& position : payload["top_positions_by_market_value"]) {
    top.push_back(position["symbol"].get<std::string>());
  }
  EXPECT_EQ(top, c.top_symbols) << "a closed position is not among the top positions";
  // Each case scripts the rates its rows need, so no position is left out of a total and neither
  // of these lists may appear, not even empty.
  EXPECT_FALSE(payload.contains("positions_without_realized_pl"));
  EXPECT_FALSE(payload.contains("positions_without_income"));

  // The section is taken apart by lines: the heading, the valuation paragraph, then any realized
  // and income lines, and the history sentence last.
  const QStringList lines = build_portfolio_summary_section(payload).split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 3);
  std::vector<std::string> middle;
  // Starts after the heading and the valuation paragraph and stops before the last line. With
  // exactly three lines the loop does not run, which is the expected empty result for buys and a
  // split.
  for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
    middle.push_back(lines[i].toStdString());
  }
  EXPECT_EQ(middle, c.summary_lines);
}

// The cases cover sales and a dividend together in two currencies, each of them alone, and
// neither. Dropping CCC in the third case leaves the realized 74 unchanged and removes the income
// member altogether, instead of showing it as zero.
INSTANTIATE_TEST_SUITE_P(
    Portfolios, InsightsReturnsTest,
    ::testing::Values(
        // AAA: cost 2200 for 20; the sell of 5 removes 550 for 130 × 5 − 5 = 645: realized 95; 30
        // shares after the split at 60. BBB: 179 for a cost of 200: realized −21. CCC: dividend
        // (30 − 4.5) × 1.2 = 30.6. Realized 95 − 21 = 74.
        ReturnsCase{"SellsDividendAndSplitInUsd",
                    joined({aaa_rows(), bbb_rows(), ccc_rows()}),
                    "USD",
                    usd_rates,
                    74.0,
                    30.6,
                    {"AAA", "CCC"},
                    {"Realized P/L from sales: 74.00 USD.", "Dividend income after tax: 30.60 USD."}},
        // USD at 0.5 EUR on trade dates. AAA: cost 1100; the sell removes 275 for 645 × 0.5 = 322.5:
        // 47.5. BBB: 179 × 0.5 − 100 = −10.5. Realized 37; income 25.5 EUR as it came.
        ReturnsCase{"SellsDividendAndSplitInEur",
                    joined({aaa_rows(), bbb_rows(), ccc_rows()}),
                    "EUR",
                    eur_rates,
                    37.0,
                    25.5,
                    {"AAA", "CCC"},
                    {"Realized P/L from sales: 37.00 EUR.", "Dividend income after tax: 25.50 EUR."}},
        ReturnsCase{"SellsOnly",
                    joined({aaa_rows(), bbb_rows()}),
                    "USD",
                    usd_rates,
                    74.0,
                    std::nullopt,
                    {"AAA"},
                    {"Realized P/L from sales: 74.00 USD."}},
        ReturnsCase{"ADividendOnly",
                    ccc_rows(),
                    "USD",
                    usd_rates,
                    std::nullopt,
                    30.6,
                    {"CCC"},
                    {"Dividend income after tax: 30.60 USD."}},
        // A split changes shares, not money: nothing to report.
        ReturnsCase{"BuysAndASplit",
                    {make_transaction("AAA", "Stock", 10, 100, QDate(2024, 1, 10)),
                     TransactionBuilder("AAA").date(QDate(2024, 4, 10)).split(2, 1)},
                    "USD",
                    usd_rates,
                    std::nullopt,
                    std::nullopt,
                    {"AAA"},
                    {}}),
    CaseName{});

// The payload of buys alone has the seven members it always had.
TEST(InsightsReturns, APortfolioOfBuysHasTheSevenSummaryMembers) {
  const AIInsightsContext context =
      figures_of({make_transaction("AAA", "Stock", 10, 100, QDate(2024, 1, 10))}, QStringLiteral("USD"), usd_rates);
  const InsightsPayload payload = build_ai_insights_payload(context);
  std::vector<std::string> keys;
  // The payload keeps its members in insertion order, so the comparison below fixes their order as
  // well as their names, and a realized or income member would show up as an extra key.
  for (const auto& [key, value] : payload["portfolio_summary"].items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"total_invested_capital", "current_market_value", "total_unrealized_pl",
                                            "total_unrealized_pl_percent", "total_transactions", "total_positions",
                                            "distinct_symbols"}));
}

// A total that leaves a position out says so, in the payload and in the report.
TEST(InsightsReturns, ADividendWithoutARateIsNamedAndLeftOutOfTheIncome) {
  // The buy date and the latest rate are scripted but the dividend's date is not. CCC can
  // therefore still be valued, and only its income cannot be converted.
  const AIInsightsContext context =
      figures_of(joined({aaa_rows(), ccc_rows()}), QStringLiteral("USD"), [](FakeConversionService& c) {
        c.set_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), QDate(2024, 1, 20), 1.1);
        c.set_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.25);
      });
  const InsightsPayload payload = build_ai_insights_payload(context);
  EXPECT_EQ(payload["positions_without_income"].dump(),
            R"([{"symbol":"CCC","reason":"no_trade_date_rate","currency":"EUR","date":"2024-06-01"}])");
  // The total is present and zero because CCC is the only payer. That differs from a portfolio
  // without dividends, where the member is absent.
  EXPECT_DOUBLE_EQ(payload["portfolio_summary"]["total_income"].get<double>(), 0.0);
  const QString section = build_portfolio_summary_section(payload);
  // The joined text also fixes the order: the note about CCC directly follows the income it
  // qualifies. The realized 95.00 comes from AAA alone, as BBB is not in these rows.
  EXPECT_TRUE(
      section.contains(QStringLiteral("Realized P/L from sales: 95.00 USD.\n"
                                      "Dividend income after tax: 0.00 USD.\n"
                                      "The dividend income leaves out CCC (no USD rate for 2024-06-01).\n")))
      << section.toStdString();
}

}  // namespace
}  // namespace tallyvane
