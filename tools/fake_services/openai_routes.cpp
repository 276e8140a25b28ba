/*
 * Answers POST /v1/responses with replies shaped like those of the OpenAI Responses API, so a
 * client can be run against a local server. The handler checks the key, then the configured fault,
 * then the body, and the first check that fails writes an error and ends the request. A request
 * that passes gets a text chosen by the fault setting or by the name of its format, which is then
 * wrapped in a full response object. The insights text is computed from JSON inside the request's
 * input, so equal payloads give equal sections. Between requests only the id counter changes.
 */
#include "openai_routes.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <regex>

namespace tallyvane::fake {
namespace {

using Json = nlohmann::ordered_json;

const char* const JSON_TYPE = "application/json";
// A format with this name gets the short status reply in handle_responses instead of the six
// sections, so the client must send exactly this spelling.
const char* const CONNECTION_TEST_FORMAT = "tallyvane_connection_test";

// Ids of all prefixes draw on this one counter, and it is atomic because handlers may run on
// several server threads at once.
std::atomic<unsigned long> request_counter{0};

// The pre-increment is a single atomic step that yields the new value, so two simultaneous
// requests can't get the same number. It is padded to 16 hex digits: if the first id of the
// process has the prefix "req_", it is req_0000000000000001.
std::string next_id(const char* prefix) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%s%016lx", prefix, ++request_counter);
  return buffer;
}

// The last two arguments are Json rather than strings so that a caller can pass nullptr and have
// the key sent as null instead of left out. Callers return right after this call, since going on
// would overwrite the error.
void send_error(httplib::Response& response, int status, const std::string& message, const std::string& type,
                const Json& param, const Json& code) {
  response.status = status;
  response.set_header("x-request-id", next_id("req_"));
  const Json body{{"error", Json{{"message", message}, {"type", type}, {"param", param}, {"code", code}}}};
  response.set_content(body.dump(), JSON_TYPE);
}

// Every object of a strict schema lists all its properties as required and allows nothing else.
bool strict_schema_ok(const Json& schema) {
  if (!schema.is_object()) {
    return false;
  }
  // Only objects are looked into. A schema of another type passes as it is, so the items of an
  // array are not visited.
  if (schema.value("type", "") == "object") {
    if (!schema.contains("additionalProperties") || schema["additionalProperties"] != false) {
      return false;
    }
    const Json properties = schema.value("properties", Json::object());
    const Json required = schema.value("required", Json::array());
    // Equal sizes, together with the lookup of each property below, prove that both lists hold the
    // same names. With properties a and b, a required list of [a, a] passes the size test but
    // fails when b is looked up.
    if (!properties.is_object() || !required.is_array() || properties.size() != required.size()) {
      return false;
    }
    for (const auto& [key, value] : properties.items()) {
      if (std::find(required.begin(), required.end(), key) == required.end() || !strict_schema_ok(value)) {
        return false;
      }
    }
  }
  return true;
}

// A missing value arrives here as the null from at() and becomes "N/A", so a sparse payload still
// gives whole sentences. 1234.5 with USD gives "1234.50 USD".
std::string money(const Json& value, const std::string& currency) {
  if (!value.is_number()) {
    return "N/A";
  }
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.2f", value.get<double>());
  return std::string(buffer) + " " + currency;
}

std::string percent(const Json& value) {
  if (!value.is_number()) {
    return "N/A";
  }
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.2f%%", value.get<double>());
  return buffer;
}

// A missing key, or a value that is not an object, gives one shared null instead of an exception,
// so lookups can be nested. The result is a reference into the object passed in, which must
// outlive it; don't pass a temporary.
const Json& at(const Json& object, const char* key) {
  static const Json null_value;
  return object.is_object() && object.contains(key) ? object[key] : null_value;
}

// Six sections written from the payload that follows the first empty line of the input.
Json analysis_from(const std::string& input) {
  Json payload = Json::object();
  const auto start = input.find("\n\n");
  if (start != std::string::npos) {
    // The offset of 2 steps over both newlines. With false as the last argument, bad JSON gives a
    // discarded value instead of an exception, and at() treats that as no object, so the sections
    // use their default wording.
    payload = Json::parse(input.substr(start + 2), nullptr, false);
  }
  const std::string currency = at(payload, "reporting_currency").is_string()
                                   ? at(payload, "reporting_currency").get<std::string>()
                                   : std::string("USD");
  const Json& summary = at(payload, "portfolio_summary");
  const Json& positions = at(payload, "top_positions_by_market_value");
  const Json& allocation = at(payload, "allocation");
  const Json& sectors = at(payload, "top_sector_exposure");

  Json reply;
  reply["portfolio_summary"] = "The portfolio appears to be valued at " +
                               money(at(summary, "current_market_value"), currency) + " against " +
                               money(at(summary, "total_invested_capital"), currency) +
                               " of invested capital, with unrealized profit and loss of " +
                               percent(at(summary, "total_unrealized_pl_percent")) + ".";
  // Only the first entry is read, so the sentence is right only if the payload lists the largest
  // position first. The test for an empty array must come before positions[0].
  if (positions.is_array() && !positions.empty()) {
    reply["key_concentration_risks"] = "The largest position, " + at(positions[0], "symbol").get<std::string>() +
                                       ", is " + percent(at(positions[0], "portfolio_weight_percent")) +
                                       " of market value, which may indicate some concentration.";
  } else {
    reply["key_concentration_risks"] = "No position-level market values are available to judge concentration.";
  }
  const Json& over = at(allocation, "largest_positive_drift");
  const Json& under = at(allocation, "largest_negative_drift");
  // This wording stays if neither drift is an object. The branches below handle both drifts, only
  // the one below target, and only the one above.
  std::string drift = "Allocation appears close to target.";
  if (over.is_object() && under.is_object()) {
    drift = at(over, "asset_type").get<std::string>() + " is above target by " + percent(at(over, "drift_percent")) +
            " points, while " + at(under, "asset_type").get<std::string>() + " is below target by " +
            percent(at(under, "drift_percent")) + " points.";
  } else if (under.is_object()) {
    drift =
        at(under, "asset_type").get<std::string>() + " is below target by " + percent(at(under, "drift_percent")) + ".";
  } else if (over.is_object()) {
    drift =
        at(over, "asset_type").get<std::string>() + " is above target by " + percent(at(over, "drift_percent")) + ".";
  }
  reply["allocation_drift_insights"] = drift;
  reply["exposure_observations"] =
      sectors.is_array() && !sectors.empty()
          ? "Based on available ETF look-through data, the portfolio appears concentrated in " +
                at(sectors[0], "sector").get<std::string>() + " at " + percent(at(sectors[0], "exposure_percent")) + "."
          : std::string("Sector data is limited.");
  reply["rebalancing_notes"] =
      "If the current targets remain appropriate, new contributions may go first to the types below target.";
  std::string caveats;
  // A missing list is null here, and looping over null runs zero times, which leaves just the
  // closing remark.
  for (const auto& line : at(payload, "data_limitations")) {
    if (line.is_string()) {
      caveats += line.get<std::string>() + " ";
    }
  }
  reply["data_limitations_caveats"] = caveats + "(Written by the local OpenAI look-alike.)";
  return reply;
}

Json response_object(const std::string& model, const Json& format, const std::optional<std::string>& output_text) {
  Json output = Json::array();
  // The reasoning item comes before the message, so a client has to find the message by its type
  // and not by taking the first output item.
  output.push_back(Json{{"id", next_id("rs_")}, {"type", "reasoning"}, {"summary", Json::array()}});
  // Without a text the reply still says "completed" but holds no message at all, which is how the
  // "empty" fault looks to a client.
  if (output_text) {
    output.push_back(Json{{"id", next_id("msg_")},
                          {"type", "message"},
                          {"status", "completed"},
                          {"content", Json::array({Json{{"type", "output_text"},
                                                        {"annotations", Json::array()},
                                                        {"logprobs", Json::array()},
                                                        {"text", *output_text}}})},
                          {"role", "assistant"}});
  }
  Json reply;
  reply["id"] = next_id("resp_");
  reply["object"] = "response";
  reply["created_at"] = QDateTime::currentSecsSinceEpoch();
  reply["status"] = "completed";
  reply["error"] = nullptr;
  reply["incomplete_details"] = nullptr;
  reply["model"] = model + "-fake";
  reply["output"] = output;
  reply["store"] = true;
  reply["text"] = Json{{"format", format}};
  reply["usage"] = Json{{"input_tokens", 1000}, {"output_tokens", 200}, {"total_tokens", 1200}};
  return reply;
}

void handle_responses(const FakeContext& context, const httplib::Request& request, httplib::Response& response) {
  context.delay();
  const std::string& fault = context.options().openai_fault;
  const std::string authorization = request.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // size comparison turns away a header that has the prefix but no key after it.
  if (authorization.rfind(bearer, 0) != 0 || authorization.size() == bearer.size()) {
    send_error(response, 401,
               "You didn't provide an API key. You need to provide your API key in an Authorization header using "
               "Bearer auth (i.e. Authorization: Bearer YOUR_KEY).",
               "invalid_request_error", nullptr, nullptr);
    return;
  }
  const std::string& wanted = context.options().openai_key;
  // An empty openai_key setting accepts any key that is present. As this follows the header check,
  // a request without a key gets the first message even when the fault is "401".
  if (fault == "401" || (!wanted.empty() && authorization.substr(bearer.size()) != wanted)) {
    send_error(response, 401,
               "Incorrect API key provided. You can find your API key at https://platform.openai.com/account/api-keys.",
               "invalid_request_error", nullptr, "invalid_api_key");
    return;
  }
  if (fault == "429") {
    // Header and message name the same wait of 200 ms, so a client may read either.
    response.set_header("retry-after-ms", "200");
    send_error(
        response, 429,
        "Rate limit reached for requests per min (RPM): Limit 3, Used 3, Requested 1. Please try again in 200ms.",
        "requests", nullptr, "rate_limit_exceeded");
    return;
  }
  if (fault == "500") {
    send_error(response, 500, "The server had an error while processing your request. Sorry about that!",
               "server_error", nullptr, nullptr);
    return;
  }
  // When the hang ends, the request goes on and is answered normally, unless the server is
  // stopping, in which case no reply is built.
  if (fault == "slow") {
    context.hang();
    if (context.stopping()) {
      return;
    }
  }

  const Json body = Json::parse(request.body, nullptr, false);
  // Unparsable JSON is a discarded value and so fails is_object(). The prefix test lets
  // "application/json; charset=utf-8" through.
  if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0 || !body.is_object()) {
    send_error(response, 400, "We could not parse the JSON body of your request.", "invalid_request_error", nullptr,
               nullptr);
    return;
  }
  const Json& model = at(body, "model");
  const Json& format = at(at(body, "text"), "format");
  static const std::regex name_pattern("^[A-Za-z0-9_-]{1,64}$");
  if (!model.is_string() || model.get<std::string>().empty()) {
    send_error(response, 400, "Missing required parameter: 'model'.", "invalid_request_error", "model",
               "missing_required_parameter");
    return;
  }
  // A missing part is null and equals none of the expected values, so this one condition covers
  // both absent and wrong fields.
  if (at(format, "type") != "json_schema" || !at(format, "name").is_string() ||
      !std::regex_match(at(format, "name").get<std::string>(), name_pattern) || at(format, "strict") != true ||
      !strict_schema_ok(at(format, "schema"))) {
    send_error(response, 400, "Invalid schema for response_format: a strict json_schema format is required.",
               "invalid_request_error", "text.format", nullptr);
    return;
  }
  // Being present is enough to be refused, whatever the value, even null.
  for (const char* sampling : {"temperature", "top_p"}) {
    if (body.contains(sampling)) {
      send_error(response, 400,
                 std::string("Unsupported parameter: '") + sampling + "' is not supported with this model.",
                 "invalid_request_error", sampling, "unsupported_parameter");
      return;
    }
  }

  std::optional<std::string> text;
  // These two faults come after validation, so they show up only for a well-formed request and
  // arrive with status 200.
  if (fault == "empty") {
    text = std::nullopt;
  } else if (fault == "non-json") {
    text = "Here is a friendly portfolio analysis without any JSON structure.";
  } else if (at(format, "name") == CONNECTION_TEST_FORMAT) {
    text = Json{{"status", "ok"}, {"message", "Connection successful."}}.dump();
  } else {
    text = analysis_from(at(body, "input").is_string() ? at(body, "input").get<std::string>() : std::string()).dump();
  }
  response.status = 200;
  response.set_header("x-request-id", next_id("req_"));
  response.set_content(response_object(model.get<std::string>(), format, text).dump(), JSON_TYPE);
}

}  // namespace

// The handler keeps a reference to context, which must therefore live as long as the server takes
// requests.
void register_openai_routes(httplib::Server& server, FakeContext& context) {
  server.Post("/v1/responses", [&context](const httplib::Request& request, httplib::Response& response) {
    handle_responses(context, request, response);
  });
}

}  // namespace tallyvane::fake
