#include "analytics/transaction_builder.h"
#include "app/domain/exposure.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tallyvane {
namespace {

using testing_support::buy;
using testing_support::dec;
using testing_support::text;

HoldingExposure top(std::optional<QString> symbol, std::optional<QString> name,
                    std::optional<double> weight) {
  return HoldingExposure{std::move(symbol), std::move(name), weight};
}

class ExposureTest : public ::testing::Test {
 protected:
  // One unit bought at 1.0 and now worth `value` USD.
  void hold(const QString& symbol, const QString& asset_type, double value) {
    transactions.push_back(buy(symbol, asset_type, 1, 1.0));
    provider.set_price(symbol, value, "USD");
  }
  PortfolioExposureSummary compute(const QString& currency = "USD") {
    return compute_portfolio_exposure_summary(transactions, currency, provider, rates);
  }
  static const HoldingExposureRow* holding(const PortfolioExposureSummary& summary,
                                           const QString& label) {
    for (const auto& row : summary.holding_rows) {
      if (row.label == label) return &row;
    }
    return nullptr;
  }
  static const SectorExposureRow* sector(const PortfolioExposureSummary& summary,
                                         const QString& name) {
    for (const auto& row : summary.sector_rows) {
      if (row.sector == name) return &row;
    }
    return nullptr;
  }

  std::vector<Transaction> transactions;
  FakeMarketDataProvider provider;
  FakeConversionService rates;
};

TEST_F(ExposureTest, NoTransactionsGiveEmptyTablesAndNoWarning) {
  for (const auto& [given, expected] :
       std::vector<std::pair<QString, QString>>{{"", "USD"}, {" eur ", "EUR"}}) {
    const PortfolioExposureSummary summary = compute(given);
    EXPECT_EQ(summary.reporting_currency, expected);
    EXPECT_TRUE(summary.sector_rows.empty());
    EXPECT_TRUE(summary.holding_rows.empty());
    EXPECT_FALSE(summary.warning_message);
  }
}

TEST_F(ExposureTest, UnpricedAndNonPositivePositionsAreLeftOut) {
  hold("MSFT", "Stock", 300.0);
  hold("ZERO", "Stock", 0.0);
  hold("NEG", "ETF", -5.0);
  transactions.push_back(buy("NOPRICE", "ETF", 1, 1.0));
  provider.set_sector("MSFT", "Technology");
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.sector_rows.size(), 1u);
  EXPECT_EQ(summary.sector_rows[0].sector, "Technology");
  EXPECT_EQ(summary.sector_rows[0].exposure_percent, dec("100"));
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].label, "MSFT");
  EXPECT_EQ(summary.holding_rows[0].source, "Direct");
  EXPECT_FALSE(summary.warning_message);
  EXPECT_EQ(provider.calls_of("get_sector"), QStringList{"MSFT"});
  EXPECT_TRUE(provider.calls_of("get_etf_lookthrough_data").isEmpty());
}

TEST_F(ExposureTest, EtfWithoutFundDataFallsBackToUnclassifiedAndOneRemainder) {
  hold("vti", "ETF", 1000.0);
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.sector_rows.size(), 1u);
  EXPECT_EQ(summary.sector_rows[0].sector, "Unclassified ETF");
  EXPECT_EQ(summary.sector_rows[0].exposure_value, dec("1000"));
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].label, "Unrepresented VTI Remainder");
  EXPECT_EQ(summary.holding_rows[0].source, "VTI No top-holdings decomposition");
  EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("100"));
  EXPECT_EQ(summary.warning_message,
            QString("Some ETF sector weight data was unavailable. "
                    "Some ETF top-holdings data was unavailable."));
  EXPECT_EQ(provider.calls_of("get_etf_lookthrough_data"), QStringList{"vti"});
}

TEST_F(ExposureTest, PartlyDecomposedEtfKeepsTheRestAsARemainderRow) {
  hold("QQQ", "ETF", 1000.0);
  provider.set_lookthrough("QQQ", {{"Technology", 0.6}, {"Health", 0.4}, {"Ignored", 0.0}},
                           {top("NVDA", "NVIDIA", 0.25), top("AMZN", std::nullopt, 0.15),
                            top("SKIP", std::nullopt, std::nullopt), top("NEG", std::nullopt, -0.1)});
  const PortfolioExposureSummary summary = compute();

  ASSERT_EQ(summary.sector_rows.size(), 2u);
  EXPECT_EQ(summary.sector_rows[0].sector, "Technology");
  EXPECT_EQ(text(summary.sector_rows[0].exposure_value), "600.0000");
  EXPECT_EQ(text(summary.sector_rows[0].exposure_percent), "60.0");
  EXPECT_EQ(text(summary.sector_rows[1].exposure_value), "400.0000");

  ASSERT_EQ(summary.holding_rows.size(), 3u);
  EXPECT_EQ(summary.holding_rows[0].label, "Unrepresented QQQ Remainder");
  EXPECT_EQ(summary.holding_rows[0].source, "QQQ Unrepresented ETF Remainder");
  EXPECT_EQ(text(summary.holding_rows[0].exposure_value), "600.00000");
  EXPECT_EQ(summary.holding_rows[1].label, "NVDA");
  EXPECT_EQ(summary.holding_rows[1].source, "QQQ Top Holdings");
  EXPECT_EQ(text(summary.holding_rows[1].exposure_value), "250.00000");
  EXPECT_EQ(text(summary.holding_rows[1].exposure_percent), "25.00");
  EXPECT_EQ(summary.holding_rows[2].label, "AMZN");
  EXPECT_FALSE(summary.warning_message);
}

