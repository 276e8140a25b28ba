#pragma once

#include "app/platform/openai_client.h"
#include "app/providers/llm_provider.h"

#include <memory>
#include <optional>
#include <string>

namespace tallyvane {

// The strict schema of the structured analysis: six text members, all required, nothing else.
extern const nlohmann::ordered_json AI_INSIGHTS_SCHEMA;
// The schema of the connection test's reply: "status" and "message".
extern const nlohmann::ordered_json CONNECTION_TEST_SCHEMA;

inline const QString OPENAI_PROVIDER_NAME = QStringLiteral("OpenAI");
inline constexpr const char* AI_INSIGHTS_FORMAT_NAME = "tallyvane_ai_insights";
inline constexpr const char* CONNECTION_TEST_FORMAT_NAME = "tallyvane_connection_test";
inline constexpr const char* AI_INSIGHTS_INPUT_LEAD =
    "Generate Tallyvane AI insights from this structured portfolio payload only.";
inline constexpr const char* CONNECTION_TEST_INSTRUCTIONS =
    "Return a tiny JSON object to confirm the model connection.";
inline constexpr const char* CONNECTION_TEST_INPUT = "Ping Tallyvane provider connectivity.";
inline const QString MISSING_SECTION_TEXT = QStringLiteral("No content returned for this section.");

// Asks OpenAI's Responses API for the analysis under AI_INSIGHTS_SCHEMA. Every operation makes a
// fresh client; nothing is sent when the key or the model is empty.
class OpenAILLMProvider : public LLMProvider {
 public:
  // Never fails and sends nothing. `client_options` sets time-outs, retries and the address
  // (defaults: the named constants of openai_client.h and OPENAI_BASE_URL).
  OpenAILLMProvider(const QString& api_key, const QString& model, OpenAIClientOptions client_options = {});

  QString provider_name() const override { return OPENAI_PROVIDER_NAME; }
  // "Responses API via model '<model>'".
  QString provider_mode() const override { return provider_mode_; }
  const QString& model() const { return model_; }

  LLMCompletionResult generate_analysis(const InsightsPayload& payload, const QString& prompt) override;
  LLMConnectionTestResult test_connection() override;

 private:
  std::unique_ptr<OpenAIClient> build_client() const;

  QString api_key_;
  QString model_;
  QString provider_mode_;
  OpenAIClientOptions client_options_;
};

// The model's output text as JSON, members in the model's order; nothing when it is not JSON or
// nests deeper than any reply.
std::optional<nlohmann::ordered_json> parse_structured_reply(const std::string& output_text);

// The six sections of a structured reply, in their fixed order, each "<heading>\n<body>", joined
// by an empty line. A missing, null or empty member gives MISSING_SECTION_TEXT; bodies are
// trimmed. Throws LLMProviderError when `reply` is not an object or a section value is not text.
QString render_structured_analysis(const nlohmann::ordered_json& reply);

}  // namespace tallyvane
