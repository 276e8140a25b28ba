/*
 * Answers exchange-rate lookups from maps that a test fills beforehand. A lookup normalises both
 * codes and tries shortcut(); only if that gives no answer does it record the call, throw a
 * scripted failure and read the maps. Setters and lookups share norm(), so " eur" and "EUR" reach
 * the same entry.
 */
#include "fakes/fake_conversion_service.h"

#include "app/utils/currency_codes.h"

#include <memory>
#include <stdexcept>

namespace tallyvane {

namespace {

QString norm(const QString& code) { return code.trimmed().toUpper(); }

// An absent rate stays absent and is stored as an entry, which lets a test script "no rate" on
// purpose.
std::optional<Decimal> scripted(std::optional<double> rate) {
  return rate ? std::optional<Decimal>(Decimal::from_double(*rate)) : std::nullopt;
}

}  // namespace

void FakeConversionService::set_latest_rate(const QString& from, const QString& to, std::optional<double> rate) {
  latest_[{norm(from), norm(to)}] = scripted(rate);
}

void FakeConversionService::set_historical_rate(const QString& from, const QString& to, const QDate& on_date,
                                                std::optional<double> rate) {
  historical_by_date_[{norm(from), norm(to), on_date}] = scripted(rate);
}

void FakeConversionService::set_historical_rate(const QString& from, const QString& to, std::optional<double> rate) {
  historical_any_date_[{norm(from), norm(to)}] = scripted(rate);
}

// Rates scripted for a single date are not cleared and still win on that date.
void FakeConversionService::set_rate(const QString& from, const QString& to, std::optional<double> rate) {
  set_latest_rate(from, to, rate);
  set_historical_rate(from, to, rate);
}

void FakeConversionService::throw_on_lookup(const QString& message) { global_failure_ = message; }

void FakeConversionService::throw_for_pair(const QString& from, const QString& to, const QString& message) {
  pair_failures_[{norm(from), norm(to)}] = message;
}

std::optional<std::optional<Decimal>> FakeConversionService::shortcut(const QString& from, const QString& to) {
  // Tested before equality, so two equal but unknown codes give absent and not 1.0.
  if (!is_known_currency_code(from) || !is_known_currency_code(to)) {
    return std::optional<Decimal>{};
  }
  if (from == to) {
    return std::optional<Decimal>{Decimal::from_double(1.0)};
  }
  return std::nullopt;
}

// The general failure is checked first, so its message wins over one scripted for the pair.
void FakeConversionService::maybe_throw(const Pair& pair) const {
  if (global_failure_) {
    throw std::runtime_error(global_failure_->toStdString());
  }
  auto failure = pair_failures_.find(pair);
  if (failure != pair_failures_.end()) {
    throw std::runtime_error(failure->second.toStdString());
  }
}

std::optional<Decimal> FakeConversionService::get_latest_rate(const QString& from_currency,
                                                              const QString& to_currency) {
  const Pair pair{norm(from_currency), norm(to_currency)};
  if (auto answer = shortcut(pair.first, pair.second)) {
    return *answer;
  }
  // Recorded before maybe_throw(), so a lookup that fails still counts as a call.
  calls_.push_back(Call{false, pair.first, pair.second, std::nullopt});
  maybe_throw(pair);
  auto found = latest_.find(pair);
  return found == latest_.end() ? std::nullopt : found->second;
}

std::optional<Decimal> FakeConversionService::get_historical_rate(const QString& from_currency,
                                                                  const QString& to_currency, const QDate& on_date) {
  const Pair pair{norm(from_currency), norm(to_currency)};
  if (auto answer = shortcut(pair.first, pair.second)) {
    return *answer;
  }
  calls_.push_back(Call{true, pair.first, pair.second, on_date});
  maybe_throw(pair);
  auto dated = historical_by_date_.find({pair.first, pair.second, on_date});
  // A dated entry is returned even when it holds no rate, so one date can lack a rate while the
  // any-date entry serves the others.
  if (dated != historical_by_date_.end()) {
    return dated->second;
  }
  auto any = historical_any_date_.find(pair);
  return any == historical_any_date_.end() ? std::nullopt : any->second;
}

int FakeConversionService::latest_calls() const {
  int count = 0;
  for (const Call& call : calls_) {
    count += call.historical ? 0 : 1;
  }
  return count;
}

// Each recorded call is either latest or historical, so the rest of the list is historical.
int FakeConversionService::historical_calls() const { return static_cast<int>(calls_.size()) - latest_calls(); }

}  // namespace tallyvane
