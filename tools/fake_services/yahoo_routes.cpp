/*
 * Serves made-up market data over HTTP in the shapes of Yahoo's chart, quoteSummary and quote
 * endpoints, with the cookie and crumb handshake that goes before the last two. A client takes the
 * cookie from "/", trades it for a crumb at getcrumb, then sends both with quoteSummary and quote
 * requests; the chart endpoint asks for neither. Each handler waits out the configured latency,
 * lets a configured fault replace the reply, and otherwise builds JSON from the bars of the market
 * model and the fixture entry of the instrument. The context, the model and one session are shared
 * by the handlers, which only read the session once the routes are registered.
 */
#include "yahoo_routes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>

namespace tallyvane::fake {
namespace {

using Json = nlohmann::ordered_json;

// How far back the bars reach: "max" and period ranges stop there.
constexpr int FAKE_HISTORY_YEARS = 12;

const char* const JSON_TYPE = "application/json;charset=utf-8";
const char* const TEXT_TYPE = "text/plain;charset=utf-8";
const char* const HTML_TYPE = "text/html;charset=utf-8";
// Used where the cookie is set and in both places that check it, so a change here keeps the three
// in step.
const char* const COOKIE_NAME = "A3";

// Yahoo's own order of quoteSummary modules in a reply.
const char* const MODULE_ORDER[] = {"assetProfile", "summaryProfile",       "fundProfile",   "summaryDetail", "price",
                                    "quoteType",    "defaultKeyStatistics", "financialData", "topHoldings"};

// Draws each character independently from the alphabet, which must not be empty: the distribution
// includes both its ends, hence size() - 1, and that would wrap around for a size of zero. The
// engine is seeded from the system's random device, so tokens differ from one run to the next and
// a test has to fetch them rather than hard-code them.
std::string random_token(std::size_t length, const std::string& alphabet) {
  std::random_device device;
  std::mt19937 engine(device());
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string token;
  for (std::size_t i = 0; i < length; ++i) {
    token += alphabet[pick(engine)];
  }
  return token;
}

// The one cookie and crumb pair the server accepts. It is filled before the routes that use it are
// added and not changed afterwards, so handlers on several worker threads can read it without a
// lock.
struct Session {
  std::string cookie_value;
  std::string crumb;
};

// Builds the failure shape {top: {"result": null, "error": {code, description}}}. The code is the
// reason phrase, not the number: 404 gives "Not Found". The outer key differs by endpoint
// ("chart", "quoteSummary") and is "finance" for session failures.
Json error_envelope(const std::string& top, int status, const std::string& description) {
  return Json{
      {top, Json{{"result", nullptr}, {"error", Json{{"code", reason_phrase(status)}, {"description", description}}}}}};
}

void send_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), JSON_TYPE);
}

// Applies a configured fault for this target; true when the reply has been written.
bool apply_fault(const FakeContext& context, const std::string& target, const std::string& top,
                 httplib::Response& response) {
  // The target is the symbol as requested, looked up before the catalogue is searched, so a fault
  // can also be configured for a symbol that the catalogue does not have.
  const Fault fault = context.fault_for(target);
  switch (fault.kind) {
    case Fault::Kind::None:
      return false;
    case Fault::Kind::Hang:
      // Holds this worker thread until the hang time runs out or the server is stopping; the 504
      // is written only after that, so a client with a shorter timeout never sees it.
      context.hang();
      response.status = 504;
      response.set_content("Gateway Timeout", TEXT_TYPE);
      return true;
    case Fault::Kind::Malformed:
      // Status 200 with JSON cut off in the middle of a string: a client that looks only at the
      // status takes it for a success and fails when it parses the body.
      response.status = 200;
      response.set_content("{\"" + top + "\":{\"result\":[{\"meta\":{\"currency\":\"US", JSON_TYPE);
      return true;
    case Fault::Kind::Html:
      // A web page under status 200, so here the content type and the body are what tell the
      // client that this is not data.
      response.status = 200;
      response.set_content(
          "<!DOCTYPE html><html><head><title>Yahoo</title></head>"
          "<body><p>Will be right back...</p></body></html>",
          HTML_TYPE);
      return true;
    case Fault::Kind::Status:
      // The body depends on the code: 429 is plain text, 401 is a JSON envelope under "finance"
      // whatever endpoint was asked, 500 and above is HTML, and the rest is JSON under the
      // endpoint's own key. Client code that expects JSON with every error is put to the test by
      // the first and third.
      if (fault.status == 429) {
        response.status = 429;
        response.set_content("Too Many Requests\r\n", TEXT_TYPE);
      } else if (fault.status == 401) {
        send_json(response, 401, error_envelope("finance", 401, "Invalid Crumb"));
      } else if (fault.status >= 500) {
        response.status = fault.status;
        response.set_content("<html><body>Will be right back</body></html>", HTML_TYPE);
      } else {
        send_json(response, fault.status, error_envelope(top, fault.status, "Configured failure"));
      }
      return true;
  }
  return false;
}

