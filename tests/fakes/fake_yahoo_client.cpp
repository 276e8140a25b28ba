/*
 * Answers Yahoo requests from scripts held in memory and logs each request as a line of text. The
 * client and the tickers it hands out share one State through a shared_ptr, so a ticker can
 * outlive its client, and a script changed after the ticker was made still shapes its next read. A
 * data read on a ticker logs itself first, then looks up the script of its symbol, then throws or
 * returns the scripted value. Failed requests are therefore in the log as well.
 */
#include "fakes/fake_yahoo_client.h"

namespace tallyvane {

// Has no lock, so the client and its tickers must not be used from several threads at once.
struct FakeYahooClient::State {
  std::map<QString, FakeSymbolScript> scripts;
  std::optional<QString> cache_location_error;
  QStringList calls;
  QStringList cache_locations;
  // The bounds are kept as dates beside the text log, so a test can compare them without parsing
  // lines.
  std::map<QString, std::vector<std::pair<QDate, QDate>>> ranges;

  // operator[] adds a default script for a symbol not seen before. A std::map keeps references
  // valid while other keys are added, so a test can hold one script while it fills in another.
  FakeSymbolScript& script(const QString& symbol) { return scripts[symbol]; }
};

namespace {

[[noreturn]] void fail(const FakeSymbolScript& script) { throw YahooError(script.error_message.toStdString()); }

// Holds copies of the scripted values, so a quote already handed out keeps its answers when the
// script changes later, unlike the ticker it came from.
class FakeQuickQuote : public QuickQuote {
 public:
  FakeQuickQuote(YahooFields values, QSet<QString> failing_keys, QString error_message)
      : values_(std::move(values)), failing_keys_(std::move(failing_keys)), error_message_(std::move(error_message)) {}

  YahooValue value(const QString& key) const override {
    // Checked before the lookup, so a key that has a value and is also listed as failing throws.
    if (failing_keys_.contains(key)) {
      throw YahooError(error_message_.toStdString());
    }
    return values_.value(key);
  }

 private:
  YahooFields values_;
  QSet<QString> failing_keys_;
  QString error_message_;
};

class FakeTicker : public YahooTicker {
 public:
  FakeTicker(std::shared_ptr<FakeYahooClient::State> state, QString symbol)
      : state_(std::move(state)), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    record(QStringLiteral("quick_quote"));
    const FakeSymbolScript& s = script();
    // Tested before the absent flag: with both set, the read throws instead of returning null.
    if (s.quick_quote_throws) {
      fail(s);
    }
    if (s.quick_quote_absent) {
      return nullptr;
    }
    return std::make_shared<FakeQuickQuote>(s.quick_quote, s.quick_quote_failing_keys, s.error_message);
  }

  YahooFields info() override {
    record(QStringLiteral("info"));
    const FakeSymbolScript& s = script();
    if (s.info_throws) {
      fail(s);
    }
    return s.info;
  }

  HistoryTable history(const QString& period) override {
    record(QStringLiteral("history"), period);
    const FakeSymbolScript& s = script();
    if (s.history_period_throws) {
      fail(s);
    }
    const auto found = s.history_by_period.find(period);
    return found == s.history_by_period.end() ? HistoryTable{} : found->second;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    record(QStringLiteral("history"), start.toString(Qt::ISODate) + QStringLiteral("..") + end.toString(Qt::ISODate));
    // Noted before the failure check, so a range request that throws still shows up in
    // requested_ranges().
    state_->ranges[symbol_].emplace_back(start, end);
    const FakeSymbolScript& s = script();
    if (s.history_range_throws) {
      fail(s);
    }
    if (s.history_range_ignores_bounds) {
      return s.daily_history;
    }
    // Copying the whole table and then emptying its rows carries over the column flags, such as
    // has_close, which a fresh table would lose.
    HistoryTable table = s.daily_history;
    table.rows.clear();
    for (const HistoryRow& row : s.daily_history.rows) {
      // The end date is exclusive: for 2024-03-03..2024-03-11 a row of 03-10 is kept and one of
      // 03-11 is dropped.
      if (row.date >= start && row.date < end) {
        table.rows.push_back(row);
      }
    }
    return table;
  }

