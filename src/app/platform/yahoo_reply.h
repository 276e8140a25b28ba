#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_client.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tallyvane {

// Yahoo's replies keep their keys in source order, which fund data relies on.
using YahooJson = nlohmann::ordered_json;

// What went wrong with one Yahoo request.
enum class YahooFailure {
  Timeout,           // no reply within the time-out
  Connection,        // host unreachable, connection refused or dropped
  Tls,               // certificate or TLS handshake failure
  Transport,         // other transport failure
  NotFound,          // unknown or delisted symbol (404 / "Not Found")
  Unauthorized,      // cookie or crumb rejected (401, 403 / "Unauthorized")
  RateLimited,       // 429
  BadRequest,        // 400, 422 / "Bad Request"
  ServerError,       // 5xx
  UnexpectedStatus,  // any other non-2xx status
  HtmlPage,          // an HTML page (consent, outage) where data was expected
  MalformedReply,    // not JSON, or JSON without the expected shape
  ServiceError,      // a JSON error envelope with any other code
  InvalidRequest,    // the request could not be formed (bad symbol, bad base URL)
};

// Short description of a failure for messages ("rate limited", "symbol not found", ...).
const char* describe_yahoo_failure(YahooFailure failure);

// Kind of body a reply carried, judged from its content type and first character.
enum class YahooBodyKind { Empty, Json, Html, Text };

// Everything the classification looks at. No message text is ever consulted.
struct YahooReplyFacts {
  std::optional<HttpTransportFailure> transport;  // set when no reply arrived
  long status = 0;
  YahooBodyKind body_kind = YahooBodyKind::Empty;
  bool json_parsed = false;         // the body parsed as a JSON object
  std::string envelope_error_code;  // Yahoo's "error.code", empty when none
};

// The one place that decides whether a reply failed, and how.
std::optional<YahooFailure> classify_yahoo_reply(const YahooReplyFacts& facts);

// The body's kind: blank is Empty; an HTML content type or a leading '<' is Html; a leading '{'
// or '[' is Json; anything else is Text.
YahooBodyKind yahoo_body_kind(const HttpResponse& response);

// Yahoo wraps every reply in one key ("chart", "quoteSummary", "quoteResponse", or "finance" for
// gateway errors); the code of its non-null "error" member ("Error" when it names none), or empty.
std::string yahoo_envelope_error_code(const YahooJson& root);

// The facts of a reply that arrived; a JSON body is parsed into `root` (left as is otherwise).
YahooReplyFacts yahoo_reply_facts(const HttpResponse& response, YahooJson& root);


// A YahooError that also carries its classification and HTTP status (0 without a reply).
class YahooHttpError : public YahooError {
 public:
  YahooHttpError(YahooFailure failure, long status, const std::string& message, bool empty_result = false)
      : YahooError(message), failure_(failure), status_(status), empty_result_(empty_result) {}
  YahooFailure failure() const { return failure_; }
  long status() const { return status_; }
  // The reply was well formed but held no result for the symbol.
  bool empty_result() const { return empty_result_; }

 private:
  YahooFailure failure_;
  long status_;
  bool empty_result_ = false;
};

}  // namespace tallyvane
