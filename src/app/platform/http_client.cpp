#include "app/platform/http_client.h"

#include "app/platform/http_transfer.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace tallyvane {

using detail::apply_time_limits;
using detail::cancel_requested;
using detail::configure_handle;
using detail::deadline_passed;
using detail::ensure_curl_initialised;
using detail::header_list_of;
using detail::lower;
using detail::read_reply_facts;
using detail::request_cancelled;
using detail::Transfer;
using detail::transport_error;
using detail::url_for_log;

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
  if (key.find("token") != std::string::npos || key.find("secret") != std::string::npos) {
    return "<redacted>";
  }
  return value;
}

std::optional<CookieLine> parse_cookie_line(const std::string& netscape_line) {
  std::string line = netscape_line;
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
  if (fields.size() < 6) {
    return std::nullopt;
  }
  CookieLine cookie;
  cookie.domain = fields[0];
  try {
    cookie.expires = std::stoll(fields[4]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  cookie.name = fields[5];
  cookie.value = fields.size() > 6 ? fields[6] : std::string();
  return cookie;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  ensure_curl_initialised();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    throw HttpTransportError(HttpTransportFailure::Other, "could not create an HTTP handle");
  }
  handle_ = curl;
  configure_handle(curl, options_);
  if (options_.enable_cookies) {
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

  curl_slist* header_list = header_list_of(headers);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  } else {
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
    detail::http_logger()->debug("{} {} failed after {} ms: {}", method, url_for_log(url), elapsed_ms, error.what());
    throw error;
  }

  read_reply_facts(curl, transfer.response);
  const long status = transfer.response.status;
  detail::http_logger()->debug("{} {} -> {} ({} bytes, {} ms)", method, url_for_log(url), status,
                               transfer.response.body.size(), elapsed_ms);
  return std::move(transfer.response);
}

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
  curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIELIST, netscape_line.c_str());
}

void HttpClient::clear_cookies() { curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIELIST, "ALL"); }

void HttpDeadline::set(std::optional<TimePoint> when) {
  ticks_.store(when ? std::max<std::int64_t>(1, when->time_since_epoch().count()) : 0);
}

std::optional<std::chrono::milliseconds> HttpDeadline::remaining() const {
  const std::int64_t ticks = ticks_.load();
  if (ticks == 0) {
    return std::nullopt;
  }
  const TimePoint end{TimePoint::duration(ticks)};
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace tallyvane
