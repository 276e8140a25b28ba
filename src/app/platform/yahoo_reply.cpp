/*
 * Decides whether an HTTP reply is usable Yahoo data and, if not, which kind of failure it is.
 * yahoo_reply_facts gathers the status, the body kind, the parsed JSON and the envelope's error
 * code; classify_yahoo_reply then turns such facts into a failure or nothing. No function here
 * keeps state or throws for a body that fails to parse.
 */
#include "app/platform/yahoo_reply.h"
#include "app/utils/json_nesting.h"
#include "app/utils/text.h"

#include <QString>

namespace tallyvane {

// The switch has no default, so compilers can warn about an unhandled enumerator; the last return
// covers values outside the enum. The texts are literals and need no freeing.
const char* describe_yahoo_failure(YahooFailure failure) {
  switch (failure) {
    case YahooFailure::Timeout:
      return "timed out";
    case YahooFailure::Connection:
      return "could not connect";
    case YahooFailure::Tls:
      return "secure connection failed";
    case YahooFailure::Transport:
      return "network error";
    case YahooFailure::NotFound:
      return "symbol not found";
    case YahooFailure::Unauthorized:
      return "not authorised (session rejected)";
    case YahooFailure::RateLimited:
      return "rate limited";
    case YahooFailure::BadRequest:
      return "request rejected";
    case YahooFailure::ServerError:
      return "server error";
    case YahooFailure::UnexpectedStatus:
      return "unexpected reply";
    case YahooFailure::HtmlPage:
      return "web page instead of data";
    case YahooFailure::MalformedReply:
      return "unreadable reply";
    case YahooFailure::ServiceError:
      return "error reported by the service";
    case YahooFailure::InvalidRequest:
      return "invalid request";
  }
  return "failed";
}

// The first matching test wins, from transport to status to body to envelope. A 404 that carries a
// web page is therefore NotFound, not HtmlPage.
std::optional<YahooFailure> classify_yahoo_reply(const YahooReplyFacts& facts) {
  if (facts.transport) {
    switch (*facts.transport) {
      case HttpTransportFailure::Timeout:
        return YahooFailure::Timeout;
      case HttpTransportFailure::Connect:
        return YahooFailure::Connection;
      case HttpTransportFailure::Tls:
        return YahooFailure::Tls;
      case HttpTransportFailure::Other:
        return YahooFailure::Transport;
    }
  }
  const long status = facts.status;
  if (status == 429) {
    return YahooFailure::RateLimited;
  }
  if (status == 401 || status == 403) {
    return YahooFailure::Unauthorized;
  }
  if (status == 404 || status == 410) {
    return YahooFailure::NotFound;
  }
  if (status == 400 || status == 422) {
    return YahooFailure::BadRequest;
  }
  if (status >= 500) {
    return YahooFailure::ServerError;
  }
  if (status < 200 || status >= 300) {
    return YahooFailure::UnexpectedStatus;
  }
  if (facts.body_kind == YahooBodyKind::Html) {
    return YahooFailure::HtmlPage;
  }
  // Empty and plain-text bodies end here too, as does JSON whose root is not an object.
  if (!facts.json_parsed) {
    return YahooFailure::MalformedReply;
  }
  const std::string& code = facts.envelope_error_code;
  if (code.empty()) {
    return std::nullopt;
  }
  if (code == "Unauthorized") {
    return YahooFailure::Unauthorized;
  }
  if (code == "Not Found") {
    return YahooFailure::NotFound;
  }
  if (code == "Bad Request") {
    return YahooFailure::BadRequest;
  }
  return YahooFailure::ServiceError;
}

// The HTML test comes first, so a body labelled as HTML counts as a page even if it starts with a
// brace. Only the first non-blank character is examined, so Json does not mean it will parse.
YahooBodyKind yahoo_body_kind(const HttpResponse& response) {
  const auto first = response.body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return YahooBodyKind::Empty;
  }
  QString content_type = QString::fromStdString(response.content_type).toLower();
  if (content_type.contains(QStringLiteral("html")) || response.body[first] == '<') {
    return YahooBodyKind::Html;
  }
  if (response.body[first] == '{' || response.body[first] == '[') {
    return YahooBodyKind::Json;
  }
  return YahooBodyKind::Text;
}

// For {"chart":{"result":null,"error":{"code":"Not Found"}}} this returns "Not Found", which
// classifies as NotFound. A root with more than one member is not taken for an envelope and
// reports no error.
std::string yahoo_envelope_error_code(const YahooJson& root) {
  if (!root.is_object() || root.size() != 1) {
    return {};
  }
  const YahooJson& inner = root.begin().value();
  if (!inner.is_object()) {
    return {};
  }
  const auto error = inner.find("error");
  if (error == inner.end() || error->is_null()) {
    return {};
  }
  if (error->is_object()) {
    const auto code = error->find("code");
    if (code != error->end() && code->is_string() && !code->get<std::string>().empty()) {
      return code->get<std::string>();
    }
  }
  // An error without a usable code must still count as one, so it gets a non-empty text that
  // classifies as ServiceError.
  return "Error";
}

// Does not set the transport failure. root is assigned only when parsing is attempted, so check
// json_parsed before reading it.
YahooReplyFacts yahoo_reply_facts(const HttpResponse& response, YahooJson& root) {
  YahooReplyFacts facts;
  facts.status = response.status;
  facts.body_kind = yahoo_body_kind(response);
  // The nesting is checked on the raw text before parsing, as yahoo_json_to_variant later recurses
  // through the result.
  if (facts.body_kind == YahooBodyKind::Json && json_nesting_within(response.body)) {
    // With exceptions off, bad JSON yields a discarded value, which is no object, so json_parsed
    // becomes false.
    root = YahooJson::parse(response.body, nullptr, false);
    facts.json_parsed = root.is_object();
    if (facts.json_parsed) {
      facts.envelope_error_code = yahoo_envelope_error_code(root);
    }
  }
  return facts;
}

}  // namespace tallyvane
