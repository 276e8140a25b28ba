#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/utils/decimal.h"

namespace tallyvane {

// The one way analytics and pages reach exchange rates between currency codes. A rate is units
// of the target currency per unit of the source currency: absent when unknown, 1.0 for equal
// codes. Wrappers derive from ForwardingConversionService, which forwards every virtual below: a
// new one is forwarded there too.
class CurrencyConversionService {
 public:
  virtual ~CurrencyConversionService() = default;
  virtual std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) = 0;
  virtual std::optional<Decimal> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                                     const QDate& on_date) = 0;

  // Batches: lets the service fetch ahead, all at once, what these lookups will read (pairs as
  // (from, to); dated lookups as (from, to, date)). The lookups on this service then answer from
  // what came back, failures included, until discard_prefetched(). The defaults fetch nothing
  // ahead, so a service that does not override them answers every lookup on its own.
  virtual void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) { (void)pairs; }
  virtual void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) {
    (void)lookups;
  }
  virtual void discard_prefetched() {}

  // While set, latest rates are asked afresh instead of from the market-data cache (see
  // MarketDataProvider::set_bypass_quote_cache). No effect by default.
  virtual void set_bypass_quote_cache(bool bypass) { (void)bypass; }

  // While set, no lookup of this service asks the source after this moment, and none waits past
  // it (see MarketDataProvider::set_deadline). No effect by default.
  virtual void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { (void)deadline; }

  // When the latest rate this service last gave for the pair is one stored earlier, because the
  // source could not be reached: when that rate was fetched (UTC). Absent for a live rate, and by
  // default.
  virtual std::optional<QDateTime> stored_latest_rate_at(const QString& from_currency, const QString& to_currency) {
    (void)from_currency;
    (void)to_currency;
    return std::nullopt;
  }
};

}  // namespace tallyvane