TEST_F(ExposureTest, OverfullTopHoldingsLeaveNoRemainder) {
  hold("SPY", "ETF", 100.0);
  provider.set_lookthrough("SPY", {{"Technology", 1.0}},
                           {top("A", std::nullopt, 0.7), top("B", std::nullopt, 0.5)});
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.holding_rows.size(), 2u);
  EXPECT_EQ(summary.holding_rows[0].exposure_value + summary.holding_rows[1].exposure_value,
            dec("120"));
  EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("70"));
  EXPECT_EQ(holding(summary, "Unrepresented SPY Remainder"), nullptr);
}

TEST_F(ExposureTest, UnusableWeightsCountAsMissingData) {
  hold("BND1", "ETF", 100.0);
  provider.set_lookthrough("BND1", {{"Bonds", 0.0}}, {top("X", "X Corp", std::nullopt)});
  const PortfolioExposureSummary summary = compute();
  ASSERT_NE(sector(summary, "Unclassified ETF"), nullptr);
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].source, "BND1 No top-holdings decomposition");
  EXPECT_TRUE(summary.warning_message);
}

TEST_F(ExposureTest, DirectHoldingMergesWithTheSameSymbolInsideAnEtf) {
  hold("AAPL", "Stock", 500.0);
  hold("QQQ", "ETF", 1000.0);  // sorts first: its top holding is met before the direct one
  provider.set_sector("AAPL", "Technology");
  provider.set_lookthrough("QQQ", {{"Technology", 1.0}}, {top(" aapl ", "Apple Inc.", 0.1)});
  const PortfolioExposureSummary summary = compute();

  const HoldingExposureRow* apple = holding(summary, "AAPL");
  ASSERT_NE(apple, nullptr);  // the ticker-like label wins over "aapl"
  EXPECT_EQ(apple->exposure_value, dec("600"));
  EXPECT_EQ(apple->exposure_percent, dec("40"));
  EXPECT_EQ(apple->source, "Direct + QQQ Top Holdings");
  EXPECT_EQ(holding(summary, "aapl"), nullptr);

  ASSERT_EQ(summary.sector_rows.size(), 1u);
  EXPECT_EQ(summary.sector_rows[0].exposure_value, dec("1500"));
}

TEST_F(ExposureTest, NameKeyedHoldingsMergeByNameOnly) {
  hold("SHELL", "Stock", 100.0);
  hold("EUFUND", "ETF", 1000.0);
  hold("GLOBAL", "ETF", 500.0);
  provider.set_lookthrough("EUFUND", {{"Energy", 1.0}},
                           {top(std::nullopt, "Shell", 0.1), top("", "Toyota Motor", 0.1)});
  provider.set_lookthrough("GLOBAL", {{"Energy", 1.0}}, {top(std::nullopt, "TOYOTA MOTOR", 0.2)});
  const PortfolioExposureSummary summary = compute();

  // "SYMBOL:SHELL" and "NAME:SHELL" stay apart.
  const HoldingExposureRow* direct = holding(summary, "SHELL");
  const HoldingExposureRow* by_name = holding(summary, "Shell");
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(direct->source, "Direct");
  EXPECT_EQ(by_name->source, "EUFUND Top Holdings");

  // Both above ten characters: the first label stays.
  const HoldingExposureRow* toyota = holding(summary, "Toyota Motor");
  ASSERT_NE(toyota, nullptr);
  EXPECT_EQ(toyota->exposure_value, dec("200"));
  EXPECT_EQ(toyota->source, "EUFUND Top Holdings + GLOBAL Top Holdings");
}

TEST_F(ExposureTest, ShortUpperCaseLabelReplacesAMixedCaseOne) {
  hold("F1", "ETF", 1000.0);
  hold("F2", "ETF", 500.0);
  provider.set_lookthrough("F1", {{"Autos", 1.0}}, {top(std::nullopt, "Toyota", 0.1)});
  provider.set_lookthrough("F2", {{"Autos", 1.0}}, {top(std::nullopt, "TOYOTA", 0.1)});
  const PortfolioExposureSummary summary = compute();
  EXPECT_NE(holding(summary, "TOYOTA"), nullptr);
  EXPECT_EQ(holding(summary, "Toyota"), nullptr);
}

