#pragma once

#include "app/providers/currency_conversion_service.h"

#include <QDate>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyvane {

// Hands every call of CurrencyConversionService to an inner service. A wrapper derives from it and
// overrides only what it changes: a virtual it does not mention still reaches the inner service
// instead of the interface's do-nothing default. A virtual added to the interface is added here.
class ForwardingConversionService : public CurrencyConversionService {
 public:
  explicit ForwardingConversionService(std::shared_ptr<CurrencyConversionService> inner);

  std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<Decimal> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                             const QDate& on_date) override;
  void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) override;
  void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) override;
  void discard_prefetched() override;
  void set_bypass_quote_cache(bool bypass) override;
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  std::optional<QDateTime> stored_latest_rate_at(const QString& from_currency, const QString& to_currency) override;

 protected:
  CurrencyConversionService& inner() const { return *inner_; }

 private:
  std::shared_ptr<CurrencyConversionService> inner_;
};

}  // namespace tallyvane
