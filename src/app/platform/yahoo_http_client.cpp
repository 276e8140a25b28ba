#include "app/platform/yahoo_http_client.h"

#include "app/config/logging.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrl>
#include <QVariantList>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <atomic>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace tallyvane {

using Json = nlohmann::ordered_json;
using Query = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr const char* QUERY1_HOST = "https://query1.finance.yahoo.com";
constexpr const char* QUERY2_HOST = "https://query2.finance.yahoo.com";
constexpr const char* COOKIE_URL = "https://fc.yahoo.com/";
constexpr const char* DATA_ACCEPT = "application/json,text/plain,*/*";
constexpr const char* PAGE_ACCEPT = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* ACCEPT_LANGUAGE = "en-US,en;q=0.5";
constexpr qint64 SECONDS_PER_DAY = 86400;

const char* const INFO_MODULES = "price,summaryDetail,quoteType,assetProfile,financialData,defaultKeyStatistics";
const char* const FUND_MODULES = "quoteType,summaryProfile,topHoldings,fundProfile";
const char* const ASSET_CLASS_KEYS[] = {"cashPosition",      "stockPosition",       "bondPosition",
                                        "preferredPosition", "convertiblePosition", "otherPosition"};

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.yahoo_http_client");
  return log;
}

std::string encode_component(const QString& text, const QByteArray& keep = QByteArray()) {
  return QUrl::toPercentEncoding(text, keep).toStdString();
}

std::string encode_query(const Query& query) {
  std::string text;
  for (const auto& [key, value] : query) {
    text += text.empty() ? "?" : "&";
    text += encode_component(QString::fromStdString(key));
    text += "=";
    text += encode_component(QString::fromStdString(value));
  }
  return text;
}

// A crumb is a short opaque token; anything else (a rate-limit text, a page) is not one.
bool is_plausible_crumb(const std::string& text) {
  if (text.empty() || text.size() > 128) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '/' || c == '_' || c == '-' || c == '~';
  });
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

YahooBodyKind body_kind_of(const HttpResponse& response) {
  const auto first = response.body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return YahooBodyKind::Empty;
  }
  QString content_type = QString::fromStdString(response.content_type).toLower();
  if (content_type.contains(QStringLiteral("html")) || response.body[first] == '<') {
    return YahooBodyKind::Html;
  }
  if (response.body[first] == '{' || response.body[first] == '[') {
    return YahooBodyKind::Json;
  }
  return YahooBodyKind::Text;
}

// Yahoo wraps every reply in one key ("chart", "quoteSummary", "quoteResponse", or "finance" for
// gateway errors); its "error" object carries a code.
std::string envelope_error_code(const Json& root) {
  if (!root.is_object() || root.size() != 1) {
    return {};
  }
  const Json& inner = root.begin().value();
  if (!inner.is_object()) {
    return {};
  }
  const auto error = inner.find("error");
  if (error == inner.end() || error->is_null()) {
    return {};
  }
  if (error->is_object()) {
    const auto code = error->find("code");
    if (code != error->end() && code->is_string() && !code->get<std::string>().empty()) {
      return code->get<std::string>();
    }
  }
  return "Error";
}

std::optional<double> json_number(const Json& value) {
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

QString json_text(const Json& value) {
  QString text = QString::fromStdString(value.get<std::string>());
  text.replace(QChar(0x00A0), QLatin1Char(' '));
  return text;
}

// Plain Qt value of a JSON value: {"raw":..,"fmt":..} becomes its raw value, {} and null become invalid.
QVariant to_variant(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return static_cast<qlonglong>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max())) {
        return static_cast<qlonglong>(number);
      }
      return static_cast<double>(number);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return json_text(value);
    case Json::value_t::array: {
      QVariantList list;
      for (const auto& item : value) {
        list.append(to_variant(item));
      }
      return list;
    }
    case Json::value_t::object: {
      const auto raw = value.find("raw");
      if (raw != value.end()) {
        return to_variant(*raw);
      }
      if (value.empty()) {
        return {};
      }
      QVariantMap map;
      for (const auto& [key, item] : value.items()) {
        QVariant converted = to_variant(item);
        if (converted.isValid()) {
          map.insert(QString::fromStdString(key), converted);
        }
      }
      return map;
    }
    default:
      return {};
  }
}

QVariant number_variant(const Json* value) {
  if (value == nullptr) {
    return {};
  }
  const auto number = json_number(*value);
  return number ? QVariant(*number) : QVariant();
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// First element of "<top>.result", which must be an object.
const Json* first_result(const Json& root, const char* top) {
  const Json* envelope = member(root, top);
  const Json* result = envelope ? member(*envelope, "result") : nullptr;
  if (result == nullptr || !result->is_array() || result->empty() || !(*result)[0].is_object()) {
    return nullptr;
  }
  return &(*result)[0];
}

// The exchange-local calendar date of a daily bar.
QDate bar_date(qint64 timestamp, const QTimeZone& zone, int gmtoffset) {
  const QDateTime local = zone.isValid() ? QDateTime::fromSecsSinceEpoch(timestamp, zone)
                                         : QDateTime::fromSecsSinceEpoch(timestamp, Qt::OffsetFromUTC, gmtoffset);
  QDate date = local.date();
  // Some series stamp a day's bar at 22:00 or 23:00 of the evening before (DST shifts).
  const QTime time = local.time();
  if ((time.hour() == 22 || time.hour() == 23) && time.minute() == 0) {
    date = date.addDays(1);
  }
  return date;
}

struct ChartData {
  QVariantMap meta;
  HistoryTable table;
};

std::optional<double> cell(const Json* column, std::size_t index) {
  if (column == nullptr || !column->is_array() || index >= column->size()) {
    return std::nullopt;
  }
  return json_number((*column)[index]);
}

}  // namespace

const char* describe_yahoo_failure(YahooFailure failure) {
  switch (failure) {
    case YahooFailure::Timeout:
      return "timed out";
    case YahooFailure::Connection:
      return "could not connect";
    case YahooFailure::Tls:
      return "secure connection failed";
    case YahooFailure::Transport:
      return "network error";
    case YahooFailure::NotFound:
      return "symbol not found";
    case YahooFailure::Unauthorized:
      return "not authorised (session rejected)";
    case YahooFailure::RateLimited:
      return "rate limited";
    case YahooFailure::BadRequest:
      return "request rejected";
    case YahooFailure::ServerError:
      return "server error";
    case YahooFailure::UnexpectedStatus:
      return "unexpected reply";
    case YahooFailure::HtmlPage:
      return "web page instead of data";
    case YahooFailure::MalformedReply:
      return "unreadable reply";
    case YahooFailure::ServiceError:
      return "error reported by the service";
    case YahooFailure::InvalidRequest:
      return "invalid request";
  }
  return "failed";
}

