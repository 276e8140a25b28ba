// The last quotes and rates kept for when the market-data service cannot be reached: what arrived
// live is written at the end of the batch; a later run that cannot reach the service values with
// it, says how old it is, and a valuation using it is not a live one.
#include "app/services/stored_market_data.h"

#include "app/db/market_store.h"
#include "app/services/market_inputs_gathering.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// Both instants are fixed and in UTC, so the ages and dates checked below do not depend on the
// machine. SECOND_RUN also serves as today for the manual prices: 2026-12-01 lies before it,
// 2027-02-01 after it.
const QDateTime FIRST_RUN(QDate(2026, 12, 30), QTime(16, 0), Qt::UTC);
const QDateTime SECOND_RUN(QDate(2027, 1, 2), QTime(9, 30), Qt::UTC);

// Sets only the failure kind and the message; the other fields keep their defaults. The kind is
// what decides later whether a stored price may stand in.
PriceQuote failed_quote(MarketDataFailure failure) {
  PriceQuote quote;
  quote.failure = failure;
  quote.error_message = QStringLiteral("no answer");
  return quote;
}

class StoredMarketDataTest : public ::testing::Test {
 protected:
  // The deleter does nothing because database_ owns the engine. Whatever holds this pointer must
  // be gone before the fixture is, which holds for the Run objects since they are locals of the
  // test bodies.
  std::shared_ptr<DatabaseEngine> engine() {
    return std::shared_ptr<DatabaseEngine>(&database_.engine(), [](DatabaseEngine*) {});
  }

  // One run of the program: a provider and a conversion service over the given fakes.
  struct Run {
    // The test keeps its own pointer to each fake, so it can change an answer after the provider
    // and the conversion service have been built over it.
    std::shared_ptr<FakeMarketDataProvider> market = std::make_shared<FakeMarketDataProvider>();
    std::shared_ptr<FakeConversionService> rates = std::make_shared<FakeConversionService>();
    std::unique_ptr<StoredQuotesProvider> provider;
    std::unique_ptr<StoredRatesConversionService> conversion;
  };
  // The clock is shared by every Run of a test, so starting a later run moves the time for an
  // earlier one as well. That is why the tests finish with the first run in a block of its own
  // before they start the second. Each run gets new fakes, so a figure can pass from one run to
  // the next only through the database.
  Run run_at(const QDateTime& at) {
    clock_->set(at);
    Run run;
    run.provider = std::make_unique<StoredQuotesProvider>(run.market, engine(), clock_);
    run.conversion = std::make_unique<StoredRatesConversionService>(run.rates, engine(), clock_);
    return run;
  }

  TempDatabase database_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

// The first run values three positions live, the second finds the service gone and must reach the
// same values from the file, marked with the time of the first run.
TEST_F(StoredMarketDataTest, ALaterRunWithoutTheServiceValuesWithTheLastQuotesAndRates) {
  const std::vector<Transaction> transactions = {
      TransactionBuilder(QStringLiteral("AAA")).quantity(2).unit_price(10),
      TransactionBuilder(QStringLiteral("EEE")).quantity(1).unit_price(50).currency(QStringLiteral("EUR")),
      TransactionBuilder(QStringLiteral("NEW")).quantity(1).unit_price(5)};
  {
    Run first = run_at(FIRST_RUN);
    first.market->set_price(QStringLiteral("AAA"), 12.5);
    first.market->set_price(QStringLiteral("EEE"), 60.0, QStringLiteral("EUR"));
    // NEW fails in both runs, so no figure for it is ever stored. The missing price does not stop
    // the first summary from counting as live.
    first.market->set_quote(QStringLiteral("NEW"), failed_quote(MarketDataFailure::Unreachable));
    first.rates->set_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.25);
    const DashboardSummary live =
        value_live_dashboard_summary(transactions, QStringLiteral("USD"), *first.provider, *first.conversion);
    EXPECT_TRUE(live.is_live());
    EXPECT_EQ(live.current_market_value, Decimal::from_string("100"));  // 25 + 75; NEW has no price
  }
  {
    // Rates are kept among the quotes under a pair symbol, hence three entries for two prices and
    // one rate. A failed quote adds no entry.
    auto session = database_.engine().open_session();
    EXPECT_EQ(load_quotes(*session).size(), 3u) << "AAA, EEE and the rate EURUSD=X";
  }

