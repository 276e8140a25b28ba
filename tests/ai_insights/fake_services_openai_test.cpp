// The OpenAI look-alike of tools/fake_services, driven through the real service and provider.
#include "ai_insights/insights_test_support.h"
#include "support/core/fake_services_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallyvane {
namespace {

// Each call returns options tied to one running fake, whose address they carry.
AIInsightsServiceOptions options_for(const FakeServicesProcess& fake) {
  // Keeps loopback requests away from a configured proxy. Both spellings are set because programs
  // differ in which they read, and the setting lasts for the rest of the process.
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  AIInsightsServiceOptions options;
  options.openai_client.base_url = fake.base_url().toStdString() + "/v1";
  options.openai_client.request_timeout = std::chrono::milliseconds(1000);
  // Retries follow at once, so the 429 and 500 cases lose no time waiting.
  options.openai_client.sleep = [](std::chrono::milliseconds) {};
  return options;
}

// The key is arbitrary: the fake accepts it unless started with --openai-key and another value.
const LLMSettings OPENAI_SETTINGS{QStringLiteral("openai"), QStringLiteral("any-demo-key"),
                                  QStringLiteral("gpt-5-mini")};

TEST(FakeServicesOpenAITest, AnswersAnalysisAndConnectionTestWithAnyKey) {
  FakeServicesProcess fake;
  const auto options = options_for(fake);
  const AIInsightsResult result = generate_ai_insights(load_context_fixture("example"), OPENAI_SETTINGS, options);
  EXPECT_EQ(result.provider_name, QStringLiteral("OpenAI"));
  ASSERT_TRUE(result.structured_output.has_value());
  // One block for each of the six sections, so no section text may itself hold a blank line.
  EXPECT_EQ(result.analysis.split(QStringLiteral("\n\n")).size(), 6);
  // Written from the payload the request carried.
  EXPECT_TRUE(result.analysis.contains(QStringLiteral("BTC-USD"))) << result.analysis.toStdString();
  EXPECT_FALSE(result.analysis.contains(QStringLiteral("No content returned")));

  const LLMConnectionTestResult test = test_ai_provider_connection(OPENAI_SETTINGS, options);
  EXPECT_TRUE(test.success);
  EXPECT_EQ(test.message, QStringLiteral("Connection successful."));
}

TEST(FakeServicesOpenAITest, FaultFlagsMakeTheServiceFallBack) {
  struct Case {
    QStringList flags;
    // Only the start is compared, since the rest of the error is the fake's own reply body.
    const char* reason_start;
  };
  const Case cases[] = {
      {{"--openai-fault", "401"},
       "OpenAI request failed: Error code: 401 - {\"error\":{\"message\":\"Incorrect API key"},
      {{"--openai-key", "the-right-key"}, "OpenAI request failed: Error code: 401 - "},
      {{"--openai-fault", "429"},
       "OpenAI request failed: Error code: 429 - {\"error\":{\"message\":\"Rate limit reached"},
      {{"--openai-fault", "500"}, "OpenAI request failed: Error code: 500 - "},
      {{"--openai-fault", "empty"}, "OpenAI returned an empty response."},
      {{"--openai-fault", "non-json"}, "OpenAI returned a non-JSON structured response."},
      {{"--openai-fault", "slow", "--hang-seconds", "3"}, "OpenAI request failed: Request timed out."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.join(' ').toStdString());
    // Flags are given at start, so each case runs its own process. The slow case hangs for 3
    // seconds, well beyond the 1000 ms time-out.
    FakeServicesProcess fake(c.flags);
    const AIInsightsResult result =
        generate_ai_insights(load_context_fixture("example"), OPENAI_SETTINGS, options_for(fake));
    EXPECT_EQ(result.provider_name, QStringLiteral("Local Fallback Insights"));
    EXPECT_TRUE(result.provider_mode.startsWith(PROVIDER_FAILED_MODE_NOTE_PREFIX + QString::fromUtf8(c.reason_start)))
        << result.provider_mode.toStdString();
  }
}

// A mistyped fault name must stop the fake at construction instead of leaving a test running
// without its fault.
TEST(FakeServicesOpenAITest, RejectsAnUnknownFault) {
  EXPECT_THROW(FakeServicesProcess({"--openai-fault", "teapot"}), std::runtime_error);
}

}  // namespace
}  // namespace tallyvane
