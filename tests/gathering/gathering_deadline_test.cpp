// A page load asks the market-data service for a bounded time: against a service that answers
// every request late, the gathering ends at its time limit with what it has (here nothing), and
// the same provider and service ask without a limit again afterwards.
#include "app/platform/yahoo_http_client.h"
#include "app/providers/yahoo_finance_provider.h"
#include "app/providers/yahoo_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "support/core/fake_services_process.h"
#include "support/core/transaction_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tallyvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct MarketClients {
  explicit MarketClients(const FakeServicesProcess& server) {
    YahooHttpClientOptions options;
    options.base_url = server.base_url().toStdString();
    options.handshakes = std::make_shared<YahooHandshakePool>();
    provider_client = std::make_shared<YahooHttpClient>(options);
    conversion_client = std::make_shared<YahooHttpClient>(options);
    provider_client->set_cache_location(cache.path());
    provider = std::make_unique<YahooFinanceProvider>(provider_client, cache.path());
    conversion = std::make_unique<YahooConversionService>(conversion_client, cache.path());
  }

  QTemporaryDir cache;
  std::shared_ptr<YahooHttpClient> provider_client;
  std::shared_ptr<YahooHttpClient> conversion_client;
  std::unique_ptr<YahooFinanceProvider> provider;
  std::unique_ptr<CurrencyConversionService> conversion;
};

std::vector<Transaction> portfolio() {
  const QDate day(2024, 3, 4);
  return {make_transaction("AAPL", "Stock", 10, 100, day), make_transaction("MSFT", "Stock", 2, 300, day),
          make_transaction("VTI", "ETF", 5, 100, day, 0.0, QStringLiteral("EUR")),
          make_transaction("BTC-USD", "Crypto", 1, 30000, day)};
}

milliseconds elapsed_since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

TEST(GatheringDeadlineTest, SlowServiceEndsAtTheTimeLimitAndEveryLookupIsUnavailable) {
  // Each answer takes four seconds: no single reply can arrive within the limit.
  FakeServicesProcess server({QStringLiteral("--latency"), QStringLiteral("4000")});
  MarketClients clients(server);

  const auto start = steady_clock::now();
  const MarketInputs inputs = gather_exposure_inputs(portfolio(), QStringLiteral("EUR"), *clients.provider,
                                                     *clients.conversion, milliseconds(700));
  // Without the limit the session alone takes two sequential answers (eight seconds).
  EXPECT_LT(elapsed_since(start), milliseconds(3500));

  ASSERT_EQ(inputs.quotes.size(), 4);
  for (auto it = inputs.quotes.cbegin(); it != inputs.quotes.cend(); ++it) {
    EXPECT_TRUE(!it.value() || !it.value()->success) << it.key().toStdString();
  }
  // EUR into EUR needs no lookup; USD into EUR does.
  EXPECT_EQ(inputs.trade_date_rates.value({QStringLiteral("USD"), QDate(2024, 3, 4)}), std::nullopt);
}

TEST(GatheringDeadlineTest, TheLimitEndsWithTheGathering) {
  FakeServicesProcess server;
  MarketClients clients(server);
  // A limit that has run out before anything is asked: nothing is fetched...
  const MarketInputs starved = gather_valuation_inputs(portfolio(), QStringLiteral("USD"), *clients.provider,
                                                       *clients.conversion, milliseconds(0));
  EXPECT_FALSE(starved.quotes.value(QStringLiteral("AAPL")).has_value() &&
               starved.quotes.value(QStringLiteral("AAPL"))->success);

  // ...and it does not outlive that gathering: lookups outside one, and the next one, go out.
  EXPECT_TRUE(clients.provider->get_latest_price(QStringLiteral("MSFT")).success);
  EXPECT_TRUE(clients.conversion->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")).has_value());
  const MarketInputs inputs =
      gather_valuation_inputs(portfolio(), QStringLiteral("USD"), *clients.provider, *clients.conversion);
  const std::optional<PriceQuote> quote = inputs.quotes.value(QStringLiteral("AAPL"));
  ASSERT_TRUE(quote.has_value());
  EXPECT_TRUE(quote->success) << quote->error_message.value_or(QString()).toStdString();
}

}  // namespace
}  // namespace tallyvane