// Rounds to a number of decimals, halves away from zero: 0.0198765432 with 6 decimals becomes
// 19876.5432, then 19877, then 0.019877.
double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// The abbreviation depends on the moment as well as the zone, because a zone with daylight saving
// has one for summer and another for winter.
std::string timezone_abbreviation(const Instrument& instrument, qint64 at) {
  const QDateTime moment = QDateTime::fromSecsSinceEpoch(at, instrument.zone);
  return instrument.zone.abbreviation(moment).toStdString();
}

// Range names of the chart endpoint as a first date (for "Nd" ranges, a count of trading days).
std::optional<QDate> range_start(const MarketModel& model, const Instrument& instrument, const std::string& range) {
  const QDate today = model.today();
  if (range == "1d" || range == "5d") {
    const int wanted = range == "1d" ? 1 : 5;
    QDate day = today;
    int found = 0;
    // Walks back from today and stops at the wanted trading day, today included. For a stock
    // without weekend trading and with no holidays near, "5d" on a Monday counts Monday, Friday,
    // Thursday, Wednesday and Tuesday, and returns that Tuesday. The limit of 30 days ends the
    // search when too few trading days turn up; the start is then simply 30 days ago.
    for (int i = 0; i < 30; ++i, day = day.addDays(-1)) {
      if (model.is_trading_day(instrument, day) && ++found == wanted) {
        return day;
      }
    }
    return day;
  }
  // The month and year ranges up to "2y" begin one day after the same date in the past, so both
  // ends can be included without counting that date twice: on 15 March, "1mo" runs from 16
  // February to 15 March.
  if (range == "1mo")
    return today.addMonths(-1).addDays(1);
  if (range == "3mo")
    return today.addMonths(-3).addDays(1);
  if (range == "6mo")
    return today.addMonths(-6).addDays(1);
  if (range == "1y")
    return today.addYears(-1).addDays(1);
  if (range == "2y")
    return today.addYears(-2).addDays(1);
  if (range == "ytd")
    return QDate(today.year(), 1, 1);
  if (range == "5y")
    return today.addYears(-5);
  // Both names give the same first day for bars. They still differ for splits and dividends,
  // because handle_chart moves the start of the event window for every range but "max".
  if (range == "10y" || range == "max")
    return today.addYears(-FAKE_HISTORY_YEARS);
  // An unknown name has no start; handle_chart turns that into a 400 reply.
  return std::nullopt;
}

// Fills the "meta" block from the latest bar and the past year's bars, whatever window was asked
// for, so the current price in it does not depend on the range. The JSON type keeps keys in the
// order they are added, so the order of these assignments is the order in the reply.
Json chart_meta(const MarketModel& model, const Instrument& instrument, const std::string& range,
                std::optional<double> chart_previous_close) {
  const Bar latest = model.latest_bar(instrument);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // The extremes start from the latest bar and are then widened by the bars of the year up to
  // today, so they hold usable values even if that list is empty.
  double year_high = latest.high;
  double year_low = latest.low;
  for (const Bar& bar : model.bars(instrument, model.today().addYears(-1), model.today())) {
    year_high = std::max(year_high, bar.high);
    year_low = std::min(year_low, bar.low);
  }
  Json meta;
  meta["currency"] = instrument.text("currency");
  meta["symbol"] = instrument.symbol;
  meta["exchangeName"] = instrument.text("exchange");
  meta["fullExchangeName"] = instrument.text("fullExchangeName");
  meta["instrumentType"] = instrument.text("quoteType");
  // Falls back to 0 when the fixture has no such entry, so the key is there in either case.
  meta["firstTradeDate"] = instrument.fixture.value("firstTradeDate", 0LL);
  meta["regularMarketTime"] = latest.timestamp;
  meta["hasPrePostMarketData"] = instrument.text("quoteType") == "EQUITY" || instrument.text("quoteType") == "ETF";
  // The offset, in seconds, and the abbreviation below are taken for the present moment, not for
  // the latest bar, so the two agree with each other across a change of clocks.
  meta["gmtoffset"] = instrument.zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(now));
  meta["timezone"] = timezone_abbreviation(instrument, now);
  meta["exchangeTimezoneName"] = instrument.zone.id().toStdString();
  meta["regularMarketPrice"] = latest.close;
  meta["fiftyTwoWeekHigh"] = year_high;
  meta["fiftyTwoWeekLow"] = year_low;
  meta["regularMarketDayHigh"] = latest.high;
  meta["regularMarketDayLow"] = latest.low;
  meta["regularMarketVolume"] = latest.volume;
  meta["longName"] = instrument.text("longName");
  meta["shortName"] = instrument.text("shortName");
  if (chart_previous_close) {
    meta["chartPreviousClose"] = *chart_previous_close;
  }
  meta["priceHint"] = instrument.price_hint();
  // Only a default: handle_chart overwrites it with the interval that was asked for.
  meta["dataGranularity"] = "1d";
  meta["range"] = range;
  meta["validRanges"] = Json::array({"1d", "5d", "1mo", "3mo", "6mo", "1y", "2y", "5y", "10y", "ytd", "max"});
  return meta;
}

