/*
 * Gets the crumb and cookies that data requests need and shares them between clients, keyed by the
 * server they came from. A client calls ensure(), which takes the first source that works: its own
 * crumb, the pool, the file in the cache folder, then the network through refresh(). A handshake
 * that was read or fetched goes back to the pool, and a fetched one also to the file. The pool
 * guards its maps with a mutex, while a YahooHandshake has no lock of its own. Failed fetches
 * surface as YahooHandshakeFailure and leave the crumb empty, so the next ensure() starts over.
 */
#include "app/platform/yahoo_handshake.h"

#include "app/config/logging.h"
#include "app/platform/yahoo_parsers.h"
#include "app/platform/yahoo_requests.h"
#include "app/utils/json_nesting.h"
#include "app/utils/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cctype>

namespace tallyvane {

namespace {

constexpr const char* COOKIE_URL = "https://fc.yahoo.com/";
constexpr const char* PAGE_ACCEPT = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* ACCEPT_LANGUAGE = "en-US,en;q=0.5";
constexpr qint64 HANDSHAKE_BACKOFF_SECONDS = 60;

// The client's log lines keep the client's name.
std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.yahoo_http_client");
  return log;
}

}  // namespace

QString YahooHandshakePool::cache_folder() const {
  std::lock_guard lock(mutex_);
  return cache_folder_;
}

void YahooHandshakePool::set_cache_folder(const QString& folder) {
  std::lock_guard lock(mutex_);
  cache_folder_ = folder;
}

// Returns a copy, so the caller can go on using it after another thread has replaced or erased the
// entry.
std::optional<YahooHandshakePool::StoredHandshake> YahooHandshakePool::find(const std::string& origin) const {
  std::lock_guard lock(mutex_);
  const auto found = by_origin_.find(origin);
  if (found == by_origin_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void YahooHandshakePool::store(const std::string& origin, StoredHandshake handshake) {
  std::lock_guard lock(mutex_);
  by_origin_[origin] = std::move(handshake);
}

// Comparing crumbs protects a newer handshake: if one client has already stored "B" when another
// reports "A" as rejected, "B" stays for everyone.
void YahooHandshakePool::forget(const std::string& origin, const std::string& crumb) {
  std::lock_guard lock(mutex_);
  const auto found = by_origin_.find(origin);
  if (found != by_origin_.end() && found->second.crumb == crumb) {
    by_origin_.erase(found);
  }
}

void YahooHandshakePool::back_off_until(const std::string& origin, qint64 epoch_seconds) {
  std::lock_guard lock(mutex_);
  backoff_until_[origin] = epoch_seconds;
}

// The end moment itself is already free: with a limit stored at 1000 + 60 = 1060, 1059 still backs
// off and 1060 does not. An origin with no entry is not backing off.
bool YahooHandshakePool::backing_off(const std::string& origin, qint64 now_epoch_seconds) const {
  std::lock_guard lock(mutex_);
  const auto until = backoff_until_.find(origin);
  return until != backoff_until_.end() && now_epoch_seconds < until->second;
}

bool is_plausible_yahoo_crumb(const std::string& text) {
  if (text.empty() || text.size() > 128) {
    return false;
  }
  // The parameter is unsigned char because std::isalnum is undefined for negative values, which a
  // plain char above 127 may give.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '/' || c == '_' || c == '-' || c == '~';
  });
}

