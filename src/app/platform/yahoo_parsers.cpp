/*
 * Turns Yahoo's JSON replies into the program's own values: charts into dated rows, splits and
 * dividends, quotes and summaries into keyed fields, and fund modules into holdings and
 * weightings. The parse functions throw MalformedReply when a reply has no first result, but take
 * missing or odd parts below it as absent. Days are worked out in the exchange's zone, else by its
 * offset, and the quick quote is built on top of the chart parser. No state is kept between calls.
 * Helpers that return a JSON pointer point into the reply, which must outlive its use.
 */
#include "app/platform/yahoo_parsers.h"

#include <QByteArray>
#include <QDateTime>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tallyvane {

namespace {

// Stamps beyond the last second of 9999 (either way) are no dates at all, and offsets beyond any
// real zone's are no offsets: neither may reach an integer conversion.
constexpr double MAX_BAR_TIMESTAMP = 253402300799.0;
// This is 64800 seconds. The test against it uses <=, which NaN fails, so NaN is dropped as well.
constexpr double MAX_GMT_OFFSET_SECONDS = 18.0 * 3600.0;

// The order here is the order of a fund's asset_classes, where each key gets an entry even if the
// reply lacks it.
const char* const ASSET_CLASS_KEYS[] = {"cashPosition",      "stockPosition",       "bondPosition",
                                        "preferredPosition", "convertiblePosition", "otherPosition"};

// The value must be a string, as get throws for other types. No-break spaces become plain spaces,
// one for one.
QString json_text(const YahooJson& value) {
  QString text = QString::fromStdString(value.get<std::string>());
  text.replace(QChar(0x00A0), QLatin1Char(' '));
  return text;
}

std::optional<double> number_at(const YahooJson* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  return yahoo_json_number(*value);
}

// A split's ratio part: only a number above 0 means anything.
bool is_positive_finite(const std::optional<double>& value) { return value && std::isfinite(*value) && *value > 0; }

// A number as a value; anything else is absent.
YahooValue number_value(const YahooJson* value) {
  const auto number = number_at(value);
  return number ? YahooValue(*number) : YahooValue();
}

// First element of "<top>.result", which must be an object.
const YahooJson* first_result(const YahooJson& root, const char* top) {
  const YahooJson* envelope = yahoo_json_member(root, top);
  const YahooJson* result = envelope ? yahoo_json_member(*envelope, "result") : nullptr;
  if (result == nullptr || !result->is_array() || result->empty() || !(*result)[0].is_object()) {
    return nullptr;
  }
  return &(*result)[0];
}

// Reads one column at a bar's index. A column may be missing, be shorter than the timestamps or
// hold null cells; each case gives an empty cell and leaves the bar in place.
std::optional<double> cell(const YahooJson* column, std::size_t index) {
  if (column == nullptr || !column->is_array() || index >= column->size()) {
    return std::nullopt;
  }
  return yahoo_json_number((*column)[index]);
}

// Where a chart's exchange keeps its time: the named zone, else the current offset it reports.
struct ExchangeZone {
  QTimeZone zone;
  std::optional<int> gmtoffset;
};

ExchangeZone exchange_zone_of(const YahooJson* meta) {
  ExchangeZone exchange;
  if (meta == nullptr || !meta->is_object()) {
    return exchange;
  }
  if (const YahooJson* name = yahoo_json_member(*meta, "exchangeTimezoneName"); name != nullptr && name->is_string()) {
    const QByteArray id = QByteArray::fromStdString(name->get<std::string>());
    // An unknown name is passed over, which leaves the zone invalid and lets the offset decide.
    if (QTimeZone::isTimeZoneIdAvailable(id)) {
      exchange.zone = QTimeZone(id);
    }
  }
  if (const YahooJson* offset_value = yahoo_json_member(*meta, "gmtoffset"); offset_value != nullptr) {
    if (const auto offset = yahoo_json_number(*offset_value); offset && std::abs(*offset) <= MAX_GMT_OFFSET_SECONDS) {
      // The range test has to come first, because converting a double that does not fit an int is
      // undefined. An offset of -18000 means five hours behind UTC.
      exchange.gmtoffset = static_cast<int>(*offset);
    }
  }
  return exchange;
}

class MapQuickQuote : public QuickQuote {
 public:
  explicit MapQuickQuote(YahooFields values) : values_(std::move(values)) {}
  YahooValue value(const QString& key) const override { return values_.value(key); }

