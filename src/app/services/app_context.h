#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/config/paths.h"
#include "app/utils/clock.h"

namespace tallyvane {

class PortfolioValueHistory;

class CredentialStore;
class CurrencyConversionService;
class DatabaseEngine;
class MarketDataProvider;
class Session;
class YahooClient;
class YahooResponseCache;
class YahooHandshakePool;

// Everything the pages and services reach outside themselves, built once at start-up (or by a
// test from a temporary database and fakes) and handed down. Nothing here is a global: two
// contexts in one process do not see each other's handshakes, stores or clocks.
struct AppContext {
  AppPaths paths;
  // The database every unit of work of this context opens: its file and access mode.
  std::shared_ptr<DatabaseEngine> database;
  std::shared_ptr<CredentialStore> credential_store;
  std::shared_ptr<const Clock> clock;
  // Market data: each page and each worker gets its own provider and conversion service (an HTTP
  // handle belongs to one thread); the factories decide which implementation that is.
  std::function<std::shared_ptr<MarketDataProvider>()> make_market_data_provider;
  std::function<std::shared_ptr<CurrencyConversionService>()> make_conversion_service;
  // The portfolio's daily values from the market data kept in the database, shared by the pages
  // of the context (its update runs on a worker thread); none where a context has no market store.
  std::shared_ptr<PortfolioValueHistory> value_history;

  // A new unit of work on `database`.
  std::unique_ptr<Session> open_session() const;
};

// The program's context: the resolved paths, `database` (an engine on the file they name when
// nullptr), the system's credential store, the system clock, and Yahoo Finance clients that share
// one cookie-and-crumb handshake, cache folder and response cache.
std::shared_ptr<AppContext> make_production_context(const AppPaths& paths,
                                                    std::shared_ptr<DatabaseEngine> database = nullptr);

// A Yahoo Finance client pointed at the context's market-data cache, sharing `handshakes`.
std::shared_ptr<YahooClient> make_yahoo_client(const AppPaths& paths, std::shared_ptr<YahooHandshakePool> handshakes,
                                               std::shared_ptr<const Clock> clock);
// The same, also sharing `cache` (answers kept for the context's clients).
std::shared_ptr<YahooClient> make_yahoo_client(const AppPaths& paths, std::shared_ptr<YahooHandshakePool> handshakes,
                                               std::shared_ptr<const Clock> clock,
                                               std::shared_ptr<YahooResponseCache> cache);

}  // namespace tallyvane
