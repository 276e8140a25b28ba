/*
 * Checks how transactions, quotes, sector names and fund data turn into the sector rows, holding
 * rows and warning of a portfolio exposure summary. The fixture keeps a transaction list and a set
 * of market inputs; hold, set_sector and set_lookthrough fill them, and compute hands them to the
 * calculation, so set-up comes first and compute after it. The expected numbers follow from each
 * position's market value and the fund weights applied to it. The helpers for labels, sources and
 * warnings are also tested alone, without the fixture.
 */
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/exposure.h"
#include "support/core/market_literals.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// The weight is a fraction of the fund, so 0.25 means 25 percent. Each argument may be absent,
// which lets a test build a holding known by name alone or one without a usable weight.
HoldingExposure top(std::optional<QString> symbol, std::optional<QString> name, std::optional<double> weight) {
  return holding_exposure({std::move(symbol), std::move(name), weight});
}

// GoogleTest builds a new fixture object for each test, so both members start empty. Within one
// test they accumulate: compute leaves them unchanged, and a later call sees whatever was added or
// cleared in between.
class ExposureTest : public ::testing::Test {
 protected:
  // One unit bought at 1.0 and now worth `value` USD.
  void hold(const QString& symbol, const QString& asset_type, double value) {
    // With a quantity of 1 the quote price is the market value, and since the cost is the same 1.0
    // each time, only the quote makes positions differ in size.
    transactions.push_back(buy(symbol, asset_type, 1, 1.0));
    inputs.quotes.insert(symbol, priced_quote(value, "USD"));
  }
  // Passing no sector stores an entry without a value; not calling this at all leaves the symbol
  // with no entry.
  void set_sector(const QString& symbol, std::optional<QString> sector) {
    inputs.sectors.insert(symbol, std::move(sector));
  }
  // Fund data as the provider reports it (success when anything came back).
  void set_lookthrough(const QString& symbol, const WeightLiterals& sector_weightings,
                       std::vector<HoldingExposure> top_holdings = {}) {
    ETFLookthroughData data;
    // The record carries the trimmed upper-case symbol, while the map key below keeps the spelling
    // the test passed in.
    data.symbol = symbol.trimmed().toUpper();
    // Has to be read before top_holdings is moved from below, or a fund with top holdings but no
    // sector weights could be marked unsuccessful. Only the presence of entries counts, so a lone
    // zero weight still makes a successful record.
    data.success = !sector_weightings.empty() || !top_holdings.empty();
    data.sector_weightings = weight_map(sector_weightings);
    data.top_holdings = std::move(top_holdings);
    inputs.lookthrough.insert(symbol, std::move(data));
  }
  PortfolioExposureSummary compute(const QString& currency = "USD") {
    // Works on a copy, so rates added for one reporting currency do not linger in the fixture for
    // a later call with another.
    MarketInputs gathered = inputs;
    // The inputs get the cleaned code because add_same_currency_rates compares it with normalized
    // currencies. The calculation below still gets the raw text, so its own handling of blanks and
    // spaces is tested too.
    gathered.reporting_currency = currency.trimmed().isEmpty() ? QStringLiteral("USD") : currency.trimmed().toUpper();
    // Needs the reporting currency set just above, since it reads that field to decide which 1.0
    // rates to add.
    add_same_currency_rates(gathered, transactions);
    return compute_portfolio_exposure_summary(transactions, currency, gathered);
  }
  // Compares labels exactly, including case, and returns the first match or null. The pointer
  // leads into the summary's own rows, so the summary has to outlive it.
  static const HoldingExposureRow* holding(const PortfolioExposureSummary& summary, const QString& label) {
    for (const auto& row : summary.holding_rows) {
      if (row.label == label)
        return &row;
    }
    return nullptr;
  }
  static const SectorExposureRow* sector(const PortfolioExposureSummary& summary, const QString& name) {
    for (const auto& row : summary.sector_rows) {
      if (row.sector == name)
        return &row;
    }
    return nullptr;
  }