 private:
  YahooFields values_;
};

// Adds every present value of a JSON object's members to `fields`, replacing equal keys.
void put_members(YahooFields& fields, const YahooJson& object) {
  // A null member is skipped and does not clear a value set by an earlier object: with marketCap 5
  // already in fields, a later marketCap of null leaves 5.
  for (const auto& [key, value] : object.items()) {
    YahooValue converted = yahoo_json_value(value);
    if (!converted.is_absent()) {
      fields.insert(QString::fromStdString(key), std::move(converted));
    }
  }
}

}  // namespace

// Returns null both for a missing key and for a value that is not an object, so callers need no
// type test before a lookup. A member holding JSON null is found, and the pointer then leads to
// that null. The pointer is valid only while the object lives unchanged.
const YahooJson* yahoo_json_member(const YahooJson& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Accepts a plain number or an object that carries one as raw, so 12.5 and {"raw": 12.5} both give
// 12.5. A number written as a string gives nothing.
std::optional<double> yahoo_json_number(const YahooJson& value) {
  if (value.is_number()) {
    return value.get<double>();
  }
  if (value.is_object()) {
    const auto raw = value.find("raw");
    if (raw != value.end() && raw->is_number()) {
      return raw->get<double>();
    }
  }
  return std::nullopt;
}

// Converts nested values by recursion. JSON null, like any kind without a case below, becomes
// absent.
YahooValue yahoo_json_value(const YahooJson& value) {
  switch (value.type()) {
    case YahooJson::value_t::boolean:
      return value.get<bool>();
    case YahooJson::value_t::number_integer:
      return static_cast<qint64>(value.get<std::int64_t>());
    case YahooJson::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // The largest qint64 is 9223372036854775807. A number above it becomes a double, which keeps
      // its size but may round the last digits, where a cast to qint64 would turn it negative.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        return static_cast<qint64>(number);
      }
      return static_cast<double>(number);
    }
    case YahooJson::value_t::number_float:
      return value.get<double>();
    case YahooJson::value_t::string:
      return json_text(value);
    case YahooJson::value_t::array: {
      YahooValue::List list;
      for (const auto& item : value) {
        // Absent items stay in the list so that positions hold, unlike in objects, where they are
        // dropped.
        list.push_back(yahoo_json_value(item));
      }
      return list;
    }
    case YahooJson::value_t::object: {
      // raw wins over everything else in the object, so {"raw": 5, "fmt": "5.00"} becomes 5. If
      // raw is null, the whole object is absent.
      const auto raw = value.find("raw");
      if (raw != value.end()) {
        return yahoo_json_value(*raw);
      }
      if (value.empty()) {
        return {};
      }
      YahooValue::Object object;
      for (const auto& [key, item] : value.items()) {
        YahooValue converted = yahoo_json_value(item);
        if (!converted.is_absent()) {
          object.emplace(QString::fromStdString(key), std::move(converted));
        }
      }
      return object;
    }
    default:
      return {};
  }
}

// Gives the day a bar belongs to in the exchange's time. gmtoffset counts only without a valid
// zone, as one fixed offset cannot follow daylight saving changes across a long history. The
// caller must have checked the timestamp against MAX_BAR_TIMESTAMP.
QDate yahoo_bar_date(qint64 timestamp, const QTimeZone& zone, int gmtoffset) {
  const QDateTime local = zone.isValid() ? QDateTime::fromSecsSinceEpoch(timestamp, zone)
                                         : QDateTime::fromSecsSinceEpoch(timestamp, Qt::OffsetFromUTC, gmtoffset);
  QDate date = local.date();
  // Some series stamp a day's bar at 22:00 or 23:00 of the evening before (DST shifts).
  const QTime time = local.time();
  // A bar at 23:00 on 30 March is dated 31 March, while one at 23:30 or 21:00 keeps its own date.
  if ((time.hour() == 22 || time.hour() == 23) && time.minute() == 0) {
    date = date.addDays(1);
  }
  return date;
}