std::string yahoo_cookie_header(const std::vector<std::string>& cookie_lines, qint64 now_epoch_seconds) {
  std::string header;
  for (const auto& line : cookie_lines) {
    const auto cookie = parse_cookie_line(line);
    // An expiry of 0 marks a cookie without an end date, which is sent. Any other is dropped from
    // its expiry second on, so one expiring at 1000 is left out when now is 1000.
    if (!cookie || cookie->name.empty() || (cookie->expires != 0 && cookie->expires <= now_epoch_seconds)) {
      continue;
    }
    if (!header.empty()) {
      header += "; ";
    }
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

std::optional<YahooHandshakePool::StoredHandshake> parse_yahoo_handshake_file(const std::string& text,
                                                                              const std::string& origin,
                                                                              qint64 now_epoch_seconds) {
  if (!json_nesting_within(text)) {
    return std::nullopt;
  }
  const YahooJson stored = YahooJson::parse(text, nullptr, false);
  // The file may have been written by anything: every member is checked for its type first.
  const auto text_member = [&stored](const char* key) {
    // A missing member and one of the wrong type both come back as empty text, which then fails
    // the origin comparison or the crumb check below.
    const YahooJson* value = yahoo_json_member(stored, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
  };
  // The parse above reports bad JSON as a discarded value instead of throwing. That value is not
  // an object, so it ends here before any member is looked up.
  if (!stored.is_object() || text_member("origin") != origin) {
    return std::nullopt;
  }
  const std::string crumb = text_member("crumb");
  const YahooJson* lines = yahoo_json_member(stored, "cookies");
  if (!is_plausible_yahoo_crumb(crumb) || lines == nullptr || !lines->is_array()) {
    return std::nullopt;
  }
  YahooHandshakePool::StoredHandshake handshake{crumb, {}};
  for (const auto& line : *lines) {
    if (!line.is_string()) {
      continue;
    }
    const auto cookie = parse_cookie_line(line.get<std::string>());
    // Stricter than yahoo_cookie_header: a cookie with expiry 0 fails this test too, so cookies
    // without an end date are not taken over from the file. The line is kept in its original form
    // because the cookie jar takes whole lines.
    if (cookie && cookie->expires > now_epoch_seconds) {
      handshake.cookies.push_back(line.get<std::string>());
    }
  }
  if (handshake.cookies.empty()) {
    return std::nullopt;
  }
  return handshake;
}

YahooHandshake::YahooHandshake(const HttpClientOptions& http, std::shared_ptr<YahooHandshakePool> pool,
                               std::shared_ptr<const Clock> clock, std::string base_url)
    : http_(http), pool_(std::move(pool)), clock_(std::move(clock)), base_url_(std::move(base_url)) {}

std::string YahooHandshake::origin() const { return base_url_.empty() ? std::string("yahoo") : base_url_; }

std::string YahooHandshake::cookie_header() const {
  return yahoo_cookie_header(http_.cookies(), clock_->seconds_since_epoch());
}

void YahooHandshake::ensure() {
  if (!crumb_.empty()) {
    return;
  }
  if (adopt_shared()) {
    return;
  }
  const QString folder = pool_->cache_folder();
  if (!folder.isEmpty() && folder != checked_folder_) {
    // Noted before the attempt, so a folder whose file is missing or unusable is not read again on
    // each call. Setting a different folder allows one new attempt.
    checked_folder_ = folder;
    if (load(folder)) {
      return;
    }
  }
  refresh();
}

// Yahoo answers a crumb request with 429 when it dislikes the client; asking again at once only
// prolongs that.
void YahooHandshake::back_off() {
  logger()->warn("Yahoo Finance rate-limited the session request; not asking again for {} s",
                 HANDSHAKE_BACKOFF_SECONDS);
  // Stored in the pool under the origin, so the wait holds for every client sharing the pool and
  // not just this one.
  pool_->back_off_until(origin(), clock_->seconds_since_epoch() + HANDSHAKE_BACKOFF_SECONDS);
}

// Another client of this process may already hold a handshake for the same server.
bool YahooHandshake::adopt_shared() {
  const auto found = pool_->find(origin());
  if (!found) {
    return false;
  }
  // The jar is emptied first so that cookies of an earlier handshake are not mixed with a crumb
  // they were not issued with.
  http_.clear_cookies();
  for (const auto& line : found->cookies) {
    http_.add_cookie(line);
  }
  crumb_ = found->crumb;
  return true;
}

void YahooHandshake::publish() { pool_->store(origin(), YahooHandshakePool::StoredHandshake{crumb_, http_.cookies()}); }

// The old crumb has to be forgotten in the pool before it is cleared here, since it is the key
// that forget() compares. From then on crumb_ stays empty until a new crumb has passed its check,
// so a throw at any step leaves no half-made handshake in use.
void YahooHandshake::refresh() {
  if (!crumb_.empty()) {
    // The rejected handshake must not be handed to the next client either.
    pool_->forget(origin(), crumb_);
  }
  crumb_.clear();
  http_.clear_cookies();
  // No request goes out during a back-off, which is why the failure carries status 0.
  if (pool_->backing_off(origin(), clock_->seconds_since_epoch())) {
    throw YahooHandshakeFailure{YahooFailure::RateLimited, 0, true};
  }

  // The cookie request's status does not matter (Yahoo answers 404); its cookies do.
  const std::string cookie_url = base_url_.empty() ? std::string(COOKIE_URL) : base_url_ + "/";
  try {
    const HttpResponse reply = http_.get(cookie_url, {{"Accept", PAGE_ACCEPT}, {"Accept-Language", ACCEPT_LANGUAGE}});
    if (reply.status == 429) {
      back_off();
      // This is not an HttpTransportError, so it passes the handler below and reaches the caller.
      throw YahooHandshakeFailure{YahooFailure::RateLimited, reply.status, true};
    }
  } catch (const HttpTransportError& transport) {
    // A cookie host blocked by DNS filtering is not fatal by itself (the crumb request decides);
    // a time-out is not worth waiting through twice.
    if (transport.failure() != HttpTransportFailure::Connect) {
      YahooReplyFacts facts;
      facts.transport = transport.failure();
      throw YahooHandshakeFailure{*classify_yahoo_reply(facts), 0, false};
    }
    logger()->warn("Yahoo Finance cookie request failed: {}", transport.what());
  }

  const std::string crumb_url = (base_url_.empty() ? std::string(YAHOO_QUERY1_HOST) : base_url_) + "/v1/test/getcrumb";
  YahooReplyFacts facts;
  HttpResponse reply;
  try {
    // Sent through the same http_ as the cookie request, so the jar filled there serves this one.
    reply = http_.get(crumb_url, {{"Accept", "text/plain,*/*"}, {"Accept-Language", ACCEPT_LANGUAGE}});
    facts.status = reply.status;
    facts.body_kind = yahoo_body_kind(reply);
    facts.json_parsed = true;  // a crumb is plain text; only status and page checks apply
  } catch (const HttpTransportError& transport) {
    facts.transport = transport.failure();
  }
  if (const auto failure = classify_yahoo_reply(facts)) {
    if (*failure == YahooFailure::RateLimited) {
      back_off();
    }
    throw YahooHandshakeFailure{*failure, facts.status, true};
  }
  // Trimming comes first because a trailing newline would fail the character check.
  const std::string crumb = trim_ascii_space(reply.body);
  if (!is_plausible_yahoo_crumb(crumb)) {
    throw YahooHandshakeFailure{YahooFailure::MalformedReply, facts.status, true};
  }
  // Must be set before publish() and save(), which both read crumb_ rather than take it as an
  // argument.
  crumb_ = crumb;
  logger()->info("Yahoo Finance session established");
  publish();
  save(pool_->cache_folder());
}

bool YahooHandshake::load(const QString& folder) {
  QFile file(QDir(folder).filePath(QString::fromLatin1(YAHOO_HANDSHAKE_FILENAME)));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const auto stored =
      parse_yahoo_handshake_file(file.readAll().toStdString(), origin(), QDateTime::currentSecsSinceEpoch());
  if (!stored) {
    return false;
  }
  http_.clear_cookies();
  for (const auto& line : stored->cookies) {
    http_.add_cookie(line);
  }
  crumb_ = stored->crumb;
  // Puts the file's handshake in the pool, so other clients of this origin can adopt it without
  // reading the file.
  publish();
  logger()->debug("Reusing the stored Yahoo Finance session");
  return true;
}

// Failures here are only logged: the handshake is already in crumb_ and the pool, so the current
// process carries on without the file.
void YahooHandshake::save(const QString& folder) {
  if (folder.isEmpty()) {
    return;
  }
  YahooJson stored = YahooJson::object();
  stored["origin"] = origin();
  stored["crumb"] = crumb_;
  stored["fetched_at"] = QDateTime::currentSecsSinceEpoch();
  stored["cookies"] = http_.cookies();
  const QString path = QDir(folder).filePath(QString::fromLatin1(YAHOO_HANDSHAKE_FILENAME));
  // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
  // write leaves the earlier file intact. Errors from write() also make commit() return false,
  // which is why only commit() is checked.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    logger()->warn("Could not write the Yahoo Finance session file: {}", file.errorString().toStdString());
    return;
  }
  // Handshake cookies are credentials of a sort: readable by the owner only.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const std::string text = stored.dump();
  file.write(text.data(), static_cast<qint64>(text.size()));
  if (!file.commit()) {
    logger()->warn("Could not write the Yahoo Finance session file: {}", file.errorString().toStdString());
  }
}

}  // namespace tallyvane
