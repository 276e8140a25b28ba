#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/db/market_store.h"
#include "app/providers/forwarding_conversion_service.h"
#include "app/providers/forwarding_market_data_provider.h"
#include "app/utils/clock.h"

namespace tallyvane {

class DatabaseEngine;

// The last quotes and rates that arrived, kept in the database for when the source cannot be
// reached. Reads the stored ones on first need; writes what arrived when a batch of lookups ends
// (discard_prefetched) or the wrapper goes, in one short unit of work. A database that cannot be
// read or written costs only the fallback (logged), never a lookup.
class StoredMarketData {
 public:
  StoredMarketData(std::shared_ptr<DatabaseEngine> database, std::shared_ptr<const Clock> clock);
  ~StoredMarketData();
  StoredMarketData(const StoredMarketData&) = delete;
  StoredMarketData& operator=(const StoredMarketData&) = delete;

  void keep(const QString& symbol, const Decimal& price, const std::optional<QString>& currency);
  std::optional<StoredQuote> stored(const QString& symbol);
  // The newest manual price of the symbol dated on or before today.
  std::optional<ManualPrice> manual_price(const QString& symbol);
  void write_kept() noexcept;

 private:
  std::shared_ptr<DatabaseEngine> database_;
  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::optional<QHash<QString, StoredQuote>> stored_;
  std::optional<QHash<QString, ManualPrice>> manual_;  // the newest on or before today, by symbol
  std::vector<StoredQuote> kept_;
};

// Latest prices: a live quote is kept; a lookup that found the service unreachable (or its reply
// unusable) is answered with the last quote kept, marked with when it was fetched (stored_at).
// A symbol the market has no price for (it does not know it, or knows no price, and none was ever
// kept) is answered with the newest price the user entered for it, marked manual.
class StoredQuotesProvider final : public ForwardingMarketDataProvider {
 public:
  StoredQuotesProvider(std::shared_ptr<MarketDataProvider> inner, std::shared_ptr<DatabaseEngine> database,
                       std::shared_ptr<const Clock> clock);
  PriceQuote get_latest_price(const QString& symbol) override;
  void discard_prefetched() override;

 private:
  StoredMarketData kept_;
};

// Latest rates: a live rate is kept under the pair's symbol ("EURUSD=X" for euros to dollars,
// whatever symbols gave it); a pair without a live rate is answered with the last one kept, and
// stored_latest_rate_at says when it was fetched. Trade-date rates pass through.
class StoredRatesConversionService final : public ForwardingConversionService {
 public:
  StoredRatesConversionService(std::shared_ptr<CurrencyConversionService> inner,
                               std::shared_ptr<DatabaseEngine> database, std::shared_ptr<const Clock> clock);
  std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  void discard_prefetched() override;
  std::optional<QDateTime> stored_latest_rate_at(const QString& from_currency, const QString& to_currency) override;

 private:
  StoredMarketData kept_;
  std::mutex mutex_;
  QHash<QString, QDateTime> stored_rate_at_;  // by pair symbol, for the last answer of each pair
};

}  // namespace tallyvane
