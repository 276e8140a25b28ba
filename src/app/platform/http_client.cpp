/*
 * Sends HTTP requests through libcurl, one at a time on a reused handle or as a batch on a multi
 * handle, and turns each result into a reply or a typed transport error. Both clients share the
 * same handle settings, body and header callbacks, time limits and error mapping. libcurl works on
 * raw pointers into the client's options and the per-request buffers, so these must stay in place
 * while a transfer runs. One process-wide stop flag, together with the options' own cancel
 * callback, is checked before a request starts and again from the progress callback while it runs.
 */
#include "app/platform/http_client.h"

#include "app/config/logging.h"
#include "app/utils/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace tallyvane {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.http_client");
  return log;
}

// One flag for the whole process, shared by both clients. It stays set until
// resume_http_transfers, so requests made after a stop are refused as well. Being a function-local
// static, it exists by the time anything first asks for it.
std::atomic<bool>& all_transfers_stopped() {
  static std::atomic<bool> stopped{false};
  return stopped;
}

// Runs before each request and again at each progress callback, so options.cancelled has to be
// quick and must not block. It is called on the thread that performs the transfer.
bool cancel_requested(const HttpClientOptions& options) {
  return all_transfers_stopped().load() || (options.cancelled && options.cancelled());
}

// Shared by the check before a request starts and by transport_error for one aborted midway, so
// callers see the same failure and text in both cases.
HttpTransportError request_cancelled() {
  return HttpTransportError(HttpTransportFailure::Other, "the request was cancelled");
}

// libcurl calls this while a transfer runs, also while it only waits for the server.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // transport_error reports as a cancelled request.
  return cancel_requested(*static_cast<const HttpClientOptions*>(user)) ? 1 : 0;
}

// Both client constructors call this before they create a handle. The once_flag keeps two clients
// built at the same time on different threads from running the global set-up twice.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
  // through unsigned char first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Scheme, host and path only: query strings may carry session tokens.
std::string url_for_log(const std::string& url) {
  const auto cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

// The receiving side of one request. libcurl holds its address through WRITEDATA and HEADERDATA,
// so it must not move or be destroyed before the transfer has ended.
struct Transfer {
  HttpResponse response;
  std::size_t max_body_bytes = 0;  // stop reading beyond this instead of filling memory
  // Tells transport_error that on_body refused the data itself; libcurl reports this only as a
  // general write error.
  bool too_large = false;
};

// Returning fewer bytes than were offered makes libcurl fail the transfer. The limit is inclusive:
// with a limit of 10 and 6 bytes held, a chunk of 4 is kept, while a chunk of 5 is dropped whole
// and ends the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->response.body.size() + bytes > transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->response.body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // libcurl does not end the data with a null byte, so the string has to be built with the
  // explicit length.
  const std::string line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: the headers of an earlier (redirect or 100) reply no longer count.
    transfer->response.headers.clear();
    return bytes;
  }
  // Only the first colon splits, so a value such as a URL keeps its own colons. The blank line
  // that ends the headers has no colon and adds nothing. Repeated names become separate entries in
  // the order received.
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    transfer->response.headers.emplace_back(trim_ascii_space(line.substr(0, colon)),
                                            trim_ascii_space(line.substr(colon + 1)));
  }
  return bytes;
}

// Groups libcurl's codes into the kinds callers can tell apart. Codes not listed become Other,
// among them the write error of an oversized body, whose text transport_error then replaces.
HttpTransportFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpTransportFailure::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpTransportFailure::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
      return HttpTransportFailure::Tls;
    default:
      return HttpTransportFailure::Other;
  }
}

// Settings every request shares, whichever client sends it. `options` must outlive the handle's use.
void configure_handle(CURL* curl, const HttpClientOptions& options) {
  // Keeps libcurl from using signals for its time-outs, which would be process-wide and unsuitable
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The two checks work together: VERIFYPEER tests the certificate chain, and VERIFYHOST with 2
  // tests that the certificate names the host being contacted. Either one alone would accept a
  // certificate it should refuse.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets have their own list, so a reply cannot send the client on to another scheme
  // such as file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  // These two are starting values only: apply_time_limits sets both again before each request.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  // The cast is there only because the option takes a plain void pointer; on_progress reads the
  // options as const. The handle keeps this address, so it has to be the client's own member and
  // not a constructor argument.
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<HttpClientOptions*>(&options));
  // libcurl calls the progress function only when this is 0. Without it a running transfer would
  // not notice a cancel.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// The request's own time-outs, cut to what is left before the deadline. False, with nothing set,