// The first bar of each calendar quarter: what a chart at interval "3mo" shows of the days.
std::vector<Bar> quarterly(const std::vector<Bar>& bars) {
  std::vector<Bar> kept;
  for (const Bar& bar : bars) {
    // Numbers the quarters consecutively across years, so that equal quarters of different years
    // stay apart. February 2024 gives 2024 * 4 + 0 = 8096, April 2024 gives 8097, and February
    // 2025 gives 8100. The bars must come in date order, since each is compared only with the last
    // one kept.
    const auto quarter = [](const QDate& date) { return date.year() * 4 + (date.month() - 1) / 3; };
    if (kept.empty() || quarter(kept.back().date) != quarter(bar.date)) {
      kept.push_back(bar);
    }
  }
  return kept;
}

// The instrument's splits stamped from `first` (inclusive) to `last` (exclusive), keyed by their
// stamp as Yahoo does: the session start of the split's day in exchange time.
Json split_events(const Instrument& instrument, qint64 first, qint64 last) {
  Json splits = Json::object();
  const auto listed = instrument.fixture.find("splits");
  // Splits are optional in the fixture; an instrument without a list of them yields an empty
  // object, which the caller leaves out of the reply.
  if (listed == instrument.fixture.end() || !listed->is_array()) {
    return splits;
  }
  for (const auto& split : *listed) {
    // Each entry is an array of ISO date, numerator and denominator. The values 4 and 1 come out
    // as the ratio "4:1".
    const QDate date = QDate::fromString(QString::fromStdString(split.at(0).get<std::string>()), Qt::ISODate);
    const qint64 stamp = QDateTime(date, instrument.session_start, instrument.zone).toSecsSinceEpoch();
    if (stamp < first || stamp >= last) {
      continue;
    }
    const int numerator = split.at(1).get<int>();
    const int denominator = split.at(2).get<int>();
    splits[std::to_string(stamp)] = Json{{"date", stamp},
                                         {"numerator", numerator},
                                         {"denominator", denominator},
                                         {"splitRatio", std::to_string(numerator) + ":" + std::to_string(denominator)}};
  }
  return splits;
}

// The instrument's dividends stamped from `first` (inclusive) to `last` (exclusive): the fixture's
// {"amount", "every_months", "anchor"} pays `amount` (in the quote's currency) on the anchor day and
// every so many months before and after it.
Json dividend_events(const Instrument& instrument, qint64 first, qint64 last) {
  Json dividends = Json::object();
  const auto listed = instrument.fixture.find("dividends");
  if (listed == instrument.fixture.end() || !listed->is_object()) {
    return dividends;
  }
  const double amount = listed->at("amount").get<double>();
  const int every = listed->at("every_months").get<int>();
  const QDate anchor = QDate::fromString(QString::fromStdString(listed->at("anchor").get<std::string>()), Qt::ISODate);
  // The search is widened by one payment period on both sides of the window, and the exact stamps
  // are tested in the loop. The period, every_months, must be at least 1: it is a divisor below
  // and is what moves the loop towards its end.
  const QDate from = QDateTime::fromSecsSinceEpoch(first, instrument.zone).date().addMonths(-every);
  const QDate to = QDateTime::fromSecsSinceEpoch(last, instrument.zone).date().addMonths(every);
  // Whole months from the widened start to the anchor, negative when the anchor lies before it.
  // With a payment every 3 months, an anchor of 10 February 2024 and a window from 15 March 2023,
  // the widened start is 15 December 2022, the distance 14 months and the steps 14 / 3 + 2 = 6.
  // The first date tried is then 18 months before the anchor, 10 August 2022, safely ahead of the
  // window.
  const int months_back = (anchor.year() - from.year()) * 12 + anchor.month() - from.month();
  const int steps_back = months_back / every + 2;
  for (int step = -steps_back;; ++step) {
    // Each date is counted from the anchor, not from the date before it. Adding months shortens
    // the day to fit the month, so an anchor on 31 January gives 30 April and then 31 July;
    // stepping from date to date would stay on the 30th.
    const QDate date = anchor.addMonths(step * every);
    if (date > to) {
      break;
    }
    const qint64 stamp = QDateTime(date, instrument.session_start, instrument.zone).toSecsSinceEpoch();
    if (stamp < first || stamp >= last) {
      continue;
    }
    dividends[std::to_string(stamp)] = Json{{"amount", amount}, {"date", stamp}};
  }
  return dividends;
}