  std::vector<Transaction> transactions;
  MarketInputs inputs;
};

TEST_F(ExposureTest, NoTransactionsGiveEmptyTablesAndNoWarning) {
  // Even with nothing to value, the summary has to name a usable currency: empty text becomes USD
  // and " eur " becomes EUR.
  for (const auto& [given, expected] : std::vector<std::pair<QString, QString>>{{"", "USD"}, {" eur ", "EUR"}}) {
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
  // Added directly, because hold would store a quote as well.
  transactions.push_back(buy("NOPRICE", "ETF", 1, 1.0));
  set_sector("MSFT", "Technology");
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.sector_rows.size(), 1u);
  EXPECT_EQ(summary.sector_rows[0].sector, "Technology");
  // Positions left out do not enter the total either: 300 of 300 is 100 percent.
  EXPECT_EQ(summary.sector_rows[0].exposure_percent, dec("100"));
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].label, "MSFT");
  EXPECT_EQ(summary.holding_rows[0].source, "Direct");
  // NEG and NOPRICE are ETFs without fund data, yet there is no warning: a position that is left
  // out does not count as missing fund data.
  EXPECT_FALSE(summary.warning_message);
}

TEST_F(ExposureTest, EtfWithoutFundDataFallsBackToUnclassifiedAndOneRemainder) {
  hold("vti", "ETF", 1000.0);
  // Never asked, and asked with an unsuccessful answer, read the same.
  ETFLookthroughData nothing_found;
  nothing_found.symbol = "VTI";
  nothing_found.error_message = QStringLiteral("No fund data.");
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "unsuccessful record" : "not gathered");
    inputs.lookthrough.clear();
    if (asked) {
      inputs.lookthrough.insert("vti", nothing_found);
    }
    const PortfolioExposureSummary summary = compute();
    ASSERT_EQ(summary.sector_rows.size(), 1u);
    EXPECT_EQ(summary.sector_rows[0].sector, "Unclassified ETF");
    EXPECT_EQ(summary.sector_rows[0].exposure_value, dec("1000"));
    ASSERT_EQ(summary.holding_rows.size(), 1u);
    // VTI is in upper case in both rounds although the transaction says "vti", so the label cannot
    // depend on the fund record, which is absent in the first round.
    EXPECT_EQ(summary.holding_rows[0].label, "Unrepresented VTI Remainder");
    EXPECT_EQ(summary.holding_rows[0].source, "VTI No top-holdings decomposition");
    EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("100"));
    // Sector weights and top holdings are both missing, so both sentences appear, joined by a
    // space.
    EXPECT_EQ(summary.warning_message, QString("Some ETF sector weight data was unavailable. "
                                               "Some ETF top-holdings data was unavailable."));
  }
}

TEST_F(ExposureTest, PartlyDecomposedEtfKeepsTheRestAsARemainderRow) {
  hold("QQQ", "ETF", 1000.0);
  // The usable top holdings cover 0.25 + 0.15 = 0.40 of 1000, which leaves 600 for the remainder.
  // The holdings with an absent or negative weight must not show or change that figure, and the
  // zero-weight sector must not make a row.
  set_lookthrough("QQQ", {{"Technology", 0.6}, {"Health", 0.4}, {"Ignored", 0.0}},
                  {top("NVDA", "NVIDIA", 0.25), top("AMZN", std::nullopt, 0.15),
                   top("SKIP", std::nullopt, std::nullopt), top("NEG", std::nullopt, -0.1)});
  const PortfolioExposureSummary summary = compute();

  ASSERT_EQ(summary.sector_rows.size(), 2u);
  EXPECT_EQ(summary.sector_rows[0].sector, "Technology");
  // Compared as text, so the number of decimals is checked along with the value.
  EXPECT_EQ(text(summary.sector_rows[0].exposure_value), "600.0000");
  EXPECT_EQ(text(summary.sector_rows[0].exposure_percent), "60.0");
  EXPECT_EQ(text(summary.sector_rows[1].exposure_value), "400.0000");

  ASSERT_EQ(summary.holding_rows.size(), 3u);
  // Rows run from the largest value down: 600, 250, 150. The remainder gets no fixed place; it
  // leads here because it is the largest.
  EXPECT_EQ(summary.holding_rows[0].label, "Unrepresented QQQ Remainder");
  EXPECT_EQ(summary.holding_rows[0].source, "QQQ Unrepresented ETF Remainder");
  EXPECT_EQ(text(summary.holding_rows[0].exposure_value), "600.00000");
  EXPECT_EQ(summary.holding_rows[1].label, "NVDA");
  EXPECT_EQ(summary.holding_rows[1].source, "QQQ Top Holdings");
  EXPECT_EQ(text(summary.holding_rows[1].exposure_value), "250.00000");
  EXPECT_EQ(text(summary.holding_rows[1].exposure_percent), "25.00");
  EXPECT_EQ(summary.holding_rows[2].label, "AMZN");
  // A partial top-holdings list is not missing data: the remainder row accounts for the rest.
  EXPECT_FALSE(summary.warning_message);
}