namespace {

// The plain calendar day of a moment, without the evening shift of yahoo_bar_date: 23:00 stays on
// its own day here. With no zone and no offset there is no answer, whereas bars and events are
// then dated in UTC.
std::optional<QDate> exchange_date(const QTimeZone& zone, std::optional<int> gmtoffset, qint64 epoch_seconds) {
  if (zone.isValid()) {
    return QDateTime::fromSecsSinceEpoch(epoch_seconds, zone).date();
  }
  if (gmtoffset) {
    return QDateTime::fromSecsSinceEpoch(epoch_seconds, Qt::OffsetFromUTC, *gmtoffset).date();
  }
  return std::nullopt;
}

// The splits of a chart's result ("events.splits"), oldest first, one a day. An event without a
// readable date or with a ratio part that is not a number above 0 is left out.
std::vector<YahooSplit> split_events(const YahooJson& result, const ExchangeZone& exchange) {
  std::vector<YahooSplit> splits;
  const YahooJson* events = yahoo_json_member(result, "events");
  const YahooJson* reported = events != nullptr ? yahoo_json_member(*events, "splits") : nullptr;
  if (reported == nullptr || !reported->is_object()) {
    return splits;  // the events are left out when there are none
  }
  for (const auto& [key, event] : reported->items()) {
    const auto stamp = number_at(yahoo_json_member(event, "date"));
    const auto numerator = number_at(yahoo_json_member(event, "numerator"));
    const auto denominator = number_at(yahoo_json_member(event, "denominator"));
    // Written as a negated <= so that NaN, which fails the comparison, is rejected too. Zero is
    // refused in both ratio parts, so the ratio of the two is defined in each split that is kept.
    if (!stamp || !(std::abs(*stamp) <= MAX_BAR_TIMESTAMP) || !is_positive_finite(numerator) ||
        !is_positive_finite(denominator)) {
      continue;
    }
    // Without a usable zone or offset, value_or(0) dates the event in UTC.
    const QDate date = yahoo_bar_date(static_cast<qint64>(*stamp), exchange.zone, exchange.gmtoffset.value_or(0));
    if (date.isValid()) {
      splits.push_back(YahooSplit{date, *numerator, *denominator});
    }
  }
  // The events are keyed by their stamp as text, which does not sort by time.
  std::stable_sort(splits.begin(), splits.end(),
                   [](const YahooSplit& left, const YahooSplit& right) { return left.date < right.date; });
  // unique compares neighbours only and so needs the sorted order. It keeps the first of a day's
  // splits, while dividend_events keeps the last of a day's dividends.
  splits.erase(std::unique(splits.begin(), splits.end(),
                           [](const YahooSplit& left, const YahooSplit& right) { return left.date == right.date; }),
               splits.end());
  return splits;
}

// The dividends of a chart's result ("events.dividends"), oldest first, one a day (the later of
// two on one day is the one kept). An event without a readable date or with an amount that is not
// a number above 0 is left out.
std::vector<YahooDividend> dividend_events(const YahooJson& result, const ExchangeZone& exchange) {
  std::vector<YahooDividend> dividends;
  const YahooJson* events = yahoo_json_member(result, "events");
  const YahooJson* reported = events != nullptr ? yahoo_json_member(*events, "dividends") : nullptr;
  if (reported == nullptr || !reported->is_object()) {
    return dividends;
  }
  for (const auto& [key, event] : reported->items()) {
    const auto stamp = number_at(yahoo_json_member(event, "date"));
    const auto amount = number_at(yahoo_json_member(event, "amount"));
    if (!stamp || !(std::abs(*stamp) <= MAX_BAR_TIMESTAMP) || !is_positive_finite(amount)) {
      continue;
    }
    const QDate date = yahoo_bar_date(static_cast<qint64>(*stamp), exchange.zone, exchange.gmtoffset.value_or(0));
    if (!date.isValid()) {
      continue;
    }
    YahooDividend dividend{date, *amount, std::nullopt};
    if (const YahooJson* currency = yahoo_json_member(event, "currency");
        currency != nullptr && currency->is_string()) {
      dividend.currency = json_text(*currency);
    }
    dividends.push_back(std::move(dividend));
  }
  // The sort has to be stable: two dividends of one day keep the order they were read in, and that
  // decides which one survives below.
  std::stable_sort(dividends.begin(), dividends.end(),
                   [](const YahooDividend& left, const YahooDividend& right) { return left.date < right.date; });
  std::vector<YahooDividend> one_a_day;
  for (YahooDividend& dividend : dividends) {
    // With 0.20 and then 0.25 on 10 May, 0.25 replaces 0.20 and one entry remains.
    if (!one_a_day.empty() && one_a_day.back().date == dividend.date) {
      one_a_day.back() = std::move(dividend);
    } else {
      one_a_day.push_back(std::move(dividend));
    }
  }
  return one_a_day;
}

// The start is inclusive and the end exclusive, and a bound that is not set does not limit. From 1
// January to 1 February, an event on 31 January stays and one on 1 February goes.
template <typename Event>
void keep_in_window(std::vector<Event>& events, std::optional<QDate> from, std::optional<QDate> to) {
  std::erase_if(events, [&](const Event& event) { return (from && event.date < *from) || (to && event.date >= *to); });
}

}  // namespace