std::optional<YahooFailure> classify_yahoo_reply(const YahooReplyFacts& facts) {
  if (facts.transport) {
    switch (*facts.transport) {
      case HttpTransportFailure::Timeout:
        return YahooFailure::Timeout;
      case HttpTransportFailure::Connect:
        return YahooFailure::Connection;
      case HttpTransportFailure::Tls:
        return YahooFailure::Tls;
      case HttpTransportFailure::Other:
        return YahooFailure::Transport;
    }
  }
  const long status = facts.status;
  if (status == 429) {
    return YahooFailure::RateLimited;
  }
  if (status == 401 || status == 403) {
    return YahooFailure::Unauthorized;
  }
  if (status == 404 || status == 410) {
    return YahooFailure::NotFound;
  }
  if (status == 400 || status == 422) {
    return YahooFailure::BadRequest;
  }
  if (status >= 500) {
    return YahooFailure::ServerError;
  }
  if (status < 200 || status >= 300) {
    return YahooFailure::UnexpectedStatus;
  }
  if (facts.body_kind == YahooBodyKind::Html) {
    return YahooFailure::HtmlPage;
  }
  if (!facts.json_parsed) {
    return YahooFailure::MalformedReply;
  }
  const std::string& code = facts.envelope_error_code;
  if (code.empty()) {
    return std::nullopt;
  }
  if (code == "Unauthorized") {
    return YahooFailure::Unauthorized;
  }
  if (code == "Not Found") {
    return YahooFailure::NotFound;
  }
  if (code == "Bad Request") {
    return YahooFailure::BadRequest;
  }
  return YahooFailure::ServiceError;
}

YahooHttpClientOptions YahooHttpClientOptions::from_environment() {
  YahooHttpClientOptions options;
  if (const char* base = std::getenv(YAHOO_BASE_URL_ENV_VAR); base != nullptr) {
    options.base_url = trim(base);
  }
  return options;
}

namespace {

constexpr qint64 SESSION_BACKOFF_SECONDS = 60;

}  // namespace

QString YahooSessionPool::cache_folder() const {
  std::lock_guard lock(mutex_);
  return cache_folder_;
}

void YahooSessionPool::set_cache_folder(const QString& folder) {
  std::lock_guard lock(mutex_);
  cache_folder_ = folder;
}

