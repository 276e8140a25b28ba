/*
 * Turns calls on the market-data fakes into an ordered log of text lines, each paired with the
 * deadline in force. Single lookups are noted first and then answered by the fake base class,
 * while prefetches, discards and settings are only noted. Each recording object owns its recorder,
 * so a deadline set on the provider does not show in the entries of the conversion service. The
 * recorder guards its log and current deadline with one mutex.
 */
#include "fakes/recording_market_data.h"

namespace tallyvane {

namespace {

// Keeps order and duplicates. An empty list gives an empty string, so an empty prefetch is logged
// as its name followed by a single space.
QString joined(const std::vector<QString>& items) {
  QStringList list(items.begin(), items.end());
  return list.join(QLatin1Char(','));
}

QString with(const char* operation, const QString& arguments) {
  return QString::fromUtf8(operation) + QLatin1Char(' ') + arguments;
}

QString day(const QDate& date) { return date.toString(Qt::ISODate); }

}  // namespace

// The deadline is read under the same lock that adds the entry, so a concurrent set_deadline falls
// wholly before or wholly after this call.
void CallRecorder::note(const QString& call) {
  const std::lock_guard lock(mutex_);
  entries_.push_back({call, deadline_});
}

// The new deadline is stored before the entry is added, so the entry and the calls noted after it
// carry the new value. With no deadline the text is "set_deadline none" and later entries carry an
// empty one.
void CallRecorder::note_deadline(MarketDeadline deadline) {
  const std::lock_guard lock(mutex_);
  deadline_ = deadline;
  entries_.push_back({deadline ? QStringLiteral("set_deadline set") : QStringLiteral("set_deadline none"), deadline});
}

// Returns a copy made under the lock, so callers can walk it while other threads keep noting
// calls.
std::vector<CallRecorder::Entry> CallRecorder::entries() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

// Reads through entries() and takes no lock here: the mutex is not recursive, so holding it across
// that call would deadlock.
QStringList CallRecorder::calls() const {
  QStringList calls;
  for (const Entry& entry : entries()) {
    calls << entry.call;
  }
  return calls;
}

std::vector<MarketDeadline> CallRecorder::deadlines_set() const {
  std::vector<MarketDeadline> deadlines;
  for (const Entry& entry : entries()) {
    // Matches both "set_deadline set" and "set_deadline none", so a cleared deadline is returned
    // as an empty optional rather than skipped.
    if (entry.call.startsWith(QStringLiteral("set_deadline "))) {
      deadlines.push_back(entry.deadline);
    }
  }
  return deadlines;
}

// The current deadline is kept, so calls noted after a clear still carry the one set before it.
void CallRecorder::clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
}

// Noting comes first, so a lookup that the fake is scripted to throw on is still recorded. The
// class name in the return line is needed: a plain call would come back to this override and
// recurse without end.
PriceQuote RecordingMarketDataProvider::get_latest_price(const QString& symbol) {
  recorder.note(with("get_latest_price", symbol));
  return FakeMarketDataProvider::get_latest_price(symbol);
}

std::optional<QString> RecordingMarketDataProvider::detect_asset_type(const QString& symbol) {
  recorder.note(with("detect_asset_type", symbol));
  return FakeMarketDataProvider::detect_asset_type(symbol);
}

std::optional<QString> RecordingMarketDataProvider::get_sector(const QString& symbol) {
  recorder.note(with("get_sector", symbol));
  return FakeMarketDataProvider::get_sector(symbol);
}

std::optional<ETFLookthroughData> RecordingMarketDataProvider::get_etf_lookthrough_data(const QString& symbol) {
  recorder.note(with("get_etf_lookthrough_data", symbol));
  return FakeMarketDataProvider::get_etf_lookthrough_data(symbol);
}

// Nothing is fetched or stored, so a later get_latest_price is still answered by the script and
// logged as a call of its own.
void RecordingMarketDataProvider::prefetch_latest_prices(const std::vector<QString>& symbols) {
  recorder.note(with("prefetch_latest_prices", joined(symbols)));
}

void RecordingMarketDataProvider::prefetch_sectors(const std::vector<QString>& symbols) {
  recorder.note(with("prefetch_sectors", joined(symbols)));
}

void RecordingMarketDataProvider::prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) {
  recorder.note(with("prefetch_etf_lookthrough_data", joined(symbols)));
}

std::optional<std::vector<SplitEvent>> RecordingMarketDataProvider::get_splits(const QString& symbol) {
  recorder.note(with("get_splits", symbol));
  return FakeMarketDataProvider::get_splits(symbol);
}

void RecordingMarketDataProvider::prefetch_splits(const std::vector<QString>& symbols) {
  recorder.note(with("prefetch_splits", joined(symbols)));
}

void RecordingMarketDataProvider::discard_prefetched() { recorder.note(QStringLiteral("discard_prefetched")); }

void RecordingMarketDataProvider::set_bypass_quote_cache(bool bypass) {
  recorder.note(with("set_bypass_quote_cache", bypass ? QStringLiteral("true") : QStringLiteral("false")));
}

// Goes through note_deadline rather than note, because only that changes the deadline attached to
// later entries.
void RecordingMarketDataProvider::set_deadline(MarketDeadline deadline) { recorder.note_deadline(deadline); }

std::optional<Decimal> RecordingConversionService::get_latest_rate(const QString& from_currency,
                                                                   const QString& to_currency) {
  recorder.note(with("get_latest_rate", from_currency + QLatin1Char(',') + to_currency));
  return FakeConversionService::get_latest_rate(from_currency, to_currency);
}

std::optional<Decimal> RecordingConversionService::get_historical_rate(const QString& from_currency,
                                                                       const QString& to_currency,
                                                                       const QDate& on_date) {
  recorder.note(
      with("get_historical_rate", from_currency + QLatin1Char(',') + to_currency + QLatin1Char(',') + day(on_date)));
  return FakeConversionService::get_historical_rate(from_currency, to_currency, on_date);
}

// A pair is joined with '>' so that the comma can separate pairs: USD to EUR and GBP to EUR give
// "prefetch_latest_rates USD>EUR,GBP>EUR". A single lookup is logged with a comma instead, as
// "get_latest_rate USD,EUR".
void RecordingConversionService::prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) {
  QStringList items;
  for (const auto& [from_currency, to_currency] : pairs) {
    items << from_currency + QLatin1Char('>') + to_currency;
  }
  recorder.note(with("prefetch_latest_rates", items.join(QLatin1Char(','))));
}

// Adds the ISO date after '@', as in "USD>EUR@2024-03-04", so the same pair on two dates gives two
// distinct items.
void RecordingConversionService::prefetch_historical_rates(
    const std::vector<std::tuple<QString, QString, QDate>>& lookups) {
  QStringList items;
  for (const auto& [from_currency, to_currency, on_date] : lookups) {
    items << from_currency + QLatin1Char('>') + to_currency + QLatin1Char('@') + day(on_date);
  }
  recorder.note(with("prefetch_historical_rates", items.join(QLatin1Char(','))));
}

void RecordingConversionService::discard_prefetched() { recorder.note(QStringLiteral("discard_prefetched")); }

void RecordingConversionService::set_bypass_quote_cache(bool bypass) {
  recorder.note(with("set_bypass_quote_cache", bypass ? QStringLiteral("true") : QStringLiteral("false")));
}

void RecordingConversionService::set_deadline(MarketDeadline deadline) { recorder.note_deadline(deadline); }

}  // namespace tallyvane
