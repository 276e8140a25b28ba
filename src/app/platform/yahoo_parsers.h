#pragma once

#include "app/platform/yahoo_client.h"
#include "app/platform/yahoo_reply.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace tallyvane {

// Readers of Yahoo's JSON replies: plain values in, plain values out, no network. A reply without
// the result it should hold throws YahooHttpError(MalformedReply, 200, ..., empty_result = true).

// The member `key` of an object, or null (also for a value that is no object).
const YahooJson* yahoo_json_member(const YahooJson& object, const char* key);

// A number, or the "raw" number of a {"raw":..,"fmt":..} pair; nothing for anything else.
std::optional<double> yahoo_json_number(const YahooJson& value);

// The typed value of a JSON value: {"raw":..,"fmt":..} becomes its raw value, {} and null become
// absent (and are left out of objects), text has its no-break spaces made plain.
YahooValue yahoo_json_value(const YahooJson& value);

// The exchange-local calendar date of a daily bar stamped `timestamp` (Unix seconds); the
// offset is used only when the zone is not valid.
QDate yahoo_bar_date(qint64 timestamp, const QTimeZone& zone, int gmtoffset);

// The calendar date at `epoch_seconds` where the chart's exchange is (its named zone, else its
// offset); absent when the reply names neither.
std::optional<QDate> yahoo_chart_exchange_date(const YahooJson& root, qint64 epoch_seconds);

// A chart reply: selected meta values and the daily bars, kept to [from, to) when given, with the
// table's currency, exchange zone, and the splits and dividends dated in that window.
struct YahooChart {
  YahooFields meta;
  HistoryTable table;
};
YahooChart parse_yahoo_chart(const YahooJson& root, const QString& symbol, std::optional<QDate> from = std::nullopt,
                             std::optional<QDate> to = std::nullopt);

// The splits of a chart reply ("events.splits"), oldest first, one a day. An event without a
// readable date or with a ratio part that is not a number above 0 is left out.
std::vector<YahooSplit> parse_yahoo_splits(const YahooJson& root, const QString& symbol);

// The quick quote a five-day chart answers ("lastPrice", "previousClose", meta values), or
// null when it holds none.
std::shared_ptr<const QuickQuote> parse_yahoo_quick_quote(const YahooJson& chart_root, const QString& symbol);

// Every module of a quoteSummary reply merged into one flat map (later modules win).
YahooFields parse_yahoo_summary_info(const YahooJson& summary_root, const QString& symbol);

// The entry of a v7 quote reply that belongs to the symbol (case-insensitive), or null.
const YahooJson* yahoo_quote_entry(const YahooJson& quote_root, const QString& symbol);

// Adds the symbol's v7 quote values to `info`, replacing equal keys.
void merge_yahoo_quote(YahooFields& info, const YahooJson& quote_root, const QString& symbol);

// One symbol's part of a v7 reply for many symbols, shaped as a reply for that symbol alone.
std::shared_ptr<const YahooJson> yahoo_quote_root_for(const YahooJson& quote_root, const QString& symbol);

// A fund-data quoteSummary reply; absent when it has no "topHoldings" module (stocks, currencies).
std::optional<FundData> parse_yahoo_fund_data(const YahooJson& root, const QString& symbol);

}  // namespace tallyvane