TEST(LabelPreference, FavoursTickerLikeLabels) {
  struct Case {
    const char* label;
    int preference;
  };
  const Case cases[] = {{"", 0},           {"   ", 0},           {"BRK.B", 2},
                        {"BTC-USD", 2},    {"7203", 2},          {"Toyota 2", 2},
                        {"AAPL", 2},       {" ABCDEFGHIJ ", 2},  {"ABCDEFGHIJK", 1},
                        {"Apple", 1},      {"TOYOTA MOTOR", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(_label_preference(c.label), c.preference) << c.label;
  }
}

TEST(MergeSources, DirectFirstThenCodePointOrder) {
  EXPECT_EQ(_merge_sources({"b Top Holdings", "Direct", "VTI Top Holdings", "QQQ Top Holdings"}),
            "Direct + QQQ Top Holdings + VTI Top Holdings + b Top Holdings");
  EXPECT_EQ(_merge_sources({"Direct"}), "Direct");
}

TEST_F(ExposureTest, AssetTypesDecideTheSectorOfDirectHoldings) {
  hold("LOWER", "etf", 10.0);  // not looked through
  hold("BTC-USD", "Crypto", 20.0);
  hold("TLT", " Bond ", 30.0);
  hold("GLD", "Commodity", 40.0);
  hold("NOSECTOR", "Stock", 50.0);
  hold("EMPTYSECTOR", "Stock", 60.0);
  provider.set_sector("EMPTYSECTOR", QString(""));
  const PortfolioExposureSummary summary = compute();

  ASSERT_NE(sector(summary, "Unknown"), nullptr);
  EXPECT_EQ(sector(summary, "Unknown")->exposure_value, dec("160"));  // 10 + 40 + 50 + 60
  EXPECT_EQ(sector(summary, "Crypto")->exposure_value, dec("20"));
  EXPECT_EQ(sector(summary, "Bond")->exposure_value, dec("30"));
  EXPECT_EQ(summary.holding_rows.size(), 6u);
  EXPECT_TRUE(provider.calls_of("get_etf_lookthrough_data").isEmpty());
  EXPECT_EQ(provider.calls_of("get_sector").size(), 2);
}

TEST_F(ExposureTest, EqualValuesAreOrderedByNameThenSource) {
  hold("ZED", "Stock", 100.0);
  hold("ALPHA", "Stock", 100.0);
  hold("FUND", "ETF", 1000.0);
  provider.set_sector("ZED", "Energy");
  provider.set_sector("ALPHA", "Utilities");
  provider.set_lookthrough("FUND", {{"Materials", 0.1}, {"Financials", 0.1}, {"Energy", 0.8}},
                           {top("MID", std::nullopt, 0.1), top(std::nullopt, "ALPHA ", 0.1)});
  const PortfolioExposureSummary summary = compute();

  QStringList sectors;
  for (const auto& row : summary.sector_rows) sectors << row.sector;
  EXPECT_EQ(sectors, QStringList({"Energy", "Financials", "Materials", "Utilities"}));

  // Remainder 800 first; then four rows at 100: by label, then by source.
  QStringList holdings;
  for (const auto& row : summary.holding_rows) holdings << row.label + " | " + row.source;
  EXPECT_EQ(holdings, QStringList({"Unrepresented FUND Remainder | FUND Unrepresented ETF Remainder",
                                   "ALPHA | Direct", "ALPHA | FUND Top Holdings",
                                   "MID | FUND Top Holdings", "ZED | Direct"}));
}

TEST_F(ExposureTest, ProviderErrorsReachTheCaller) {
  const std::vector<std::pair<QString, QString>> cases = {{"get_sector", "Stock"},
                                                          {"get_etf_lookthrough_data", "ETF"}};
  for (const auto& [operation, asset_type] : cases) {
    SCOPED_TRACE(operation.toStdString());
    FakeMarketDataProvider failing;
    failing.set_price("X", 10.0);
    failing.throw_for_operation(operation, "X", "lookup exploded");
    EXPECT_THROW(compute_portfolio_exposure_summary({buy("X", asset_type, 1, 1.0)}, "USD",
                                                    failing, rates),
                 std::runtime_error);
  }
}

TEST_F(ExposureTest, PriceFailureOnlyDropsThePosition) {
  hold("OK", "Crypto", 10.0);
  hold("BROKEN", "Stock", 10.0);
  provider.throw_for("BROKEN");
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].label, "OK");
  EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("100"));
}

TEST_F(ExposureTest, ConversionFailuresReachTheCaller) {
  transactions = {buy("SAP", "Stock", 1, 1.0, 0.0, "EUR")};
  rates.throw_on_lookup();
  EXPECT_THROW(compute(), std::runtime_error);
}

TEST(BuildWarningMessage, SentencesInFixedOrder) {
  EXPECT_FALSE(_build_warning_message(0, 0));
  EXPECT_EQ(_build_warning_message(2, 0), QString("Some ETF sector weight data was unavailable."));
  EXPECT_EQ(_build_warning_message(0, 1), QString("Some ETF top-holdings data was unavailable."));
}

}  // namespace
}  // namespace tallyvane
