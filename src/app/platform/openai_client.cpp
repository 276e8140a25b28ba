/*
 * Sends a request to the Responses API and returns the text of the answer, retrying failures that
 * may pass. The constructor resolves the base URL and keeps any problem with it for
 * create_response to throw. create_response builds the body once and posts it in a loop; each
 * failure is sorted into final or retryable, and the pause comes from the server's headers or else
 * from backoff. Failures reach the caller as OpenAIError, and text that may echo the API key goes
 * through scrubbed first. The free functions, which hold no state, judge URLs, status codes and
 * reply bodies.
 */
#include "app/platform/openai_client.h"

#include "app/config/logging.h"
#include "app/platform/http_client.h"
#include "app/platform/http_transfer.h"
#include "app/utils/json_nesting.h"
#include "app/utils/text.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

namespace tallyvane {
namespace {

// Long error pages (a proxy's HTML) are cut to this many bytes in the error text.
constexpr std::size_t MAX_ERROR_BODY_CHARS = 300;

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.openai_client");
  return log;
}

bool is_loopback_host(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Gives "" when the object, the member or the string type is missing, so callers can read any
// reply without exceptions from the JSON library.
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string resolve_openai_base_url(const std::optional<std::string>& configured) {
  // A configured value is taken as it is: an empty one is not replaced by the default but fails
  // the check below.
  std::string base = configured.value_or(std::string());
  if (!configured) {
    const char* from_env = std::getenv(OPENAI_BASE_URL_ENV_VAR);
    base = from_env != nullptr ? trim_ascii_space(from_env) : std::string();
    // Unset and empty both mean the default, as the other official client does.
    if (base.empty()) {
      base = DEFAULT_OPENAI_BASE_URL;
    }
  }
  const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool usable =
      url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
      (scheme == QStringLiteral("https") || (scheme == QStringLiteral("http") && is_loopback_host(url.host())));
  if (!usable) {
    throw OpenAIError(
        "The OpenAI base URL (OPENAI_BASE_URL) is not usable: it must be an https URL with a host "
        "(plain http only for this computer), without user name, query or fragment.");
  }
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  return base;
}

std::optional<nlohmann::json> parse_openai_reply(const std::string& body) {
  // Checked before parsing, so a body nested too deeply is never built as a JSON tree.
  if (!json_nesting_within(body)) {
    return std::nullopt;
  }
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// JSON is tried first and is given in full; the length limit applies only to text that cannot be
// parsed or nests too deeply.
std::string format_openai_status_error(long status, const std::string& body) {
  const std::string prefix = "Error code: " + std::to_string(status);
  const std::string text = trim_ascii_space(body);
  if (text.empty()) {
    return prefix;
  }
  // Members in the order the service sent them.
  if (json_nesting_within(text)) {
    try {
      const auto parsed = nlohmann::ordered_json::parse(text);
      // Indent -1 puts everything on one line, and the replace handler substitutes invalid UTF-8
      // instead of throwing.
      return prefix + " - " + parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
    }
  }
  if (text.size() > MAX_ERROR_BODY_CHARS) {
    // A page of 1000 bytes becomes its first 300 followed by "...".
    return prefix + " - " + text.substr(0, MAX_ERROR_BODY_CHARS) + "...";
  }
  return prefix + " - " + text;
}

bool is_retryable_openai_status(long status, const std::string& body) {
  if (status == 429) {
    // An exhausted quota stays exhausted: retrying only delays the message.
    const auto parsed = parse_openai_reply(body);
    // The contains test has to come first: on a const value, operator[] with a missing key is
    // undefined behaviour in nlohmann::json.
    if (parsed && parsed->is_object() && parsed->contains("error") &&
        text_member((*parsed)["error"], "code") == "insufficient_quota") {
      return false;
    }
    return true;
  }
  // Time-out, conflict and server errors may pass, so 408, 409 and 503 are tried again, while 400
  // or 401 would fail the same way each time.
  return status == 408 || status == 409 || status >= 500;
}

// The status is judged before the output, so partial text of a failed or incomplete response is
// never returned. Other statuses, or none at all, go on to the output list.
std::string extract_output_text(const nlohmann::json& reply) {
  if (!reply.is_object()) {
    throw OpenAIError("Invalid reply: the body is not a JSON object.");
  }
  const std::string status = text_member(reply, "status");
  if (status == "failed") {
    // A missing error member becomes JSON null, for which text_member gives empty strings; the
    // exception is thrown either way.
    const auto error = reply.contains("error") ? reply["error"] : nlohmann::json();
    throw OpenAIError("Response failed: " + text_member(error, "code") + " - " + text_member(error, "message"));
  }
  if (status == "incomplete") {
    const auto details = reply.contains("incomplete_details") ? reply["incomplete_details"] : nlohmann::json();
    const std::string reason = text_member(details, "reason");
    throw OpenAIError("Response incomplete: " + (reason.empty() ? std::string("unknown reason") : reason));
  }
  const auto output = reply.find("output");
  if (output == reply.end() || !output->is_array()) {
    throw OpenAIError("Invalid reply: the response has no output list.");
  }
  std::string text;
  std::string refusal;
  for (const auto& item : *output) {
    // The list can hold items of other types, which are passed over rather than treated as errors.
    if (!item.is_object() || text_member(item, "type") != "message") {
      continue;
    }
    const auto content = item.find("content");
    if (content == item.end() || !content->is_array()) {
      continue;
    }
    for (const auto& part : *content) {
      const std::string type = text_member(part, "type");
      if (type == "output_text") {
        text += text_member(part, "text");
      } else if (type == "refusal" && refusal.empty()) {
        refusal = text_member(part, "refusal");
      }
    }
  }
  // Text wins over a refusal: a reply with both returns the text. With neither, the result is an
  // empty string and the caller has to deal with it.
  if (text.empty() && !refusal.empty()) {
    throw OpenAIError("The model refused the request: " + refusal);
  }
  return text;
}

// Does not throw for an unusable base URL. responses_url_ stays empty instead, and create_response
// reports the stored reason.
OpenAIClient::OpenAIClient(std::string api_key, OpenAIClientOptions options)
    : api_key_(std::move(api_key)), options_(std::move(options)) {
  try {
    responses_url_ = resolve_openai_base_url(options_.base_url) + "/responses";
  } catch (const OpenAIError& error) {
    base_url_problem_ = error.what();
  }
}

OpenAIClient::~OpenAIClient() = default;

// ordered_json keeps members in the order of insertion, so the order of these assignments is the
// order sent.
nlohmann::ordered_json OpenAIClient::request_body(const ResponsesRequest& request) {
  nlohmann::ordered_json format;
  format["type"] = "json_schema";
  format["name"] = request.format_name;
  format["schema"] = request.schema;
  format["strict"] = true;
  nlohmann::ordered_json body;
  body["model"] = request.model;
  body["instructions"] = request.instructions;
  body["input"] = request.input;
  body["text"] = nlohmann::ordered_json{{"format", format}};
  return body;
}

std::string OpenAIClient::scrubbed(std::string text) const {
  // An empty key would be found at every position, and the loop below would never end.
  if (api_key_.empty()) {
    return text;
  }
  static const std::string replacement = "<redacted>";
  // Searching on after the replacement: a key that occurs inside it must not be found again.
  for (auto at = text.find(api_key_); at != std::string::npos; at = text.find(api_key_, at + replacement.size())) {
    text.replace(at, api_key_.size(), replacement);
  }
  return text;
}

// Doubles the first pause per retry up to the cap: with 500 ms and a cap of 8000 ms, 0 retries
// give 500, 1 gives 1000, and 5 give 16000, cut to 8000. The random factor then makes 500 anything
// from 375 to 500, so that clients do not all return together.
std::chrono::milliseconds OpenAIClient::backoff(int retries_taken) const {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_real_distribution<double> jitter(0.75, 1.0);
  const double base = std::min(static_cast<double>(options_.initial_backoff.count()) * (1 << retries_taken),
                               static_cast<double>(options_.max_backoff.count()));
  return std::chrono::milliseconds(static_cast<long long>(base * jitter(engine)));
}

// Tries milliseconds, then seconds, then a date, and moves on when a form does not parse. The
// result can be zero or negative, for example for a date already past; create_response then uses
// its own back-off.
std::optional<std::chrono::milliseconds> OpenAIClient::retry_after(const HttpResponse& response) const {
  if (const auto ms = response.header("retry-after-ms")) {
    try {
      return std::chrono::milliseconds(static_cast<long long>(std::stod(*ms)));
    } catch (const std::exception&) {
    }
  }
  const auto value = response.header("retry-after");
  if (!value) {
    return std::nullopt;
  }
  try {
    std::size_t used = 0;
    const double seconds = std::stod(*value, &used);
    // std::stod accepts a number followed by other text, so the whole value must have been used:
    // "2.5" gives 2500 ms, but a date beginning with "21" is not taken as 21 seconds.
    if (used == trim_ascii_space(*value).size()) {
      return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    }
  } catch (const std::exception&) {
  }
  const QDateTime when = QDateTime::fromString(QString::fromStdString(trim_ascii_space(*value)), Qt::RFC2822Date);
  if (when.isValid()) {
    return std::chrono::milliseconds(QDateTime::currentDateTimeUtc().msecsTo(when));
  }
  return std::nullopt;
}

void OpenAIClient::wait(std::chrono::milliseconds delay) const {
  if (options_.sleep) {
    options_.sleep(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

std::string OpenAIClient::create_response(const ResponsesRequest& request) {
  // Reported before anything is sent.
  if (responses_url_.empty()) {
    throw OpenAIError(base_url_problem_);
  }
  HttpClientOptions http_options;
  http_options.user_agent = "Tallyvane";
  http_options.connect_timeout = options_.connect_timeout;
  http_options.total_timeout = options_.request_timeout;
  http_options.follow_redirects = false;  // a redirect would carry the key elsewhere
  http_options.max_body_bytes = options_.max_reply_bytes;
  http_options.cancelled = options_.cancelled;
  // Made once, outside the loop, so all attempts go through the same client.
  HttpClient http(http_options);

  // The replace handler matters here: with the default one, invalid UTF-8 in the input would make
  // dump throw instead of being replaced.
  const std::string body = request_body(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const HttpHeaders headers = {
      {"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // Two retries mean three attempts; a negative setting still gives one.
  const int attempts = 1 + std::max(0, options_.max_retries);
  // The loop has no condition because each pass returns, throws or waits for the next attempt.
  for (int attempt = 1;; ++attempt) {
    std::string error_text;
    long status = 0;
    std::chrono::milliseconds pause{-1};  // below zero: the back-off decides
    bool retryable = false;
    try {
      const HttpResponse response = http.post(responses_url_, body, headers);
      status = response.status;
      if (const auto request_id = response.header("x-request-id")) {
        logger()->debug("OpenAI reply status={} request_id={}", status, *request_id);
      }
      if (status >= 200 && status < 300) {
        const auto reply = parse_openai_reply(response.body);
        if (!reply) {
          // Thrown inside the try block, so the OpenAIError handler below scrubs and rethrows it.
          // A successful status with an unusable body is therefore not retried.
          throw OpenAIError("Invalid reply: the body is not valid JSON.", 0);
        }
        return extract_output_text(*reply);
      }
      error_text = format_openai_status_error(status, response.body);
      retryable = is_retryable_openai_status(status, response.body);
      if (retryable) {
        const auto asked = retry_after(response);
        // If 90 s are asked for and 60 s allowed, the call ends with the service's error instead
        // of trying again too early.
        if (asked && *asked > options_.max_retry_after) {
          logger()->warn("OpenAI asked to retry after {} ms, longer than the {} ms allowed", asked->count(),
                         options_.max_retry_after.count());
          retryable = false;
        } else if (asked && asked->count() > 0) {
          pause = *asked;
        }
      }
    } catch (const HttpTransportError& error) {
      // Must come before the switch: a cancelled transfer arrives as Other and would be reported
      // as an ordinary failure.
      if (detail::cancel_requested(http_options)) {
        throw OpenAIError("Request cancelled.");
      }
      switch (error.failure()) {
        case HttpTransportFailure::Connect:
          error_text = "Connection error.";
          retryable = true;
          break;
        case HttpTransportFailure::Timeout:
          // A whole-request time-out is not retried: each attempt may take the full time-out.
          error_text = "Request timed out.";
          break;
        case HttpTransportFailure::Tls:
          error_text = std::string("Connection error: ") + error.what();
          break;
        case HttpTransportFailure::Other:
          error_text = error.what();
          break;
      }
    } catch (const OpenAIError& error) {
      // extract_output_text puts text from the service into its errors, so the message is scrubbed
      // while the status is kept.
      throw OpenAIError(scrubbed(error.what()), error.status());
    }
    // Done before the text is thrown or logged below.
    error_text = scrubbed(error_text);
    if (!retryable || attempt >= attempts) {
      throw OpenAIError(error_text, status);
    }
    if (pause.count() < 0) {
      // attempt counts from 1 and backoff from 0, so the first failure waits the initial back-off.
      pause = backoff(attempt - 1);
    }
    const std::string failure = status != 0 ? "status " + std::to_string(status) : error_text;
    // Asked only once the pause is known, so that the caller can weigh it against the time it has
    // left.
    if (options_.retry_allowed && !options_.retry_allowed(pause)) {
      logger()->warn("OpenAI request attempt {} of {} failed ({}); no time is left for another", attempt, attempts,
                     failure);
      throw OpenAIError(error_text, status);
    }
    logger()->warn("OpenAI request attempt {} of {} failed ({}); retrying in {} ms", attempt, attempts, failure,
                   pause.count());
    wait(pause);
  }
}

}  // namespace tallyvane
