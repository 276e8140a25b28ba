// The gathering with the Yahoo provider against the local market-data look-alike: fetching ahead
// in batches gives exactly the inputs and figures of asking one lookup at a time, and asks less.
#include "analytics/transaction_builder.h"
#include "app/db/database.h"
#include "app/platform/yahoo_http_client.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "support/core/fake_services_process.h"
#include "support/core/scoped_env.h"
#include "fakes/one_by_one.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallyvane {
namespace {

// Gives each test a temporary home directory, under which every context gets a cache folder of its
// own.
class BatchedGatheringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps requests to the local server away from a proxy configured on the machine. Both
    // spellings are set because programs differ in which one they read.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    ASSERT_TRUE(home_.isValid());
  }

  // A context of its own: nothing kept from another run.
  std::shared_ptr<AppContext> context(const QString& name) {
    // The name picks the cache folder, so two contexts share cached files only if they are given
    // the same name.
    AppPaths paths;
    paths.market_data_cache_dir = QDir(home_.path()).filePath(name);
    QDir().mkpath(paths.market_data_cache_dir);
    return make_production_context(paths);
  }

  QTemporaryDir home_;
};

// An ASSERT leaves only this helper, not the calling test, so the caller goes on with the next
// quote. Past the presence check either both quotes are absent, which counts as equal, or both can
// be dereferenced.
void expect_same_quote(const std::optional<PriceQuote>& batched, const std::optional<PriceQuote>& single) {
  ASSERT_EQ(batched.has_value(), single.has_value());
  if (!batched) {
    return;
  }
  EXPECT_EQ(batched->symbol, single->symbol);
  EXPECT_EQ(batched->price, single->price);
  EXPECT_EQ(batched->currency, single->currency);
  EXPECT_EQ(batched->name, single->name);
  EXPECT_EQ(batched->success, single->success);
  EXPECT_EQ(batched->error_message, single->error_message);
  EXPECT_EQ(batched->failure, single->failure);
}

TEST_F(BatchedGatheringTest, BatchesGiveTheFiguresOfSingleLookups) {
  // KO is scripted to answer with status 500, which puts a failing symbol among the ones that
  // work. The batch has to report it just as a single lookup does.
  FakeServicesProcess server({"--status", "KO=500"});
  ScopedEnv env;
  env.set(YAHOO_BASE_URL_ENV_VAR, server.base_url().toUtf8());

  std::vector<Transaction> transactions = build_example_transactions(QDate::currentDate());
  // Foreign trades (trade-date rates), a coin quoted in euros, an unknown symbol.
  transactions.push_back(buy("BTC-EUR", "Crypto", 0.1, 30000.0, 0.0, "EUR"));
  // Moved into the past so that the trade-date rate is looked up for a day other than today. The
  // AAPL trade below gets a different day, so two dates are involved.
  transactions.back().transaction_date = QDate::currentDate().addDays(-40);
  transactions.push_back(buy("AAPL", "Stock", 2, 150.0, 1.0, "EUR"));
  transactions.back().transaction_date = QDate::currentDate().addDays(-90);
  transactions.push_back(buy("NOSUCH", "Stock", 1, 10.0));

  // The reporting currency decides which rates are needed: the two EUR trades are already in the
  // reporting currency for EUR, but need converting for USD and BTC.
  for (const QString currency : {"USD", "EUR", "BTC"}) {
    SCOPED_TRACE(currency.toStdString());
    // Each side has its own context and cache folder. With a shared one, the single lookups could
    // be answered from what the batch had stored, and the comparison would prove little.
    const auto batched_context = context("batched_" + currency);
    const auto single_context = context("single_" + currency);
    auto provider = batched_context->make_market_data_provider();
    auto conversion = batched_context->make_conversion_service();
    OneByOneProvider single_provider(single_context->make_market_data_provider());
    OneByOneConversion single_conversion(single_context->make_conversion_service());

    const MarketInputs batched = gather_exposure_inputs(transactions, currency, *provider, *conversion);
    const MarketInputs single = gather_exposure_inputs(transactions, currency, single_provider, single_conversion);

    ASSERT_EQ(batched.quotes.size(), single.quotes.size());
    // With equal sizes, walking one side is enough. A key missing from the batched side reads as
    // an absent quote, which fails the helper's presence check when the single side has one.
    for (auto quote = single.quotes.cbegin(); quote != single.quotes.cend(); ++quote) {
      SCOPED_TRACE(quote.key().toStdString());
      expect_same_quote(batched.quotes.value(quote.key()), quote.value());
    }
    EXPECT_EQ(batched.trade_date_rates, single.trade_date_rates);
    EXPECT_EQ(batched.latest_rates, single.latest_rates);
    EXPECT_EQ(batched.sectors, single.sectors);
    ASSERT_EQ(batched.lookthrough.size(), single.lookthrough.size());
    for (auto fund = single.lookthrough.cbegin(); fund != single.lookthrough.cend(); ++fund) {
      const auto& other = batched.lookthrough.value(fund.key());
      // Both records must be present before the comparisons below dereference them, so a fund
      // whose lookup is absent on both sides also fails the test.
      ASSERT_TRUE(other && fund.value());
      EXPECT_EQ(other->success, fund.value()->success);
      EXPECT_EQ(other->sector_weightings, fund.value()->sector_weightings);
      EXPECT_EQ(other->error_message, fund.value()->error_message);
    }
    // Pins the failures themselves, since two sides that agree could also be wrong in the same
    // way. The server error on KO must stay distinct from the unknown symbol NOSUCH.
    EXPECT_FALSE(batched.quotes.value("KO")->success);
    EXPECT_EQ(batched.quotes.value("KO")->failure, MarketDataFailure::Unreachable);
    EXPECT_EQ(batched.quotes.value("NOSUCH")->failure, MarketDataFailure::UnknownSymbol);

    // Computes positions from each set of inputs with the same transactions and currency, so a
    // difference in the figures can only come from what was gathered.
    const auto batched_positions = compute_reporting_positions(transactions, currency, batched);
    const auto single_positions = compute_reporting_positions(transactions, currency, single);
    ASSERT_EQ(batched_positions.size(), single_positions.size());
    // Positions are matched by index, so their order has to agree as well as their figures. The
    // size check above keeps the index in range for both lists.
    for (std::size_t i = 0; i < single_positions.size(); ++i) {
      SCOPED_TRACE(single_positions[i].symbol.toStdString());
      EXPECT_EQ(batched_positions[i].symbol, single_positions[i].symbol);
      EXPECT_EQ(text(batched_positions[i].market_value), text(single_positions[i].market_value));
      EXPECT_EQ(text(batched_positions[i].total_invested), text(single_positions[i].total_invested));
      EXPECT_EQ(text(batched_positions[i].unrealized_pl), text(single_positions[i].unrealized_pl));
    }
  }
}

}  // namespace
}  // namespace tallyvane
