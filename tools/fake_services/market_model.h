#pragma once

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallyvane::fake {

// One instrument of the fixture catalogue.
struct Instrument {
  std::string symbol;
  nlohmann::ordered_json fixture;  // the fixture entry as written
  QTimeZone zone;
  QTime session_start;
  bool trades_weekends = false;
  double volatility = 0.01;
  double volume = 0;
  std::vector<std::pair<int, double>> anchors;  // (days before today, price), oldest first
  std::string derived_numerator;                // set for a cross rate such as BTC-EUR
  std::string derived_denominator;

  std::string text(const char* key) const;  // "" when absent
  bool has(const char* key) const;
  int price_hint() const;
};

// One daily bar.
struct Bar {
  QDate date;
  qint64 timestamp = 0;  // session start in exchange time, as Unix seconds
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  long long volume = 0;
};

// Deterministic daily prices for the catalogue: the same date always gives the same bar
// (for a given "today"), so every trade date of a portfolio has a price and a rate.
class MarketModel {
 public:
  // Reads <fixtures_dir>/yahoo/symbols.json; throws std::runtime_error when it cannot.
  static MarketModel load(const std::string& fixtures_dir, QDate today);

  // A catalogue symbol, or a synthetic stock "SYN<n>" (n a number; priced like AAPL, its own name)
  // for benchmarks over many symbols.
  const Instrument* find(const std::string& symbol) const;
  QDate today() const { return today_; }

  bool is_trading_day(const Instrument& instrument, QDate date) const;
  // Latest trading day on or before the date (searching back at most two weeks).
  std::optional<QDate> trading_day_on_or_before(const Instrument& instrument, QDate date) const;
  double close_on(const Instrument& instrument, QDate date) const;
  Bar bar_on(const Instrument& instrument, QDate date) const;
  // Bars of the trading days from first to last (both inclusive, clipped to today).
  std::vector<Bar> bars(const Instrument& instrument, QDate first, QDate last) const;
  // The latest bar (today's when today trades).
  Bar latest_bar(const Instrument& instrument) const;
  // The bar before the latest one.
  Bar previous_bar(const Instrument& instrument) const;

 private:
  double model_close(const Instrument& instrument, QDate date) const;
  double round_price(const Instrument& instrument, double value) const;

  std::map<std::string, Instrument> instruments_;
  QDate today_;
  struct Synthetic {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Instrument>> made;
  };
  std::shared_ptr<Synthetic> synthetic_ = std::make_shared<Synthetic>();
};

// Uniform value in [-1, 1] from a seed; the fake's only source of "randomness".
double hashed_unit(const std::string& key, qint64 day, int stream);

}  // namespace tallyvane::fake