// once the deadline has passed or is closer than HTTP_MIN_TIME_LEFT.
bool apply_time_limits(CURL* curl, const HttpClientOptions& options) {
  std::chrono::milliseconds connect = options.connect_timeout;
  std::chrono::milliseconds total = options.total_timeout;
  if (options.deadline) {
    // A deadline object with no time set returns nothing here, and the request's own time-outs
    // then apply in full.
    if (const auto left = options.deadline->remaining()) {
      // Also keeps a remainder of 0 from being set below as the total time-out, which libcurl
      // would read as no limit at all.
      if (*left < HTTP_MIN_TIME_LEFT) {
        return false;
      }
      // For example, with a connect limit of 10000 ms, a total limit of 30000 ms and 4000 ms left,
      // both become 4000 ms.
      connect = std::min(connect, *left);
      total = std::min(total, *left);
    }
  }
  // Set even when nothing was cut: HttpClient reuses its handle, and an earlier request may have
  // left shorter limits on it.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  return true;
}

HttpTransportError deadline_passed() {
  return HttpTransportError(HttpTransportFailure::Timeout, "the time allowed for this load ran out before the request");
}

// The caller owns the returned list and must free it, but only after the transfer, because libcurl
// does not copy it. No headers gives a null list, which libcurl accepts.
curl_slist* header_list_of(const HttpHeaders& headers) {
  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    // The append copies the text, so `line` may go out of scope. On failure it returns null and
    // leaves the old list intact, which is why the old list is freed here.
    curl_slist* next = curl_slist_append(header_list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(header_list);
      throw HttpTransportError(HttpTransportFailure::Other, "out of memory building request headers");
    }
    header_list = next;
  }
  return header_list;
}

// The reply's status, content type and final URL, once the transfer is over.
void read_reply_facts(CURL* curl, HttpResponse& response) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  // The strings returned here and below belong to the handle and are copied into the response, so
  // this must run before the handle is cleaned up or used again.
  char* content_type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    response.content_type = content_type;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    response.effective_url = effective;
  }
}

// Prefers the detailed text libcurl wrote to the error buffer and falls back to the general text
// for the code. The buffer must therefore start out zeroed, or its first byte would mean nothing.
HttpTransportError transport_error(CURLcode code, const char* error_text, const Transfer& transfer,
                                   std::size_t max_body_bytes) {
  std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  HttpTransportFailure failure = failure_of(code);
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return request_cancelled();
  }
  if (transfer.too_large) {
    failure = HttpTransportFailure::Other;
    detail = "reply larger than " + std::to_string(max_body_bytes) + " bytes";
  }
  return HttpTransportError(failure, detail);
}

// "scheme://host:port" of a URL: the unit the per-host limit counts in.
std::string host_key(const std::string& url) {
  const auto scheme_end = url.find("://");
  const auto start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto end = url.find_first_of("/?#", start);
  return lower(url.substr(0, end == std::string::npos ? url.size() : end));
}

}  // namespace

// Only sets the flag and returns at once. Running transfers end at their next progress callback,
// so they may still be active for a moment afterwards.
void stop_all_http_transfers() { all_transfers_stopped().store(true); }

// Lets new requests start again; transfers already aborted are not restarted.
void resume_http_transfers() { all_transfers_stopped().store(false); }

bool http_transfers_stopped() { return all_transfers_stopped().load(); }

// Names compare without regard to case, and the first match wins when a header is repeated. After
// a redirect only the last reply's headers are left to search, because on_header clears the
// earlier ones.
std::optional<std::string> HttpResponse::header(const std::string& name) const {
  const auto wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) {
      return value;
    }
  }
  return std::nullopt;
}

std::string redact_header_for_log(const std::string& name, const std::string& value) {
  static const char* const sensitive[] = {"authorization", "proxy-authorization", "cookie",
                                          "set-cookie",    "x-api-key",           "api-key"};
  const auto key = lower(name);
  for (const char* candidate : sensitive) {
    if (key == candidate) {
      return "<redacted>";
    }
  }
  // Catches names outside the fixed list: "X-Auth-Token" becomes "x-auth-token", contains "token"
  // and is redacted.
  if (key.find("token") != std::string::npos || key.find("secret") != std::string::npos) {
    return "<redacted>";
  }
  return value;
}

