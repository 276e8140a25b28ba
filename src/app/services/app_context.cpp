/*
 * Builds the production AppContext and the Yahoo clients behind it. make_production_context
 * creates one handshake pool, one response cache and one clock, then stores two factories that
 * capture them. A provider or conversion service made later therefore gets a client of its own but
 * the same shared state. make_yahoo_client assembles such a client: options from the environment
 * first, then the shared parts, then a cache folder.
 */
#include "app/services/app_context.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <utility>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/platform/credential_store.h"
#include "app/platform/yahoo_http_client.h"
#include "app/providers/yahoo_finance_provider.h"
#include "app/providers/yahoo_conversion_service.h"
#include "app/providers/yahoo_daily_history.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.app_context");
  return instance;
}

}  // namespace

std::unique_ptr<Session> AppContext::open_session() const { return database->open_session(); }

std::shared_ptr<YahooClient> make_yahoo_client(const AppPaths& paths, std::shared_ptr<YahooHandshakePool> handshakes,
                                               std::shared_ptr<const Clock> clock) {
  // A null cache leaves this client without a shared response cache; the rest of the setup is the
  // same.
  return make_yahoo_client(paths, std::move(handshakes), std::move(clock), nullptr);
}

std::shared_ptr<YahooClient> make_yahoo_client(const AppPaths& paths, std::shared_ptr<YahooHandshakePool> handshakes,
                                               std::shared_ptr<const Clock> clock,
                                               std::shared_ptr<YahooResponseCache> cache) {
  YahooHttpClientOptions options = YahooHttpClientOptions::from_environment();
  options.handshakes = std::move(handshakes);
  options.clock = std::move(clock);
  options.cache = std::move(cache);
  auto client = std::make_shared<YahooHttpClient>(std::move(options));
  // A cache location the client already has after construction wins; the folder from `paths` is
  // only the fallback.
  if (!client->has_cache_location()) {
    // A folder that cannot be made now is tried again (and reported) by the first lookup.
    const QString folder = paths.market_data_cache_dir;
    try {
      // mkpath also succeeds when the folder already exists, so repeated calls for the same paths
      // are harmless.
      if (QDir().mkpath(folder) && QFileInfo(folder).isDir()) {
        client->set_cache_location(folder);
      }
    } catch (const std::exception& error) {
      logger()->warn("Could not use the market data cache folder {}: {}", folder.toStdString(), error.what());
    }
  }
  return client;
}

std::shared_ptr<AppContext> make_production_context(const AppPaths& paths, std::shared_ptr<DatabaseEngine> database) {
  auto context = std::make_shared<AppContext>();
  context->paths = paths;
  // A given engine is taken over as it is, and paths.db_path is then not used to open one.
  context->database = database ? std::move(database) : std::make_shared<DatabaseEngine>(paths.db_path);
  context->credential_store = make_default_credential_store();
  context->clock = std::make_shared<SystemClock>();
  auto handshakes = std::make_shared<YahooHandshakePool>();
  auto cache = std::make_shared<YahooResponseCache>();
  // The factories hold copies of the paths and shared pointers, not the context. Capturing the
  // context's own shared pointer in a member of it would form a cycle that is never freed. It also
  // means that replacing context->clock later does not reach clients made by these factories.
  const std::shared_ptr<const Clock> clock = context->clock;
  context->make_market_data_provider = [paths, handshakes, clock, cache]() -> std::shared_ptr<MarketDataProvider> {
    return std::make_shared<YahooFinanceProvider>(make_yahoo_client(paths, handshakes, clock, cache),
                                                  paths.market_data_cache_dir);
  };
  context->make_conversion_service = [paths, handshakes, clock, cache]() -> std::shared_ptr<CurrencyConversionService> {
    // The service and its daily history source use this one client, so both work through the same
    // handle and its settings.
    std::shared_ptr<YahooClient> client = make_yahoo_client(paths, handshakes, clock, cache);
    return std::make_shared<YahooConversionService>(
        client, paths.market_data_cache_dir,
        std::make_shared<YahooDailyHistorySource>(client, clock, paths.market_data_cache_dir));
  };
  return context;
}

}  // namespace tallyvane
