#include "app/platform/yahoo_requests.h"

#include "app/platform/yahoo_parsers.h"
#include "app/platform/yahoo_response_cache.h"
#include "app/utils/text.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

namespace tallyvane {

namespace {

constexpr qint64 SECONDS_PER_DAY = 86400;
// No zone is further behind UTC: where it is, a day ends last.
constexpr int LAST_ZONE_OFFSET_SECONDS = -12 * 3600;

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
  want.key = "chart " + want.path + encode_yahoo_query(want.query);
  want.lifetime = lifetime;
  want.quote_like = quote_like;
  want.max_reply_bytes = YAHOO_CHART_MAX_REPLY_BYTES;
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
  want.key = "summary " + want.path + encode_yahoo_query(want.query);
  want.needs_crumb = true;
  want.lifetime = lifetime;
  want.quote_like = quote_like;
  want.max_reply_bytes = YAHOO_SUMMARY_MAX_REPLY_BYTES;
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

YahooEndpoint::YahooEndpoint(const std::string& base_url) : base_(trim_ascii_space(base_url)) {
  while (!base_.empty() && base_.back() == '/') {
    base_.pop_back();
  }
  if (!base_url.empty()) {
    const QUrl url(QString::fromStdString(base_), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    valid_ = url.isValid() && !url.host().isEmpty() &&
             (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.hasQuery() &&
             !url.hasFragment();
  }
}

std::string YahooEndpoint::url(const YahooRead& want, const YahooQuery& query, const std::string& crumb) const {
  YahooQuery full_query = query;
  if (!crumb.empty()) {
    full_query.emplace_back("crumb", crumb);
  }
  return (base_.empty() ? want.host : base_) + want.path + encode_yahoo_query(full_query);
}

YahooRead yahoo_period_chart_read(const QString& symbol, const QString& period) {
  // Trimming comes before the key is formed, so " 5d" and "5d" share one cache entry.
  return chart_want(symbol, {{"range", period.trimmed().toStdString()}}, YAHOO_QUOTE_CACHE_SECONDS, true);
}

// The window asked for a date range: bars are stamped in exchange time, up to a day either side of
// UTC midnight, so a day wider; only rows whose exchange-local date is in range are kept.
YahooRead yahoo_range_chart_read(const QString& symbol, const QDate& start, const QDate& end) {
  const qint64 period1 = QDateTime(start, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - SECONDS_PER_DAY;
  const qint64 period2 = QDateTime(end, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + SECONDS_PER_DAY;
  YahooRead want = chart_want(
      symbol, {{"period1", std::to_string(std::max<qint64>(period1, 0))}, {"period2", std::to_string(period2)}},
      YAHOO_QUOTE_CACHE_SECONDS, false);
  want.window_end = end;
  return want;
}

qint64 yahoo_answer_lifetime(const YahooRead& want, const YahooJson& root, qint64 arrived_at) {
  if (!want.window_end) {
    return want.lifetime;
  }
  // The exchange's current day may still change (a 24-hour market, or a user ahead of the
  // exchange's zone); the days before it do not. A reply naming no zone gets the last zone's day.
  const QDate exchange_today =
      yahoo_chart_exchange_date(root, arrived_at)
          .value_or(QDateTime::fromSecsSinceEpoch(arrived_at, Qt::OffsetFromUTC, LAST_ZONE_OFFSET_SECONDS).date());
  return *want.window_end <= exchange_today ? YAHOO_CACHE_KEEP_FOREVER : YAHOO_QUOTE_CACHE_SECONDS;
}

// One small reply for the whole history: the longest range in quarterly bars is a few hundred
// bars, and the events of every day in it come along. Splits are rare, so it is kept as long as
// fund data.
YahooRead yahoo_splits_chart_read(const QString& symbol) {
  YahooRead want;
  want.kind = YahooRead::Kind::Chart;
  want.symbol = symbol;
  want.what = "splits request";
  want.host = YAHOO_QUERY2_HOST;
  want.path = "/v8/finance/chart/" + path_symbol(symbol);
  want.query = {{"range", "max"}, {"interval", "3mo"}, {"includePrePost", "false"}, {"events", "splits"}};
  want.key = "chart " + want.path + encode_yahoo_query(want.query);
  want.lifetime = YAHOO_FUND_CACHE_SECONDS;
  want.max_reply_bytes = YAHOO_CHART_MAX_REPLY_BYTES;
  return want;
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
  want.key = "quote " + symbol.toStdString();
  want.needs_crumb = true;
  want.lifetime = YAHOO_QUOTE_CACHE_SECONDS;
  want.quote_like = true;
  want.max_reply_bytes = YAHOO_QUOTE_MAX_REPLY_BYTES;
  return want;
}

YahooQuery yahoo_quote_query(const std::string& symbols) {
  return {{"symbols", symbols}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}};
}

}  // namespace tallyvane
