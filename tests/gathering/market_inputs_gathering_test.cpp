/*
 * Checks which quotes, exchange rates, sectors, fund data and splits are requested for a list of
 * transactions, and what becomes of the answers. Fakes stand in for the provider and the
 * conversion service and record each call, so a test sets prices and rates first, runs a gathering
 * or a page's valuation, then compares both the recorded calls and the resulting inputs or
 * figures. Failures take two paths: an error on a quote or on splits is logged and costs only that
 * symbol, while an error on a conversion, sector or fund lookup reaches the caller.
 */
#include "analytics/transaction_builder.h"
#include "app/config/logging.h"
#include "app/services/market_inputs_gathering.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "fakes/recording_market_data.h"
#include "support/core/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace tallyvane {
namespace {

using RateKey = std::pair<QString, QDate>;

// Used to close a position: selling the one VTI share bought earlier leaves a symbol that has
// trades but no holding.
Transaction make_sell(const char* symbol, double quantity, const QDate& date) {
  return TransactionBuilder(QString::fromLatin1(symbol)).quantity(quantity).unit_price(1.0).date(date).sell();
}

// GoogleTest builds a new fixture for each test, so prices, rates and recorded calls never carry
// over from one test to the next. Within a test they accumulate, and a second gathering adds to
// the same call list unless it is cleared.
class GatheringTest : public ::testing::Test {
 protected:
  MarketInputs valuation(const std::vector<Transaction>& transactions, const QString& currency = "USD") {
    return gather_valuation_inputs(transactions, currency, provider, rates);
  }
  MarketInputs exposure(const std::vector<Transaction>& transactions, const QString& currency = "USD") {
    return gather_exposure_inputs(transactions, currency, provider, rates);
  }
  // (from, to, date) of the historical lookups that reached the service, in call order.
  std::vector<std::tuple<QString, QString, QDate>> historical_lookups() const {
    std::vector<std::tuple<QString, QString, QDate>> result;
    // The date is dereferenced without a check, so a call marked historical must carry one.
    for (const auto& call : rates.calls()) {
      if (call.historical)
        result.emplace_back(call.from_currency, call.to_currency, *call.on_date);
    }
    return result;
  }
  // Counterpart of historical_lookups: repeats are kept, so a currency asked twice shows up as an
  // extra pair and fails an exact comparison.
  std::vector<std::pair<QString, QString>> latest_lookups() const {
    std::vector<std::pair<QString, QString>> result;
    for (const auto& call : rates.calls()) {
      if (!call.historical)
        result.emplace_back(call.from_currency, call.to_currency);
    }
    return result;
  }