// A reply without a result or without meta gives no date here instead of throwing.
std::optional<QDate> yahoo_chart_exchange_date(const YahooJson& root, qint64 epoch_seconds) {
  const YahooJson* result = first_result(root, "chart");
  const ExchangeZone exchange = exchange_zone_of(result != nullptr ? yahoo_json_member(*result, "meta") : nullptr);
  return exchange_date(exchange.zone, exchange.gmtoffset, epoch_seconds);
}

std::optional<QDate> yahoo_exchange_date(const HistoryTable& table, qint64 epoch_seconds) {
  return exchange_date(table.exchange_zone, table.gmtoffset, epoch_seconds);
}

// Fills the chart in steps: meta fields, then events, then bars. The window applies to events and
// bars alike, but the meta values describe the symbol as reported and are not filtered.
YahooChart parse_yahoo_chart(const YahooJson& root, const QString& symbol, std::optional<QDate> from,
                             std::optional<QDate> to) {
  const YahooJson* result = first_result(root, "chart");
  if (result == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance chart request for {} failed: {} (no result)", symbol.toStdString(),
                                     describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  YahooChart data;
  const YahooJson* meta = yahoo_json_member(*result, "meta");
  const ExchangeZone exchange = exchange_zone_of(meta);
  const QTimeZone& zone = exchange.zone;
  const int gmtoffset = exchange.gmtoffset.value_or(0);
  if (meta != nullptr && meta->is_object()) {
    // Values of the wrong type are left out, so a later contains() on meta means the value was
    // readable.
    for (const char* key : {"currency", "instrumentType", "exchangeName", "exchangeTimezoneName", "symbol"}) {
      const YahooJson* value = yahoo_json_member(*meta, key);
      if (value != nullptr && value->is_string()) {
        data.meta.insert(QString::fromLatin1(key), json_text(*value));
      }
    }
    for (const char* key : {"regularMarketPrice", "chartPreviousClose", "previousClose"}) {
      if (const auto value = number_at(yahoo_json_member(*meta, key))) {
        data.meta.insert(QString::fromLatin1(key), *value);
      }
    }
  }
  HistoryTable& table = data.table;
  if (const auto currency = data.meta.value(QStringLiteral("currency")).text()) {
    table.currency = *currency;
  }
  // Zone and offset travel with the table so that yahoo_exchange_date can place other moments
  // without the reply.
  table.exchange_zone = zone;
  table.gmtoffset = exchange.gmtoffset;
  table.splits = split_events(*result, exchange);
  keep_in_window(table.splits, from, to);
  table.dividends = dividend_events(*result, exchange);
  keep_in_window(table.dividends, from, to);

  const YahooJson* timestamps = yahoo_json_member(*result, "timestamp");
  const YahooJson* indicators = yahoo_json_member(*result, "indicators");
  const YahooJson* quotes = indicators ? yahoo_json_member(*indicators, "quote") : nullptr;
  const YahooJson* quote = quotes && quotes->is_array() && !quotes->empty() ? &(*quotes)[0] : nullptr;
  const YahooJson* adjs = indicators ? yahoo_json_member(*indicators, "adjclose") : nullptr;
  const YahooJson* adj = adjs && adjs->is_array() && !adjs->empty() ? &(*adjs)[0] : nullptr;
  const YahooJson* close_column = quote ? yahoo_json_member(*quote, "close") : nullptr;
  const YahooJson* open_column = quote ? yahoo_json_member(*quote, "open") : nullptr;
  const YahooJson* adj_column = adj ? yahoo_json_member(*adj, "adjclose") : nullptr;

  // Splits and dividends are already stored at this point and so survive a reply without bars. The
  // has_ flags keep their initial values.
  if (timestamps == nullptr || !timestamps->is_array() || timestamps->empty()) {
    return data;  // an empty window: no bars at all
  }
  // The flags tell a column the reply left out from one whose cells are empty, since cell() gives
  // nothing in both cases.
  table.has_close = close_column != nullptr && close_column->is_array();
  table.has_open = open_column != nullptr && open_column->is_array();
  table.has_adj_close = adj_column != nullptr && adj_column->is_array();

  for (std::size_t i = 0; i < timestamps->size(); ++i) {
    // i counts timestamps and not stored rows, so skipping a stamp leaves the columns aligned with
    // the rest.
    const auto stamp = yahoo_json_number((*timestamps)[i]);
    if (!stamp || !(std::abs(*stamp) <= MAX_BAR_TIMESTAMP)) {
      continue;
    }
    HistoryRow row;
    row.date = yahoo_bar_date(static_cast<qint64>(*stamp), zone, gmtoffset);
    // The window is tested on the shifted day, so a bar stamped 23:00 on the evening before the
    // first day is kept.
    if ((from && row.date < *from) || (to && row.date >= *to)) {
      continue;
    }
    row.close = cell(close_column, i);
    row.open = cell(open_column, i);
    row.adj_close = cell(adj_column, i);
    // Keeps the rows rising by date with one row a day. Closes of Monday 10, Tuesday 11 and
    // Tuesday 12 end as Monday 10 and Tuesday 12. The whole row is replaced, so an empty close in
    // the later bar also replaces the earlier close.
    if (!table.rows.empty() && table.rows.back().date == row.date) {
      table.rows.back() = row;  // the live bar repeats today's date: the later one is current
    } else if (!table.rows.empty() && table.rows.back().date > row.date) {
      continue;  // out of order: never let a table go backwards
    } else {
      table.rows.push_back(row);
    }
  }
  return data;
}

std::vector<YahooSplit> parse_yahoo_splits(const YahooJson& root, const QString& symbol) {
  const YahooJson* result = first_result(root, "chart");
  if (result == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance splits request for {} failed: {} (no result)", symbol.toStdString(),
                                     describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  return split_events(*result, exchange_zone_of(yahoo_json_member(*result, "meta")));
}

// Starts from the chart's meta fields and puts lastPrice and previousClose on top. Closes of 10,
// 11 and 12 give a lastPrice of 12 and a previousClose of 11. Returns null when not one field was
// found; a reply without a result throws in the chart parser.
std::shared_ptr<const QuickQuote> parse_yahoo_quick_quote(const YahooJson& root, const QString& symbol) {
  const YahooChart data = parse_yahoo_chart(root, symbol, std::nullopt, std::nullopt);
  YahooFields values = data.meta;
  const auto& rows = data.table.rows;
  std::optional<double> last;
  // When the last bar has no close, the price comes from regularMarketPrice, if meta has it, and
  // not from the bar before.
  if (!rows.empty() && rows.back().close) {
    last = rows.back().close;
  } else if (data.meta.contains(QStringLiteral("regularMarketPrice"))) {
    last = data.meta.value(QStringLiteral("regularMarketPrice")).number();
  }
  if (last) {
    values.insert(QStringLiteral("lastPrice"), *last);
  }
  // The reply's own previousClose is dropped first, so the key is set only from the bars or from
  // chartPreviousClose. With two or more bars and no close in the last but one, it stays missing.
  values.remove(QStringLiteral("previousClose"));
  if (rows.size() >= 2) {
    if (rows[rows.size() - 2].close) {
      values.insert(QStringLiteral("previousClose"), *rows[rows.size() - 2].close);
    }
  } else if (data.meta.contains(QStringLiteral("chartPreviousClose"))) {
    // With one bar in the window, the close before it is the previous close.
    values.insert(QStringLiteral("previousClose"), data.meta.value(QStringLiteral("chartPreviousClose")));
  }
  if (values.isEmpty()) {
    return nullptr;
  }
  return std::make_shared<MapQuickQuote>(std::move(values));
}

YahooFields parse_yahoo_summary_info(const YahooJson& summary_root, const QString& symbol) {
  const YahooJson* summary = first_result(summary_root, "quoteSummary");
  if (summary == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance quote summary request for {} failed: {} (no result)",
                                     symbol.toStdString(), describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  YahooFields info;
  // Modules in Yahoo's order, then the flat quote: later keys win, as in the quote page itself.
  for (const auto& [module, fields] : summary->items()) {
    // The members of all modules land in one flat map without their module's name, which is why
    // equal keys can meet.
    if (fields.is_object()) {
      put_members(info, fields);
    }
  }
  return info;
}

// Has to run after the summary is parsed, since its values replace equal keys. Finding no entry
// for the symbol is no error and leaves info as it was.
void merge_yahoo_quote(YahooFields& info, const YahooJson& quote_root, const QString& symbol) {
  if (const YahooJson* entry = yahoo_quote_entry(quote_root, symbol)) {
    put_members(info, *entry);
  }
}

// nullopt means there is no fund module; a FundData with empty lists means the module came without
// usable sectors or holdings.
std::optional<FundData> parse_yahoo_fund_data(const YahooJson& root, const QString& symbol) {
  const YahooJson* result = first_result(root, "quoteSummary");
  if (result == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance fund data request for {} failed: {} (no result)",
                                     symbol.toStdString(), describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  const YahooJson* holdings_module = yahoo_json_member(*result, "topHoldings");
  if (holdings_module == nullptr || !holdings_module->is_object()) {
    return std::nullopt;  // stocks, currencies and coins have no fund modules
  }
  FundData fund;
  if (const YahooJson* weightings = yahoo_json_member(*holdings_module, "sectorWeightings");
      weightings != nullptr && weightings->is_array()) {
    for (const auto& entry : *weightings) {
      if (!entry.is_object()) {
        continue;
      }
      // Each entry holds its sector as the key, so {"technology": 0.3} adds the pair technology
      // and 0.3. A weighting that is not a number keeps its sector, with an absent value.
      for (const auto& [key, value] : entry.items()) {
        fund.sector_weightings.emplace_back(QString::fromStdString(key), number_value(&value));
      }
    }
  }
  if (const YahooJson* holdings = yahoo_json_member(*holdings_module, "holdings");
      holdings != nullptr && holdings->is_array()) {
    for (const auto& entry : *holdings) {
      if (!entry.is_object()) {
        continue;
      }
      FundHoldingRow row;
      if (const YahooJson* value = yahoo_json_member(entry, "symbol"); value != nullptr && value->is_string()) {
        row.symbol = json_text(*value);
      }
      if (const YahooJson* value = yahoo_json_member(entry, "holdingName"); value != nullptr && value->is_string()) {
        row.name = json_text(*value);
      }
      row.holding_percent = number_value(yahoo_json_member(entry, "holdingPercent"));
      // A row is added even if it lacks a symbol, name or percentage, so users of the list must
      // expect unset fields.
      fund.top_holdings.push_back(row);
    }
  }
  for (const char* key : ASSET_CLASS_KEYS) {
    fund.asset_classes.emplace_back(QString::fromLatin1(key), number_value(yahoo_json_member(*holdings_module, key)));
  }
  return fund;
}

// The entry of the v7 reply that belongs to the symbol, or null: the endpoint silently drops
// unknown symbols, and another symbol's data must never be taken.
const YahooJson* yahoo_quote_entry(const YahooJson& root, const QString& symbol) {
  const YahooJson* response = yahoo_json_member(root, "quoteResponse");
  const YahooJson* results = response ? yahoo_json_member(*response, "result") : nullptr;
  if (results == nullptr || !results->is_array()) {
    return nullptr;
  }
  for (const auto& entry : *results) {
    // An entry that is not an object yields null here and is passed over. The match ignores case,
    // so abc finds ABC.
    const YahooJson* entry_symbol = yahoo_json_member(entry, "symbol");
    if (entry_symbol != nullptr && entry_symbol->is_string() &&
        QString::fromStdString(entry_symbol->get<std::string>()).compare(symbol, Qt::CaseInsensitive) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// One symbol's part of a v7 reply, shaped as a reply for that symbol alone.
std::shared_ptr<const YahooJson> yahoo_quote_root_for(const YahooJson& root, const QString& symbol) {
  // Starts as an array so that an unknown symbol gives an empty list and not null.
  // yahoo_quote_entry then finds nothing in it, and merge_yahoo_quote changes nothing.
  YahooJson results = YahooJson::array();
  if (const YahooJson* entry = yahoo_quote_entry(root, symbol)) {
    // The entry is copied, so the new reply does not depend on root staying alive.
    results.push_back(*entry);
  }
  return std::make_shared<const YahooJson>(
      YahooJson{{"quoteResponse", YahooJson{{"result", results}, {"error", nullptr}}}});
}

}  // namespace tallyvane