// Answers a chart request in this order: fault, symbol, interval, window, events, bars. The window
// is given either by period1 and period2 or by a range name; if either period is present, the
// range is ignored. Both ways fill the same list of bars and the same event limits, so the rest of
// the method need not know which was used.
void handle_chart(const FakeContext& context, const MarketModel& model, const std::string& symbol,
                  const httplib::Request& request, httplib::Response& response) {
  if (apply_fault(context, symbol, "chart", response)) {
    return;
  }
  const Instrument* instrument = model.find(symbol);
  if (instrument == nullptr) {
    send_json(response, 404, error_envelope("chart", 404, "No data found, symbol may be delisted"));
    return;
  }
  const std::string interval = request.has_param("interval") ? request.get_param_value("interval") : "1d";
  if (interval != "1d" && interval != "3mo") {
    send_json(
        response, 400,
        error_envelope("chart", 400, "Invalid input - interval=" + interval + " is not supported by this server"));
    return;
  }
  std::vector<Bar> bars;
  std::string range_echo;
  // The stamps whose events the reply lists; "max" reaches back before the bars the fake keeps.
  qint64 events_from = 0;
  // One second past now, because the end is exclusive: an event stamped this very second is
  // listed, a later one is not.
  qint64 events_to = QDateTime::currentSecsSinceEpoch() + 1;
  if (request.has_param("period1") || request.has_param("period2")) {
    // A missing period1 means the Unix epoch and a missing period2 means now, so either may be
    // given alone.
    qint64 period1 = 0;
    qint64 period2 = QDateTime::currentSecsSinceEpoch();
    try {
      if (request.has_param("period1"))
        period1 = std::stoll(request.get_param_value("period1"));
      if (request.has_param("period2"))
        period2 = std::stoll(request.get_param_value("period2"));
    } catch (const std::exception&) {
      send_json(response, 400, error_envelope("chart", 400, "Invalid input - period1/period2 must be integers"));
      return;
    }
    if (period2 <= period1) {
      send_json(response, 400, error_envelope("chart", 400, "Invalid input - startDate must be before endDate"));
      return;
    }
    const QDate earliest = model.today().addYears(-FAKE_HISTORY_YEARS);
    // The stamps are turned into dates in the exchange's zone and a day is added at each end, so
    // no bar at the edge is lost. The loop below then decides by the exact stamp: period1 is
    // included, period2 is not.
    QDate first = QDateTime::fromSecsSinceEpoch(period1, instrument->zone).date().addDays(-1);
    QDate last = QDateTime::fromSecsSinceEpoch(period2, instrument->zone).date().addDays(1);
    first = std::max(first, earliest);
    for (const Bar& bar : model.bars(*instrument, first, last)) {
      if (bar.timestamp >= period1 && bar.timestamp < period2) {
        bars.push_back(bar);
      }
    }
    events_from = period1;
    // A period2 in the future does not bring in events that have not happened yet.
    events_to = std::min(events_to, period2);
  } else {
    range_echo = request.has_param("range") ? request.get_param_value("range") : "1mo";
    const auto start = range_start(model, *instrument, range_echo);
    if (!start) {
      send_json(response, 400,
                error_envelope("chart", 400, "Invalid input - range=" + range_echo + " is not supported"));
      return;
    }
    bars = model.bars(*instrument, *start, model.today());
    if (range_echo != "max") {
      // The range starts at midnight in the exchange's zone, so an event stamped at the session
      // start of the first day is inside the window.
      events_from = QDateTime(*start, QTime(0, 0), instrument->zone).toSecsSinceEpoch();
    }
  }
  if (interval == "3mo") {
    // Thinned only after the window has been applied, so the first quarter is shown by its first
    // bar inside the window. Daily bars from 15 February to the end of April become two: the one
    // of 15 February, if it trades, and the first of April.
    bars = quarterly(bars);
  }

  std::optional<double> chart_previous_close;
  // The previous close is that of the last trading day before the first bar shown, not before
  // today. If the first bar is a Monday's, the search starts on Sunday and finds Friday for a
  // stock that does not trade at weekends. With no bars at all it starts from today. The value
  // stays absent if the model finds no such day, and chart_meta then leaves its key out.
  const QDate before = bars.empty() ? model.today() : bars.front().date.addDays(-1);
  if (const auto day = model.trading_day_on_or_before(*instrument, before)) {
    chart_previous_close = model.close_on(*instrument, *day);
  }
  Json result;
  result["meta"] = chart_meta(model, *instrument, range_echo, chart_previous_close);
  result["meta"]["dataGranularity"] = interval;
  const std::string events = request.has_param("events") ? request.get_param_value("events") : "";
  // Like Yahoo, each kind of event is there only when some event of it falls in the window.
  Json listed_events = Json::object();
  // The parameter is searched for words rather than split into a list, so "div,split" and
  // "div|splits" both ask for the two kinds.
  if (events.find("split") != std::string::npos) {
    if (Json splits = split_events(*instrument, events_from, events_to); !splits.empty()) {
      listed_events["splits"] = std::move(splits);
    }
  }
  if (events.find("div") != std::string::npos) {
    if (Json dividends = dividend_events(*instrument, events_from, events_to); !dividends.empty()) {
      listed_events["dividends"] = std::move(dividends);
    }
  }
  if (!listed_events.empty()) {
    result["events"] = std::move(listed_events);
  }
  Json quote = Json::object();
  if (!bars.empty()) {
    // One array for each field, all filled in the same pass, so index i means the same day in
    // every one of them. The adjusted close repeats the plain close.
    Json timestamps = Json::array();
    Json open = Json::array(), high = Json::array(), low = Json::array(), close = Json::array(), volume = Json::array();
    for (const Bar& bar : bars) {
      timestamps.push_back(bar.timestamp);
      open.push_back(bar.open);
      high.push_back(bar.high);
      low.push_back(bar.low);
      close.push_back(bar.close);
      volume.push_back(bar.volume);
    }
    result["timestamp"] = timestamps;
    quote = Json{{"close", close}, {"open", open}, {"high", high}, {"low", low}, {"volume", volume}};
    result["indicators"] =
        Json{{"quote", Json::array({quote})}, {"adjclose", Json::array({Json{{"adjclose", close}}})}};
  } else {
    // A window without bars is still a success: status 200, no "timestamp" key and an empty quote
    // object. Clients have to cope with the missing arrays.
    result["indicators"] = Json{{"quote", Json::array({Json::object()})}};
  }
  send_json(response, 200, Json{{"chart", Json{{"result", Json::array({result})}, {"error", nullptr}}}});
}

