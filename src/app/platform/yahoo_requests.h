#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

namespace tallyvane {

// Yahoo's own hosts; a base URL from the options replaces both.
inline constexpr const char* YAHOO_QUERY1_HOST = "https://query1.finance.yahoo.com";
inline constexpr const char* YAHOO_QUERY2_HOST = "https://query2.finance.yahoo.com";

using YahooQuery = std::vector<std::pair<std::string, std::string>>;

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
  qint64 lifetime = 0;      // seconds the response cache keeps it (see YahooResponseCache)
  bool quote_like = false;  // the explicit refresh may bypass the cache for it
};

// The chart for a period such as "5d" (quick quotes and five-day histories).
YahooRead yahoo_period_chart_read(const QString& symbol, const QString& period);

// The chart for dates [start, end), asked a day wider either side; kept for good once `end` is
// not after `today`.
YahooRead yahoo_range_chart_read(const QString& symbol, const QDate& start, const QDate& end, const QDate& today);

// quoteSummary with the information modules, and with the fund modules.
YahooRead yahoo_info_summary_read(const QString& symbol);
YahooRead yahoo_fund_read(const QString& symbol);

// The v7 quote of one symbol; its requests carry many symbols (yahoo_quote_query).
YahooRead yahoo_quote_read(const QString& symbol);
YahooQuery yahoo_quote_query(const std::string& comma_separated_symbols);

}  // namespace tallyvane
