#pragma once

#include <QDate>
#include <QMap>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace tallyvane {

// Any failure of the market-data client (transport, HTTP status, unreadable body).
class YahooError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value of a reply as Yahoo sent it: nothing (null, {} or a key not given), a flag, a whole
// number, a number, a text, a list or an object. Readers decide what counts as a price or a name.
class YahooValue {
 public:
  using List = std::vector<YahooValue>;
  using Object = std::map<QString, YahooValue>;
  using Kind = std::variant<std::monostate, bool, qint64, double, QString, List, Object>;

  YahooValue() = default;
  YahooValue(bool flag) : value_(flag) {}
  YahooValue(int number) : value_(static_cast<qint64>(number)) {}
  YahooValue(qint64 number) : value_(number) {}
  YahooValue(double number) : value_(number) {}
  YahooValue(QString text) : value_(std::move(text)) {}
  YahooValue(const char*) = delete;  // would quietly become a flag
  YahooValue(List list) : value_(std::move(list)) {}
  YahooValue(Object object) : value_(std::move(object)) {}

  const Kind& kind() const { return value_; }
  bool is_absent() const { return std::holds_alternative<std::monostate>(value_); }
  // A JSON number (whole or not) as a double; nothing for any other value.
  std::optional<double> number() const;
  // A text as it came; nothing for any other value.
  std::optional<QString> text() const;

  friend bool operator==(const YahooValue&, const YahooValue&) = default;

 private:
  Kind value_;
};

// Key-addressed values of a reply, e.g. the quote information.
using YahooFields = QMap<QString, YahooValue>;

inline std::optional<double> YahooValue::number() const {
  if (const auto* whole = std::get_if<qint64>(&value_)) {
    return static_cast<double>(*whole);
  }
  if (const auto* real = std::get_if<double>(&value_)) {
    return *real;
  }
  return std::nullopt;
}

inline std::optional<QString> YahooValue::text() const {
  if (const auto* found = std::get_if<QString>(&value_)) {
    return *found;
  }
  return std::nullopt;
}

// Quick quote snapshot: key-addressed values ("lastPrice", "regularMarketPrice", "previousClose",
// "currency"). Reading one key may fail on its own (throws YahooError); an unknown key gives an
// absent value.
class QuickQuote {
 public:
  virtual ~QuickQuote() = default;
  virtual YahooValue value(const QString& key) const = 0;
};

// One trading day of daily history, dated by the exchange-local calendar date. Missing cells are absent.
struct HistoryRow {
  QDate date;
  std::optional<double> close;
  std::optional<double> adj_close;
  std::optional<double> open;
};

// A split the chart reports: `numerator` new shares for `denominator` old ones, dated by the
// exchange-local calendar date.
struct YahooSplit {
  QDate date;
  double numerator = 0;
  double denominator = 0;

  friend bool operator==(const YahooSplit&, const YahooSplit&) = default;
};

// A dividend the chart reports: the amount per share, in the chart's currency unless the event
// names its own (as sent: "GBp" is pence), dated by the exchange-local calendar date.
struct YahooDividend {
  QDate date;
  double amount = 0;
  std::optional<QString> currency;

  friend bool operator==(const YahooDividend&, const YahooDividend&) = default;
};

// Rows oldest first; the has_* flags say which columns the table has at all. A history asked for a
// date range also carries what the chart says around its bars: the currency of the prices (as
// sent, minor units included), the splits and dividends dated in the range, and the exchange's
// time zone (invalid when the reply names none; then `gmtoffset`, when given), which tells
// whether a day is over there.
struct HistoryTable {
  std::vector<HistoryRow> rows;
  bool has_close = false;
  bool has_adj_close = false;
  bool has_open = false;
  std::optional<QString> currency;
  std::vector<YahooSplit> splits;
  std::vector<YahooDividend> dividends;
  QTimeZone exchange_zone;
  std::optional<int> gmtoffset;
};