// Numbers of one quoteSummary module as {"raw":..,"fmt":..}, as Yahoo sends them without formatted=false.
Json wrap_numbers(const Json& module) {
  Json wrapped = Json::object();
  for (const auto& [key, value] : module.items()) {
    // Ages and times stay plain numbers. The test is on part of the name, so "regularMarketTime"
    // and "firstTradeDateEpochUtc" match, and so does "fullTimeEmployees", which therefore stays
    // plain too.
    const bool epoch =
        key == "maxAge" || key.find("Time") != std::string::npos || key.find("Epoch") != std::string::npos;
    if (value.is_number() && !epoch) {
      // The text always has two decimals while "raw" keeps the full value: 0.0145 becomes {"raw":
      // 0.0145, "fmt": "0.01"}.
      std::ostringstream text;
      text.setf(std::ios::fixed);
      text.precision(2);
      text << value.get<double>();
      wrapped[key] = Json{{"raw", value}, {"fmt", text.str()}};
    } else if (value.is_array()) {
      Json items = Json::array();
      for (const auto& item : value) {
        // Objects inside an array are wrapped in turn, as for the list of holdings; bare numbers
        // in an array are left as they are.
        items.push_back(item.is_object() ? wrap_numbers(item) : item);
      }
      wrapped[key] = items;
    } else if (value.is_object()) {
      wrapped[key] = wrap_numbers(value);
    } else {
      wrapped[key] = value;
    }
  }
  return wrapped;
}

// Decides by quote type which modules exist for an instrument. A name added here is sent only if
// it is also in MODULE_ORDER, and needs a branch in build_module, which otherwise returns an empty
// object for it.
std::vector<std::string> available_modules(const Instrument& instrument) {
  const std::string type = instrument.text("quoteType");
  if (type == "EQUITY") {
    return {"assetProfile", "summaryProfile",       "summaryDetail", "price",
            "quoteType",    "defaultKeyStatistics", "financialData"};
  }
  if (type == "ETF" || type == "MUTUALFUND") {
    return {"assetProfile", "summaryProfile", "fundProfile",          "summaryDetail",
            "price",        "quoteType",      "defaultKeyStatistics", "topHoldings"};
  }
  if (type == "CRYPTOCURRENCY") {
    return {"assetProfile", "summaryProfile", "summaryDetail", "price", "quoteType"};
  }
  return {"summaryDetail", "price", "quoteType"};
}

