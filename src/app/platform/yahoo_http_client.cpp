#include "app/platform/yahoo_http_client.h"

#include "app/config/logging.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <map>
#include <mutex>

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

// Shared by the client and its tickers: one HTTP handle, the cookie jar and the crumb.
class YahooHttpClient::Session {
 public:
  explicit Session(YahooHttpClientOptions options)
      : options_(std::move(options)),
        http_(http_options(options_)),
        pool_(options_.sessions ? options_.sessions : std::make_shared<YahooSessionPool>()),
        clock_(options_.clock ? options_.clock : std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})) {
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

  Json fetch_json(const std::string& what, const QString& symbol, const std::string& host, const std::string& path,
                  const Query& query, bool needs_crumb) {
    std::lock_guard lock(mutex_);
    if (!base_url_valid_) {
      throw error(what, symbol, YahooFailure::InvalidRequest, 0);
    }
    if (needs_crumb) {
      ensure_session(what, symbol);
    }
    bool refreshed = false;
    while (true) {
      Query full_query = query;
      if ((needs_crumb || refreshed) && !crumb_.empty()) {
        full_query.emplace_back("crumb", crumb_);
      }
      const std::string url = data_url(host) + path + encode_query(full_query);
      YahooReplyFacts facts;
      HttpResponse response;
      try {
        response = http_.get(url, {{"Accept", DATA_ACCEPT}, {"Accept-Language", ACCEPT_LANGUAGE}});
        facts.status = response.status;
      } catch (const HttpTransportError& transport) {
        facts.transport = transport.failure();
        logger()->warn("Yahoo Finance {} for {}: {}", what, symbol.toStdString(), transport.what());
      }
      Json root;
      if (!facts.transport) {
        facts.body_kind = body_kind_of(response);
        if (facts.body_kind == YahooBodyKind::Json) {
          root = Json::parse(response.body, nullptr, false);
          facts.json_parsed = root.is_object();
          if (facts.json_parsed) {
            facts.envelope_error_code = envelope_error_code(root);
          }
        }
      }
      const auto failure = classify_yahoo_reply(facts);
      if (!failure) {
        return root;
      }
      if (*failure == YahooFailure::Unauthorized && !refreshed) {
        logger()->info("Yahoo Finance rejected the session; fetching a new one");
        refreshed = true;
        refresh_session(what, symbol);
        continue;
      }
      throw error(what, symbol, *failure, facts.status);
    }
  }

 private:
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

  void ensure_session(const std::string& what, const QString& symbol) {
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
    refresh_session(what, symbol);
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

  void refresh_session(const std::string& what, const QString& symbol) {
    if (!crumb_.empty()) {
      // The rejected session must not be handed to the next client either.
      pool_->forget(session_origin(), crumb_);
    }
    crumb_.clear();
    http_.clear_cookies();
    if (pool_->backing_off(session_origin(), clock_->seconds_since_epoch())) {
      throw error(what + " (session)", symbol, YahooFailure::RateLimited, 0);
    }

    // The cookie request's status does not matter (Yahoo answers 404); its cookies do.
    const std::string cookie_url = base_url_.empty() ? std::string(COOKIE_URL) : base_url_ + "/";
    try {
      const HttpResponse reply =
          http_.get(cookie_url, {{"Accept", PAGE_ACCEPT}, {"Accept-Language", ACCEPT_LANGUAGE}});
      if (reply.status == 429) {
        back_off_session();
        throw error(what + " (session)", symbol, YahooFailure::RateLimited, reply.status);
      }
    } catch (const HttpTransportError& transport) {
      // A cookie host blocked by DNS filtering is not fatal by itself (the crumb request decides);
      // a time-out is not worth waiting through twice.
      if (transport.failure() != HttpTransportFailure::Connect) {
        YahooReplyFacts facts;
        facts.transport = transport.failure();
        throw error(what, symbol, *classify_yahoo_reply(facts), 0);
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
      throw error(what + " (session)", symbol, *failure, facts.status);
    }
    const std::string crumb = trim(reply.body);
    if (!is_plausible_crumb(crumb)) {
      throw error(what + " (session)", symbol, YahooFailure::MalformedReply, facts.status);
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
  std::mutex mutex_;
  HttpClient http_;
  std::shared_ptr<YahooSessionPool> pool_;
  std::shared_ptr<const Clock> clock_;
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
                                     describe_yahoo_failure(YahooFailure::MalformedReply)));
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

class HttpTicker : public YahooTicker {
 public:
  HttpTicker(std::shared_ptr<YahooHttpClient::Session> session, QString symbol)
      : session_(std::move(session)), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    const Json root = chart({{"range", "5d"}});
    const ChartData data = parse_chart(root, symbol_, std::nullopt, std::nullopt);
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

  QVariantMap info() override {
    const Json summary_root =
        session_->fetch_json("quote summary request", symbol_, QUERY2_HOST, "/v10/finance/quoteSummary/" + path_symbol(),
                             {{"modules", INFO_MODULES}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}},
                             true);
    const Json* summary = first_result(summary_root, "quoteSummary");
    if (summary == nullptr) {
      throw YahooHttpError(YahooFailure::MalformedReply, 200,
                           fmt::format("Yahoo Finance quote summary request for {} failed: {} (no result)",
                                       symbol_.toStdString(), describe_yahoo_failure(YahooFailure::MalformedReply)));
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
    const Json quote_root = session_->fetch_json(
        "quote request", symbol_, QUERY1_HOST, "/v7/finance/quote",
        {{"symbols", symbol_.toStdString()}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}}, true);
    const Json* response = member(quote_root, "quoteResponse");
    const Json* results = response ? member(*response, "result") : nullptr;
    if (results != nullptr && results->is_array()) {
      for (const auto& entry : *results) {
        const Json* entry_symbol = member(entry, "symbol");
        if (entry_symbol == nullptr || !entry_symbol->is_string() ||
            QString::fromStdString(entry_symbol->get<std::string>()).compare(symbol_, Qt::CaseInsensitive) != 0) {
          continue;  // the quote endpoint silently drops unknown symbols; never take another one's data
        }
        for (const auto& [key, value] : entry.items()) {
          QVariant converted = to_variant(value);
          if (converted.isValid()) {
            info.insert(QString::fromStdString(key), converted);
          }
        }
        break;
      }
    }
    return info;
  }

  HistoryTable history(const QString& period) override {
    if (period.trimmed().isEmpty()) {
      throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs a period");
    }
    return parse_chart(chart({{"range", period.trimmed().toStdString()}}), symbol_, std::nullopt, std::nullopt).table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    if (!start.isValid() || !end.isValid()) {
      throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs valid dates");
    }
    if (end <= start) {
      return {};
    }
    // Bars are stamped in exchange time, up to a day either side of UTC midnight: ask a day wider
    // and keep only rows whose exchange-local date is in range.
    const qint64 period1 = QDateTime(start, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - SECONDS_PER_DAY;
    const qint64 period2 = QDateTime(end, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + SECONDS_PER_DAY;
    const Json root = chart({{"period1", std::to_string(std::max<qint64>(period1, 0))},
                             {"period2", std::to_string(period2)}});
    return parse_chart(root, symbol_, start, end).table;
  }

  std::optional<FundData> fund_data() override {
    const Json root =
        session_->fetch_json("fund data request", symbol_, QUERY2_HOST, "/v10/finance/quoteSummary/" + path_symbol(),
                             {{"modules", FUND_MODULES}, {"formatted", "false"}, {"lang", "en-US"}, {"region", "US"}},
                             true);
    const Json* result = first_result(root, "quoteSummary");
    if (result == nullptr) {
      throw YahooHttpError(YahooFailure::MalformedReply, 200,
                           fmt::format("Yahoo Finance fund data request for {} failed: {} (no result)",
                                       symbol_.toStdString(), describe_yahoo_failure(YahooFailure::MalformedReply)));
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

 private:
  // One path segment: characters such as '/', '?' and '#' stay part of the symbol.
  std::string path_symbol() const { return encode_component(symbol_, QByteArrayLiteral("=")); }

  Json chart(Query window) {
    window.emplace_back("interval", "1d");
    window.emplace_back("includePrePost", "false");
    window.emplace_back("events", "div,splits");
    return session_->fetch_json("chart request", symbol_, QUERY2_HOST, "/v8/finance/chart/" + path_symbol(), window,
                                false);
  }

  std::shared_ptr<YahooHttpClient::Session> session_;
  QString symbol_;
};

}  // namespace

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

std::shared_ptr<YahooClient> make_default_yahoo_client() { return std::make_shared<YahooHttpClient>(); }

}  // namespace tallyvane
