#pragma once

#include "app/platform/yahoo_reply.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyvane {

// Yahoo's own hosts; a base URL from the options replaces both.
inline constexpr const char* YAHOO_QUERY1_HOST = "https://query1.finance.yahoo.com";
inline constexpr const char* YAHOO_QUERY2_HOST = "https://query2.finance.yahoo.com";

using YahooQuery = std::vector<std::pair<std::string, std::string>>;

// The largest reply taken per kind of request; a bigger one fails as a transport failure. A daily
// bar is about 130 bytes of chart JSON, so 4 MB holds some 30,000 bars (80 years of a market that
// trades every day); a v7 quote of 50 symbols is about 150 KB, a quote summary with every module
// some 20 KB; the handshake's replies are a crumb of a few characters and a small cookie page.
inline constexpr std::size_t YAHOO_CHART_MAX_REPLY_BYTES = std::size_t{4} << 20;
inline constexpr std::size_t YAHOO_SUMMARY_MAX_REPLY_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t YAHOO_QUOTE_MAX_REPLY_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t YAHOO_HANDSHAKE_MAX_REPLY_BYTES = std::size_t{1} << 20;

// "?k=v&..." with keys and values percent-encoded; empty for no pairs.
std::string encode_yahoo_query(const YahooQuery& query);

// One thing to read from the service: a cache key and how to ask for it.
struct YahooRead {
  enum class Kind { Chart, Summary, Quote };
  Kind kind = Kind::Chart;
  std::string key;
  QString symbol;
  std::string what;  // for messages: "chart request", "quote summary request", ...
  std::string host;
  std::string path;  // unused for Quote: its requests are built per batch
  YahooQuery query;
  bool needs_crumb = false;
  qint64 lifetime = 0;              // seconds the response cache keeps it (see YahooResponseCache)
  bool quote_like = false;          // the explicit refresh may bypass the cache for it
  std::size_t max_reply_bytes = 0;  // 0: the HTTP client's own limit
  // A chart of a date window: the window's end (exclusive); its answer's lifetime depends on it.
  std::optional<QDate> window_end;
};

// Seconds the response cache keeps a successful answer that arrived at `arrived_at` (Unix
// seconds): the read's lifetime, except for a date window, which is kept for good only once its
// last day is before the exchange's current day (in the reply's exchange zone, or UTC-12 when it
// names none); until then as long as a five-day history.
qint64 yahoo_answer_lifetime(const YahooRead& want, const YahooJson& root, qint64 arrived_at);

// The chart for a period such as "5d" (quick quotes and five-day histories).
YahooRead yahoo_period_chart_read(const QString& symbol, const QString& period);

// The chart for dates [start, end), asked a day wider either side (see yahoo_answer_lifetime).
YahooRead yahoo_range_chart_read(const QString& symbol, const QDate& start, const QDate& end);

// The chart that lists every split of the symbol's history (see yahoo_splits_chart_read).
YahooRead yahoo_splits_chart_read(const QString& symbol);

// quoteSummary with the information modules, and with the fund modules.
YahooRead yahoo_info_summary_read(const QString& symbol);
YahooRead yahoo_fund_read(const QString& symbol);

// The v7 quote of one symbol; its requests carry many symbols (yahoo_quote_query).
YahooRead yahoo_quote_read(const QString& symbol);
YahooQuery yahoo_quote_query(const std::string& comma_separated_symbols);

// Where data requests go: Yahoo's own hosts, or one base URL for every request when one is set.
class YahooEndpoint {
 public:
  // `base_url` as configured (empty: Yahoo's hosts); it is trimmed and loses any trailing '/'.
  explicit YahooEndpoint(const std::string& base_url);

  // False for a set base URL that is not http(s) with a host and without query or fragment.
  bool valid() const { return valid_; }
  // The trimmed base without a trailing '/', or empty for Yahoo's hosts.
  const std::string& base() const { return base_; }
  // The read's URL with `query` and, when not empty, the crumb.
  std::string url(const YahooRead& want, const YahooQuery& query, const std::string& crumb) const;

 private:
  std::string base_;
  bool valid_ = true;
};

}  // namespace tallyvane
