#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_reply.h"
#include "app/utils/clock.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallyvane {

// Name of the handshake file kept in the client's cache folder.
inline constexpr const char* YAHOO_HANDSHAKE_FILENAME = "yahoo_session.json";

// What the clients of one application context share: the cache folder and the newest handshake per
// server, so a new client does not fetch a crumb of its own, and the back-off after a rate-limited
// handshake request. Safe to use from several threads.
class YahooHandshakePool {
 public:
  struct StoredHandshake {
    std::string crumb;
    std::vector<std::string> cookies;
  };

  QString cache_folder() const;
  void set_cache_folder(const QString& folder);
  std::optional<StoredHandshake> find(const std::string& origin) const;
  void store(const std::string& origin, StoredHandshake handshake);
  // Drops the origin's handshake only if it is still the one with `crumb`.
  void forget(const std::string& origin, const std::string& crumb);
  void back_off_until(const std::string& origin, qint64 epoch_seconds);
  bool backing_off(const std::string& origin, qint64 now_epoch_seconds) const;

 private:
  mutable std::mutex mutex_;
  QString cache_folder_;
  std::map<std::string, StoredHandshake> by_origin_;
  std::map<std::string, qint64> backoff_until_;
};

// A crumb is a short opaque token; anything else (a rate-limit text, a page) is not one.
bool is_plausible_yahoo_crumb(const std::string& text);

// Name=value pairs of the jar's unexpired cookies (Netscape lines), for a Cookie header.
std::string yahoo_cookie_header(const std::vector<std::string>& cookie_lines, qint64 now_epoch_seconds);

// What a handshake file holds for `origin`: its crumb and the cookie lines still unexpired at
// `now_epoch_seconds`; nothing when the file is unreadable, belongs to another server, has no
// plausible crumb or no usable cookie.
std::optional<YahooHandshakePool::StoredHandshake> parse_yahoo_handshake_file(const std::string& text,
                                                                              const std::string& origin,
                                                                              qint64 now_epoch_seconds);

// A handshake request that failed, told apart so each request it held up gets its own message.
struct YahooHandshakeFailure {
  YahooFailure failure;
  long status = 0;
  bool handshake_suffix = true;  // "<what> (session)" in the message
};

// Yahoo's cookie-and-crumb handshake of one client: adopted from the pool, read from the handshake
// file in the pool's cache folder, or fetched (cookie page, then crumb), and then published to
// both. Not safe for use from two threads at once (the client serialises its batches).
class YahooHandshake {
 public:
  // `base_url` is the checked, trimmed base without a trailing '/', or empty for Yahoo's hosts.
  YahooHandshake(const HttpClientOptions& http, std::shared_ptr<YahooHandshakePool> pool,
                 std::shared_ptr<const Clock> clock, std::string base_url);

  // The crumb, empty while there is no handshake.
  const std::string& crumb() const { return crumb_; }
  // Identifies where a stored handshake came from, so a handshake for one server is never sent to another.
  std::string origin() const;
  // The Cookie header for data requests.
  std::string cookie_header() const;

  // Makes sure there is a handshake. Throws YahooHandshakeFailure.
  void ensure();
  // Drops the current handshake (also from the pool) and fetches a new one. Throws YahooHandshakeFailure.
  void refresh();

 private:
  void back_off();
  bool adopt_shared();
  void publish();
  bool load(const QString& folder);
  void save(const QString& folder);

  HttpClient http_;  // handshake requests, with the cookie jar
  std::shared_ptr<YahooHandshakePool> pool_;
  std::shared_ptr<const Clock> clock_;
  std::string base_url_;
  QString checked_folder_;  // the cache folder whose handshake file was already read
  std::string crumb_;
};

}  // namespace tallyvane
