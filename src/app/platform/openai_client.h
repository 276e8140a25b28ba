#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tallyvane {

class HttpClient;
struct HttpResponse;

// Points every request at another service address, as the official clients do.
inline constexpr const char* OPENAI_BASE_URL_ENV_VAR = "OPENAI_BASE_URL";
inline constexpr const char* DEFAULT_OPENAI_BASE_URL = "https://api.openai.com/v1";

// A request that cannot even connect is given up quickly; a reasoning model on a large prompt
// may still need tens of seconds to answer.
inline constexpr std::chrono::milliseconds OPENAI_CONNECT_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds OPENAI_REQUEST_TIMEOUT{120'000};
// Retries after the first attempt, only for 408, 409, 429, 5xx and failed connections.
inline constexpr int OPENAI_MAX_RETRIES = 2;
// Back-off without Retry-After: 0.5 s, 1 s, ... capped, times a random factor in [0.75, 1].
inline constexpr std::chrono::milliseconds OPENAI_INITIAL_BACKOFF{500};
inline constexpr std::chrono::milliseconds OPENAI_MAX_BACKOFF{8'000};
// A Retry-After up to this long is honoured; a longer one ends the retries (the caller blocks).
inline constexpr std::chrono::milliseconds OPENAI_MAX_RETRY_AFTER{60'000};
// An analysis is a few kilobytes; a reply far beyond that is not one.
inline constexpr std::size_t OPENAI_MAX_REPLY_BYTES = 8u * 1024u * 1024u;

// The client's failure; what() is the client's error text, e.g. "Connection error.",
// "Request timed out." or "Error code: 401 - {...}". It never contains the API key.
class OpenAIError : public std::runtime_error {
 public:
  explicit OpenAIError(const std::string& message, long status = 0) : std::runtime_error(message), status_(status) {}
  // HTTP status of the failed reply, 0 when no reply arrived or the reply itself was unusable.
  long status() const { return status_; }

 private:
  long status_;
};

struct OpenAIClientOptions {
  // Absent: OPENAI_BASE_URL when set and not empty, else DEFAULT_OPENAI_BASE_URL.
  std::optional<std::string> base_url;
  std::chrono::milliseconds connect_timeout = OPENAI_CONNECT_TIMEOUT;
  std::chrono::milliseconds request_timeout = OPENAI_REQUEST_TIMEOUT;
  int max_retries = OPENAI_MAX_RETRIES;
  std::chrono::milliseconds initial_backoff = OPENAI_INITIAL_BACKOFF;
  std::chrono::milliseconds max_backoff = OPENAI_MAX_BACKOFF;
  std::chrono::milliseconds max_retry_after = OPENAI_MAX_RETRY_AFTER;
  std::size_t max_reply_bytes = OPENAI_MAX_REPLY_BYTES;
  // Waits between attempts; empty: the thread sleeps. Tests record the waits instead.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Asked before each wait: false ends the call with the failure just met, as if no retry were
  // left (a caller with a time limit of its own). Empty: every retry is allowed.
  std::function<bool(std::chrono::milliseconds)> retry_allowed;
  // Asked before and during each attempt: true stops the transfer and ends the call with
  // "Request cancelled.". Called on the calling thread.
  std::function<bool()> cancelled;
};

// One Responses API request with a strict JSON-schema output format.
struct ResponsesRequest {
  std::string model;
  std::string instructions;
  std::string input;
  std::string format_name;        // text.format.name
  nlohmann::ordered_json schema;  // text.format.schema, sent in its own key order
};

// A client of the Responses API over HttpClient, authenticated by one API key. Blocking; one
// client per operation (it holds one connection).
class OpenAIClient {
 public:
  explicit OpenAIClient(std::string api_key, OpenAIClientOptions options = {});
  ~OpenAIClient();
  OpenAIClient(const OpenAIClient&) = delete;
  OpenAIClient& operator=(const OpenAIClient&) = delete;

  // POST {base}/responses with retries; returns the reply's output text, "" when it has none.
  // Throws OpenAIError.
  std::string create_response(const ResponsesRequest& request);

  // The JSON body of a request: model, instructions, input and text.format, nothing else.
  static nlohmann::ordered_json request_body(const ResponsesRequest& request);

 private:
  // Text safe to show: the key, should a service echo it, is cut out.
  std::string scrubbed(std::string text) const;
  std::chrono::milliseconds backoff(int retries_taken) const;
  std::optional<std::chrono::milliseconds> retry_after(const HttpResponse& response) const;
  void wait(std::chrono::milliseconds delay) const;

  std::string api_key_;
  OpenAIClientOptions options_;
  std::string responses_url_;     // empty when the base URL is unusable
  std::string base_url_problem_;  // why it is unusable
};

// The base URL to use: `configured`, else the environment, else the default. Throws OpenAIError
// when it is not an http(s) URL with a host; plain http is accepted for loopback hosts only, so
// the key never crosses a network in clear text.
std::string resolve_openai_base_url(const std::optional<std::string>& configured);

// A reply body as JSON; nothing when it is not JSON or nests deeper than any reply.
std::optional<nlohmann::json> parse_openai_reply(const std::string& body);

// The output text of a reply: the "output_text" parts of every "message" item, in order, joined
// without separator. Throws OpenAIError for a reply that is not a response object, a failed or
// incomplete response, or a refusal without any text.
std::string extract_output_text(const nlohmann::json& reply);

// "Error code: <status> - <compact JSON body>"; a body that is not JSON is given as its trimmed
// text, shortened; "Error code: <status>" when there is no body.
std::string format_openai_status_error(long status, const std::string& body);

// Whether a reply with this status (and body) is worth another attempt.
bool is_retryable_openai_status(long status, const std::string& body);

}  // namespace tallyvane