  FakeMarketDataProvider provider;
  FakeConversionService rates;
};

// A row the valuation leaves out (a stored value that is no number or date) needs nothing from the market.
TEST_F(GatheringTest, RowsWithUnreadableValuesAskForNothing) {
  // Currency and date both differ from those of the good row, so a rate asked for this row would
  // appear as an additional lookup.
  Transaction unreadable = buy("BAD", "Stock", 0, 1.0, 0.0, "BTC", TRADE_DAY.addDays(1));
  unreadable.unreadable_values.push_back({TransactionField::Quantity, QStringLiteral("abc")});
  Transaction undatable = buy("WORSE", "Stock", 1, 1.0, 0.0, "BTC");
  // The date is removed and its raw text kept as unreadable: 30 February is no calendar day.
  undatable.transaction_date.reset();
  undatable.unreadable_values.push_back({TransactionField::TransactionDate, QStringLiteral("2026-02-30")});
  provider.set_price("AAPL", 10.0);
  // The good row stands between the two bad ones, so leaving a row out must not end the pass over
  // the rest.
  const MarketInputs inputs = exposure({unreadable, buy("AAPL", "Stock", 1, 1.0, 0.0, "EUR"), undatable});
  EXPECT_EQ(provider.calls_of("get_latest_price"), QStringList{"AAPL"});
  EXPECT_EQ(historical_lookups(), (std::vector<std::tuple<QString, QString, QDate>>{{"EUR", "USD", TRADE_DAY}}));
  EXPECT_FALSE(inputs.quotes.contains("BAD"));
}

// Eight rows shrink to four keys: EUR on each of two days, plus USD and XYZ on the trade day. The
// undated row adds no key, and rows without a currency share the USD one.
TEST_F(GatheringTest, TradeDateRatesAreAskedOncePerCurrencyAndDate) {
  const QDate other_day = TRADE_DAY.addDays(3);
  rates.set_historical_rate("EUR", "USD", TRADE_DAY, 1.1);
  rates.set_historical_rate("EUR", "USD", other_day, 1.2);
  const MarketInputs inputs = valuation(
      {
          buy("A", "Stock", 1, 1.0, 0.0, "EUR"),
          buy("B", "Stock", 1, 1.0, 0.0, " eur "),  // the same code once normalised
          buy("A", "Stock", 1, 1.0, 0.0, "EUR", other_day), buy("A", "Stock", 1, 1.0, 0.0, "EUR"),
          buy("C", "Stock", 1, 1.0, 0.0, "EUR", std::nullopt),  // undated: never converted
          buy("D", "Stock", 1, 1.0, 0.0, "XYZ"), buy("E", "Stock", 1, 1.0, 0.0, std::nullopt),  // counts as USD
          buy("F", "Stock", 1, 1.0, 0.0, ""),                                                   // counts as USD
      },
      " usd ");

  // The reporting currency is normalised like the trade currencies: " usd " comes back trimmed and
  // in upper case.
  EXPECT_EQ(inputs.reporting_currency, "USD");
  // USD -> USD and the unknown XYZ are answered by the service without a lookup.
  const std::vector<std::tuple<QString, QString, QDate>> expected = {{"EUR", "USD", TRADE_DAY},
                                                                     {"EUR", "USD", other_day}};
  // Comparing the whole list checks order and repeats as well: three EUR rows on the trade day
  // still give one lookup.
  EXPECT_EQ(historical_lookups(), expected);

  ASSERT_EQ(inputs.trade_date_rates.size(), 4);
  EXPECT_EQ(inputs.trade_date_rates.value(RateKey{"EUR", TRADE_DAY}), Decimal::from_double(1.1));
  EXPECT_EQ(inputs.trade_date_rates.value(RateKey{"EUR", other_day}), Decimal::from_double(1.2));
  EXPECT_EQ(inputs.trade_date_rates.value(RateKey{"USD", TRADE_DAY}), Decimal::from_double(1.0));
  // Presence is checked separately because value() also returns an empty optional for a missing
  // key, which would make "asked without result" look the same as "not asked".
  ASSERT_TRUE(inputs.trade_date_rates.contains(RateKey{"XYZ", TRADE_DAY}));
  EXPECT_FALSE(inputs.trade_date_rates.value(RateKey{"XYZ", TRADE_DAY}));  // asked, none
}

TEST_F(GatheringTest, QuotesAreAskedOncePerStoredSymbol) {
  provider.set_price("AAA", 1.0);
  // AAA is held both as a stock and as an ETF, yet the quote depends on the symbol alone, so four
  // rows give three quotes.
  const MarketInputs inputs = valuation({buy("AAA", "Stock", 1, 1.0), buy("BBB", "Stock", 1, 1.0),
                                         buy("AAA", "ETF", 1, 1.0), buy("aaa", "Stock", 1, 1.0)});
  // Case-sensitive: "aaa" is its own position and is asked as stored.
  EXPECT_EQ(provider.calls_of("get_latest_price"), QStringList({"AAA", "BBB", "aaa"}));
  ASSERT_EQ(inputs.quotes.size(), 3);
  // A stored quote is itself optional. The assertion ends the test before the next line could
  // dereference an empty one.
  ASSERT_TRUE(inputs.quotes.value("AAA"));
  EXPECT_EQ(inputs.quotes.value("AAA")->price, Decimal::from_double(1.0));
  // An unsuccessful answer is kept as it came.
  ASSERT_TRUE(inputs.quotes.value("BBB"));
  EXPECT_FALSE(inputs.quotes.value("BBB")->success);
}

TEST_F(GatheringTest, LatestRatesOncePerPriceCurrencyAndOnlyForUsableQuotes) {
  rates.set_rate("EUR", "USD", 2.0);
  rates.set_rate("BTC", "USD", 50000.0);
  // "eur" here and " EUR " below normalise to the same code, so the two quotes must share one rate
  // lookup.
  provider.set_price("SAP", 10.0, "eur");
  provider.set_price("ASML", 20.0, " EUR ");
  // Successful and priced but with no currency of its own, so the currency has to come from the
  // symbol's trades.
  PriceQuote no_currency;
  no_currency.price = Decimal::from_double(10.0);
  no_currency.success = true;
  provider.set_quote("EUONLY", no_currency);  // falls back to its single trade currency
  provider.set_quote("MIXED", no_currency);   // two trade currencies: undetermined
  // Has a price and a currency, but success is not set. A BTC rate is available, so only the
  // unsuccessful quote keeps BTC out of the latest rates.
  PriceQuote failed_with_price;
  failed_with_price.price = Decimal::from_double(5.0);
  failed_with_price.currency = QStringLiteral("BTC");
  provider.set_quote("FAILED", failed_with_price);
  provider.set_price("APPLE", 3.0, "USD");

  const MarketInputs inputs = valuation({
      buy("SAP", "Stock", 1, 1.0, 0.0, "EUR"),
      buy("ASML", "Stock", 1, 1.0, 0.0, "EUR"),
      buy("EUONLY", "Stock", 1, 1.0, 0.0, "EUR"),
      buy("MIXED", "Stock", 1, 1.0, 0.0, "EUR"),
      buy("MIXED", "Stock", 1, 1.0, 0.0, "USD"),
      buy("FAILED", "Stock", 1, 1.0),
      buy("APPLE", "Stock", 1, 1.0),
  });
  // SAP, ASML and EUONLY all need EUR into USD, which is asked once.
  EXPECT_EQ(latest_lookups(), (std::vector<std::pair<QString, QString>>{{"EUR", "USD"}}));
  // EUR and USD only: MIXED has no determined currency and FAILED no usable quote, so neither adds
  // a key.
  ASSERT_EQ(inputs.latest_rates.size(), 2);
  EXPECT_EQ(inputs.latest_rates.value("EUR"), Decimal::from_double(2.0));
  EXPECT_EQ(inputs.latest_rates.value("USD"), Decimal::from_double(1.0));  // the service's own answer, no lookup
  EXPECT_FALSE(inputs.latest_rates.contains("BTC"));
}

TEST_F(GatheringTest, ForeignBuyAsksTheTradeDateRateAndTheLatestRateOnce) {
  rates.set_historical_rate("EUR", "USD", TRADE_DAY, 1.1);
  // If this rate were picked up, the invested total would be 362 x 9 = 3258 instead of the value
  // expected below.
  rates.set_historical_rate("EUR", "USD", 9.0);  // any other date: must not be used
  rates.set_latest_rate("EUR", "USD", 1.2);
  provider.set_price("SAP", 100.0, " eur ");
  const auto result = value_reporting_positions({buy("SAP", "Stock", 4, 90.0, 2.0, "eur")}, "USD", provider, rates);
  ASSERT_EQ(result.size(), 1u);
  // Cost is 4 x 90 + 2 = 362 EUR, and at the trade-date rate 362 x 1.1 = 398.2 USD. The text is
  // compared, so the trailing zeros count too.
  EXPECT_EQ(text(result[0].total_invested), "398.200");
  // The price uses the latest rate instead: 100 EUR x 1.2 = 120 USD.
  EXPECT_EQ(text(result[0].latest_price), "120.00");
  // Market value is 4 x 120 = 480, so the gain is 480 - 398.2 = 81.8, and 81.8 / 398.2 gives about
  // 20.54 percent.
  EXPECT_EQ(text(result[0].unrealized_pl_percent), "20.54244098442993470617780010");

  ASSERT_EQ(rates.historical_calls(), 1);
  // Reading the first recorded call relies on trade-date rates being asked before latest rates,
  // since both kinds share one list.
  EXPECT_EQ(rates.calls()[0].from_currency, "EUR");
  EXPECT_EQ(rates.calls()[0].to_currency, "USD");
  EXPECT_EQ(rates.calls()[0].on_date, TRADE_DAY);
  EXPECT_EQ(rates.latest_calls(), 1);
}

TEST_F(GatheringTest, ProviderErrorOnAQuoteIsLoggedAndLeavesThatQuoteAbsent) {
  // Must exist before the gathering runs, or the warning would be written with nothing capturing
  // it.
  const CapturedLog log("app.services.market_inputs_gathering");
  provider.throw_for("BROKEN", "connection reset");
  provider.set_price("OK", 2.0);
  const std::vector<Transaction> transactions = {buy("BROKEN", "Stock", 1, 1.0), buy("OK", "Stock", 1, 1.0)};
  const MarketInputs inputs = valuation(transactions);
  // The failed symbol keeps its key with an empty value, unlike an unsuccessful answer, which is
  // stored as a quote.
  ASSERT_TRUE(inputs.quotes.contains("BROKEN"));
  EXPECT_FALSE(inputs.quotes.value("BROKEN"));
  EXPECT_NE(log.text().find("warning Latest price lookup failed for BROKEN: connection reset"), std::string::npos)
      << log.text();

  // This gathers again, so the provider throws a second time. The valuation must still return,
  // with OK valued at 1 x 2.0.
  const auto result = value_reporting_positions(transactions, "USD", provider, rates);
  for (const auto& position : result) {
    if (position.symbol == "BROKEN") {
      EXPECT_FALSE(position.latest_price);
    } else {
      EXPECT_EQ(text(position.market_value), "2.000");
    }
  }
}

// Each page's call, run on one EUR trade of a BTC-quoted crypto and a stock.
using PageCall = std::function<void(const std::vector<Transaction>&, MarketDataProvider&, CurrencyConversionService&)>;

// The returned figures are dropped: callers of this list look only at the lookups made or the
// exception thrown. The valuation with splits is not among these pages, as it is the one that asks
// for splits.
std::vector<std::pair<const char*, PageCall>> page_calls() {
  return {
      {"positions", [](const auto& transactions, auto& provider,
                       auto& rates) { value_reporting_positions(transactions, "USD", provider, rates); }},
      {"live summary", [](const auto& transactions, auto& provider,
                          auto& rates) { value_live_dashboard_summary(transactions, "USD", provider, rates); }},
      {"allocation",
       [](const auto& transactions, auto& provider, auto& rates) {
         value_allocation_summary(transactions, "USD", AssetTypeAmounts{}, provider, rates);
       }},
      {"exposure", [](const auto& transactions, auto& provider,
                      auto& rates) { value_portfolio_exposure_summary(transactions, "USD", provider, rates); }},
  };
}

TEST_F(GatheringTest, ConversionErrorsReachTheCaller) {
  // The quote is in BTC and the trade in EUR, so a USD report needs two different conversions: EUR
  // on the trade date and BTC at the latest rate. Each can then be made to fail alone.
  provider.set_price("BTC-USD", 1.0, "BTC");
  const std::vector<Transaction> transactions = {buy("BTC-USD", "Crypto", 1, 1.0, 0.0, "EUR")};
  for (const bool historical_fails : {true, false}) {
    for (const auto& [page, call] : page_calls()) {
      SCOPED_TRACE(std::string(page) + (historical_fails ? ", trade-date rate" : ", latest rate"));
      // A new fake for each run, so a pair set to throw in one case cannot cause the exception in
      // another.
      FakeConversionService failing;
      if (historical_fails) {
        failing.throw_for_pair("EUR", "USD", "rate service down");
      } else {
        // With the trade-date rate available, the exception can come only from the latest BTC
        // rate.
        failing.set_historical_rate("EUR", "USD", 1.0);
        failing.throw_for_pair("BTC", "USD");
      }
      EXPECT_THROW(call(transactions, provider, failing), std::runtime_error);
    }
  }
}

TEST_F(GatheringTest, ExposureAsksFundDataOnlyForPricedEtfsAndSectorsOnlyForPricedStocks) {
  // Buys one unit and prices it, so the position's market value equals the given value. Symbols
  // meant to have no price are added with buy directly.
  const auto hold = [this](const QString& symbol, const QString& asset_type, double value,
                           std::vector<Transaction>& into) {
    into.push_back(buy(symbol, asset_type, 1, 1.0));
    provider.set_price(symbol, value, "USD");
  };
  std::vector<Transaction> transactions;
  hold("MSFT", "Stock", 300.0, transactions);
  hold("ZERO", "Stock", 0.0, transactions);
  hold("NEG", "ETF", -5.0, transactions);
  transactions.push_back(buy("NOPRICE", "ETF", 1, 1.0));
  transactions.push_back(buy("NOPRICE2", "Stock", 1, 1.0));
  hold("vti", "ETF", 1000.0, transactions);
  // Asset types are trimmed but not case-folded: this padded one still gets a fund lookup, while
  // the lower-case one below does not.
  hold("PADDED", " ETF ", 5.0, transactions);
  hold("LOWER", "etf", 10.0, transactions);  // not an ETF to the exposure
  hold("BTC-USD", "Crypto", 20.0, transactions);
  hold("TLT", "Bond", 30.0, transactions);
  hold("EMPTYSECTOR", "Stock", 60.0, transactions);
  provider.set_sector("MSFT", "Technology");
  // An empty sector is an answer and is kept as an empty string.
  provider.set_sector("EMPTYSECTOR", QString(""));

  const MarketInputs inputs = exposure(transactions);
  // In the order of the valued positions: equal invested amounts, so by symbol.
  EXPECT_EQ(provider.calls_of("get_sector"), QStringList({"EMPTYSECTOR", "MSFT"}));
  // NEG has a negative value and NOPRICE no price, so neither ETF is asked for.
  EXPECT_EQ(provider.calls_of("get_etf_lookthrough_data"), QStringList({"PADDED", "vti"}));
  EXPECT_EQ(inputs.sectors.value("MSFT"), QString("Technology"));
  EXPECT_EQ(inputs.sectors.value("EMPTYSECTOR"), QString(""));
  // No fund data was set for vti, so the answer is present but unsuccessful, and it is stored that
  // way.
  ASSERT_TRUE(inputs.lookthrough.value("vti"));
  EXPECT_FALSE(inputs.lookthrough.value("vti")->success);

  // The valuation inputs carry none of it.
  provider.clear_calls();
  // The call list was cleared first, otherwise the exposure's own sector and fund lookups would
  // still be in it.
  const MarketInputs valuation_only = valuation(transactions);
  EXPECT_TRUE(valuation_only.sectors.isEmpty());
  EXPECT_TRUE(valuation_only.lookthrough.isEmpty());
  EXPECT_TRUE(provider.calls_of("get_sector").isEmpty());
  EXPECT_TRUE(provider.calls_of("get_etf_lookthrough_data").isEmpty());
}

TEST_F(GatheringTest, ExposureWithoutFundDataFallsBackEndToEnd) {
  provider.set_price("vti", 1000.0, "USD");
  const PortfolioExposureSummary summary =
      value_portfolio_exposure_summary({buy("vti", "ETF", 1, 1.0)}, "", provider, rates);
  // An empty reporting currency falls back to USD.
  EXPECT_EQ(summary.reporting_currency, "USD");
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  // The label shows the symbol in upper case, while the provider is asked for it as stored, "vti".
  EXPECT_EQ(summary.holding_rows[0].label, "Unrepresented VTI Remainder");
  EXPECT_EQ(summary.holding_rows[0].source, "VTI No top-holdings decomposition");
  EXPECT_EQ(provider.calls_of("get_etf_lookthrough_data"), QStringList{"vti"});
}

TEST_F(GatheringTest, ExposureLookupErrorsReachTheCaller) {
  // Each operation is paired with the asset type that triggers it.
  const std::vector<std::pair<QString, QString>> cases = {{"get_sector", "Stock"}, {"get_etf_lookthrough_data", "ETF"}};
  for (const auto& [operation, asset_type] : cases) {
    SCOPED_TRACE(operation.toStdString());
    FakeMarketDataProvider failing;
    // The price lookup has to succeed: without a valued position, neither the sector nor the fund
    // data would be asked for and nothing would throw.
    failing.set_price("X", 10.0);
    failing.throw_for_operation(operation, "X", "lookup exploded");
    EXPECT_THROW(value_portfolio_exposure_summary({buy("X", asset_type, 1, 1.0)}, "USD", failing, rates),
                 std::runtime_error);
  }
}

TEST_F(GatheringTest, ExposurePriceFailureOnlyDropsThePosition) {
  provider.set_price("OK", 10.0);
  provider.throw_for("BROKEN");  // every lookup of it throws: only the quote may be asked
  const PortfolioExposureSummary summary = value_portfolio_exposure_summary(
      {buy("OK", "Crypto", 1, 1.0), buy("BROKEN", "Stock", 1, 1.0)}, "USD", provider, rates);
  ASSERT_EQ(summary.holding_rows.size(), 1u);
  EXPECT_EQ(summary.holding_rows[0].label, "OK");
  // The dropped position leaves the total too, so OK makes up the whole: 10 of 10.
  EXPECT_EQ(summary.holding_rows[0].exposure_percent, dec("100"));
}

TEST_F(GatheringTest, AllocationValuesThePricedPositions) {
  provider.set_price("STK", 100.0);
  provider.set_price("FUND", 100.0);
  const std::map<QString, Decimal> targets = {{"Stock", Decimal::from_double(50.0)},
                                              {"ETF", Decimal::from_double(50.0)}};
  const AllocationSummary summary =
      value_allocation_summary({buy("STK", "Stock", 6, 90.0), buy("FUND", "ETF", 4, 80.0), buy("GONE", "ETF", 1, 1.0)},
                               " usd ", targets, provider, rates);
  EXPECT_EQ(summary.reporting_currency, "USD");
  // GONE has no price: it is counted here and left out of the total below.
  EXPECT_EQ(summary.unavailable_positions, 1);
  // 6 x 100 for the stock plus 4 x 100 for the fund.
  EXPECT_EQ(text(summary.total_market_value), "1000.000");
  // The stock's share: 600 of 1000.
  EXPECT_EQ(text(summary.rows[0].actual_percent), "60.0");
}

// --- Splits --------------------------------------------------------------------------------

const QDate SPLIT_CHECK_DAY{2024, 9, 2};

// Buying and selling one VTI leaves AAPL and KO as the symbols held now.
std::vector<Transaction> split_portfolio() {
  return {buy("AAPL", "Stock", 10, 1.0, 0.0, "USD", QDate(2020, 1, 2)),
          buy("VTI", "ETF", 1, 1.0, 0.0, "USD", QDate(2020, 1, 2)), make_sell("VTI", 1, QDate(2021, 1, 4)),
          buy("KO", "Stock", 1, 1.0, 0.0, "USD", QDate(2020, 1, 2))};
}

TEST_F(GatheringTest, OnlyThePositionsWithSplitsAskForSplitsAndOnlyForSymbolsHeldNow) {
  provider.set_price("AAPL", 2.0);
  provider.set_price("KO", 2.0);
  provider.set_sector("AAPL", "Technology");
  // The split falls after the AAPL buy and before the check day, and no transaction accounts for
  // it, so it must be reported as unrecorded.
  provider.set_splits("AAPL", std::vector<SplitEvent>{{QDate(2020, 8, 31), Decimal(4), Decimal(1)}});
  for (const auto& [label, call] : page_calls()) {
    provider.clear_calls();
    call(split_portfolio(), provider, rates);
    EXPECT_TRUE(provider.calls_of("get_splits").isEmpty()) << label;
  }

  provider.clear_calls();
  const PositionsWithSplits found =
      value_positions_with_splits(split_portfolio(), "USD", SPLIT_CHECK_DAY, provider, rates);
  EXPECT_EQ(provider.calls_of("get_splits"), (QStringList{"AAPL", "KO"}));
  ASSERT_EQ(found.unrecorded_splits.size(), 1u);
  EXPECT_EQ(found.unrecorded_splits[0].symbol, QStringLiteral("AAPL"));
  EXPECT_EQ(found.unrecorded_splits[0].split.date, QDate(2020, 8, 31));
  // The figures are those of the positions alone.
  const auto positions = value_reporting_positions(split_portfolio(), "USD", provider, rates);
  // The loop indexes both lists by the same position, so the sizes must match before it runs.
  ASSERT_EQ(found.positions.size(), positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(found.positions[i].symbol, positions[i].symbol);
    EXPECT_EQ(text(found.positions[i].market_value), text(positions[i].market_value));
  }
}

TEST_F(GatheringTest, SplitsAreFetchedAheadTogetherUnderThePagesOneTimeLimit) {
  RecordingMarketDataProvider recording;
  value_positions_with_splits(split_portfolio(), "USD", SPLIT_CHECK_DAY, recording, rates);
  const QStringList calls = recording.recorder.calls();
  SCOPED_TRACE(calls.join(QStringLiteral("; ")).toStdString());
  const auto ahead = calls.indexOf(QStringLiteral("prefetch_splits AAPL,KO"));
  // indexOf gives -1 for a missing entry, which would pass as "earlier" in the comparisons below,
  // so presence is settled first.
  ASSERT_GE(ahead, 0);
  EXPECT_LT(ahead, calls.indexOf(QStringLiteral("get_splits AAPL")));
  EXPECT_LT(ahead, calls.indexOf(QStringLiteral("get_splits KO")));
  EXPECT_EQ(recording.recorder.deadlines_set().size(), 2u);  // set once, lifted once
}

TEST_F(GatheringTest, ProviderErrorOnSplitsIsLoggedAndCostsOnlyThatSymbolsSplits) {
  const CapturedLog log("app.services.market_inputs_gathering");
  provider.set_price("AAPL", 2.0);
  // Only the splits lookup fails. The AAPL price still arrives, so the position itself can be
  // valued.
  provider.throw_for_operation("get_splits", "AAPL", "connection reset");
  provider.set_splits("KO", std::vector<SplitEvent>{{QDate(2022, 2, 1), Decimal(1), Decimal(2)}});
  const PositionsWithSplits found =
      value_positions_with_splits(split_portfolio(), "USD", SPLIT_CHECK_DAY, provider, rates);
  EXPECT_NE(log.text().find("warning Splits lookup failed for AAPL: connection reset"), std::string::npos)
      << log.text();
  // KO comes after AAPL in the requests, so its split is found only if the loop goes on after the
  // error.
  ASSERT_EQ(found.unrecorded_splits.size(), 1u);
  EXPECT_EQ(found.unrecorded_splits[0].symbol, QStringLiteral("KO"));
  const auto aapl = std::find_if(found.positions.begin(), found.positions.end(),
                                 [](const ReportingPositionSummary& position) { return position.symbol == "AAPL"; });
  ASSERT_NE(aapl, found.positions.end());
  // 10 shares x 2.0, the same as without any splits lookup.
  EXPECT_EQ(text(aapl->market_value), "20.000");
}

}  // namespace
}  // namespace tallyvane