std::optional<YahooSessionPool::StoredSession> YahooSessionPool::find(const std::string& origin) const {
  std::lock_guard lock(mutex_);
  const auto found = by_origin_.find(origin);
  if (found == by_origin_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void YahooSessionPool::store(const std::string& origin, StoredSession session) {
  std::lock_guard lock(mutex_);
  by_origin_[origin] = std::move(session);
}

void YahooSessionPool::forget(const std::string& origin, const std::string& crumb) {
  std::lock_guard lock(mutex_);
  const auto found = by_origin_.find(origin);
  if (found != by_origin_.end() && found->second.crumb == crumb) {
    by_origin_.erase(found);
  }
}

void YahooSessionPool::back_off_until(const std::string& origin, qint64 epoch_seconds) {
  std::lock_guard lock(mutex_);
  backoff_until_[origin] = epoch_seconds;
}

bool YahooSessionPool::backing_off(const std::string& origin, qint64 now_epoch_seconds) const {
  std::lock_guard lock(mutex_);
  const auto until = backoff_until_.find(origin);
  return until != backoff_until_.end() && now_epoch_seconds < until->second;
}

namespace {

// A reply's parsed body, or the exception its request ended in (exactly one is set).
struct CacheOutcome {
  std::shared_ptr<const Json> root;
  std::exception_ptr error;
};

using OutcomePromise = std::promise<CacheOutcome>;

// How long an answer is kept: seconds, KEEP_FOREVER, or 0 for not at all.
constexpr qint64 KEEP_FOREVER = -1;

// Past this many kept answers, expired ones are dropped when a new one arrives.
constexpr std::size_t CACHE_PURGE_THRESHOLD = 4096;

}  // namespace

class YahooResponseCache::State {
 public:
  struct Claim {
    std::optional<CacheOutcome> ready;      // a kept answer
    std::shared_future<CacheOutcome> wait;  // someone else's request in flight
    std::shared_ptr<OutcomePromise> lead;   // the caller must ask and complete()
  };

  Claim claim(const std::string& key, qint64 now, bool use_kept) {
    std::lock_guard lock(mutex_);
    Claim claim;
    if (use_kept) {
      const auto kept = entries_.find(key);
      if (kept != entries_.end() && fresh(kept->second, now)) {
        claim.ready = CacheOutcome{kept->second.root, nullptr};
        return claim;
      }
    }
    const auto flying = in_flight_.find(key);
    if (flying != in_flight_.end()) {
      claim.wait = flying->second;
      return claim;
    }
    claim.lead = std::make_shared<OutcomePromise>();
    in_flight_.emplace(key, claim.lead->get_future().share());
    return claim;
  }

  // Ends a led request: keeps a success for `lifetime`, then wakes everyone who waited.
  void complete(const std::string& key, const std::shared_ptr<OutcomePromise>& promise, const CacheOutcome& outcome,
                qint64 now, qint64 lifetime) {
    {
      std::lock_guard lock(mutex_);
      in_flight_.erase(key);
      if (outcome.root && !outcome.error && lifetime != 0) {
        if (entries_.size() >= CACHE_PURGE_THRESHOLD) {
          std::erase_if(entries_, [now](const auto& entry) { return !fresh(entry.second, now); });
        }
        entries_[key] = Entry{outcome.root, now, lifetime};
      }
    }
    promise->set_value(outcome);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::shared_ptr<const Json> root;
    qint64 fetched_at = 0;
    qint64 lifetime = 0;
  };

  static bool fresh(const Entry& entry, qint64 now) {
    return entry.lifetime == KEEP_FOREVER || now - entry.fetched_at < entry.lifetime;
  }

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::shared_future<CacheOutcome>> in_flight_;
};

YahooResponseCache::YahooResponseCache() : state_(std::make_shared<State>()) {}
YahooResponseCache::~YahooResponseCache() = default;
void YahooResponseCache::clear() { state_->clear(); }
std::size_t YahooResponseCache::size() const { return state_->size(); }

namespace {

// Symbols per v7 quote request of a batch.
constexpr std::size_t QUOTE_SYMBOLS_PER_REQUEST = 50;

// One thing to read from the service: a cache key and how to ask for it.
struct Want {
  enum class Kind { Chart, Summary, Quote };
  Kind kind = Kind::Chart;
  std::string key;
  QString symbol;
  std::string what;  // for messages: "chart request", "quote summary request", ...
  std::string host;
  std::string path;   // unused for Quote: its requests are built per batch
  Query query;
  bool needs_crumb = false;
  qint64 lifetime = 0;
  bool quote_like = false;  // the explicit refresh may bypass the cache for it
};

// A session request that failed, told apart so each request it held up gets its own message.
struct SessionFailure {
  YahooFailure failure;
  long status = 0;
  bool session_suffix = true;  // "<what> (session)" in the message
};

// One path segment: characters such as '/', '?' and '#' stay part of the symbol.
std::string path_symbol(const QString& symbol) { return encode_component(symbol, QByteArrayLiteral("=")); }

Query chart_query(Query window) {
  window.emplace_back("interval", "1d");
  window.emplace_back("includePrePost", "false");
  window.emplace_back("events", "div,splits");
  return window;
}

Want chart_want(const QString& symbol, Query window, qint64 lifetime, bool quote_like) {
  Want want;
  want.kind = Want::Kind::Chart;
  want.symbol = symbol;
  want.what = "chart request";
  want.host = QUERY2_HOST;
  want.path = "/v8/finance/chart/" + path_symbol(symbol);
  want.query = chart_query(std::move(window));
  want.key = "chart " + want.path + encode_query(want.query);
  want.lifetime = lifetime;
  want.quote_like = quote_like;
  return want;
}

Want period_chart_want(const QString& symbol, const QString& period) {
  return chart_want(symbol, {{"range", period.trimmed().toStdString()}}, YAHOO_QUOTE_CACHE_SECONDS, true);
}

// The window asked for a date range: bars are stamped in exchange time, up to a day either side of
// UTC midnight, so a day wider; only rows whose exchange-local date is in range are kept.
Want range_chart_want(const QString& symbol, const QDate& start, const QDate& end, const QDate& today) {
  const qint64 period1 = QDateTime(start, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - SECONDS_PER_DAY;
  const qint64 period2 = QDateTime(end, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + SECONDS_PER_DAY;
  // Days before today no longer change; a window that reaches today does.
  const qint64 lifetime = end <= today ? KEEP_FOREVER : YAHOO_QUOTE_CACHE_SECONDS;
  return chart_want(symbol,
                    {{"period1", std::to_string(std::max<qint64>(period1, 0))}, {"period2", std::to_string(period2)}},
                    lifetime, false);
}

Want summary_want(const QString& symbol, const char* modules, const std::string& what, qint64 lifetime,
                  bool quote_like) {
  Want want;
  want.kind = Want::Kind::Summary;
  want.symbol = symbol;
  want.what = what;
  want.host = QUERY2_HOST;
  want.path = "/v10/finance/quoteSummary/" + path_symbol(symbol);
  want.query = {{"modules", modules}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}};
  want.key = "summary " + want.path + encode_query(want.query);
  want.needs_crumb = true;
  want.lifetime = lifetime;
  want.quote_like = quote_like;
  return want;
}

Want info_summary_want(const QString& symbol) {
  return summary_want(symbol, INFO_MODULES, "quote summary request", YAHOO_QUOTE_CACHE_SECONDS, true);
}

Want fund_want(const QString& symbol) {
  return summary_want(symbol, FUND_MODULES, "fund data request", YAHOO_FUND_CACHE_SECONDS, false);
}

Want quote_want(const QString& symbol) {
  Want want;
  want.kind = Want::Kind::Quote;
  want.symbol = symbol;
  want.what = "quote request";
  want.host = QUERY1_HOST;
  want.path = "/v7/finance/quote";
  want.key = "quote " + symbol.toStdString();
  want.needs_crumb = true;
  want.lifetime = YAHOO_QUOTE_CACHE_SECONDS;
  want.quote_like = true;
  return want;
}

Query quote_query(const std::string& symbols) {
  return {{"symbols", symbols}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}};
}

// The entry of the v7 reply that belongs to the symbol, or null: the endpoint silently drops
// unknown symbols, and another symbol's data must never be taken.
const Json* quote_entry(const Json& root, const QString& symbol) {
  const Json* response = member(root, "quoteResponse");
  const Json* results = response ? member(*response, "result") : nullptr;
  if (results == nullptr || !results->is_array()) {
    return nullptr;
  }
  for (const auto& entry : *results) {
    const Json* entry_symbol = member(entry, "symbol");
    if (entry_symbol != nullptr && entry_symbol->is_string() &&
        QString::fromStdString(entry_symbol->get<std::string>()).compare(symbol, Qt::CaseInsensitive) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// One symbol's part of a v7 reply, shaped as a reply for that symbol alone.
std::shared_ptr<const Json> quote_root_for(const Json& root, const QString& symbol) {
  Json results = Json::array();
  if (const Json* entry = quote_entry(root, symbol)) {
    results.push_back(*entry);
  }
  return std::make_shared<const Json>(Json{{"quoteResponse", Json{{"result", results}, {"error", nullptr}}}});
}

// Name=value pairs of the jar's unexpired cookies, for a Cookie header.
std::string cookie_header(const std::vector<std::string>& lines, qint64 now) {
  std::string header;
  for (const auto& line : lines) {
    const auto cookie = parse_cookie_line(line);
    if (!cookie || cookie->name.empty() || (cookie->expires != 0 && cookie->expires <= now)) {
      continue;
    }
    if (!header.empty()) {
      header += "; ";
    }
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace

// Shared by the client and its tickers: the session handle with the cookie jar and the crumb,
// the batch handle for data requests, and the response cache.
class YahooHttpClient::Session {
 public:
  explicit Session(YahooHttpClientOptions options)
      : options_(std::move(options)),
        http_(http_options(options_)),
        multi_(http_options(options_), options_.max_connections_per_host),
        pool_(options_.sessions ? options_.sessions : std::make_shared<YahooSessionPool>()),
        clock_(options_.clock ? options_.clock : std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})),
        cache_(options_.cache ? options_.cache->state() : std::make_shared<YahooResponseCache::State>()),
        keeps_answers_(options_.cache != nullptr) {
    std::string base = trim(options_.base_url);
    while (!base.empty() && base.back() == '/') {
      base.pop_back();
    }
    if (!options_.base_url.empty()) {
      const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
      const QString scheme = url.scheme().toLower();
      base_url_valid_ = url.isValid() && !url.host().isEmpty() &&
                        (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
                        !url.hasQuery() && !url.hasFragment();
      if (!base_url_valid_) {
        logger()->warn("{} is not an http(s) URL; Yahoo requests will fail", YAHOO_BASE_URL_ENV_VAR);
      }
    }
    base_url_ = base;
  }

  bool has_cache_location() const { return !pool_->cache_folder().isEmpty(); }

  void set_cache_location(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.trimmed().isEmpty() || !info.isDir()) {
      throw YahooHttpError(YahooFailure::InvalidRequest, 0,
                           fmt::format("Market data cache folder does not exist: {}", folder.toStdString()));
    }
    pool_->set_cache_folder(info.absoluteFilePath());
  }

  void set_bypass_quote_cache(bool bypass) { bypass_quote_cache_ = bypass; }

  QDate today() const { return clock_->today(); }

  // The parsed reply of one read; throws the read's error.
  std::shared_ptr<const Json> fetch(const Want& want) {
    CacheOutcome outcome = read({want}).front();
    if (outcome.error) {
      std::rethrow_exception(outcome.error);
    }
    return outcome.root;
  }

  // One outcome per want, in order: kept answers, requests in flight elsewhere, and the rest asked
  // now, all at once.
  std::vector<CacheOutcome> read(const std::vector<Want>& wants) {
    std::vector<CacheOutcome> results(wants.size());
    std::vector<Lead> leads;
    std::map<std::string, std::size_t> lead_by_key;
    std::vector<std::pair<std::size_t, std::shared_future<CacheOutcome>>> waits;
    const qint64 now = clock_->seconds_since_epoch();
    const bool bypass = bypass_quote_cache_.load();
    for (std::size_t i = 0; i < wants.size(); ++i) {
      const std::string key = session_origin() + " " + wants[i].key;
      if (const auto led = lead_by_key.find(key); led != lead_by_key.end()) {
        leads[led->second].places.push_back(i);
        continue;
      }
      auto claim = cache_->claim(key, now, keeps_answers_ && !(bypass && wants[i].quote_like));
      if (claim.ready) {
        results[i] = *claim.ready;
      } else if (claim.wait.valid()) {
        waits.emplace_back(i, claim.wait);
      } else {
        lead_by_key.emplace(key, leads.size());
        leads.push_back(Lead{wants[i], key, claim.lead, {i}, {}, std::nullopt, 0});
      }
    }
    if (!leads.empty()) {
      try {
        execute(leads);
      } catch (...) {
        for (Lead& lead : leads) {
          if (!lead.outcome.root && !lead.outcome.error) {
            lead.outcome.error = std::current_exception();
          }
        }
      }
      const qint64 done = clock_->seconds_since_epoch();
      for (Lead& lead : leads) {
        cache_->complete(lead.key, lead.promise, lead.outcome, done, keeps_answers_ ? lead.want.lifetime : 0);
        for (const std::size_t slot : lead.places) {
          results[slot] = lead.outcome;
        }
      }
    }
    // Only after our own requests are complete: whoever waits on them is not kept waiting on us.
    for (auto& [slot, future] : waits) {
      results[slot] = future.get();
    }
    return results;
  }

 private:
  struct Lead {
    Want want;
    std::string key;
    std::shared_ptr<OutcomePromise> promise;
    std::vector<std::size_t> places;
    CacheOutcome outcome;
    std::optional<YahooFailure> failure;  // of the last attempt, while one more may follow
    long status = 0;
  };

  // One HTTP request of a batch and the leads it answers (several only for v7 quotes).
  struct Request {
    std::vector<Lead*> leads;
    std::string what;
    QString symbols;
    std::string url;
  };

  static HttpClientOptions http_options(const YahooHttpClientOptions& options) {
    HttpClientOptions http;
    http.user_agent = options.user_agent;
    http.connect_timeout = options.connect_timeout;
    http.total_timeout = options.total_timeout;
    http.enable_cookies = true;
    return http;
  }

  std::string data_url(const std::string& host) const { return base_url_.empty() ? host : base_url_; }

  // Identifies where a stored session came from, so a session for one server is never sent to another.
  std::string session_origin() const { return base_url_.empty() ? std::string("yahoo") : base_url_; }

  YahooHttpError error(const std::string& what, const QString& symbol, YahooFailure failure, long status) const {
    std::string message = symbol.isEmpty()
                              ? fmt::format("Yahoo Finance {} failed: {}", what, describe_yahoo_failure(failure))
                              : fmt::format("Yahoo Finance {} for {} failed: {}", what, symbol.toStdString(),
                                            describe_yahoo_failure(failure));
    if (status > 0) {
      message += fmt::format(" (HTTP {})", status);
    }
    if (failure == YahooFailure::InvalidRequest && !base_url_valid_) {
      message += fmt::format(" ({} is not a usable URL)", YAHOO_BASE_URL_ENV_VAR);
    }
    return YahooHttpError(failure, status, message);
  }

  void fail(Lead& lead, const YahooHttpError& failure) { lead.outcome = CacheOutcome{nullptr, std::make_exception_ptr(failure)}; }

  void fail(Lead& lead, const SessionFailure& failure) {
    fail(lead, error(failure.session_suffix ? lead.want.what + " (session)" : lead.want.what, lead.want.symbol,
                     failure.failure, failure.status));
  }

  // Sends what the leads need: requests without a crumb at once, alongside the session request
  // when there is no session yet; then the ones that need it. A rejected session is refreshed once
  // for the whole batch and the rejected requests asked again.
  void execute(std::vector<Lead>& leads) {
    std::lock_guard lock(mutex_);
    if (!base_url_valid_) {
      for (Lead& lead : leads) {
        fail(lead, error(lead.want.what, lead.want.symbol, YahooFailure::InvalidRequest, 0));
      }
      return;
    }
    std::vector<Lead*> plain;
    std::vector<Lead*> crumbed;
    for (Lead& lead : leads) {
      (lead.want.needs_crumb ? crumbed : plain).push_back(&lead);
    }

    std::optional<SessionFailure> session_failure;
    std::exception_ptr session_error;
    if (!crumbed.empty() && crumb_.empty()) {
      const std::string plain_cookies = cookie_header(http_.cookies(), clock_->seconds_since_epoch());
      std::thread session([&] {
        try {
          ensure_session();
        } catch (const SessionFailure& failure) {
          session_failure = failure;
        } catch (...) {
          session_error = std::current_exception();
        }
      });
      try {
        send(plain, false, plain_cookies);
      } catch (...) {
        session.join();
        throw;
      }
      session.join();
    } else {
      crumbed.insert(crumbed.begin(), plain.begin(), plain.end());
      plain.clear();
    }
    if (session_error) {
      std::rethrow_exception(session_error);
    }
    if (session_failure) {
      for (Lead* lead : crumbed) {
        fail(*lead, *session_failure);
      }
      crumbed.clear();
    }
    if (!crumbed.empty()) {
      send(crumbed, false, cookie_header(http_.cookies(), clock_->seconds_since_epoch()));
    }

    std::vector<Lead*> rejected;
    for (Lead& lead : leads) {
      if (lead.failure == YahooFailure::Unauthorized) {
        rejected.push_back(&lead);
      }
    }
    if (!rejected.empty()) {
      logger()->info("Yahoo Finance rejected the session; fetching a new one");
      try {
        refresh_session();
        send(rejected, true, cookie_header(http_.cookies(), clock_->seconds_since_epoch()));
      } catch (const SessionFailure& failure) {
        for (Lead* lead : rejected) {
          fail(*lead, failure);
        }
      }
    }
    for (Lead& lead : leads) {
      if (lead.failure && !lead.outcome.error) {
        fail(lead, error(lead.want.what, lead.want.symbol, *lead.failure, lead.status));
      }
    }
  }

  // Asks for the leads once, with the crumb when one is needed (or, after a refresh, always);
  // sets each lead's outcome, or its failure when it may still be retried.
  void send(const std::vector<Lead*>& leads, bool after_refresh, const std::string& cookies) {
    std::vector<Request> requests;
    std::vector<Lead*> quotes;
    for (Lead* lead : leads) {
      lead->failure.reset();
      lead->status = 0;
      if (lead->want.kind == Want::Kind::Quote) {
        quotes.push_back(lead);
      } else {
        requests.push_back(Request{{lead}, lead->want.what, lead->want.symbol,
                                   url_of(lead->want, lead->want.query, after_refresh)});
      }
    }
    for (std::size_t first = 0; first < quotes.size(); first += QUOTE_SYMBOLS_PER_REQUEST) {
      requests.push_back(quote_request(
          std::vector<Lead*>(quotes.begin() + static_cast<std::ptrdiff_t>(first),
                             quotes.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(quotes.size(), first + QUOTE_SYMBOLS_PER_REQUEST))),
          after_refresh));
    }
    run(requests, cookies);

    // A v7 request for many symbols that failed is asked again symbol by symbol, so one symbol's
    // trouble is never every symbol's.
    std::vector<Request> singles;
    for (const Request& request : requests) {
      if (request.leads.size() > 1 && request.leads.front()->failure &&
          request.leads.front()->failure != YahooFailure::Unauthorized) {
        for (Lead* lead : request.leads) {
          singles.push_back(quote_request({lead}, after_refresh));
        }
      }
    }
    if (!singles.empty()) {
      run(singles, cookies);
    }
  }

  Request quote_request(const std::vector<Lead*>& leads, bool after_refresh) const {
    QStringList symbols;
    for (const Lead* lead : leads) {
      symbols << lead->want.symbol;
    }
    const QString joined = symbols.join(QLatin1Char(','));
    return Request{leads, "quote request", joined, url_of(*leads.front(), quote_query(joined.toStdString()), after_refresh)};
  }

  std::string url_of(const Want& want, const Query& query, bool after_refresh) const {
    Query full_query = query;
    if ((want.needs_crumb || after_refresh) && !crumb_.empty()) {
      full_query.emplace_back("crumb", crumb_);
    }
    return data_url(want.host) + want.path + encode_query(full_query);
  }
  std::string url_of(const Lead& lead, const Query& query, bool after_refresh) const {
    return url_of(lead.want, query, after_refresh);
  }

  void run(std::vector<Request>& requests, const std::string& cookies) {
    if (requests.empty()) {
      return;
    }
    std::vector<HttpRequest> http_requests;
    http_requests.reserve(requests.size());
    for (const Request& request : requests) {
      HttpHeaders headers = {{"Accept", DATA_ACCEPT}, {"Accept-Language", ACCEPT_LANGUAGE}};
      if (!cookies.empty()) {
        headers.emplace_back("Cookie", cookies);
      }
      http_requests.push_back(HttpRequest{request.url, std::move(headers)});
    }
    const std::vector<HttpOutcome> outcomes = multi_.get_all(http_requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      take(requests[i], outcomes[i]);
    }
  }

  // Classifies one reply and hands each of its leads its outcome or failure.
  void take(const Request& request, const HttpOutcome& outcome) {
    YahooReplyFacts facts;
    if (outcome.error) {
      facts.transport = outcome.error->failure();
      logger()->warn("Yahoo Finance {} for {}: {}", request.what, request.symbols.toStdString(),
                     outcome.error->what());
    } else {
      facts.status = outcome.response->status;
    }
    auto root = std::make_shared<Json>();
    if (!facts.transport) {
      facts.body_kind = body_kind_of(*outcome.response);
      if (facts.body_kind == YahooBodyKind::Json) {
        *root = Json::parse(outcome.response->body, nullptr, false);
        facts.json_parsed = root->is_object();
        if (facts.json_parsed) {
          facts.envelope_error_code = envelope_error_code(*root);
        }
      }
    }
    const auto failure = classify_yahoo_reply(facts);
    for (Lead* lead : request.leads) {
      if (failure) {
        lead->failure = failure;
        lead->status = facts.status;
      } else if (lead->want.kind == Want::Kind::Quote && request.leads.size() > 1) {
        lead->failure.reset();
        lead->outcome = CacheOutcome{quote_root_for(*root, lead->want.symbol), nullptr};
      } else {
        lead->failure.reset();
        lead->outcome = CacheOutcome{root, nullptr};
      }
    }
  }

  void ensure_session() {
    if (!crumb_.empty()) {
      return;
    }
    if (adopt_shared_session()) {
      return;
    }
    const QString folder = pool_->cache_folder();
    if (!folder.isEmpty() && folder != checked_folder_) {
      checked_folder_ = folder;
      if (load_session(folder)) {
        return;
      }
    }
    refresh_session();
  }

  // Yahoo answers a crumb request with 429 when it dislikes the client; asking again at once only
  // prolongs that.
  void back_off_session() {
    logger()->warn("Yahoo Finance rate-limited the session request; not asking again for {} s",
                   SESSION_BACKOFF_SECONDS);
    pool_->back_off_until(session_origin(), clock_->seconds_since_epoch() + SESSION_BACKOFF_SECONDS);
  }

  // Another client of this process may already hold a session for the same server.
  bool adopt_shared_session() {
    const auto found = pool_->find(session_origin());
    if (!found) {
      return false;
    }
    http_.clear_cookies();
    for (const auto& line : found->cookies) {
      http_.add_cookie(line);
    }
    crumb_ = found->crumb;
    return true;
  }

  void publish_session() {
    pool_->store(session_origin(), YahooSessionPool::StoredSession{crumb_, http_.cookies()});
  }

  void refresh_session() {
    if (!crumb_.empty()) {
      // The rejected session must not be handed to the next client either.
      pool_->forget(session_origin(), crumb_);
    }
    crumb_.clear();
    http_.clear_cookies();
    if (pool_->backing_off(session_origin(), clock_->seconds_since_epoch())) {
      throw SessionFailure{YahooFailure::RateLimited, 0, true};
    }

    // The cookie request's status does not matter (Yahoo answers 404); its cookies do.
    const std::string cookie_url = base_url_.empty() ? std::string(COOKIE_URL) : base_url_ + "/";
    try {
      const HttpResponse reply =
          http_.get(cookie_url, {{"Accept", PAGE_ACCEPT}, {"Accept-Language", ACCEPT_LANGUAGE}});
      if (reply.status == 429) {
        back_off_session();
        throw SessionFailure{YahooFailure::RateLimited, reply.status, true};
      }
    } catch (const HttpTransportError& transport) {
      // A cookie host blocked by DNS filtering is not fatal by itself (the crumb request decides);
      // a time-out is not worth waiting through twice.
      if (transport.failure() != HttpTransportFailure::Connect) {
        YahooReplyFacts facts;
        facts.transport = transport.failure();
        throw SessionFailure{*classify_yahoo_reply(facts), 0, false};
      }
      logger()->warn("Yahoo Finance cookie request failed: {}", transport.what());
    }

    const std::string crumb_url = data_url(QUERY1_HOST) + "/v1/test/getcrumb";
    YahooReplyFacts facts;
    HttpResponse reply;
    try {
      reply = http_.get(crumb_url, {{"Accept", "text/plain,*/*"}, {"Accept-Language", ACCEPT_LANGUAGE}});
      facts.status = reply.status;
      facts.body_kind = body_kind_of(reply);
      facts.json_parsed = true;  // a crumb is plain text; only status and page checks apply
    } catch (const HttpTransportError& transport) {
      facts.transport = transport.failure();
    }
    if (const auto failure = classify_yahoo_reply(facts)) {
      if (*failure == YahooFailure::RateLimited) {
        back_off_session();
      }
      throw SessionFailure{*failure, facts.status, true};
    }
    const std::string crumb = trim(reply.body);
    if (!is_plausible_crumb(crumb)) {
      throw SessionFailure{YahooFailure::MalformedReply, facts.status, true};
    }
    crumb_ = crumb;
    logger()->info("Yahoo Finance session established");
    publish_session();
    save_session(pool_->cache_folder());
  }

  bool load_session(const QString& folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(YAHOO_SESSION_FILENAME)));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
      return false;
    }
    const Json stored = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!stored.is_object() || stored.value("origin", std::string()) != session_origin()) {
      return false;
    }
    const std::string crumb = stored.value("crumb", std::string());
    const Json* lines = member(stored, "cookies");
    if (!is_plausible_crumb(crumb) || lines == nullptr || !lines->is_array()) {
      return false;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<std::string> usable;
    for (const auto& line : *lines) {
      if (!line.is_string()) {
        continue;
      }
      const auto cookie = parse_cookie_line(line.get<std::string>());
      if (cookie && cookie->expires > now) {
        usable.push_back(line.get<std::string>());
      }
    }
    if (usable.empty()) {
      return false;
    }
    http_.clear_cookies();
    for (const auto& line : usable) {
      http_.add_cookie(line);
    }
    crumb_ = crumb;
    publish_session();
    logger()->debug("Reusing the stored Yahoo Finance session");
    return true;
  }

  void save_session(const QString& folder) {
    if (folder.isEmpty()) {
      return;
    }
    Json stored = Json::object();
    stored["origin"] = session_origin();
    stored["crumb"] = crumb_;
    stored["fetched_at"] = QDateTime::currentSecsSinceEpoch();
    stored["cookies"] = http_.cookies();
    const QString path = QDir(folder).filePath(QString::fromLatin1(YAHOO_SESSION_FILENAME));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      logger()->warn("Could not write the Yahoo Finance session file: {}", file.errorString().toStdString());
      return;
    }
    // Session cookies are credentials of a sort: readable by the owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = stored.dump();
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
      logger()->warn("Could not write the Yahoo Finance session file: {}", file.errorString().toStdString());
    }
  }

  YahooHttpClientOptions options_;
  std::mutex mutex_;  // one batch at a time per client: the handles and the crumb are the client's
  HttpClient http_;   // session requests, with the cookie jar
  HttpMultiClient multi_;
  std::shared_ptr<YahooSessionPool> pool_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<YahooResponseCache::State> cache_;
  bool keeps_answers_ = false;
  std::atomic<bool> bypass_quote_cache_{false};
  std::string base_url_;
  bool base_url_valid_ = true;
  QString checked_folder_;  // the cache folder whose session file was already read
  std::string crumb_;
};

