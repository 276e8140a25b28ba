/*
 * Loads a symbol catalogue and computes daily prices from it on demand, storing no price series. A
 * close is interpolated between the instrument's anchor prices and then shifted by a wave hashed
 * from symbol and day; cross rates divide two such closes. Open, high, low and volume are built
 * around the close. Since each value depends only on the instrument, the date and today, a bar
 * comes out the same whether asked for alone or in a range. Call load first: it checks the links
 * that the later methods follow without testing.
 */
#include "market_model.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tallyvane::fake {
namespace {

// Folds the text into 64 bits byte by byte; unsigned overflow wraps by definition. Changing a
// constant here changes the generated prices.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Spreads each input bit over the whole word, so neighbouring days do not give neighbouring
// results.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

// The stream number gives one day several independent values. Multiplying the day by 31 keeps the
// small streams apart: day 10 gives 311 and 312 for streams 1 and 2, and day 11 starts at 342 for
// stream 1.
double hashed_unit(const std::string& key, qint64 day, int stream) {
  const std::uint64_t mixed =
      splitmix(fnv1a(key) ^ splitmix(static_cast<std::uint64_t>(day) * 31ull + static_cast<std::uint64_t>(stream)));
  return static_cast<double>(mixed >> 11) / static_cast<double>(1ull << 52) * 2.0 - 1.0;
}

// A value of another type counts as absent, so the typed read cannot throw.
std::string Instrument::text(const char* key) const {
  const auto found = fixture.find(key);
  return found != fixture.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A JSON null counts as absent. The contains test must come first because at throws on a missing
// key.
bool Instrument::has(const char* key) const { return fixture.contains(key) && !fixture.at(key).is_null(); }

// Number of decimals that round_price keeps: four for currencies, two for the rest.
int Instrument::price_hint() const { return text("quoteType") == "CURRENCY" ? 4 : 2; }

MarketModel MarketModel::load(const std::string& fixtures_dir, QDate today) {
  const QString path = QString::fromStdString(fixtures_dir + "/yahoo/symbols.json");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot read " + path.toStdString());
  }
  // With exceptions switched off, broken JSON yields a discarded value, which fails the object
  // test below and gets the same message as a wrong layout.
  const auto root = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
  if (!root.is_object() || !root.contains("symbols") || !root["symbols"].is_object()) {
    throw std::runtime_error(path.toStdString() + " is not a symbol catalogue");
  }
  MarketModel model;
  model.today_ = today;
  for (const auto& [symbol, fixture] : root["symbols"].items()) {
    Instrument instrument;
    instrument.symbol = symbol;
    instrument.fixture = fixture;
    instrument.zone = QTimeZone(QByteArray::fromStdString(fixture.value("timezone", std::string("UTC"))));
    // An unknown zone name falls back to UTC, so the bar timestamps can still be computed.
    if (!instrument.zone.isValid()) {
      instrument.zone = QTimeZone::utc();
    }
    instrument.session_start = QTime::fromString(
        QString::fromStdString(fixture.value("sessionStart", std::string("00:00"))), QStringLiteral("HH:mm"));
    instrument.trades_weekends = fixture.value("weekends", false);
    instrument.volatility = fixture.value("volatility", 0.01);
    instrument.volume = fixture.value("volume", 0.0);
    if (fixture.contains("anchors")) {
      for (const auto& anchor : fixture["anchors"]) {
        instrument.anchors.emplace_back(anchor.at(0).get<int>(), anchor.at(1).get<double>());
      }
      // Sorted by days before today, largest first: model_close relies on front being the oldest
      // anchor and back the newest.
      std::sort(instrument.anchors.begin(), instrument.anchors.end(),
                [](const auto& a, const auto& b) { return a.first > b.first; });
    }
    if (fixture.contains("derived")) {
      instrument.derived_numerator = fixture["derived"].value("numerator", std::string());
      instrument.derived_denominator = fixture["derived"].value("denominator", std::string());
    }
    if (instrument.anchors.empty() && instrument.derived_numerator.empty()) {
      throw std::runtime_error("instrument " + symbol + " has neither anchors nor a derivation");
    }
    model.instruments_.emplace(symbol, std::move(instrument));
  }
  // Runs after the whole catalogue is in, so a cross rate may be listed before the symbols it
  // uses. An absent denominator is an empty name, which is not found either. This check is why
  // close_on may dereference both results.
  for (const auto& [symbol, instrument] : model.instruments_) {
    if (!instrument.derived_numerator.empty() &&
        (!model.find(instrument.derived_numerator) || !model.find(instrument.derived_denominator))) {
      throw std::runtime_error("instrument " + symbol + " derives from unknown symbols");
    }
  }
  return model;
}

// Catalogue entries come first and need no lock, as they do not change after loading. "SYN12" is
// made on demand, while "SYN" and "SYN1X" give null, as does any synthetic name when the catalogue
// lacks AAPL. The model owns the result, so the pointer must not outlive it.
const Instrument* MarketModel::find(const std::string& symbol) const {
  const auto found = instruments_.find(symbol);
  if (found != instruments_.end()) {
    return &found->second;
  }
  const bool synthetic = symbol.size() > 3 && symbol.rfind("SYN", 0) == 0 &&
                         symbol.find_first_not_of("0123456789", 3) == std::string::npos;
  const auto base = instruments_.find("AAPL");
  if (!synthetic || base == instruments_.end()) {
    return nullptr;
  }
  // The lock covers lookup and creation, so two threads asking for the same new symbol get one
  // instrument. Each sits behind its own pointer and keeps its address as the map grows.
  std::lock_guard lock(synthetic_->mutex);
  auto& made = synthetic_->made[symbol];
  if (!made) {
    made = std::make_unique<Instrument>(base->second);
    // The new name also feeds the hash, so the daily moves differ from AAPL's although the anchors
    // are the same.
    made->symbol = symbol;
    made->fixture["symbol"] = symbol;
    made->fixture["shortName"] = "Synthetic " + symbol;
    made->fixture["longName"] = "Synthetic " + symbol + " Inc.";
    made->fixture.erase("displayName");
  }
  return made.get();
}

// Days after today never trade. Otherwise only weekends are closed; holidays are not modelled.
bool MarketModel::is_trading_day(const Instrument& instrument, QDate date) const {
  if (!date.isValid() || date > today_) {
    return false;
  }
  return instrument.trades_weekends || date.dayOfWeek() <= 5;
}

// Starts no later than today and steps back: a Sunday leads to Friday on the third try. A valid
// date always succeeds within that, so an absent result means the date was invalid.
std::optional<QDate> MarketModel::trading_day_on_or_before(const Instrument& instrument, QDate date) const {
  QDate day = std::min(date, today_);
  for (int i = 0; i < 14; ++i, day = day.addDays(-1)) {
    if (is_trading_day(instrument, day)) {
      return day;
    }
  }
  return std::nullopt;
}

double MarketModel::round_price(const Instrument& instrument, double value) const {
  const double scale = std::pow(10.0, instrument.price_hint());
  return std::round(value * scale) / scale;
}

// Needs at least one anchor. Dates at or beyond either end take the nearest end's price as their
// base, and dates between are interpolated. The result is not rounded, so cross rates can divide
// full-precision values.
double MarketModel::model_close(const Instrument& instrument, QDate date) const {
  const qint64 days_ago = date.daysTo(today_);
  const auto& anchors = instrument.anchors;
  double base = std::log(anchors.front().second);
  if (days_ago <= anchors.back().first) {
    base = std::log(anchors.back().second);
  } else if (days_ago < anchors.front().first) {
    for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
      const auto& [older_days, older_price] = anchors[i];
      const auto& [newer_days, newer_price] = anchors[i + 1];
      if (days_ago <= older_days && days_ago >= newer_days) {
        // Interpolates logarithms, which gives steady percentage growth. With anchors of 50 at 100
        // days ago and 200 today, day 50 has share 0.5 and a base price of 100, where a straight
        // line would give 125.
        const double share = static_cast<double>(older_days - days_ago) / static_cast<double>(older_days - newer_days);
        base = std::log(older_price) + share * (std::log(newer_price) - std::log(older_price));
        break;
      }
    }
  }
  // Two slow sines, of 41 and 127 days, plus daily noise, all scaled by volatility. The phases use
  // day 0, so they stay constant for a symbol while differing between symbols.
  const auto wave = [&](qint64 day) {
    const double phase_a = (hashed_unit(instrument.symbol, 0, 91) + 1.0) * std::numbers::pi;
    const double phase_b = (hashed_unit(instrument.symbol, 0, 92) + 1.0) * std::numbers::pi;
    const double vol = instrument.volatility;
    return 3.0 * vol * std::sin(2.0 * std::numbers::pi * static_cast<double>(day) / 41.0 + phase_a) +
           5.0 * vol * std::sin(2.0 * std::numbers::pi * static_cast<double>(day) / 127.0 + phase_b) +
           vol * hashed_unit(instrument.symbol, day, 1);
  };
  // The wiggle is zero today, so today's close is the newest anchor.
  const double wiggle = wave(date.toJulianDay()) - wave(today_.toJulianDay());
  // Adding in logarithms multiplies the price: a wiggle of 0.01 raises it by about 1%, and it
  // cannot turn negative.
  return std::exp(base + wiggle);
}

