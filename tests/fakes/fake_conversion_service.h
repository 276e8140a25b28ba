#pragma once

#include "app/providers/currency_conversion_service.h"

#include <QDate>
#include <QString>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyvane {

// A CurrencyConversionService with scripted rates and no network. Codes are trimmed and
// upper-cased; a code is_known_currency_code refuses gives absent, equal known codes give 1.0 (no lookup is
// recorded for either, as the real service makes no request), and an unscripted pair gives absent.
// Scripted rates are given as doubles and answered as their Decimal. Prefetching, the cache bypass and the deadline
// keep the interface's do-nothing defaults.
class FakeConversionService : public CurrencyConversionService {
 public:
  struct Call {
    bool historical = false;
    QString from_currency;  // normalised
    QString to_currency;    // normalised
    std::optional<QDate> on_date;
  };

  void set_latest_rate(const QString& from, const QString& to, std::optional<double> rate);
  // Rate for one pair on one date; takes precedence over the any-date rate of the pair.
  void set_historical_rate(const QString& from, const QString& to, const QDate& on_date, std::optional<double> rate);
  // Rate for one pair on every date not scripted by date.
  void set_historical_rate(const QString& from, const QString& to, std::optional<double> rate);
  // Scripts the same rate as latest and for every date.
  void set_rate(const QString& from, const QString& to, std::optional<double> rate);
  // Every lookup that reaches the scripted rates throws std::runtime_error(message).
  void throw_on_lookup(const QString& message = QStringLiteral("conversion failure"));
  // Only lookups of this pair throw.
  void throw_for_pair(const QString& from, const QString& to,
                      const QString& message = QStringLiteral("conversion failure"));

  std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<Decimal> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                             const QDate& on_date) override;

  // Lookups that went past the equal/unknown shortcuts, in call order.
  const std::vector<Call>& calls() const { return calls_; }
  int latest_calls() const;
  int historical_calls() const;
  void clear_calls() { calls_.clear(); }

 private:
  using Pair = std::pair<QString, QString>;
  // Absent outer optional: answered without a lookup (equal or unknown codes).
  static std::optional<std::optional<Decimal>> shortcut(const QString& from, const QString& to);
  void maybe_throw(const Pair& pair) const;

  std::map<Pair, std::optional<Decimal>> latest_;
  std::map<std::tuple<QString, QString, QDate>, std::optional<Decimal>> historical_by_date_;
  std::map<Pair, std::optional<Decimal>> historical_any_date_;
  std::optional<QString> global_failure_;
  std::map<Pair, QString> pair_failures_;
  std::vector<Call> calls_;
};

}  // namespace tallyvane