namespace {

class MapQuickQuote : public QuickQuote {
 public:
  explicit MapQuickQuote(QVariantMap values) : values_(std::move(values)) {}
  QVariant value(const QString& key) const override { return values_.value(key); }

 private:
  QVariantMap values_;
};

ChartData parse_chart(const Json& root, const QString& symbol, std::optional<QDate> from, std::optional<QDate> to) {
  const Json* result = first_result(root, "chart");
  if (result == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance chart request for {} failed: {} (no result)", symbol.toStdString(),
                                     describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  ChartData data;
  const Json* meta = member(*result, "meta");
  QTimeZone zone;
  int gmtoffset = 0;
  if (meta != nullptr && meta->is_object()) {
    for (const char* key : {"currency", "instrumentType", "exchangeName", "exchangeTimezoneName", "symbol"}) {
      const Json* value = member(*meta, key);
      if (value != nullptr && value->is_string()) {
        data.meta.insert(QString::fromLatin1(key), json_text(*value));
      }
    }
    for (const char* key : {"regularMarketPrice", "chartPreviousClose", "previousClose"}) {
      const QVariant value = number_variant(member(*meta, key));
      if (value.isValid()) {
        data.meta.insert(QString::fromLatin1(key), value);
      }
    }
    if (const Json* name = member(*meta, "exchangeTimezoneName"); name != nullptr && name->is_string()) {
      const QByteArray id = QByteArray::fromStdString(name->get<std::string>());
      if (QTimeZone::isTimeZoneIdAvailable(id)) {
        zone = QTimeZone(id);
      }
    }
    if (const auto offset = json_number(member(*meta, "gmtoffset") ? *member(*meta, "gmtoffset") : Json())) {
      gmtoffset = static_cast<int>(*offset);
    }
  }

  const Json* timestamps = member(*result, "timestamp");
  const Json* indicators = member(*result, "indicators");
  const Json* quotes = indicators ? member(*indicators, "quote") : nullptr;
  const Json* quote = quotes && quotes->is_array() && !quotes->empty() ? &(*quotes)[0] : nullptr;
  const Json* adjs = indicators ? member(*indicators, "adjclose") : nullptr;
  const Json* adj = adjs && adjs->is_array() && !adjs->empty() ? &(*adjs)[0] : nullptr;
  const Json* close_column = quote ? member(*quote, "close") : nullptr;
  const Json* open_column = quote ? member(*quote, "open") : nullptr;
  const Json* adj_column = adj ? member(*adj, "adjclose") : nullptr;

  if (timestamps == nullptr || !timestamps->is_array() || timestamps->empty()) {
    return data;  // an empty window: no bars at all
  }
  HistoryTable& table = data.table;
  table.has_close = close_column != nullptr && close_column->is_array();
  table.has_open = open_column != nullptr && open_column->is_array();
  table.has_adj_close = adj_column != nullptr && adj_column->is_array();

  for (std::size_t i = 0; i < timestamps->size(); ++i) {
    const auto stamp = json_number((*timestamps)[i]);
    if (!stamp) {
      continue;
    }
    HistoryRow row;
    row.date = bar_date(static_cast<qint64>(*stamp), zone, gmtoffset);
    if ((from && row.date < *from) || (to && row.date >= *to)) {
      continue;
    }
    row.close = cell(close_column, i);
    row.open = cell(open_column, i);
    row.adj_close = cell(adj_column, i);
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

std::shared_ptr<const QuickQuote> quick_quote_from_chart(const Json& root, const QString& symbol) {
  const ChartData data = parse_chart(root, symbol, std::nullopt, std::nullopt);
  QVariantMap values = data.meta;
  const auto& rows = data.table.rows;
  std::optional<double> last;
  if (!rows.empty() && rows.back().close) {
    last = rows.back().close;
  } else if (data.meta.contains(QStringLiteral("regularMarketPrice"))) {
    last = data.meta.value(QStringLiteral("regularMarketPrice")).toDouble();
  }
  if (last) {
    values.insert(QStringLiteral("lastPrice"), *last);
  }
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

QVariantMap summary_info(const Json& summary_root, const QString& symbol) {
  const Json* summary = first_result(summary_root, "quoteSummary");
  if (summary == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance quote summary request for {} failed: {} (no result)",
                                     symbol.toStdString(), describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  QVariantMap info;
  // Modules in Yahoo's order, then the flat quote: later keys win, as in the quote page itself.
  for (const auto& [module, fields] : summary->items()) {
    if (!fields.is_object()) {
      continue;
    }
    for (const auto& [key, value] : fields.items()) {
      QVariant converted = to_variant(value);
      if (converted.isValid()) {
        info.insert(QString::fromStdString(key), converted);
      }
    }
  }
  return info;
}

void merge_quote(QVariantMap& info, const Json& quote_root, const QString& symbol) {
  if (const Json* entry = quote_entry(quote_root, symbol)) {
    for (const auto& [key, value] : entry->items()) {
      QVariant converted = to_variant(value);
      if (converted.isValid()) {
        info.insert(QString::fromStdString(key), converted);
      }
    }
  }
}

std::optional<FundData> fund_from(const Json& root, const QString& symbol) {
  const Json* result = first_result(root, "quoteSummary");
  if (result == nullptr) {
    throw YahooHttpError(YahooFailure::MalformedReply, 200,
                         fmt::format("Yahoo Finance fund data request for {} failed: {} (no result)",
                                     symbol.toStdString(), describe_yahoo_failure(YahooFailure::MalformedReply)),
                         true);
  }
  const Json* holdings_module = member(*result, "topHoldings");
  if (holdings_module == nullptr || !holdings_module->is_object()) {
    return std::nullopt;  // stocks, currencies and coins have no fund modules
  }
  FundData fund;
  if (const Json* weightings = member(*holdings_module, "sectorWeightings");
      weightings != nullptr && weightings->is_array()) {
    for (const auto& entry : *weightings) {
      if (!entry.is_object()) {
        continue;
      }
      for (const auto& [key, value] : entry.items()) {
        fund.sector_weightings.emplace_back(QString::fromStdString(key), number_variant(&value));
      }
    }
  }
  if (const Json* holdings = member(*holdings_module, "holdings"); holdings != nullptr && holdings->is_array()) {
    for (const auto& entry : *holdings) {
      if (!entry.is_object()) {
        continue;
      }
      FundHoldingRow row;
      if (const Json* value = member(entry, "symbol"); value != nullptr && value->is_string()) {
        row.symbol = json_text(*value);
      } else {
        row.symbol = QString();
      }
      if (const Json* value = member(entry, "holdingName"); value != nullptr && value->is_string()) {
        row.name = json_text(*value);
      }
      row.holding_percent = number_variant(member(entry, "holdingPercent"));
      fund.top_holdings.push_back(row);
    }
  }
  for (const char* key : ASSET_CLASS_KEYS) {
    fund.asset_classes.emplace_back(QString::fromLatin1(key), number_variant(member(*holdings_module, key)));
  }
  return fund;
}

void check_period(const QString& period) {
  if (period.trimmed().isEmpty()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs a period");
  }
}

void check_range(const QDate& start, const QDate& end) {
  if (!start.isValid() || !end.isValid()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs valid dates");
  }
}

const Json& answer(const CacheOutcome& outcome) {
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  return *outcome.root;
}

class HttpTicker : public YahooTicker {
 public:
  HttpTicker(std::shared_ptr<YahooHttpClient::Session> session, QString symbol)
      : session_(std::move(session)), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    return quick_quote_from_chart(*session_->fetch(period_chart_want(symbol_, QStringLiteral("5d"))), symbol_);
  }

  QVariantMap info() override {
    QVariantMap info = summary_info(*session_->fetch(info_summary_want(symbol_)), symbol_);
    merge_quote(info, *session_->fetch(quote_want(symbol_)), symbol_);
    return info;
  }

  HistoryTable history(const QString& period) override {
    check_period(period);
    return parse_chart(*session_->fetch(period_chart_want(symbol_, period)), symbol_, std::nullopt, std::nullopt).table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    check_range(start, end);
    if (end <= start) {
      return {};
    }
    return parse_chart(*session_->fetch(range_chart_want(symbol_, start, end, session_->today())), symbol_, start, end)
        .table;
  }

  std::optional<FundData> fund_data() override { return fund_from(*session_->fetch(fund_want(symbol_)), symbol_); }

 private:
  std::shared_ptr<YahooHttpClient::Session> session_;
  QString symbol_;
};

// A handle whose prefetched reads answer from what the batch got, failures included; the rest go
// out as usual.
class PrefetchedTicker : public YahooTicker {
 public:
  PrefetchedTicker(std::shared_ptr<YahooHttpClient::Session> session, QString symbol)
      : live_(std::move(session), symbol), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    if (!five_day_) {
      return live_.quick_quote();
    }
    return quick_quote_from_chart(answer(*five_day_), symbol_);
  }

  QVariantMap info() override {
    if (!summary_ || !quote_) {
      return live_.info();
    }
    QVariantMap info = summary_info(answer(*summary_), symbol_);
    merge_quote(info, answer(*quote_), symbol_);
    return info;
  }

  HistoryTable history(const QString& period) override {
    check_period(period);
    if (!five_day_ || period.trimmed() != QStringLiteral("5d")) {
      return live_.history(period);
    }
    return parse_chart(answer(*five_day_), symbol_, std::nullopt, std::nullopt).table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    check_range(start, end);
    const auto found = ranges_.find({start, end});
    if (found == ranges_.end() || end <= start) {
      return live_.history(start, end);
    }
    return parse_chart(answer(found->second), symbol_, start, end).table;
  }

  std::optional<FundData> fund_data() override {
    if (!fund_) {
      return live_.fund_data();
    }
    return fund_from(answer(*fund_), symbol_);
  }

  std::optional<CacheOutcome> five_day_;
  std::optional<CacheOutcome> summary_;
  std::optional<CacheOutcome> quote_;
  std::optional<CacheOutcome> fund_;
  std::map<std::pair<QDate, QDate>, CacheOutcome> ranges_;

 private:
  HttpTicker live_;
  QString symbol_;
};

}  // namespace

std::vector<std::unique_ptr<YahooTicker>> YahooClient::prefetch(const std::vector<YahooPrefetch>& wanted) {
  std::vector<std::unique_ptr<YahooTicker>> tickers;
  tickers.reserve(wanted.size());
  for (const YahooPrefetch& entry : wanted) {
    try {
      tickers.push_back(ticker(entry.symbol));
    } catch (const std::exception&) {
      tickers.push_back(nullptr);  // the lookup itself will meet the same error
    }
  }
  return tickers;
}

YahooHttpClient::YahooHttpClient(YahooHttpClientOptions options)
    : session_(std::make_shared<Session>(std::move(options))) {}

YahooHttpClient::~YahooHttpClient() = default;

void YahooHttpClient::set_cache_location(const QString& folder) { session_->set_cache_location(folder); }

bool YahooHttpClient::has_cache_location() const { return session_->has_cache_location(); }

std::unique_ptr<YahooTicker> YahooHttpClient::ticker(const QString& symbol) {
  const QString trimmed = symbol.trimmed();
  if (trimmed.isEmpty()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance needs a symbol");
  }
  return std::make_unique<HttpTicker>(session_, trimmed);
}

void YahooHttpClient::set_bypass_quote_cache(bool bypass) { session_->set_bypass_quote_cache(bypass); }

std::vector<std::unique_ptr<YahooTicker>> YahooHttpClient::prefetch(const std::vector<YahooPrefetch>& wanted) {
  // Every read of every entry, in one batch; then each handle gets its share of the outcomes.
  std::vector<Want> wants;
  struct Places {
    std::optional<std::size_t> five_day, summary, quote, fund;
    std::vector<std::pair<std::pair<QDate, QDate>, std::size_t>> ranges;
  };
  std::vector<Places> places(wanted.size());
  const QDate today = session_->today();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const YahooPrefetch& entry = wanted[i];
    const QString symbol = entry.symbol.trimmed();
    if (symbol.isEmpty()) {
      continue;
    }
    if (entry.quick_quote) {
      places[i].five_day = wants.size();
      wants.push_back(period_chart_want(symbol, QStringLiteral("5d")));
    }
    if (entry.info) {
      places[i].summary = wants.size();
      wants.push_back(info_summary_want(symbol));
      places[i].quote = wants.size();
      wants.push_back(quote_want(symbol));
    }
    if (entry.fund_data) {
      places[i].fund = wants.size();
      wants.push_back(fund_want(symbol));
    }
    for (const auto& [start, end] : entry.history_ranges) {
      if (start.isValid() && end.isValid() && start < end) {
        places[i].ranges.push_back({{start, end}, wants.size()});
        wants.push_back(range_chart_want(symbol, start, end, today));
      }
    }
  }
  const std::vector<CacheOutcome> outcomes = session_->read(wants);

  std::vector<std::unique_ptr<YahooTicker>> tickers;
  tickers.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const QString symbol = wanted[i].symbol.trimmed();
    if (symbol.isEmpty()) {
      tickers.push_back(nullptr);
      continue;
    }
    auto ticker = std::make_unique<PrefetchedTicker>(session_, symbol);
    const auto take = [&outcomes](const std::optional<std::size_t>& slot) -> std::optional<CacheOutcome> {
      return slot ? std::optional<CacheOutcome>(outcomes[*slot]) : std::nullopt;
    };
    ticker->five_day_ = take(places[i].five_day);
    ticker->summary_ = take(places[i].summary);
    ticker->quote_ = take(places[i].quote);
    ticker->fund_ = take(places[i].fund);
    for (const auto& [range, slot] : places[i].ranges) {
      ticker->ranges_.emplace(range, outcomes[slot]);
    }
    tickers.push_back(std::move(ticker));
  }
  return tickers;
}

std::shared_ptr<YahooClient> make_default_yahoo_client() { return std::make_shared<YahooHttpClient>(); }

namespace {

class LentTicker : public YahooTicker {
 public:
  explicit LentTicker(std::shared_ptr<YahooTicker> inner) : inner_(std::move(inner)) {}
  QString symbol() const override { return inner_->symbol(); }
  std::shared_ptr<const QuickQuote> quick_quote() override { return inner_->quick_quote(); }
  QVariantMap info() override { return inner_->info(); }
  HistoryTable history(const QString& period) override { return inner_->history(period); }
  HistoryTable history(const QDate& start, const QDate& end) override { return inner_->history(start, end); }
  std::optional<FundData> fund_data() override { return inner_->fund_data(); }

 private:
  std::shared_ptr<YahooTicker> inner_;
};

}  // namespace

std::unique_ptr<YahooTicker> lend_ticker(std::shared_ptr<YahooTicker> shared) {
  return std::make_unique<LentTicker>(std::move(shared));
}

}  // namespace tallyvane