std::optional<CookieLine> parse_cookie_line(const std::string& netscape_line) {
  std::string line = netscape_line;
  // libcurl marks HttpOnly cookies with this prefix. It has to be tested before the '#' check
  // below, or these cookies would be taken for comments and lost.
  static const std::string http_only = "#HttpOnly_";
  if (line.rfind(http_only, 0) == 0) {
    line = line.substr(http_only.size());
  } else if (line.empty() || line[0] == '#') {
    return std::nullopt;
  }
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, '\t')) {
    fields.push_back(field);
  }
  // Six fields are enough because a cookie with an empty value ends in a tab, and getline yields
  // no further field after it. The order is domain, subdomain flag, path, secure flag, expiry,
  // name, value.
  if (fields.size() < 6) {
    return std::nullopt;
  }
  CookieLine cookie;
  cookie.domain = fields[0];
  try {
    // Throws on text that is not a number or does not fit, and the whole line is then rejected. An
    // expiry of 0 marks a session cookie in this format.
    cookie.expires = std::stoll(fields[4]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  cookie.name = fields[5];
  cookie.value = fields.size() > 6 ? fields[6] : std::string();
  return cookie;
}

// The one handle lives as long as the client, so connections and cookies carry over from request
// to request. It can run only one request at a time.
HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  ensure_curl_initialised();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    throw HttpTransportError(HttpTransportFailure::Other, "could not create an HTTP handle");
  }
  handle_ = curl;
  // Has to be given the member: the constructor argument has been moved from and is gone once
  // construction ends.
  configure_handle(curl, options_);
  if (options_.enable_cookies) {
    // Setting this option is what turns on the cookie engine, so that cookies from one reply go
    // out with later requests of this client.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  }
}

HttpClient::~HttpClient() {
  if (handle_ != nullptr) {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
  }
}

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers) {
  return perform("GET", url, nullptr, headers);
}

HttpResponse HttpClient::post(const std::string& url, const std::string& body, const HttpHeaders& headers) {
  return perform("POST", url, &body, headers);
}

// Throws HttpTransportError when no complete reply arrived. An HTTP error status such as 404 is a
// normal return, so callers must check the status themselves.
HttpResponse HttpClient::perform(const std::string& method, const std::string& url, const std::string* body,
                                 const HttpHeaders& headers) {
  CURL* curl = static_cast<CURL*>(handle_);
  if (cancel_requested(options_)) {
    throw request_cancelled();
  }
  if (!apply_time_limits(curl, options_)) {
    throw deadline_passed();
  }
  Transfer transfer;
  transfer.max_body_bytes = options_.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {0};

  // Built after the two early throws above, so they have no list to free.
  curl_slist* header_list = header_list_of(headers);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body contain null bytes; without it libcurl would measure the
    // body as a C string. The body itself is not copied and must stay valid until the transfer is
    // over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  } else {
    // Needed because the handle is reused: it turns the method back to GET after an earlier POST.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

  // Nothing below may point at locals once this request is over.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_slist_free_all(header_list);

  if (code != CURLE_OK) {
    HttpTransportError error = transport_error(code, error_text, transfer, options_.max_body_bytes);
    logger()->debug("{} {} failed after {} ms: {}", method, url_for_log(url), elapsed_ms, error.what());
    throw error;
  }

  read_reply_facts(curl, transfer.response);
  const long status = transfer.response.status;
  logger()->debug("{} {} -> {} ({} bytes, {} ms)", method, url_for_log(url), status, transfer.response.body.size(),
                  elapsed_ms);
  // The response is a member of a local, not a local itself, so without the move the whole body
  // would be copied.
  return std::move(transfer.response);
}

// Returns Netscape-format lines, the form that parse_cookie_line reads and add_cookie takes back.
// libcurl allocates the list for the caller, hence the free; with no cookies the list is null and
// the result empty.
std::vector<std::string> HttpClient::cookies() const {
  std::vector<std::string> lines;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_COOKIELIST, &list) != CURLE_OK) {
    return lines;
  }
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    lines.emplace_back(item->data);
  }
  curl_slist_free_all(list);
  return lines;
}

