#include "app/platform/http_client.h"

#include "app/config/logging.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <sstream>

namespace tallyvane {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.http_client");
  return log;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Scheme, host and path only: query strings may carry session tokens.
std::string url_for_log(const std::string& url) {
  const auto cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

struct Transfer {
  HttpResponse response;
  std::size_t max_body_bytes = 0;  // stop reading beyond this instead of filling memory
  bool too_large = false;
};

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
  const std::string line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: the headers of an earlier (redirect or 100) reply no longer count.
    transfer->response.headers.clear();
    return bytes;
  }
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    transfer->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return bytes;
}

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
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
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
  Transfer transfer;
  transfer.max_body_bytes = options_.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(header_list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(header_list);
      throw HttpTransportError(HttpTransportFailure::Other, "out of memory building request headers");
    }
    header_list = next;
  }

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
    std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    HttpTransportFailure failure = failure_of(code);
    if (transfer.too_large) {
      failure = HttpTransportFailure::Other;
      detail = "reply larger than " + std::to_string(options_.max_body_bytes) + " bytes";
    }
    logger()->debug("{} {} failed after {} ms: {}", method, url_for_log(url), elapsed_ms, detail);
    throw HttpTransportError(failure, detail);
  }

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  char* content_type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    transfer.response.content_type = content_type;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    transfer.response.effective_url = effective;
  }
  logger()->debug("{} {} -> {} ({} bytes, {} ms)", method, url_for_log(url), status,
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

void HttpClient::clear_cookies() {
  curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace tallyvane
