/*
 * Sends either the payload or a short connection test to OpenAI with a JSON schema for the reply,
 * and turns the reply into a report or a test result. Both paths go through build_client, which
 * checks the key and model, then send the request and check the reply in order: not empty,
 * parseable, an object. What goes wrong at these steps is thrown as LLMProviderError with its
 * kind. A client is made for each call, while the two schemas are built once and shared.
 */
#include "app/providers/openai_llm_provider.h"

#include "app/config/logging.h"
#include "app/utils/json_nesting.h"
#include "app/utils/payload_json.h"

#include <QStringList>

#include <utility>

namespace tallyvane {
namespace {

// The static is set on the first call, so the logger is looked up once and not while the globals
// of this file are being initialised.
std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.providers.openai_llm_provider");
  return log;
}

// (heading, reply member) in report order.
const std::pair<const char*, const char*> SECTIONS[] = {
    {"Portfolio Summary", "portfolio_summary"},
    {"Key Concentration Risks", "key_concentration_risks"},
    {"Allocation Drift Insights", "allocation_drift_insights"},
    {"Exposure Observations", "exposure_observations"},
    {"Rebalancing Notes", "rebalancing_notes"},
    {"Data Limitations / Caveats", "data_limitations_caveats"},
};

// Builds the schema of an object whose members are all required strings and which admits no
// others, the shape OpenAI's strict structured output accepts.
nlohmann::ordered_json string_object_schema(const std::vector<const char*>& keys) {
  // Made an object and an array explicitly, so that an empty key list would give {} and [] instead
  // of null.
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  nlohmann::ordered_json required = nlohmann::ordered_json::array();
  for (const char* key : keys) {
    // The inner braces are read as a name and its value, giving {"type": "string"}. With one pair
    // of braces the library would build the array ["type", "string"].
    properties[key] = nlohmann::ordered_json{{"type", "string"}};
    required.push_back(key);
  }
  nlohmann::ordered_json schema;
  schema["type"] = "object";
  schema["properties"] = properties;
  schema["required"] = required;
  schema["additionalProperties"] = false;
  return schema;
}

// A reply member as text: absent and null give `fallback`, other non-text values their JSON text.
QString member_text(const nlohmann::ordered_json& reply, const char* key, const QString& fallback) {
  const auto found = reply.find(key);
  if (found == reply.end() || found->is_null()) {
    return fallback;
  }
  if (found->is_string()) {
    return QString::fromStdString(found->get<std::string>());
  }
  // A status of 200 becomes "200" and true becomes "true", neither of which test_connection counts
  // as success.
  return QString::fromStdString(found->dump());
}

}  // namespace

// These keys must match the reply members in SECTIONS. A section left out here would not be asked
// for, and its heading would carry only the missing-section text.
const nlohmann::ordered_json AI_INSIGHTS_SCHEMA =
    string_object_schema({"portfolio_summary", "key_concentration_risks", "allocation_drift_insights",
                          "exposure_observations", "rebalancing_notes", "data_limitations_caveats"});

const nlohmann::ordered_json CONNECTION_TEST_SCHEMA = string_object_schema({"status", "message"});

