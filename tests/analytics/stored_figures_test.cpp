// A valuation that uses a stored quote or rate (the service could not be reached) values the
// position as usual and says how old the oldest stored figure is; a live one says nothing.
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/positions.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// Monday is the older of the two by 24 hours, so a case that holds both can tell the oldest time
// from the newest one or from the last one looked at.
const QDateTime MONDAY_CLOSE(QDate(2026, 12, 28), QTime(21, 0), Qt::UTC);
const QDateTime TUESDAY_CLOSE(QDate(2026, 12, 29), QTime(21, 0), Qt::UTC);

// The fetch time is what makes a quote a stored one; the live quotes below come straight from
// priced_quote. Price and currency are set the same way for both.
PriceQuote stored_quote(double price, const char* currency, const QDateTime& at) {
  PriceQuote quote = priced_quote(price, QString::fromLatin1(currency));
  quote.stored_at = at;
  return quote;
}

TEST(StoredFigures, AreValuedAndTheOldestFetchTimeIsKept) {
  // EEE trades in EUR, so its USD value needs a quote and a rate and can be dated by either. LIVE
  // gets no stored figure in any case and must stay unmarked next to positions that are.
  const std::vector<Transaction> transactions = {buy("AAA", "Stock", 2, 10.0), buy("EEE", "Stock", 1, 50.0, 0.0, "EUR"),
                                                 buy("LIVE", "Stock", 3, 5.0)};
  const struct {
    const char* label;
    // What goes in: an absent time leaves that figure live.
    std::optional<QDateTime> aaa_quote, eee_quote, eur_rate;
    // What must come out, for AAA, for EEE and for the whole portfolio.
    std::optional<QDateTime> aaa, eee, summary;
  } cases[] = {
      {"all live", {}, {}, {}, {}, {}, {}},
      {"a stored quote", TUESDAY_CLOSE, {}, {}, TUESDAY_CLOSE, {}, TUESDAY_CLOSE},
      {"a stored rate", {}, {}, MONDAY_CLOSE, {}, MONDAY_CLOSE, MONDAY_CLOSE},
      {"quote and rate: the older", {}, TUESDAY_CLOSE, MONDAY_CLOSE, {}, MONDAY_CLOSE, MONDAY_CLOSE},
      {"two positions: the older", MONDAY_CLOSE, TUESDAY_CLOSE, {}, MONDAY_CLOSE, TUESDAY_CLOSE, MONDAY_CLOSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MarketInputs inputs;
    inputs.quotes.insert(QStringLiteral("AAA"), priced_quote(12.0));
    inputs.quotes.insert(QStringLiteral("EEE"), priced_quote(60.0, QStringLiteral("EUR")));
    inputs.quotes.insert(QStringLiteral("LIVE"), priced_quote(6.0));
    // Inserting under the same key replaces the live quote. The price stays 12, so only the time
    // can change the result.
    if (c.aaa_quote) {
      inputs.quotes.insert(QStringLiteral("AAA"), stored_quote(12.0, "USD", *c.aaa_quote));
    }
    if (c.eee_quote) {
      inputs.quotes.insert(QStringLiteral("EEE"), stored_quote(60.0, "EUR", *c.eee_quote));
    }
    // The two rates differ on purpose: today's value has to use 1.2, and the trade-date rate would
    // give 66 for EEE in place of 72.
    inputs.trade_date_rates.insert({QStringLiteral("EUR"), TRADE_DAY}, dec("1.1"));
    inputs.latest_rates.insert(QStringLiteral("EUR"), dec("1.2"));
    // The rate itself stays in latest_rates; its fetch time is kept beside it, under the same
    // currency.
    if (c.eur_rate) {
      inputs.stored_latest_rates_at.insert(QStringLiteral("EUR"), *c.eur_rate);
    }
    add_same_currency_rates(inputs, transactions);

    const auto positions = compute_reporting_positions(transactions, QStringLiteral("USD"), inputs);
    ASSERT_EQ(positions.size(), 3u);
    // Looking positions up by symbol frees the checks from the order of the result. The size is
    // asserted first because operator[] would quietly create an empty summary for a missing
    // symbol.
    std::map<QString, ReportingPositionSummary> by_symbol;
    for (const auto& position : positions) {
      by_symbol[position.symbol] = position;
    }
    // Stored figures value the position like live ones.
    EXPECT_EQ(by_symbol["AAA"].market_value, dec("24"));
    // 1 share x 60 EUR x 1.2 = 72 USD.
    EXPECT_EQ(by_symbol["EEE"].market_value, dec("72"));
    EXPECT_EQ(by_symbol["AAA"].stored_figures_at, c.aaa);
    EXPECT_EQ(by_symbol["EEE"].stored_figures_at, c.eee);
    EXPECT_EQ(by_symbol["LIVE"].stored_figures_at, std::nullopt);

    const DashboardSummary summary = compute_live_dashboard_summary(transactions, QStringLiteral("USD"), inputs);
    EXPECT_EQ(summary.stored_figures_at, c.summary);
    // Being live is the same thing as having no stored time, so the two may not disagree.
    EXPECT_EQ(summary.is_live(), !c.summary.has_value());
    EXPECT_EQ(summary.current_market_value, dec("114"));  // 24 + 72 + 18
  }
}

// A stored rate of a currency no position prices in, or for another reporting currency, marks nothing.
TEST(StoredFigures, AStoredRateNobodyUsesMarksNothing) {
  const std::vector<Transaction> transactions = {buy("AAA", "Stock", 2, 10.0)};
  MarketInputs inputs;
  inputs.quotes.insert(QStringLiteral("AAA"), priced_quote(12.0));
  // The only position is priced and reported in USD, so this EUR time has nothing to date.
  inputs.stored_latest_rates_at.insert(QStringLiteral("EUR"), MONDAY_CLOSE);
  add_same_currency_rates(inputs, transactions);
  EXPECT_TRUE(compute_live_dashboard_summary(transactions, QStringLiteral("USD"), inputs).is_live());
}

}  // namespace
}  // namespace tallyvane
