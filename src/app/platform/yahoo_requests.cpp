/*
 * Builds the descriptions of Yahoo requests; nothing is sent here. Each public builder returns a
 * YahooRead holding host, path, query, cache key, lifetime and crumb need. Charts go through
 * chart_want and the two quoteSummary reads through summary_want, while a quote read is filled in
 * directly and leaves its query empty, because yahoo_quote_query supplies it for a whole batch of
 * symbols.
 */
#include "app/platform/yahoo_requests.h"

#include "app/platform/yahoo_response_cache.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

namespace tallyvane {

namespace {

constexpr qint64 SECONDS_PER_DAY = 86400;

const char* const INFO_MODULES = "price,summaryDetail,quoteType,assetProfile,financialData,defaultKeyStatistics";
const char* const FUND_MODULES = "quoteType,summaryProfile,topHoldings,fundProfile";

// Characters in `keep` stay unescaped; path_symbol passes '=' so that a symbol such as "EURUSD=X"
// goes into the path unchanged, while "^GSPC" becomes "%5EGSPC".
std::string encode_component(const QString& text, const QByteArray& keep = QByteArray()) {
  return QUrl::toPercentEncoding(text, keep).toStdString();
}

// One path segment: characters such as '/', '?' and '#' stay part of the symbol.
std::string path_symbol(const QString& symbol) { return encode_component(symbol, QByteArrayLiteral("=")); }

YahooQuery chart_query(YahooQuery window) {
  window.emplace_back("interval", "1d");
  window.emplace_back("includePrePost", "false");
  window.emplace_back("events", "div,splits");
  return window;
}

YahooRead chart_want(const QString& symbol, YahooQuery window, qint64 lifetime, bool quote_like) {
  YahooRead want;
  want.kind = YahooRead::Kind::Chart;
  want.symbol = symbol;
  want.what = "chart request";
  want.host = YAHOO_QUERY2_HOST;
  want.path = "/v8/finance/chart/" + path_symbol(symbol);
  want.query = chart_query(std::move(window));
  // The key is built from the finished path and query, so path and query must be set first. Two
  // charts share a cached answer only if symbol and window agree: "5d" for EURUSD=X gives "chart
  // /v8/finance/chart/EURUSD=X?range=5d&interval=1d&includePrePost=false&events=div%2Csplits".
  want.key = "chart " + want.path + encode_yahoo_query(want.query);
  want.lifetime = lifetime;
  want.quote_like = quote_like;
  return want;
}

YahooRead summary_want(const QString& symbol, const char* modules, const std::string& what, qint64 lifetime,
                       bool quote_like) {
  YahooRead want;
  want.kind = YahooRead::Kind::Summary;
  want.symbol = symbol;
  want.what = what;
  want.host = YAHOO_QUERY2_HOST;
  want.path = "/v10/finance/quoteSummary/" + path_symbol(symbol);
  want.query = {{"modules", modules}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}};
  // The module list is part of the query and so of the key, which keeps the information and fund
  // answers for one symbol apart in the cache.
  want.key = "summary " + want.path + encode_yahoo_query(want.query);
  want.needs_crumb = true;
  want.lifetime = lifetime;
  want.quote_like = quote_like;
  return want;
}

}  // namespace

std::string encode_yahoo_query(const YahooQuery& query) {
  std::string text;
  for (const auto& [key, value] : query) {
    text += text.empty() ? "?" : "&";
    text += encode_component(QString::fromStdString(key));
    text += "=";
    text += encode_component(QString::fromStdString(value));
  }
  return text;
}

YahooRead yahoo_period_chart_read(const QString& symbol, const QString& period) {
  // Trimming comes before the key is formed, so " 5d" and "5d" share one cache entry.
  return chart_want(symbol, {{"range", period.trimmed().toStdString()}}, YAHOO_QUOTE_CACHE_SECONDS, true);
}

// The window asked for a date range: bars are stamped in exchange time, up to a day either side of
// UTC midnight, so a day wider; only rows whose exchange-local date is in range are kept.
YahooRead yahoo_range_chart_read(const QString& symbol, const QDate& start, const QDate& end, const QDate& today) {
  // For 2024-01-02 to 2024-01-05 the asked window runs from 1704067200 (January 1) to 1704499200
  // (January 6), both at UTC midnight.
  const qint64 period1 = QDateTime(start, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - SECONDS_PER_DAY;
  const qint64 period2 = QDateTime(end, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + SECONDS_PER_DAY;
  // Days before today no longer change; a window that reaches today does.
  const qint64 lifetime = end <= today ? YAHOO_CACHE_KEEP_FOREVER : YAHOO_QUOTE_CACHE_SECONDS;
  // A start of 1970-01-01 would give -86400 after widening, so period1 is held at 0.
  return chart_want(symbol,
                    {{"period1", std::to_string(std::max<qint64>(period1, 0))}, {"period2", std::to_string(period2)}},
                    lifetime, false);
}

YahooRead yahoo_info_summary_read(const QString& symbol) {
  return summary_want(symbol, INFO_MODULES, "quote summary request", YAHOO_QUOTE_CACHE_SECONDS, true);
}

YahooRead yahoo_fund_read(const QString& symbol) {
  return summary_want(symbol, FUND_MODULES, "fund data request", YAHOO_FUND_CACHE_SECONDS, false);
}

YahooRead yahoo_quote_read(const QString& symbol) {
  YahooRead want;
  want.kind = YahooRead::Kind::Quote;
  want.symbol = symbol;
  want.what = "quote request";
  want.host = YAHOO_QUERY1_HOST;
  want.path = "/v7/finance/quote";
  // The key names a single symbol although requests carry many, so each symbol is cached and
  // shared on its own, whatever batch it travelled in.
  want.key = "quote " + symbol.toStdString();
  want.needs_crumb = true;
  want.lifetime = YAHOO_QUOTE_CACHE_SECONDS;
  want.quote_like = true;
  return want;
}

YahooQuery yahoo_quote_query(const std::string& symbols) {
  return {{"symbols", symbols}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}};
}

}  // namespace tallyvane