  Run second = run_at(SECOND_RUN);
  for (const char* symbol : {"AAA", "EEE", "NEW"}) {
    second.market->set_quote(QString::fromLatin1(symbol), failed_quote(MarketDataFailure::Unreachable));
  }
  second.rates->set_rate(QStringLiteral("EUR"), QStringLiteral("USD"), std::nullopt);
  // A decoy: the historical rate is still available, but the stored latest rate has to win. With
  // 1.1 the EEE position would come to 60 * 1.1 = 66 instead of 75.
  second.rates->set_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.1);
  const auto positions =
      value_reporting_positions(transactions, QStringLiteral("USD"), *second.provider, *second.conversion);
  std::map<QString, ReportingPositionSummary> by_symbol;
  for (const auto& position : positions) {
    by_symbol[position.symbol] = position;
  }
  EXPECT_EQ(by_symbol["AAA"].market_value, Decimal::from_string("25"));
  EXPECT_EQ(by_symbol["AAA"].stored_figures_at, FIRST_RUN);
  // Price and rate both come from the file: 60 EUR * 1.25 = 75 USD.
  EXPECT_EQ(by_symbol["EEE"].market_value, Decimal::from_string("75"));
  EXPECT_EQ(by_symbol["EEE"].stored_figures_at, FIRST_RUN);
  EXPECT_FALSE(by_symbol["NEW"].market_value) << "nothing was ever stored for it";
  const DashboardSummary summary =
      value_live_dashboard_summary(transactions, QStringLiteral("USD"), *second.provider, *second.conversion);
  // One position valued with stored figures is enough to make the whole summary not live, and the
  // summary carries their time.
  EXPECT_EQ(summary.stored_figures_at, FIRST_RUN);
  EXPECT_FALSE(summary.is_live());
}

// All four symbols have a stored 7.0, so the only difference between the cases is the kind of
// failure. UnknownSymbol and NoPrice are real answers from the service and must not be covered up
// by an old price.
TEST_F(StoredMarketDataTest, OnlyAnUnreachableOrUnreadableAnswerFallsBack) {
  {
    Run first = run_at(FIRST_RUN);
    for (const char* symbol : {"GONE", "NOPRICE", "DOWN", "ODD"}) {
      first.market->set_price(QString::fromLatin1(symbol), 7.0);
      first.provider->get_latest_price(QString::fromLatin1(symbol));
    }
    // Ends the batch, which is when the prices fetched above are written. Without this call the
    // second run could find nothing to fall back on.
    first.provider->discard_prefetched();
  }
  Run second = run_at(SECOND_RUN);
  const struct {
    const char* symbol;
    std::optional<MarketDataFailure> failure;
    bool from_store;
  } cases[] = {{"GONE", MarketDataFailure::UnknownSymbol, false},
               {"NOPRICE", MarketDataFailure::NoPrice, false},
               {"DOWN", MarketDataFailure::Unreachable, true},
               {"ODD", MarketDataFailure::Other, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    second.market->set_quote(QString::fromLatin1(c.symbol), failed_quote(*c.failure));
    const PriceQuote quote = second.provider->get_latest_price(QString::fromLatin1(c.symbol));
    EXPECT_EQ(quote.success, c.from_store);
    EXPECT_EQ(quote.stored_at.has_value(), c.from_store);
    if (c.from_store) {
      EXPECT_EQ(quote.price, Decimal::from_double(7.0));
      EXPECT_EQ(quote.stored_at, FIRST_RUN);
    } else {
      // With no fallback the caller still sees the failure kind the service gave, not a general
      // one.
      EXPECT_EQ(quote.failure, c.failure);
    }
  }
}

TEST_F(StoredMarketDataTest, ALiveRateAgainIsLiveAndAFileThatTakesNoWritesLosesOnlyTheFallback) {
  {
    Run first = run_at(FIRST_RUN);
    first.rates->set_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.08);
    // The pair is asked for as "eur " here and as "EUR" in the second run, so case and outer
    // blanks must not lead to two separate entries.
    EXPECT_TRUE(first.conversion->get_latest_rate(QStringLiteral("eur "), QStringLiteral("USD")));
  }
  Run second = run_at(SECOND_RUN);
  second.rates->set_rate(QStringLiteral("EUR"), QStringLiteral("USD"), std::nullopt);
  EXPECT_EQ(second.conversion->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")),
            Decimal::from_double(1.08));
  EXPECT_EQ(second.conversion->stored_latest_rate_at(QStringLiteral("EUR"), QStringLiteral("USD")), FIRST_RUN);
  // Once a live rate arrives, the same service object must drop the stored time it reported a
  // moment ago, or a live valuation would go on looking old.
  second.rates->set_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.3);
  EXPECT_EQ(second.conversion->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")),
            Decimal::from_double(1.3));
  EXPECT_EQ(second.conversion->stored_latest_rate_at(QStringLiteral("EUR"), QStringLiteral("USD")), std::nullopt);

  // From here on the engine refuses writes. AAA has not been priced earlier in this test, so the
  // file holds no quote for it.
  database_.engine().set_access(DatabaseAccess::ReadOnly);
  Run read_only = run_at(SECOND_RUN);
  read_only.market->set_price(QStringLiteral("AAA"), 3.0);
  EXPECT_TRUE(read_only.provider->get_latest_price(QStringLiteral("AAA")).success);
  read_only.provider->discard_prefetched();  // the write fails and is only logged
  // Were the 3.0 in the file, this failure would bring it back with a stored_at. The missing
  // stored_at shows that the write was lost while the live answer before it still succeeded.
  read_only.market->set_quote(QStringLiteral("AAA"), failed_quote(MarketDataFailure::Unreachable));
  EXPECT_FALSE(read_only.provider->get_latest_price(QStringLiteral("AAA")).stored_at)
      << "read from the file, which never took the price";
}