// Builds one module with plain numbers; handle_quote_summary wraps them afterwards if the request
// wants that. Prices come from the latest and the previous bar, so they match what the chart
// reports, and descriptive fields come from the fixture.
Json build_module(const MarketModel& model, const Instrument& instrument, const std::string& name) {
  const Bar latest = model.latest_bar(instrument);
  const Bar previous = model.previous_bar(instrument);
  const std::string type = instrument.text("quoteType");
  const bool equity = type == "EQUITY";
  const bool fund = type == "ETF" || type == "MUTUALFUND";
  const bool crypto = type == "CRYPTOCURRENCY";
  Json module = Json::object();
  // Copies a fixture entry under the same key and leaves the key out when the fixture lacks it, so
  // absent data shows as a missing key rather than as null.
  const auto copy = [&](const char* key) {
    if (instrument.has(key)) {
      module[key] = instrument.fixture.at(key);
    }
  };
  if (name == "assetProfile" || name == "summaryProfile") {
    if (crypto) {
      copy("name");
      copy("description");
    } else {
      if (equity) {
        for (const char* key : {"country", "industry", "industryKey", "industryDisp", "sector", "sectorKey"}) {
          copy(key);
        }
        if (instrument.has("sector")) {
          module["sectorDisp"] = instrument.fixture.at("sector");
        }
        copy("fullTimeEmployees");
      }
      copy("longBusinessSummary");
    }
    module["companyOfficers"] = Json::array();
    module["maxAge"] = 86400;
  } else if (name == "summaryDetail") {
    module["maxAge"] = 1;
    module["priceHint"] = instrument.price_hint();
    module["previousClose"] = previous.close;
    module["open"] = latest.open;
    module["dayLow"] = latest.low;
    module["dayHigh"] = latest.high;
    module["regularMarketPreviousClose"] = previous.close;
    module["volume"] = latest.volume;
    module["currency"] = instrument.text("currency");
    if (fund) {
      module["navPrice"] = rounded(latest.close * 0.9998, 2);
      module["totalAssets"] = 100000000000LL;
      module["yield"] = 0.0145;
    }
    if (crypto) {
      module["fromCurrency"] = instrument.text("fromCurrency");
      module["toCurrency"] = instrument.text("toCurrency");
    } else {
      module["fromCurrency"] = nullptr;
      module["toCurrency"] = nullptr;
    }
    module["tradeable"] = false;
  } else if (name == "price") {
    module["maxAge"] = 1;
    // A fraction here, but a percentage in v7_quote: a rise from 100 to 102 gives 0.02 in this
    // module and 2.0 there.
    module["regularMarketChangePercent"] = rounded((latest.close - previous.close) / previous.close, 6);
    module["regularMarketChange"] = rounded(latest.close - previous.close, 4);
    module["regularMarketTime"] = latest.timestamp;
    module["priceHint"] = instrument.price_hint();
    module["regularMarketPrice"] = latest.close;
    module["regularMarketPreviousClose"] = previous.close;
    module["regularMarketOpen"] = latest.open;
    module["regularMarketDayHigh"] = latest.high;
    module["regularMarketDayLow"] = latest.low;
    module["regularMarketVolume"] = latest.volume;
    module["exchange"] = instrument.text("exchange");
    module["exchangeName"] = instrument.text("fullExchangeName");
    module["marketState"] = "CLOSED";
    module["quoteType"] = type;
    module["symbol"] = instrument.symbol;
    module["shortName"] = instrument.text("shortName");
    module["longName"] = instrument.text("longName");
    module["currency"] = instrument.text("currency");
    module["currencySymbol"] = instrument.text("currency") == "EUR" ? "\u20ac" : "$";
    module["quoteSourceName"] = "Delayed Quote";
    if (crypto) {
      module["fromCurrency"] = instrument.text("fromCurrency");
      module["toCurrency"] = instrument.text("toCurrency");
    }
  } else if (name == "quoteType") {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    module["exchange"] = instrument.text("exchange");
    module["quoteType"] = type;
    module["symbol"] = instrument.symbol;
    module["underlyingSymbol"] = instrument.symbol;
    module["shortName"] = instrument.text("shortName");
    module["longName"] = instrument.text("longName");
    module["firstTradeDateEpochUtc"] = instrument.fixture.value("firstTradeDate", 0LL);
    module["timeZoneFullName"] = instrument.zone.id().toStdString();
    module["timeZoneShortName"] = timezone_abbreviation(instrument, now);
    // Qt gives the offset in seconds and the field is in milliseconds: -14400 becomes -14400000.
    // It is widened to long long before the multiplication.
    module["gmtOffSetMilliseconds"] =
        static_cast<long long>(instrument.zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(now))) * 1000;
    module["maxAge"] = 1;
  } else if (name == "defaultKeyStatistics") {
    module["maxAge"] = 1;
    module["priceHint"] = instrument.price_hint();
    if (fund) {
      copy("category");
      copy("fundFamily");
      copy("legalType");
      module["totalAssets"] = 100000000000LL;
    } else {
      module["category"] = nullptr;
      module["fundFamily"] = nullptr;
      module["legalType"] = nullptr;
      module["sharesOutstanding"] = 7500000000LL;
    }
  } else if (name == "financialData") {
    module["maxAge"] = 86400;
    module["currentPrice"] = latest.close;
    module["targetMeanPrice"] = rounded(latest.close * 1.08, 2);
    module["recommendationKey"] = "buy";
    module["financialCurrency"] = instrument.text("currency");
  } else if (name == "fundProfile") {
    // The "fund" entry is read with at(), which throws when it is missing. Only ETFs and mutual
    // funds get this far, since available_modules offers the module to no other type, so each of
    // their fixture entries needs a "fund" block.
    const Json& profile = instrument.fixture.at("fund").at("fundProfile");
    module["maxAge"] = 1;
    module["family"] = profile.value("family", std::string());
    module["categoryName"] = profile.value("categoryName", std::string());
    module["legalType"] = profile.value("legalType", std::string());
    module["feesExpensesInvestment"] =
        Json{{"annualReportExpenseRatio", profile.value("annualReportExpenseRatio", 0.0)},
             {"projectionValues", Json::object()}};
    module["brokerages"] = Json::array();
  } else if (name == "topHoldings") {
    const Json& fund_spec = instrument.fixture.at("fund");
    module["maxAge"] = 1;
    // The asset class figures are placed directly in the module, next to "holdings", not under a
    // key of their own.
    for (const auto& [key, value] : fund_spec.at("assetClasses").items()) {
      module[key] = value;
    }
    module["holdings"] = fund_spec.at("holdings");
    module["equityHoldings"] = Json::object();
    module["bondHoldings"] = Json::object();
    module["bondRatings"] = Json::array();
    module["sectorWeightings"] = fund_spec.at("sectorWeightings");
  }
  return module;
}

