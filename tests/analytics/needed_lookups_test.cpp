#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/exposure.h"
#include "app/domain/positions.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace tallyvane {
namespace {

using DatedPairs = std::vector<std::tuple<QString, QString, QDate>>;
using Pairs = std::vector<std::pair<QString, QString>>;
using Symbols = std::vector<QString>;

// What the gathering files after asking for `needed`: each answer from `answers`, or an empty one.
void file_answers(const NeededLookups& needed, const MarketInputs& answers, MarketInputs& gathered) {
  for (const auto& [from, to, on_date] : needed.trade_date_rates) {
    gathered.trade_date_rates.insert({from, on_date}, answers.trade_date_rates.value({from, on_date}));
  }
  for (const QString& symbol : needed.quotes) {
    gathered.quotes.insert(symbol, answers.quotes.value(symbol));
  }
  for (const auto& [from, to] : needed.latest_rates) {
    gathered.latest_rates.insert(from, answers.latest_rates.value(from));
  }
  for (const QString& symbol : needed.lookthrough) {
    gathered.lookthrough.insert(symbol, std::nullopt);
  }
  for (const QString& symbol : needed.sectors) {
    gathered.sectors.insert(symbol, std::nullopt);
  }
}

class NeededLookupsTest : public ::testing::Test {
 protected:
  NeededLookupsTest() { gathered.reporting_currency = QStringLiteral("EUR"); }

  NeededLookups valuation() const { return needed_valuation_lookups(transactions, QStringLiteral(" eur "), gathered); }
  NeededLookups exposure() const { return needed_exposure_lookups(transactions, QStringLiteral(" eur "), gathered); }

  const QDate other_day = TRADE_DAY.addDays(5);
  std::vector<Transaction> transactions = [this] {
    Transaction unreadable = buy("BAD", "Stock", 1, 1.0, 0.0, "GBP", TRADE_DAY.addDays(9));
    unreadable.unreadable_values.push_back({TransactionField::UnitPrice, QStringLiteral("nan")});
    return std::vector<Transaction>{
        buy("SAP", "Stock", 2, 100.0, 0.0, "EUR"),
        buy("VTI", "ETF", 1, 200.0, 0.0, "USD"),
        buy("SAP", "Stock", 1, 100.0, 0.0, " eur ", other_day),
        unreadable,                                                      // asks for nothing
        buy("sap", "Stock", 1, 10.0, 0.0, "USD", other_day),             // its own symbol
        buy("CASH", "Bond", 1, 10.0, 0.0, "USD", std::nullopt),          // undated: no trade-date rate
        buy("NOPRICE", "Stock", 1, 10.0, 0.0, std::nullopt, TRADE_DAY),  // counts as USD
    };
  }();
  MarketInputs gathered;
};

TEST_F(NeededLookupsTest, EachThingIsAskedOnceInOrderOfFirstNeedAndNeverAgain) {
  // Nothing gathered: quotes and trade-date rates; a latest rate needs its quote first.
  const NeededLookups first = valuation();
  EXPECT_EQ(first.quotes, (Symbols{"SAP", "VTI", "sap", "CASH", "NOPRICE"}));
  EXPECT_EQ(
      first.trade_date_rates,
      (DatedPairs{
          {"EUR", "EUR", TRADE_DAY}, {"USD", "EUR", TRADE_DAY}, {"EUR", "EUR", other_day}, {"USD", "EUR", other_day}}));
  EXPECT_TRUE(first.latest_rates.empty());
  EXPECT_TRUE(first.lookthrough.empty());
  EXPECT_TRUE(first.sectors.empty());
  EXPECT_EQ(exposure().quotes, first.quotes);  // the exposure asks the valuation's needs first
  EXPECT_TRUE(exposure().lookthrough.empty());

  MarketInputs answers;
  answers.quotes.insert("SAP", priced_quote(110.0, std::nullopt));  // its single trade currency: EUR
  answers.quotes.insert("VTI", priced_quote(210.0, " usd "));
  answers.quotes.insert("sap", priced_quote(11.0, "USD"));
  answers.quotes.insert("CASH", priced_quote(10.0, "CHF"));
  PriceQuote failed = priced_quote(1.0, "GBP");
  failed.success = false;
  answers.quotes.insert("NOPRICE", failed);  // unusable: its currency is never asked
  answers.trade_date_rates.insert({"EUR", TRADE_DAY}, Decimal::from_double(1.0));
  answers.trade_date_rates.insert({"EUR", other_day}, Decimal::from_double(1.0));
  answers.trade_date_rates.insert({"USD", TRADE_DAY}, Decimal::from_double(0.5));
  answers.trade_date_rates.insert({"USD", other_day}, Decimal::from_double(0.5));
  answers.latest_rates.insert("EUR", Decimal::from_double(1.0));
  answers.latest_rates.insert("USD", Decimal::from_double(0.5));
  file_answers(first, answers, gathered);

  // With the quotes: the latest rates of their price currencies, each once.
  const NeededLookups second = valuation();
  EXPECT_TRUE(second.quotes.empty());
  EXPECT_TRUE(second.trade_date_rates.empty());
  EXPECT_EQ(second.latest_rates, (Pairs{{"EUR", "EUR"}, {"USD", "EUR"}, {"CHF", "EUR"}}));
  EXPECT_TRUE(exposure().lookthrough.empty());
  file_answers(second, answers, gathered);  // CHF comes back empty

  // The valuation is complete; the exposure now asks for the priced ETFs and stocks only.
  EXPECT_TRUE(valuation().empty());
  const NeededLookups third = exposure();
  EXPECT_TRUE(third.quotes.empty() && third.trade_date_rates.empty() && third.latest_rates.empty());
  EXPECT_EQ(third.lookthrough, Symbols{"VTI"});
  EXPECT_EQ(third.sectors, (Symbols{"SAP", "sap"}));  // by invested amount, not NOPRICE (no price)
  file_answers(third, answers, gathered);
  EXPECT_TRUE(exposure().empty());
}

}  // namespace
}  // namespace tallyvane
