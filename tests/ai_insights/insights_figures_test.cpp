/*
 * Checks that gathering all report figures in one go costs one market lookup per item and yields
 * the same figures as valuing each part separately. The tests share one set of transactions and
 * one market script, which they load into fresh fakes before gathering, since the gathering reads
 * prices and rates from them. One test counts the recorded calls, one compares the payloads of
 * both ways of computing, and one compares the displayed counts with the payload built from a
 * stored context.
 */
#include "ai_insights/insights_test_support.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/positions.h"
#include "app/services/market_inputs_gathering.h"
#include "fakes/recording_market_data.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>

#include <map>

namespace tallyvane {
namespace {

// The four targets add up to 100. Both ways of computing the allocation get this same table, so a
// difference between them cannot come from the targets.
const AssetTypeAmounts TARGETS = {{QStringLiteral("Stock"), Decimal(50)},
                                  {QStringLiteral("ETF"), Decimal(30)},
                                  {QStringLiteral("Bond"), Decimal(10)},
                                  {QStringLiteral("Crypto"), Decimal(10)}};

// Stocks in two currencies, a fund with look-through data, a coin, a bond without a price and a
// symbol bought twice: every kind of lookup the figures need.
std::vector<Transaction> mixed_portfolio() {
  // The six rows hold five symbols. AAPL comes twice, 3 and then 2 shares with the second row on
  // its own date, so the rows must merge into one position of 5 while their trade dates stay
  // apart.
  return {
      TransactionBuilder(QStringLiteral("AAPL")).quantity(3).unit_price(150),
      TransactionBuilder(QStringLiteral("AAPL")).quantity(2).unit_price(170).date(TRADE_DAY.addDays(5)),
      TransactionBuilder(QStringLiteral("SAP")).quantity(4).unit_price(120).currency(QStringLiteral("EUR")),
      TransactionBuilder(QStringLiteral("VTI")).asset_type(QStringLiteral("ETF")).quantity(10).unit_price(200),
      TransactionBuilder(QStringLiteral("BTC-USD"))
          .asset_type(QStringLiteral("Crypto"))
          .quantity(0.5)
          .unit_price(40000),
      TransactionBuilder(QStringLiteral("TLT")).asset_type(QStringLiteral("Bond")).quantity(5).unit_price(90),
  };
}

// Takes the plain fakes by reference, so the recording fakes can be given the same script. TLT
// gets no price here, which is what makes it the bond without one.
void script_market(FakeMarketDataProvider& provider, FakeConversionService& rates) {
  provider.set_price(QStringLiteral("AAPL"), 190.0);
  provider.set_price(QStringLiteral("SAP"), 130.0, QStringLiteral("EUR"));
  provider.set_price(QStringLiteral("VTI"), 230.0);
  provider.set_price(QStringLiteral("BTC-USD"), 60000.0);
  provider.set_sector(QStringLiteral("AAPL"), QStringLiteral("Technology"));
  provider.set_sector(QStringLiteral("SAP"), QStringLiteral("Technology"));
  // The fund holds 6% of AAPL, which the portfolio also owns directly, so exposure to that one
  // symbol comes from two sources. The sector weights add up to 1.
  provider.set_lookthrough(QStringLiteral("VTI"),
                           {{QStringLiteral("Technology"), 0.3}, {QStringLiteral("Health"), 0.7}},
                           {{QStringLiteral("AAPL"), QStringLiteral("Apple"), 0.06}});
  rates.set_rate(QStringLiteral("USD"), QStringLiteral("EUR"), 0.9);
}

// One report asks the market for each thing once, however many figures read it.
TEST(AIInsightsFigures, OneReportValuesThePositionsOnce) {
  RecordingMarketDataProvider provider;
  RecordingConversionService rates;
  script_market(provider, rates);

  // EUR as the reporting currency forces conversion, because most of the rows are in USD.
  const AIInsightsContext figures =
      gather_ai_insights_figures(mixed_portfolio(), QStringLiteral("EUR"), TARGETS, provider, rates);

  std::map<QString, int> price_lookups;
  for (const QString& symbol : provider.calls_of(QStringLiteral("get_latest_price"))) {
    ++price_lookups[symbol];
  }
  // Comparing the whole map catches a symbol asked twice as well as one never asked. AAPL must
  // count 1 despite its two rows, and TLT must count 1 although its lookup finds no price: a
  // failed lookup is not repeated.
  const std::map<QString, int> once = {{QStringLiteral("AAPL"), 1},
                                       {QStringLiteral("BTC-USD"), 1},
                                       {QStringLiteral("SAP"), 1},
                                       {QStringLiteral("TLT"), 1},
                                       {QStringLiteral("VTI"), 1}};
  EXPECT_EQ(price_lookups, once);
  // The latest prices are prefetched in a single batch, not once for each figure.
  EXPECT_EQ(provider.recorder.calls().filter(QStringLiteral("prefetch_latest_prices")).size(), 1);

  // The key holds everything that tells two rate lookups apart. The same pair on two trade dates,
  // or once as historical and once as latest, makes separate entries, each of which may count 1.
  std::map<std::tuple<bool, QString, QString, std::optional<QDate>>, int> rate_lookups;
  for (const auto& call : rates.calls()) {
    ++rate_lookups[{call.historical, call.from_currency, call.to_currency, call.on_date}];
  }
  for (const auto& [lookup, count] : rate_lookups) {
    EXPECT_EQ(count, 1) << std::get<1>(lookup).toStdString() << "->" << std::get<2>(lookup).toStdString();
  }
  EXPECT_FALSE(figures.positions.empty());
}

// The figures valued once are the ones each figure's own valuation gives.
TEST(AIInsightsFigures, MatchTheFiguresComputedOneByOne) {
  // The last spelling has spaces and lower case. Both ways of computing get it untouched, so they
  // must also agree on how they read the currency code.
  for (const char* currency : {"EUR", "USD", " usd "}) {
    SCOPED_TRACE(currency);
    const std::vector<Transaction> transactions = mixed_portfolio();
    const QString reporting_currency = QString::fromUtf8(currency);

    FakeMarketDataProvider provider;
    FakeConversionService rates;
    script_market(provider, rates);
    AIInsightsContext figures = gather_ai_insights_figures(transactions, reporting_currency, TARGETS, provider, rates);

    // The second run has its own fakes, so nothing the first run left in a provider can influence
    // it.
    FakeMarketDataProvider separate_provider;
    FakeConversionService separate_rates;
    script_market(separate_provider, separate_rates);
    // The four calculations below read one set of inputs, so they are compared with the gathered
    // figures on the same prices and rates.
    const MarketInputs inputs =
        gather_exposure_inputs(transactions, reporting_currency, separate_provider, separate_rates);
    AIInsightsContext separate;
    separate.dashboard_summary = compute_live_dashboard_summary(transactions, reporting_currency, inputs);
    separate.positions = compute_reporting_positions(transactions, reporting_currency, inputs);
    separate.allocation_summary = compute_allocation_summary(transactions, reporting_currency, TARGETS, inputs);
    separate.exposure_summary = compute_portfolio_exposure_summary(transactions, reporting_currency, inputs);

    // The dumped text covers each value in the payload and also the order of its members. The
    // fields after it are compared directly, so a difference in them shows whether or not the
    // payload carries them.
    EXPECT_EQ(build_ai_insights_payload(figures).dump(), build_ai_insights_payload(separate).dump());
    EXPECT_EQ(figures.allocation_summary.reporting_currency, separate.allocation_summary.reporting_currency);
    EXPECT_EQ(figures.allocation_summary.total_market_value, separate.allocation_summary.total_market_value);
    EXPECT_EQ(figures.allocation_summary.unavailable_positions, separate.allocation_summary.unavailable_positions);
    EXPECT_EQ(figures.exposure_summary.reporting_currency, separate.exposure_summary.reporting_currency);
    EXPECT_EQ(figures.exposure_summary.holding_rows.size(), separate.exposure_summary.holding_rows.size());
  }
}

// The counts the page shows are the ones the payload holds.
TEST(AIInsightsFigures, DataUsedCountsAreThePayloadsCounts) {
  for (const char* fixture : {"mixed", "example"}) {
    SCOPED_TRACE(fixture);
    AIInsightsContext context = load_context_fixture(fixture);
    // More sector rows than the payload lists.
    while (context.exposure_summary.sector_rows.size() < 7) {
      // The padding rows only raise the number of rows to seven; their name and amounts play no
      // part in the checks.
      context.exposure_summary.sector_rows.push_back({QStringLiteral("Extra"), Decimal(1), Decimal(1)});
    }
    const InsightsPayload payload = build_ai_insights_payload(context);
    const AIInsightsDataUsed used = count_ai_insights_data_used(context);
    EXPECT_EQ(used.positions, payload["portfolio_summary"]["total_positions"].get<int>());
    EXPECT_EQ(used.allocation_rows, static_cast<int>(payload["allocation"]["target_vs_actual"].size()));
    // The expected count is the length of the payload's shortened list, not the seven rows in the
    // context. Counting the context's rows would fail here.
    EXPECT_EQ(used.top_sector_rows, static_cast<int>(payload["top_sector_exposure"].size()));
    EXPECT_EQ(used.history_snapshots, payload["portfolio_history_summary"]["snapshot_count"].get<int>());
  }
}

}  // namespace
}  // namespace tallyvane