TEST_F(ExposureTest, OverfullTopHoldingsLeaveNoRemainder) {
  hold("SPY", "ETF", 100.0);
  // The weights add up to 1.2 and are not scaled back: A gets 70 and B gets 50, so 120 is listed
  // for a position worth 100. The rest would be -20, and a negative rest makes no row.
  set_lookthrough("SPY", {{"Technology", 1.0}}, {top("A", std::nullopt, 0.7), top("B", std::nullopt, 0.5)});
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.holding_rows.size(), 2u);
  EXPECT_EQ(summary.holding_rows[0].exposure_value + summary.holding_rows[1].exposure_value, dec("120"));
  // The percentage is taken of the position value, 70 / 100, not of the 120 listed, which would
  // give about 58.
  EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("70"));
  EXPECT_EQ(holding(summary, "Unrepresented SPY Remainder"), nullptr);
}

TEST_F(ExposureTest, UnusableWeightsCountAsMissingData) {
  hold("BND1", "ETF", 100.0);
  // The record is successful because both lists have an entry, but a zero weight and an absent one
  // leave nothing to spread. The result has to match that of a fund with no record.
  set_lookthrough("BND1", {{"Bonds", 0.0}}, {top("X", "X Corp", std::nullopt)});
  const PortfolioExposureSummary summary = compute();
  ASSERT_NE(sector(summary, "Unclassified ETF"), nullptr);
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].source, "BND1 No top-holdings decomposition");
  EXPECT_TRUE(summary.warning_message);
}

TEST_F(ExposureTest, DirectHoldingMergesWithTheSameSymbolInsideAnEtf) {
  hold("AAPL", "Stock", 500.0);
  hold("QQQ", "ETF", 1000.0);  // sorts first: its top holding is met before the direct one
  set_sector("AAPL", "Technology");
  set_lookthrough("QQQ", {{"Technology", 1.0}}, {top(" aapl ", "Apple Inc.", 0.1)});
  const PortfolioExposureSummary summary = compute();

  const HoldingExposureRow* apple = holding(summary, "AAPL");
  ASSERT_NE(apple, nullptr);  // the ticker-like label wins over "aapl"
  // The fund adds 1000 × 0.1 = 100 to the 500 held directly, and 600 of 1500 is 40 percent. The
  // padded lower-case symbol has to be normalized for the two to meet.
  EXPECT_EQ(apple->exposure_value, dec("600"));
  EXPECT_EQ(apple->exposure_percent, dec("40"));
  // Direct leads the text although the fund's holding was met first.
  EXPECT_EQ(apple->source, "Direct + QQQ Top Holdings");
  EXPECT_EQ(holding(summary, "aapl"), nullptr);

  ASSERT_EQ(summary.sector_rows.size(), 1u);
  EXPECT_EQ(summary.sector_rows[0].exposure_value, dec("1500"));
}