TEST_F(StoredMarketDataTest, AManualPriceStandsInOnlyWhereTheMarketHasNone) {
  {
    auto session = database_.engine().open_session();
    // Three manual prices for one symbol test the choice by date. With today at 2027-01-02 the
    // newest one not after today is 12.5 of 2026-12-01; 11 is older and 99 lies in the future.
    save_manual_price(*session, QStringLiteral("PRIV"), QDate(2026, 11, 1), Decimal::from_string("11"),
                      QStringLiteral("EUR"));
    save_manual_price(*session, QStringLiteral("PRIV"), QDate(2026, 12, 1), Decimal::from_string("12.5"),
                      QStringLiteral("EUR"));
    save_manual_price(*session, QStringLiteral("PRIV"), QDate(2027, 2, 1), Decimal::from_string("99"),
                      QStringLiteral("EUR"));  // dated after today
    // AAA has a market price too, so this 1 must not show up in any result.
    save_manual_price(*session, QStringLiteral("AAA"), QDate(2026, 12, 1), Decimal::from_string("1"),
                      QStringLiteral("USD"));
    session->commit();
  }
  Run run = run_at(SECOND_RUN);
  run.market->set_quote(QStringLiteral("PRIV"), failed_quote(MarketDataFailure::UnknownSymbol));
  run.market->set_price(QStringLiteral("AAA"), 20.0);
  run.rates->set_rate(QStringLiteral("EUR"), QStringLiteral("USD"), 1.2);
  const std::vector<Transaction> transactions = {
      TransactionBuilder(QStringLiteral("PRIV")).quantity(10).unit_price(10).currency(QStringLiteral("EUR")),
      TransactionBuilder(QStringLiteral("AAA")).quantity(1).unit_price(10)};
  const auto positions = value_reporting_positions(transactions, QStringLiteral("USD"), *run.provider, *run.conversion);
  std::map<QString, ReportingPositionSummary> by_symbol;
  for (const auto& position : positions) {
    by_symbol[position.symbol] = position;
  }
  // The manual price is converted like a market price, 12.5 * 1.2 = 15 USD, and the quantity of 10
  // gives 150.
  EXPECT_EQ(by_symbol["PRIV"].latest_price, Decimal::from_string("15"));  // 12.5 EUR at 1.2
  EXPECT_EQ(by_symbol["PRIV"].market_value, Decimal::from_string("150"));
  EXPECT_EQ(by_symbol["PRIV"].manual_price_on, QDate(2026, 12, 1));
  // A manual price is reported by its own date in manual_price_on and does not count as a stored
  // figure.
  EXPECT_FALSE(by_symbol["PRIV"].stored_figures_at);
  EXPECT_EQ(by_symbol["AAA"].latest_price, Decimal::from_string("20")) << "the market's price, not the manual one";
  EXPECT_FALSE(by_symbol["AAA"].manual_price_on);
}

}  // namespace
}  // namespace tallyvane