void HttpClient::add_cookie(const std::string& netscape_line) {
  if (netscape_line.find_first_of("\r\n") != std::string::npos) {
    return;  // one cookie per line; anything else is not a cookie line
  }
  // This option also turns the cookie engine on, so it works on a client created without
  // enable_cookies.
  curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIELIST, netscape_line.c_str());
}

// "ALL" is libcurl's command to erase the cookies held in memory; connections and other settings
// stay.
void HttpClient::clear_cookies() { curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIELIST, "ALL"); }

namespace {

// One transfer of a batch: its handle, its buffers and where its outcome goes.
struct BatchTransfer {
  // get_all frees the handle and the header list by hand. A null handle afterwards marks a
  // transfer that has already ended.
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {0};
  // Position in both the requests and the outcomes, so results keep the order of the requests
  // whichever finishes first.
  std::size_t index = 0;
  std::string host;
  std::chrono::steady_clock::time_point started;
};

}  // namespace

// The limit is raised to at least 1: with 0 no request would find room, and get_all would report
// each one as not sent.
HttpMultiClient::HttpMultiClient(HttpClientOptions options, int max_per_host)
    : options_(std::move(options)), max_per_host_(std::max(1, max_per_host)) {
  ensure_curl_initialised();
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    throw HttpTransportError(HttpTransportFailure::Other, "could not create an HTTP handle");
  }
  multi_ = multi;
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(max_per_host_));
  // Idle connections are kept for later batches on the same multi handle; a limit of 6 per host
  // keeps up to 24.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(max_per_host_ * 4));
}

HttpMultiClient::~HttpMultiClient() {
  if (multi_ != nullptr) {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
  }
}

// A stored 0 means no deadline, so a time at or before the clock's epoch is raised to 1 and still
// counts as passed. Requests read the deadline when they start, so a change does not affect those
// already running.
void HttpDeadline::set(std::optional<TimePoint> when) {
  ticks_.store(when ? std::max<std::int64_t>(1, when->time_since_epoch().count()) : 0);
}