// Needs both halves of the handshake: the cookie from "/" and the crumb from getcrumb. The cookie
// is looked for inside the header, so other cookies may stand beside it. With the check switched
// off, requests pass without either.
bool session_ok(const FakeContext& context, const Session& session, const httplib::Request& request) {
  if (!context.options().check_crumb) {
    return true;
  }
  const std::string cookies = request.get_header_value("Cookie");
  const std::string expected = std::string(COOKIE_NAME) + "=" + session.cookie_value;
  const bool has_cookie = cookies.find(expected) != std::string::npos;
  return has_cookie && request.has_param("crumb") && request.get_param_value("crumb") == session.crumb;
}

void handle_quote_summary(const FakeContext& context, const MarketModel& model, const Session& session,
                          const std::string& symbol, const httplib::Request& request, httplib::Response& response) {
  // The session is checked before faults and symbols, so a request without a valid session gets
  // 401 even for a symbol that has a fault configured.
  if (!session_ok(context, session, request)) {
    send_json(response, 401, error_envelope("finance", 401, "Invalid Crumb"));
    return;
  }
  if (apply_fault(context, symbol, "quoteSummary", response)) {
    return;
  }
  const Instrument* instrument = model.find(symbol);
  if (instrument == nullptr) {
    send_json(response, 404, error_envelope("quoteSummary", 404, "Quote not found for symbol: " + symbol));
    return;
  }
  const std::string requested = request.has_param("modules") ? request.get_param_value("modules") : "";
  QStringList wanted = QString::fromStdString(requested).split(QLatin1Char(','), Qt::SkipEmptyParts);
  const auto available = available_modules(*instrument);
  // Only the exact value "false" turns the wrapping off; a missing parameter or any other value
  // leaves it on.
  const bool formatted = !(request.has_param("formatted") && request.get_param_value("formatted") == "false");
  Json result = Json::object();
  // Goes through the fixed order, not the requested one, so the reply does not depend on how the
  // request listed the modules. Names that are unknown or do not apply to this type are skipped
  // without an error.
  for (const char* name : MODULE_ORDER) {
    if (!wanted.contains(QString::fromLatin1(name)) ||
        std::find(available.begin(), available.end(), name) == available.end()) {
      continue;
    }
    Json module = build_module(model, *instrument, name);
    result[name] = formatted ? wrap_numbers(module) : module;
  }
  // An error only when nothing at all is left: asking for topHoldings alone on a stock gives this
  // 404, while topHoldings together with price gives a reply with just the price.
  if (result.empty()) {
    send_json(
        response, 404,
        error_envelope("quoteSummary", 404, "No fundamentals data found for any of the summaryTypes=" + requested));
    return;
  }
  send_json(response, 200, Json{{"quoteSummary", Json{{"result", Json::array({result})}, {"error", nullptr}}}});
}

// One entry of the quote reply: flat, with plain numbers, and built from the same two bars as the
// quoteSummary modules, so the endpoints agree on price and change.
Json v7_quote(const MarketModel& model, const Instrument& instrument) {
  const Bar latest = model.latest_bar(instrument);
  const Bar previous = model.previous_bar(instrument);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  Json quote;
  quote["language"] = "en-US";
  quote["region"] = "US";
  quote["quoteType"] = instrument.text("quoteType");
  quote["typeDisp"] = instrument.text("typeDisp");
  quote["quoteSourceName"] = "Delayed Quote";
  quote["currency"] = instrument.text("currency");
  quote["shortName"] = instrument.text("shortName");
  quote["longName"] = instrument.text("longName");
  if (instrument.has("displayName")) {
    quote["displayName"] = instrument.text("displayName");
  }
  quote["marketState"] = "CLOSED";
  quote["regularMarketPrice"] = latest.close;
  quote["regularMarketPreviousClose"] = previous.close;
  quote["regularMarketChange"] = rounded(latest.close - previous.close, 4);
  quote["regularMarketChangePercent"] = rounded((latest.close - previous.close) / previous.close * 100.0, 6);
  quote["regularMarketTime"] = latest.timestamp;
  quote["regularMarketOpen"] = latest.open;
  quote["regularMarketDayHigh"] = latest.high;
  quote["regularMarketDayLow"] = latest.low;
  quote["regularMarketVolume"] = latest.volume;
  quote["exchange"] = instrument.text("exchange");
  quote["fullExchangeName"] = instrument.text("fullExchangeName");
  quote["exchangeTimezoneName"] = instrument.zone.id().toStdString();
  quote["exchangeTimezoneShortName"] = timezone_abbreviation(instrument, now);
  quote["gmtOffSetMilliseconds"] =
      static_cast<long long>(instrument.zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(now))) * 1000;
  quote["market"] = instrument.text("market");
  quote["priceHint"] = instrument.price_hint();
  if (instrument.has("fromCurrency")) {
    quote["fromCurrency"] = instrument.text("fromCurrency");
    quote["toCurrency"] = instrument.text("toCurrency");
  }
  // The fixture holds seconds and this field is in milliseconds; the 0LL fallback also makes the
  // multiplication 64 bits wide.
  quote["firstTradeDateMilliseconds"] = instrument.fixture.value("firstTradeDate", 0LL) * 1000;
  quote["symbol"] = instrument.symbol;
  return quote;
}

