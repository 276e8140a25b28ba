#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace tallyvane {

// The insights payload: a JSON value (objects keep the order they were built in; its text form
// sorts them, see payload_json.h). Text values are UTF-8.
using InsightsPayload = nlohmann::ordered_json;

// Why a provider could not deliver; the message says it to the user.
enum class LLMFailureKind {
  MissingApiKey,
  MissingModel,
  RequestFailed,  // no usable reply: transport, HTTP status, failed or refused response
  EmptyReply,
  NotJson,
  NotJsonObject,
  SectionNotText,  // a section of the structured reply is neither text nor null
};

// The one error type of the insights providers.
class LLMProviderError : public std::runtime_error {
 public:
  LLMProviderError(LLMFailureKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  LLMFailureKind kind() const { return kind_; }

 private:
  LLMFailureKind kind_;
};

// The normalised output of a provider.
struct LLMCompletionResult {
  QString provider_name;
  QString provider_mode;                                    // one line: how the provider worked
  std::optional<QString> model;                             // the model that wrote it; absent locally
  QString analysis_text;                                    // the six-section report as shown to the user
  std::optional<nlohmann::ordered_json> structured_output;  // the parsed reply object; absent locally
};

struct LLMConnectionTestResult {
  bool success = false;
  QString message;  // shown to the user
  QString provider_name;
  QString provider_mode;
};

// Turns a payload of already computed figures into the six-section report, and says whether it
// is usable. Failures are LLMProviderError, whose text the user sees.
class LLMProvider {
 public:
  virtual ~LLMProvider() = default;

  virtual QString provider_name() const = 0;
  virtual QString provider_mode() const = 0;

  // `prompt` is the text built from `payload`. Throws LLMProviderError.
  virtual LLMCompletionResult generate_analysis(const InsightsPayload& payload, const QString& prompt) = 0;
  // Throws LLMProviderError when the test cannot be carried out.
  virtual LLMConnectionTestResult test_connection() = 0;
};

}  // namespace tallyvane