std::optional<std::chrono::milliseconds> HttpDeadline::remaining() const {
  const std::int64_t ticks = ticks_.load();
  if (ticks == 0) {
    return std::nullopt;
  }
  const TimePoint end{TimePoint::duration(ticks)};
  // Rounds up, so 0.4 ms left counts as 1 ms. A passed deadline gives 0, which differs from the
  // empty result for no deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// Blocks until the batch has ended and reports failures per request, so one failure does not stop
// the others. on_done callbacks run on the calling thread, before the outcomes are returned.
std::vector<HttpOutcome> HttpMultiClient::get_all(const std::vector<HttpRequest>& requests) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::vector<HttpOutcome> outcomes(requests.size());
  // An entry stays set after its transfer ends, which keeps start_more from starting that request
  // twice.
  std::vector<std::unique_ptr<BatchTransfer>> transfers(requests.size());
  std::map<std::string, int> active_per_host;
  std::size_t next = 0;
  std::size_t active = 0;

  const auto done = [&](std::size_t index) {
    if (requests[index].on_done) {
      requests[index].on_done();
    }
  };

  const auto finish = [&](BatchTransfer& batch, CURLcode code) {
    // The handle has to leave the multi handle before it is cleaned up.
    curl_multi_remove_handle(multi, batch.curl);
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - batch.started).count();
    const std::string& url = requests[batch.index].url;
    if (code != CURLE_OK) {
      HttpTransportError error = transport_error(code, batch.error_text, batch.transfer, batch.transfer.max_body_bytes);
      logger()->debug("GET {} failed after {} ms: {}", url_for_log(url), elapsed_ms, error.what());
      outcomes[batch.index].error = error;
    } else {
      read_reply_facts(batch.curl, batch.transfer.response);
      logger()->debug("GET {} -> {} ({} bytes, {} ms)", url_for_log(url), batch.transfer.response.status,
                      batch.transfer.response.body.size(), elapsed_ms);
      outcomes[batch.index].response = std::move(batch.transfer.response);
    }
    curl_easy_cleanup(batch.curl);
    curl_slist_free_all(batch.headers);
    batch.curl = nullptr;
    batch.headers = nullptr;
    // Frees the host's slot; the main loop then calls start_more to fill it.
    --active_per_host[batch.host];
    --active;
    done(batch.index);
  };

  // Starts waiting requests whose host has room; a request that cannot start fails on its own.
  const auto start_more = [&] {
    // Passes over requests whose host is full instead of stopping there. With a limit of 2 and
    // hosts A, A, A, B, the requests 0, 1 and 3 start and `next` rests at 2 until an A finishes.
    for (std::size_t i = next; i < requests.size(); ++i) {
      if (transfers[i] || outcomes[i].error) {
        continue;
      }
      if (cancel_requested(options_)) {
        outcomes[i].error = request_cancelled();
        continue;
      }
      const std::string host = host_key(requests[i].url);
      if (active_per_host[host] >= max_per_host_) {
        continue;
      }
      auto batch = std::make_unique<BatchTransfer>();
      batch->index = i;
      batch->host = host;
      batch->transfer.max_body_bytes = requests[i].max_body_bytes.value_or(options_.max_body_bytes);
      batch->curl = curl_easy_init();
      if (batch->curl == nullptr) {
        outcomes[i].error = HttpTransportError(HttpTransportFailure::Other, "could not create an HTTP handle");
        done(i);
        continue;
      }
      try {
        batch->headers = header_list_of(requests[i].headers);
      } catch (const HttpTransportError& error) {
        curl_easy_cleanup(batch->curl);
        outcomes[i].error = error;
        done(i);
        continue;
      }
      CURL* curl = batch->curl;
      configure_handle(curl, options_);
      // Checked as each request starts: those still waiting for room when time runs out never go.
      if (!apply_time_limits(curl, options_)) {
        curl_easy_cleanup(curl);
        curl_slist_free_all(batch->headers);
        outcomes[i].error = deadline_passed();
        done(i);
        continue;
      }
      curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
      // Over TLS, wait for the first connection's protocol before opening more: with HTTP/2 every
      // request of the batch then shares it. Plain HTTP is HTTP/1.1 here, where waiting only
      // serialises the first requests.
      if (host.rfind("https://", 0) == 0) {
        curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
      }
      curl_easy_setopt(curl, CURLOPT_URL, requests[i].url.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, batch->headers);
      curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, batch->error_text);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &batch->transfer);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &batch->transfer);
      // Lets the main loop find the batch from a finished handle. The pointer stays valid after
      // the move below, since only the unique_ptr moves and not the object it owns.
      curl_easy_setopt(curl, CURLOPT_PRIVATE, batch.get());
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      batch->started = std::chrono::steady_clock::now();
      if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_easy_cleanup(curl);
        curl_slist_free_all(batch->headers);
        outcomes[i].error = HttpTransportError(HttpTransportFailure::Other, "could not start the request");
        done(i);
        continue;
      }
      // Counted only once the handle is attached, so each increase is matched by the decrease in
      // finish.
      ++active_per_host[host];
      ++active;
      transfers[i] = std::move(batch);
    }
    while (next < requests.size() && (transfers[next] || outcomes[next].error)) {
      ++next;
    }
  };

  start_more();
  while (active > 0) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      break;
    }
    int queued = 0;
    bool finished_any = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) {
        continue;
      }
      BatchTransfer* batch = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &batch);
      // Read before finish runs, because removing the handle from the multi handle invalidates the
      // message.
      const CURLcode code = message->data.result;
      if (batch != nullptr) {
        finish(*batch, code);
        finished_any = true;
      }
    }
    if (finished_any) {
      start_more();
      // Goes straight back to curl_multi_perform, since newly attached requests make no progress
      // until it runs.
      continue;
    }
    if (active > 0) {
      // Sleeps until there is socket activity, for 200 ms at most, so the loop soon returns to
      // curl_multi_perform and with it to the cancel check.
      curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
  }
  // Anything still attached after a multi failure ends as a transport failure.
  for (auto& batch : transfers) {
    if (batch && batch->curl != nullptr) {
      curl_multi_remove_handle(multi, batch->curl);
      curl_easy_cleanup(batch->curl);
      curl_slist_free_all(batch->headers);
      batch->curl = nullptr;
      outcomes[batch->index].error = HttpTransportError(HttpTransportFailure::Other, "the request was abandoned");
      done(batch->index);
    }
  }
  // Covers requests still waiting for room when the loop broke off. After this each outcome holds
  // either a response or an error.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!outcomes[i].response && !outcomes[i].error) {
      outcomes[i].error = HttpTransportError(HttpTransportFailure::Other, "the request was never sent");
      done(i);
    }
  }
  return outcomes;
}

}  // namespace tallyvane
