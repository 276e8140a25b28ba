// The Responses API reply: its output text, the status error text and retry decision made from a
// failed reply's body, and the structured analysis read from an output text. Every input is tried
// both as a whole reply body and as the output text the model wrote.
#include "app/platform/openai_client.h"
#include "app/providers/openai_llm_provider.h"
#include "fuzz_support.h"

using namespace tallyvane;

namespace {

void read_reply_body(const std::string& body) {
  if (const auto reply = parse_openai_reply(body)) {
    try {
      extract_output_text(*reply);
    } catch (const OpenAIError&) {
    }
  }
  const std::string error = format_openai_status_error(429, body);
  fuzz::check(error.rfind("Error code: 429", 0) == 0, "status error names the status");
  is_retryable_openai_status(429, body);
}

void read_output_text(const std::string& text) {
  const auto reply = parse_structured_reply(text);
  if (!reply) {
    return;
  }
  try {
    const QString analysis = render_structured_analysis(*reply);
    fuzz::check(analysis.startsWith(QStringLiteral("Portfolio Summary\n")), "sections in their order");
  } catch (const LLMProviderError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::text_of(data, size);
  read_reply_body(text);
  read_output_text(text);
  return 0;
}
