/*
 * Prepares libcurl handles, collects replies through callbacks and turns libcurl's error codes
 * into HttpTransportError. configure_handle installs the callbacks; on_header and on_body then
 * fill the Transfer that the handle's data pointers name, while on_progress asks cancel_requested
 * whether to go on. One process-wide stop flag feeds that check, so setting it ends transfers on
 * other threads too. ensure_curl_initialised has to run before the first handle is made, and
 * read_reply_facts and transport_error are for a transfer that has ended.
 */
#include "app/platform/http_transfer.h"

#include "app/config/logging.h"
#include "app/utils/text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>

namespace tallyvane {
namespace {

// Atomic because the flag may be set on one thread while on_progress reads it on another.
std::atomic<bool>& all_transfers_stopped() {
  static std::atomic<bool> stopped{false};
  return stopped;
}

// libcurl calls this while a transfer runs, also while it only waits for the server.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
  // transport_error reports as a cancelled request.
  return detail::cancel_requested(*static_cast<const HttpClientOptions*>(user)) ? 1 : 0;
}

// Receives the body piece by piece. A piece that would pass the limit is dropped whole: with a
// limit of 100 and 90 bytes held, 20 more leave the body at 90, while 10 more still fit.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<detail::Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->response.body.size() + bytes > transfer->max_body_bytes) {
    // Returning less than was offered makes libcurl fail with a general write error; the flag lets
    // transport_error name the real cause.
    transfer->too_large = true;
    return 0;
  }
  transfer->response.body.append(data, bytes);
  return bytes;
}

// libcurl passes one complete header line per call, without a terminating zero, so the length has
// to come from size * count.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<detail::Transfer*>(user);
  const size_t bytes = size * count;
  const std::string line(data, bytes);
  // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: the headers of an earlier (redirect or 100) reply no longer count.
    transfer->response.headers.clear();
    return bytes;
  }
  // Only the first colon separates, so a value such as a URL keeps its own colons. The blank line
  // that ends the headers has no colon and is passed over.
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    transfer->response.headers.emplace_back(trim_ascii_space(line.substr(0, colon)),
                                            trim_ascii_space(line.substr(colon + 1)));
  }
  return bytes;
}

// The kind decides what callers do next: OpenAIClient, for one, retries Connect but not Timeout,
// Tls or Other. Moving a code to another group therefore changes retry behaviour.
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

}  // namespace

// Only sets the flag and returns at once; a running transfer ends when libcurl next calls
// on_progress. The flag stays set until resume_http_transfers clears it.
void stop_all_http_transfers() { all_transfers_stopped().store(true); }

void resume_http_transfers() { all_transfers_stopped().store(false); }

bool http_transfers_stopped() { return all_transfers_stopped().load(); }

namespace detail {

std::shared_ptr<spdlog::logger> http_logger() {
  static const auto log = get_logger("app.platform.http_client");
  return log;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  // Threads that arrive during the first call wait here until it is done, so none goes on with
  // libcurl half initialised.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool cancel_requested(const HttpClientOptions& options) {
  // The emptiness test matters because calling an empty std::function throws. Once the global flag
  // is set the caller's function is not asked.
  return all_transfers_stopped().load() || (options.cancelled && options.cancelled());
}

HttpTransportError request_cancelled() {
  return HttpTransportError(HttpTransportFailure::Other, "the request was cancelled");
}

HttpTransportError deadline_passed() {
  return HttpTransportError(HttpTransportFailure::Timeout, "the time allowed for this load ran out before the request");
}

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string url_for_log(const std::string& url) {
  const auto cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string host_key(const std::string& url) {
  const auto scheme_end = url.find("://");
  const auto start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto end = url.find_first_of("/?#", start);
  return lower(url.substr(0, end == std::string::npos ? url.size() : end));
}

void configure_handle(CURL* curl, const HttpClientOptions& options) {
  // Keeps libcurl from using signals for its time-outs, which is not safe in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate matches the host name; the option above checks only who issued
  // it.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have a list of their own, so a reply cannot lead the transfer to another scheme such
  // as file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  // The const_cast only satisfies the void pointer; on_progress casts back to const and changes
  // nothing. The pointer is kept, not the options, hence the lifetime rule.
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<HttpClientOptions*>(&options));
  // Progress calls are off by default in libcurl; without this line on_progress would never run
  // and cancelling would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

bool apply_time_limits(CURL* curl, const HttpClientOptions& options) {
  std::chrono::milliseconds connect = options.connect_timeout;
  std::chrono::milliseconds total = options.total_timeout;
  if (options.deadline) {
    // No value here means there is no limit to apply, and the options' own time-outs stand.
    if (const auto left = options.deadline->remaining()) {
      if (*left < HTTP_MIN_TIME_LEFT) {
        return false;
      }
      // With time-outs of 10 s to connect and 120 s in total, 30 s left gives 10 s and 30 s, and 4
      // s left gives 4 s for both.
      connect = std::min(connect, *left);
      total = std::min(total, *left);
    }
  }
  // Set without a deadline as well, so a handle used again does not keep the shortened times of an
  // earlier request.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  return true;
}

// No headers give a null list, which libcurl takes as nothing to add.
curl_slist* header_list_of(const HttpHeaders& headers) {
  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    // libcurl copies the text, so line may go out of scope. On failure it returns null and leaves
    // the old list alone, so the result is held in next until checked; assigning it directly would
    // lose the list to be freed.
    curl_slist* next = curl_slist_append(header_list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(header_list);
      throw HttpTransportError(HttpTransportFailure::Other, "out of memory building request headers");
    }
    header_list = next;
  }
  return header_list;
}

void read_reply_facts(CURL* curl, HttpResponse& response) {
  // libcurl writes a long through this pointer, so the variable must have exactly that type.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  char* content_type = nullptr;
  // The pointer is null when the server sent no content type. The text belongs to the handle, so
  // it is copied into the response.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    response.content_type = content_type;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    response.effective_url = effective;
  }
}

HttpTransportError transport_error(CURLcode code, const char* error_text, const Transfer& transfer,
                                   std::size_t max_body_bytes) {
  // error_text must not be null; when it is empty libcurl's general text for the code is used.
  std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  HttpTransportFailure failure = failure_of(code);
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return request_cancelled();
  }
  // Here code is only a write error, so kind and text are both replaced by the size limit that was
  // hit.
  if (transfer.too_large) {
    failure = HttpTransportFailure::Other;
    message = "reply larger than " + std::to_string(max_body_bytes) + " bytes";
  }
  return HttpTransportError(failure, message);
}

}  // namespace detail
}  // namespace tallyvane