// The calendar date at the exchange of `table` at `epoch_seconds`; absent when the table names no
// zone and no offset.
std::optional<QDate> yahoo_exchange_date(const HistoryTable& table, qint64 epoch_seconds);

// One row of a fund's top holdings table, indexed by the holding's symbol.
struct FundHoldingRow {
  QString symbol;              // the row index, empty when the reply has no text for it
  QString name;                // column "Name", empty when absent
  YahooValue holding_percent;  // column "Holding Percent", a fraction of 1
};

// A fund's data as Yahoo publishes it, keys unnormalised, in source order.
struct FundData {
  std::vector<std::pair<QString, YahooValue>> sector_weightings;
  std::vector<FundHoldingRow> top_holdings;
  std::vector<std::pair<QString, YahooValue>> asset_classes;
};

// Per-symbol handle. Every read may throw YahooError.
class YahooTicker {
 public:
  virtual ~YahooTicker() = default;
  virtual QString symbol() const = 0;
  // Absent when Yahoo gives no snapshot for the symbol.
  virtual std::shared_ptr<const QuickQuote> quick_quote() = 0;
  // quoteSummary and v7 quote merged into one flat map.
  virtual YahooFields info() = 0;
  // Daily history at interval "1d", prices not adjusted, for a period such as "5d".
  virtual HistoryTable history(const QString& period) = 0;
  // Daily history at interval "1d", prices not adjusted, from start (inclusive) to end (exclusive).
  virtual HistoryTable history(const QDate& start, const QDate& end) = 0;
  // Absent when Yahoo has no fund data for the symbol.
  virtual std::optional<FundData> fund_data() = 0;
  // Every split of the symbol's whole history, oldest first; none when it never split.
  virtual std::vector<YahooSplit> splits() = 0;
};

// A handle to a fetched-ahead ticker for one lookup: the batch keeps the shared one for the
// lookups after it.
std::unique_ptr<YahooTicker> lend_ticker(std::shared_ptr<YahooTicker> shared);

// What a batch asks ahead for one symbol.
struct YahooPrefetch {
  QString symbol;
  bool quick_quote = false;  // the chart that also answers history("5d")
  bool info = false;
  bool fund_data = false;
  bool splits = false;
  std::vector<std::pair<QDate, QDate>> history_ranges;  // (start, end) as history(start, end) takes them
};

// The market-data client: a cache folder and per-symbol handles.
class YahooClient {
 public:
  virtual ~YahooClient() = default;
  // Folder for the client's own cache files (cookie and crumb). May throw.
  virtual void set_cache_location(const QString& folder) = 0;
  // Whether a cache folder has been set (on this client or, for a shared handshake pool, on any of
  // its clients), so callers point a client at the folder only once.
  virtual bool has_cache_location() const { return false; }
  virtual std::unique_ptr<YahooTicker> ticker(const QString& symbol) = 0;

  // Fetches everything `wanted` names at once and returns one handle per entry, in order, that
  // answers those reads from what came back (failures included, each read as it would have failed
  // on its own) and any other read as ticker() would. An entry is null where no handle could be
  // made. The default fetches nothing ahead: plain handles.
  virtual std::vector<std::unique_ptr<YahooTicker>> prefetch(const std::vector<YahooPrefetch>& wanted);

  // While set, quotes, quote information and five-day histories are asked afresh instead of being
  // answered from the response cache (what comes back still refreshes it). Off by default.
  virtual void set_bypass_quote_cache(bool bypass) { (void)bypass; }

  // While set, no request starts after this moment and none runs past it: what is not fetched by
  // then fails as unreachable. Unset (the default) between loads.
  virtual void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { (void)deadline; }
};

// The production client (HTTP to Yahoo, or to TALLYVANE_YAHOO_BASE_URL when set).
std::shared_ptr<YahooClient> make_default_yahoo_client();

}  // namespace tallyvane