double MarketModel::close_on(const Instrument& instrument, QDate date) const {
  if (!instrument.derived_numerator.empty()) {
    const Instrument& numerator = *find(instrument.derived_numerator);
    const Instrument& denominator = *find(instrument.derived_denominator);
    // The numerator may trade on days the denominator does not, so a Sunday price uses Friday's
    // rate. Only the quotient is rounded.
    const auto rate_day = trading_day_on_or_before(denominator, date);
    const double rate = model_close(denominator, rate_day.value_or(date));
    return round_price(instrument, model_close(numerator, date) / rate);
  }
  return round_price(instrument, model_close(instrument, date));
}

// Does not check that the date trades; callers choose the day. The close is set first because the
// open may fall back on it, and high and low need both.
Bar MarketModel::bar_on(const Instrument& instrument, QDate date) const {
  Bar bar;
  bar.date = date;
  bar.timestamp = QDateTime(date, instrument.session_start, instrument.zone).toSecsSinceEpoch();
  bar.close = close_on(instrument, date);
  const qint64 day = date.toJulianDay();
  // The floor keeps some spread between high and low for very calm instruments.
  const double vol = std::max(instrument.volatility, 0.004);
  const auto previous = trading_day_on_or_before(instrument, date.addDays(-1));
  // The open starts from the previous trading day's close, so consecutive bars join up with a
  // small gap.
  const double reference = previous ? close_on(instrument, *previous) : bar.close;
  bar.open = round_price(instrument, reference * (1.0 + 0.3 * vol * hashed_unit(instrument.symbol, day, 2)));
  // High scales the larger of open and close up, and low scales the smaller down, so both always
  // lie within the bar's range, even after rounding.
  bar.high = round_price(instrument, std::max(bar.open, bar.close) *
                                         (1.0 + 0.6 * vol * std::fabs(hashed_unit(instrument.symbol, day, 3))));
  bar.low = round_price(instrument, std::min(bar.open, bar.close) *
                                        (1.0 - 0.6 * vol * std::fabs(hashed_unit(instrument.symbol, day, 4))));
  bar.volume =
      static_cast<long long>(instrument.volume * (0.7 + 0.6 * std::fabs(hashed_unit(instrument.symbol, day, 5))));
  return bar;
}

// A first day after the last, or an invalid date, gives an empty list.
std::vector<Bar> MarketModel::bars(const Instrument& instrument, QDate first, QDate last) const {
  std::vector<Bar> result;
  last = std::min(last, today_);
  for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1)) {
    if (is_trading_day(instrument, day)) {
      result.push_back(bar_on(instrument, day));
    }
  }
  return result;
}

Bar MarketModel::latest_bar(const Instrument& instrument) const {
  return bar_on(instrument, trading_day_on_or_before(instrument, today_).value_or(today_));
}

// Steps back from the latest bar's date, not from today: on a Sunday a weekday stock's latest bar
// is Friday's and this one Thursday's.
Bar MarketModel::previous_bar(const Instrument& instrument) const {
  const QDate latest = latest_bar(instrument).date;
  return bar_on(instrument, trading_day_on_or_before(instrument, latest.addDays(-1)).value_or(latest.addDays(-1)));
}

}  // namespace tallyvane::fake