TEST_F(ExposureTest, NameKeyedHoldingsMergeByNameOnly) {
  hold("SHELL", "Stock", 100.0);
  hold("EUFUND", "ETF", 1000.0);
  hold("GLOBAL", "ETF", 500.0);
  // An absent symbol and an empty one both make the name the key.
  set_lookthrough("EUFUND", {{"Energy", 1.0}}, {top(std::nullopt, "Shell", 0.1), top("", "Toyota Motor", 0.1)});
  set_lookthrough("GLOBAL", {{"Energy", 1.0}}, {top(std::nullopt, "TOYOTA MOTOR", 0.2)});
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
  // 1000 × 0.1 from one fund and 500 × 0.2 from the other, 100 each; names that differ only in
  // case share a row.
  EXPECT_EQ(toyota->exposure_value, dec("200"));
  EXPECT_EQ(toyota->source, "EUFUND Top Holdings + GLOBAL Top Holdings");
}

TEST_F(ExposureTest, ShortUpperCaseLabelReplacesAMixedCaseOne) {
  hold("F1", "ETF", 1000.0);
  hold("F2", "ETF", 500.0);
  // F1 is the larger position, so its "Toyota" is met first; "TOYOTA" from F2 then ranks 2 against
  // 1 and takes over the label of the shared row.
  set_lookthrough("F1", {{"Autos", 1.0}}, {top(std::nullopt, "Toyota", 0.1)});
  set_lookthrough("F2", {{"Autos", 1.0}}, {top(std::nullopt, "TOYOTA", 0.1)});
  const PortfolioExposureSummary summary = compute();
  EXPECT_NE(holding(summary, "TOYOTA"), nullptr);
  EXPECT_EQ(holding(summary, "Toyota"), nullptr);
}

TEST(LabelPreference, FavoursTickerLikeLabels) {
  struct Case {
    const char* label;
    int preference;
  };
  // The limit is ten characters after trimming: ABCDEFGHIJ gets 2, and with one letter more it
  // gets 1. Being short is not enough, as "Apple" gets 1, while "Toyota 2" gets 2 despite its
  // lower-case letters. Blank labels rank lowest.
  const Case cases[] = {
      {"", 0},     {"   ", 0},          {"BRK.B", 2},       {"BTC-USD", 2}, {"7203", 2},        {"Toyota 2", 2},
      {"AAPL", 2}, {" ABCDEFGHIJ ", 2}, {"ABCDEFGHIJK", 1}, {"Apple", 1},   {"TOYOTA MOTOR", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(label_preference(c.label), c.preference) << c.label;
  }
}

TEST(MergeSources, DirectFirstThenCodePointOrder) {
  // Code points put upper-case letters before lower-case ones, so "b" comes after "VTI"; an order
  // that ignored case would put it first.
  EXPECT_EQ(merge_sources({"b Top Holdings", "Direct", "VTI Top Holdings", "QQQ Top Holdings"}),
            "Direct + QQQ Top Holdings + VTI Top Holdings + b Top Holdings");
  EXPECT_EQ(merge_sources({"Direct"}), "Direct");
}

TEST_F(ExposureTest, AssetTypesDecideTheSectorOfDirectHoldings) {
  hold("LOWER", "etf", 10.0);  // not looked through
  hold("BTC-USD", "Crypto", 20.0);
  // The padded type still gives the sector "Bond", so the type is trimmed before it is used.
  hold("TLT", " Bond ", 30.0);
  hold("GLD", "Commodity", 40.0);
  hold("NOSECTOR", "Stock", 50.0);
  hold("EMPTYSECTOR", "Stock", 60.0);
  // An empty sector name is treated like a missing one, and both end up in Unknown.
  set_sector("EMPTYSECTOR", QString(""));
  const PortfolioExposureSummary summary = compute();

  ASSERT_NE(sector(summary, "Unknown"), nullptr);
  EXPECT_EQ(sector(summary, "Unknown")->exposure_value, dec("160"));  // 10 + 40 + 50 + 60
  EXPECT_EQ(sector(summary, "Crypto")->exposure_value, dec("20"));
  EXPECT_EQ(sector(summary, "Bond")->exposure_value, dec("30"));
  // Sharing the Unknown sector does not merge holdings; each symbol keeps its own row.
  EXPECT_EQ(summary.holding_rows.size(), 6u);
}

TEST_F(ExposureTest, EqualValuesAreOrderedByNameThenSource) {
  hold("ZED", "Stock", 100.0);
  hold("ALPHA", "Stock", 100.0);
  hold("FUND", "ETF", 1000.0);
  set_sector("ZED", "Energy");
  set_sector("ALPHA", "Utilities");
  // The fund gives Energy 800, and ZED lifts it to 900. Materials, Financials and ALPHA's
  // Utilities tie at 100, so only the name can order them.
  set_lookthrough("FUND", {{"Materials", 0.1}, {"Financials", 0.1}, {"Energy", 0.8}},
                  {top("MID", std::nullopt, 0.1), top(std::nullopt, "ALPHA ", 0.1)});
  const PortfolioExposureSummary summary = compute();

  QStringList sectors;
  for (const auto& row : summary.sector_rows)
    sectors << row.sector;
  EXPECT_EQ(sectors, QStringList({"Energy", "Financials", "Materials", "Utilities"}));

  // Remainder 800 first; then four rows at 100: by label, then by source.
  QStringList holdings;
  // The source is needed to tell the two ALPHA rows apart: one is keyed by symbol, the other by
  // the fund's name "ALPHA ", whose trailing space is trimmed in the label.
  for (const auto& row : summary.holding_rows)
    holdings << row.label + " | " + row.source;
  EXPECT_EQ(holdings, QStringList({"Unrepresented FUND Remainder | FUND Unrepresented ETF Remainder", "ALPHA | Direct",
                                   "ALPHA | FUND Top Holdings", "MID | FUND Top Holdings", "ZED | Direct"}));
}

TEST_F(ExposureTest, AMissingQuoteOnlyDropsThePosition) {
  hold("OK", "Crypto", 10.0);
  hold("BROKEN", "Stock", 10.0);
  // Replaces the quote stored by hold with an entry that has no value, unlike NOPRICE above, which
  // has no entry at all.
  inputs.quotes.insert("BROKEN", std::nullopt);  // the provider raised
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].label, "OK");
  EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("100"));
}

