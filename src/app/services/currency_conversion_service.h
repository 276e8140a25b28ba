#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace tallyvane {

class YahooClient;

// Exchange rates between USD, EUR and BTC from Yahoo's rate symbols. A rate is units of the
// target currency per unit of the source currency. Absent when unknown; 1.0 for equal codes.
// The lookups are virtual so analytics tests can script rates.
class CurrencyConversionService {
 public:
  // Uses the given client, or the production Yahoo client when none is given.
  explicit CurrencyConversionService(std::shared_ptr<YahooClient> client = nullptr);
  virtual ~CurrencyConversionService();

  virtual std::optional<double> get_latest_rate(const QString& from_currency,
                                                const QString& to_currency);
  virtual std::optional<double> get_historical_rate(const QString& from_currency,
                                                    const QString& to_currency,
                                                    const QDate& on_date);

 protected:
  std::shared_ptr<YahooClient> client_;
};

}  // namespace tallyvane
