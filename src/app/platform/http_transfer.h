#pragma once

#include "app/platform/http_client.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <string>

// What HttpClient and HttpMultiClient share about one libcurl transfer: its settings, its buffers,
// reading its reply and naming its failure. Platform-internal: the clients' users see http_client.h.
namespace tallyvane::detail {

// Both clients log as one ("app.platform.http_client").
std::shared_ptr<spdlog::logger> http_logger();

void ensure_curl_initialised();

// Whether this client's caller, or a quitting application, asked its transfers to stop.
bool cancel_requested(const HttpClientOptions& options);
HttpTransportError request_cancelled();
HttpTransportError deadline_passed();

std::string lower(std::string text);
// Scheme, host and path only: query strings may carry session tokens.
std::string url_for_log(const std::string& url);
// "scheme://host:port" of a URL: the unit the per-host limit counts in.
std::string host_key(const std::string& url);

// The reply of one transfer as it arrives.
struct Transfer {
  HttpResponse response;
  std::size_t max_body_bytes = 0;  // stop reading beyond this instead of filling memory
  bool too_large = false;
};

// Settings every request shares, whichever client sends it. `options` must outlive the handle's use.
// The handle's WRITEDATA and HEADERDATA must point at the request's Transfer.
void configure_handle(CURL* curl, const HttpClientOptions& options);
// The request's own time-outs, cut to what is left before the deadline. False, with nothing set,
// once the deadline has passed or is closer than HTTP_MIN_TIME_LEFT.
bool apply_time_limits(CURL* curl, const HttpClientOptions& options);
// Throws HttpTransportError when libcurl cannot make the list. Free it with curl_slist_free_all.
curl_slist* header_list_of(const HttpHeaders& headers);
// The reply's status, content type and final URL, once the transfer is over.
void read_reply_facts(CURL* curl, HttpResponse& response);
HttpTransportError transport_error(CURLcode code, const char* error_text, const Transfer& transfer,
                                   std::size_t max_body_bytes);

}  // namespace tallyvane::detail
