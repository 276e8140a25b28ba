#pragma once

#include "app/services/currency_conversion_service.h"

#include <QDate>
#include <QString>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyvane {

// A CurrencyConversionService with scripted rates and no network. Codes are trimmed and
// upper-cased; an unsupported code gives absent, equal supported codes give 1.0 (no lookup is
// recorded for either, as the real service makes no request), and an unscripted pair gives absent.
class FakeConversionService : public CurrencyConversionService {
 public:
  struct Call {
    bool historical = false;
    QString from_currency;  // normalised
    QString to_currency;    // normalised
    std::optional<QDate> on_date;
  };

  FakeConversionService();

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

  std::optional<double> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<double> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                            const QDate& on_date) override;
  // Nothing here waits on the network, and pages of one test context share this fake across their
  // worker threads: a deadline changes nothing and is not written anywhere.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override { (void)deadline; }

  // Lookups that went past the equal/unsupported shortcuts, in call order.
  const std::vector<Call>& calls() const { return calls_; }
  int latest_calls() const;
  int historical_calls() const;
  void clear_calls() { calls_.clear(); }

 private:
  using Pair = std::pair<QString, QString>;
  // Absent outer optional: answered without a lookup (equal or unsupported codes).
  static std::optional<std::optional<double>> shortcut(const QString& from, const QString& to);
  void maybe_throw(const Pair& pair) const;

  std::map<Pair, std::optional<double>> latest_;
  std::map<std::tuple<QString, QString, QDate>, std::optional<double>> historical_by_date_;
  std::map<Pair, std::optional<double>> historical_any_date_;
  std::optional<QString> global_failure_;
  std::map<Pair, QString> pair_failures_;
  std::vector<Call> calls_;
};

}  // namespace tallyvane
