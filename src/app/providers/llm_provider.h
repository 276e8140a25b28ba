#pragma once

#include "app/utils/errors.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tallyvane {

// The insights payload: a JSON value (objects keep the order they were built in; its text form
// sorts them, see payload_json.h). Text values are UTF-8.
using InsightsPayload = nlohmann::ordered_json;

// The normalised output of a provider.
struct LLMCompletionResult {
  QString provider_name;
  QString provider_mode;                                    // one line: how the provider worked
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
// is usable. Failures are LLMProviderError (errors.h), whose text the user sees.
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
