/*
 * Passes each call with its arguments unchanged to the one wrapped service and returns what that
 * service gives. Nothing is kept here besides the pointer, so prefetched rates, the bypass flag
 * and the deadline are matters of the inner service, which other holders of the pointer may share.
 */
#include "app/providers/forwarding_conversion_service.h"

#include <utility>

namespace tallyvane {

// Takes a share in the ownership, so the inner service lives at least as long as this wrapper. The
// pointer must not be null, since every call below dereferences it.
ForwardingConversionService::ForwardingConversionService(std::shared_ptr<CurrencyConversionService> inner)
    : inner_(std::move(inner)) {}

std::optional<Decimal> ForwardingConversionService::get_latest_rate(const QString& from_currency,
                                                                    const QString& to_currency) {
  return inner_->get_latest_rate(from_currency, to_currency);
}

std::optional<Decimal> ForwardingConversionService::get_historical_rate(const QString& from_currency,
                                                                        const QString& to_currency,
                                                                        const QDate& on_date) {
  return inner_->get_historical_rate(from_currency, to_currency, on_date);
}

void ForwardingConversionService::prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) {
  inner_->prefetch_latest_rates(pairs);
}

void ForwardingConversionService::prefetch_historical_rates(
    const std::vector<std::tuple<QString, QString, QDate>>& lookups) {
  inner_->prefetch_historical_rates(lookups);
}

void ForwardingConversionService::discard_prefetched() { inner_->discard_prefetched(); }

void ForwardingConversionService::set_bypass_quote_cache(bool bypass) { inner_->set_bypass_quote_cache(bypass); }

void ForwardingConversionService::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  inner_->set_deadline(deadline);
}

// Speaks of the rate the inner service last gave. A wrapper that changes the pair in
// get_latest_rate has to change it here in the same way, or the time belongs to another rate.
std::optional<QDateTime> ForwardingConversionService::stored_latest_rate_at(const QString& from_currency,
                                                                            const QString& to_currency) {
  return inner_->stored_latest_rate_at(from_currency, to_currency);
}

}  // namespace tallyvane
