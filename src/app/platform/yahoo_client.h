#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tallyvane {

// Any failure of the market-data client (transport, HTTP status, unreadable body).
class YahooError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Quick quote snapshot: key-addressed values ("lastPrice", "regularMarketPrice", "previousClose",
// "currency"). Reading one key may fail on its own (throws YahooError); an unknown key gives an
// invalid QVariant.
class QuickQuote {
 public:
  virtual ~QuickQuote() = default;
  virtual QVariant value(const QString& key) const = 0;
};

// One trading day of daily history, dated by the exchange-local calendar date. Missing cells are absent.
struct HistoryRow {
  QDate date;
  std::optional<double> close;
  std::optional<double> adj_close;
  std::optional<double> open;
};

// Rows oldest first; the has_* flags say which columns the table has at all.
struct HistoryTable {
  std::vector<HistoryRow> rows;
  bool has_close = false;
  bool has_adj_close = false;
  bool has_open = false;
};

// One row of a fund's top holdings table, indexed by the holding's symbol.
struct FundHoldingRow {
  QVariant symbol;           // the row index (usually text)
  QVariant name;             // column "Name"
  QVariant holding_percent;  // column "Holding Percent", a fraction of 1
};

// A fund's data as Yahoo publishes it, keys unnormalised, in source order.
struct FundData {
  std::vector<std::pair<QString, QVariant>> sector_weightings;
  std::vector<FundHoldingRow> top_holdings;
  std::vector<std::pair<QString, QVariant>> asset_classes;
};

// Per-symbol handle. Every read may throw YahooError.
class YahooTicker {
 public:
  virtual ~YahooTicker() = default;
  virtual QString symbol() const = 0;
  // Absent when Yahoo gives no snapshot for the symbol.
  virtual std::shared_ptr<const QuickQuote> quick_quote() = 0;
  // quoteSummary and v7 quote merged into one flat map.
  virtual QVariantMap info() = 0;
  // Daily history at interval "1d", prices not adjusted, for a period such as "5d".
  virtual HistoryTable history(const QString& period) = 0;
  // Daily history at interval "1d", prices not adjusted, from start (inclusive) to end (exclusive).
  virtual HistoryTable history(const QDate& start, const QDate& end) = 0;
  // Absent when Yahoo has no fund data for the symbol.
  virtual std::optional<FundData> fund_data() = 0;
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
  std::vector<std::pair<QDate, QDate>> history_ranges;  // (start, end) as history(start, end) takes them
};

// The market-data client: a cache folder and per-symbol handles.
class YahooClient {
 public:
  virtual ~YahooClient() = default;
  // Folder for the client's own cache files (cookie and crumb). May throw.
  virtual void set_cache_location(const QString& folder) = 0;
  // Whether a cache folder has been set (on this client or, for a shared session pool, on any of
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