TEST_F(ExposureTest, ForeignPricesAreConvertedBeforeTheyAreWeighed) {
  transactions = {buy("SAP", "Stock", 2, 1.0, 0.0, "EUR"), buy("MSFT", "Stock", 1, 1.0)};
  inputs.quotes.insert("SAP", priced_quote(100.0, "EUR"));
  inputs.quotes.insert("MSFT", priced_quote(300.0, "USD"));
  // Two shares at 100 EUR become 200 × 1.5 = 300 USD, equal to MSFT, hence 50 percent.
  // Unconverted, SAP would be 200 of 500, or 40 percent.
  inputs.latest_rates.insert("EUR", Decimal::from_double(1.5));
  set_sector("SAP", "Technology");
  set_sector("MSFT", "Technology");
  const PortfolioExposureSummary summary = compute();
  ASSERT_EQ(summary.sector_rows.size(), 1u);
  EXPECT_EQ(summary.sector_rows[0].exposure_value, dec("600"));
  const HoldingExposureRow* sap = holding(summary, "SAP");
  ASSERT_NE(sap, nullptr);
  EXPECT_EQ(sap->exposure_percent, dec("50"));
}

TEST(BuildWarningMessage, SentencesInFixedOrder) {
  // Two zero counts give no text at all. Otherwise a count only decides whether its sentence
  // appears; the number itself is not shown.
  EXPECT_FALSE(build_warning_message(0, 0));
  EXPECT_EQ(build_warning_message(2, 0), QString("Some ETF sector weight data was unavailable."));
  EXPECT_EQ(build_warning_message(0, 1), QString("Some ETF top-holdings data was unavailable."));
}

}  // namespace
}  // namespace tallyvane