void handle_v7_quote(const FakeContext& context, const MarketModel& model, const Session& session,
                     const httplib::Request& request, httplib::Response& response) {
  if (!session_ok(context, session, request)) {
    send_json(response, 401, error_envelope("finance", 401, "User is unable to access this feature"));
    return;
  }
  const std::string symbols = request.has_param("symbols") ? request.get_param_value("symbols") : "";
  Json results = Json::array();
  for (const QString& entry : QString::fromStdString(symbols).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const std::string symbol = entry.trimmed().toStdString();
    // A fault on one symbol takes the place of the whole reply, and the quotes gathered before it
    // are dropped. The first faulty symbol in the order of the request decides which fault is
    // sent.
    if (apply_fault(context, symbol, "quoteResponse", response)) {
      return;
    }
    // An unknown symbol is left out without an error, so the result can be shorter than the
    // request, or empty, and still have status 200. Clients must match quotes by symbol, not by
    // position.
    if (const Instrument* instrument = model.find(symbol)) {
      results.push_back(v7_quote(model, *instrument));
    }
  }
  send_json(response, 200, Json{{"quoteResponse", Json{{"result", results}, {"error", nullptr}}}});
}

// The fault for the two session endpoints, which have no symbol and so are set by an option of
// their own; 0 means none. Returns true when it has written the reply, as apply_fault does.
bool session_fault(const FakeContext& context, httplib::Response& response) {
  const int status = context.options().crumb_status;
  if (status == 0) {
    return false;
  }
  if (status == 429) {
    response.status = 429;
    response.set_content("Too Many Requests\r\n", TEXT_TYPE);
  } else {
    send_json(response, status, error_envelope("finance", status, "Configured failure"));
  }
  return true;
}

}  // namespace

// Adds the five routes. The handlers keep references to the context and the model, so both must
// live as long as the server answers requests; the session is held by shared pointer and outlives
// this call through the handlers.
void register_yahoo_routes(httplib::Server& server, FakeContext& context, const MarketModel& model) {
  auto session = std::make_shared<Session>();
  session->cookie_value = "d=AQABBFAKE" + random_token(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + "&S=AQAAAFAKE";
  session->crumb = random_token(11, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789./");

  server.Get("/", [&context, session](const httplib::Request&, httplib::Response& response) {
    context.delay();
    if (session_fault(context, response)) {
      return;
    }
    // The cookie comes with a 404, so a client must read the header whatever the status is and not
    // give up on the error.
    response.status = 404;
    response.set_header("Set-Cookie", std::string(COOKIE_NAME) + "=" + session->cookie_value +
                                          "; Max-Age=31536000; Path=/; SameSite=Lax; HttpOnly");
    response.set_content("<html><body>Not found</body></html>", HTML_TYPE);
  });

  server.Get("/v1/test/getcrumb", [&context, session](const httplib::Request& request, httplib::Response& response) {
    context.delay();
    if (session_fault(context, response)) {
      return;
    }
    const std::string expected = std::string(COOKIE_NAME) + "=" + session->cookie_value;
    // The crumb is given only to a client that sends the cookie back, which makes the order "/"
    // first and getcrumb second necessary while the check is on.
    if (context.options().check_crumb && request.get_header_value("Cookie").find(expected) == std::string::npos) {
      send_json(response, 401, error_envelope("finance", 401, "Invalid Cookie"));
      return;
    }
    response.status = 200;
    response.set_content(session->crumb, TEXT_TYPE);
  });

  // The pattern takes the rest of the path as the symbol, so dots and dashes, as in NOVO-B.CO,
  // need no special care.
  server.Get(R"(/v8/finance/chart/(.+))",
             [&context, &model](const httplib::Request& request, httplib::Response& response) {
               context.delay();
               handle_chart(context, model, request.matches[1].str(), request, response);
             });

  server.Get(R"(/v10/finance/quoteSummary/(.+))",
             [&context, &model, session](const httplib::Request& request, httplib::Response& response) {
               context.delay();
               handle_quote_summary(context, model, *session, request.matches[1].str(), request, response);
             });

  server.Get("/v7/finance/quote",
             [&context, &model, session](const httplib::Request& request, httplib::Response& response) {
               context.delay();
               handle_v7_quote(context, model, *session, request, response);
             });
}

}  // namespace tallyvane::fake