  std::optional<FundData> fund_data() override {
    record(QStringLiteral("fund_data"));
    const FakeSymbolScript& s = script();
    if (s.fund_data_throws) {
      fail(s);
    }
    return s.fund_data;
  }

  std::vector<YahooSplit> splits() override {
    record(QStringLiteral("splits"));
    const FakeSymbolScript& s = script();
    if (s.splits_throw) {
      fail(s);
    }
    return s.splits;
  }

 private:
  const FakeSymbolScript& script() { return state_->script(symbol_); }

  // An empty detail adds no trailing space, so the line is "info SPY" without one and "history SPY
  // 5d" with one.
  void record(const QString& what, const QString& detail = QString()) {
    QString line = what + QLatin1Char(' ') + symbol_;
    if (!detail.isEmpty()) {
      line += QLatin1Char(' ') + detail;
    }
    state_->calls << line;
  }

  std::shared_ptr<FakeYahooClient::State> state_;
  QString symbol_;
};

}  // namespace

FakeYahooClient::FakeYahooClient() : state_(std::make_shared<State>()) {}

FakeSymbolScript& FakeYahooClient::script(const QString& symbol) { return state_->script(symbol); }

void FakeYahooClient::set_cache_location(const QString& folder) {
  // Logged before the error check, so a refused folder appears in calls() but not in
  // cache_locations().
  state_->calls << QStringLiteral("set_cache_location ") + folder;
  if (state_->cache_location_error) {
    throw YahooError(state_->cache_location_error->toStdString());
  }
  state_->cache_locations << folder;
}

std::unique_ptr<YahooTicker> FakeYahooClient::ticker(const QString& symbol) {
  state_->calls << QStringLiteral("ticker ") + symbol;
  const FakeSymbolScript& s = state_->script(symbol);
  if (s.ticker_throws) {
    fail(s);
  }
  return std::make_unique<FakeTicker>(state_, symbol);
}

void FakeYahooClient::fail_cache_location(std::optional<QString> message) {
  state_->cache_location_error = std::move(message);
}

QStringList FakeYahooClient::calls() const { return state_->calls; }

int FakeYahooClient::request_count() const {
  int count = 0;
  for (const QString& call : state_->calls) {
    // Creating a ticker counts as a request too: ticker("SPY") followed by info() gives 2.
    if (!call.startsWith(QStringLiteral("set_cache_location "))) {
      ++count;
    }
  }
  return count;
}

QStringList FakeYahooClient::cache_locations() const { return state_->cache_locations; }

bool FakeYahooClient::has_cache_location() const { return !state_->cache_locations.isEmpty(); }

// Uses find rather than operator[], so asking about a symbol without range requests gives an empty
// list and adds no entry.
std::vector<std::pair<QDate, QDate>> FakeYahooClient::requested_ranges(const QString& symbol) const {
  const auto found = state_->ranges.find(symbol);
  return found == state_->ranges.end() ? std::vector<std::pair<QDate, QDate>>{} : found->second;
}

// Scripts and the scripted cache location error stay in force. has_cache_location() turns false
// again, because it is derived from the list emptied here.
void FakeYahooClient::clear_calls() {
  state_->calls.clear();
  state_->cache_locations.clear();
  state_->ranges.clear();
}

// The flags are set as given and the rows are not adjusted to them: with has_close false, close
// values present in the rows stay there.
HistoryTable make_history(std::vector<HistoryRow> rows, bool has_close, bool has_adj_close, bool has_open) {
  HistoryTable table;
  table.rows = std::move(rows);
  table.has_close = has_close;
  table.has_adj_close = has_adj_close;
  table.has_open = has_open;
  return table;
}

HistoryRow close_row(const QDate& date, std::optional<double> close) {
  HistoryRow row;
  row.date = date;
  row.close = close;
  return row;
}

}  // namespace tallyvane