// Text nested too deeply gives absent just as malformed JSON does, so callers report both as
// NotJson. A valid array or number is returned as a value, which leaves the test for an object to
// the callers.
std::optional<nlohmann::ordered_json> parse_structured_reply(const std::string& output_text) {
  if (!json_nesting_within(output_text)) {
    return std::nullopt;
  }
  try {
    return nlohmann::ordered_json::parse(output_text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Walks SECTIONS and not the reply, so all six headings appear in fixed order whatever order the
// members came in, and extra members are left out.
QString render_structured_analysis(const nlohmann::ordered_json& reply) {
  if (!reply.is_object()) {
    throw LLMProviderError(LLMFailureKind::NotJsonObject,
                           "OpenAI returned a structured response that is not a JSON object.");
  }
  QStringList sections;
  for (const auto& [heading, key] : SECTIONS) {
    const auto found = reply.find(key);
    QString body;
    if (found == reply.end() || found->is_null()) {
      body = MISSING_SECTION_TEXT;
    } else if (found->is_string()) {
      body = QString::fromStdString(found->get<std::string>());
      if (body.isEmpty()) {
        body = MISSING_SECTION_TEXT;
      }
    } else {
      throw LLMProviderError(
          LLMFailureKind::SectionNotText,
          std::string("OpenAI returned a structured response whose \"") + key + "\" section is not text.");
    }
    // For example, " none \n" under Rebalancing Notes gives "Rebalancing Notes\nnone". Without the
    // trimming, stray line ends would widen the single blank line between sections.
    sections << QString::fromUtf8(heading) + QLatin1Char('\n') + body.trimmed();
  }
  return sections.join(QStringLiteral("\n\n"));
}

// The text of provider_mode_ is built from model_, so model_ has to be declared before it in the
// class: members are initialised in declaration order, not in the order of this list.
OpenAILLMProvider::OpenAILLMProvider(const QString& api_key, const QString& model, OpenAIClientOptions client_options)
    : api_key_(api_key.trimmed()),
      model_(model.trimmed()),
      provider_mode_(QStringLiteral("Responses API via model '") + model_ + QLatin1Char('\'')),
      client_options_(std::move(client_options)) {}

// The checks wait until a call needs the client, so a provider can be constructed without a key or
// model. Both were trimmed, so one of only spaces counts as missing; when both are missing, the
// key is reported.
std::unique_ptr<OpenAIClient> OpenAILLMProvider::build_client() const {
  if (api_key_.isEmpty()) {
    throw LLMProviderError(LLMFailureKind::MissingApiKey, "OpenAI API key is missing.");
  }
  if (model_.isEmpty()) {
    throw LLMProviderError(LLMFailureKind::MissingModel, "OpenAI model is missing.");
  }
  return std::make_unique<OpenAIClient>(api_key_.toStdString(), client_options_);
}

LLMCompletionResult OpenAILLMProvider::generate_analysis(const InsightsPayload& payload, const QString& prompt) {
  // Comes first, so a missing key or model throws before the payload is written out or a request
  // is logged.
  const auto client = build_client();
  const std::string payload_json = to_payload_json_text(payload);
  logger()->info("OpenAI generate_analysis request model={}", model_.toStdString());

  ResponsesRequest request;
  request.model = model_.toStdString();
  request.instructions = prompt.toStdString();
  request.input = std::string(AI_INSIGHTS_INPUT_LEAD) + "\n\n" + payload_json;
  request.format_name = AI_INSIGHTS_FORMAT_NAME;
  request.schema = AI_INSIGHTS_SCHEMA;
  std::string output_text;
  try {
    output_text = client->create_response(request);
  } catch (const OpenAIError& error) {
    throw LLMProviderError(LLMFailureKind::RequestFailed, std::string("OpenAI request failed: ") + error.what());
  }
  // Tested before parsing, because empty text is not valid JSON either and would be reported as
  // NotJson.
  if (output_text.empty()) {
    throw LLMProviderError(LLMFailureKind::EmptyReply, "OpenAI returned an empty response.");
  }
  const auto reply = parse_structured_reply(output_text);
  if (!reply) {
    throw LLMProviderError(LLMFailureKind::NotJson, "OpenAI returned a non-JSON structured response.");
  }
  LLMCompletionResult result;
  result.provider_name = OPENAI_PROVIDER_NAME;
  result.provider_mode = provider_mode_;
  result.model = model_;
  // Throws for a reply that is not an object or has a section that is not text, so the caller gets
  // no partly filled result.
  result.analysis_text = render_structured_analysis(*reply);
  result.structured_output = *reply;
  return result;
}

// Makes a real request with the configured key and model. A readable reply with another status
// gives success = false, while a failed request or an unreadable reply throws.
LLMConnectionTestResult OpenAILLMProvider::test_connection() {
  const auto client = build_client();
  logger()->info("OpenAI test_connection request model={}", model_.toStdString());

  ResponsesRequest request;
  request.model = model_.toStdString();
  request.instructions = CONNECTION_TEST_INSTRUCTIONS;
  request.input = CONNECTION_TEST_INPUT;
  request.format_name = CONNECTION_TEST_FORMAT_NAME;
  request.schema = CONNECTION_TEST_SCHEMA;
  // Returns the error instead of throwing it, so each throw stays visible where the flow ends.
  const auto failed = [](LLMFailureKind kind, const std::string& why) {
    return LLMProviderError(kind, "OpenAI connection test failed: " + why);
  };
  std::string output_text;
  try {
    output_text = client->create_response(request);
  } catch (const OpenAIError& error) {
    throw failed(LLMFailureKind::RequestFailed, error.what());
  }
  if (output_text.empty()) {
    throw failed(LLMFailureKind::EmptyReply, "the reply was empty.");
  }
  const auto reply = parse_structured_reply(output_text);
  if (!reply) {
    throw failed(LLMFailureKind::NotJson, "the reply was not JSON.");
  }
  // Needed before member_text: in an array it would find neither member, and both fallbacks
  // together would read as a successful test.
  if (!reply->is_object()) {
    throw failed(LLMFailureKind::NotJsonObject, "the reply was not a JSON object.");
  }
  // An absent or null status counts as "ok". After trimming and lowercasing, " Connected " passes
  // and "error" does not.
  const QString status = member_text(*reply, "status", QStringLiteral("ok"));
  const QString normalized = status.trimmed().toLower();
  LLMConnectionTestResult result;
  result.success = normalized == QStringLiteral("ok") || normalized == QStringLiteral("success") ||
                   normalized == QStringLiteral("connected");
  result.message = member_text(*reply, "message", QStringLiteral("Connection successful."));
  result.provider_name = OPENAI_PROVIDER_NAME;
  result.provider_mode = provider_mode_;
  return result;
}

}  // namespace tallyvane
