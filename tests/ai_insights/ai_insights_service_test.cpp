/*
 * Runs insight generation and the AI connection test against a scripted HTTP server, and compares
 * the results, the requests sent and the log. Each test sets the server's script before the call
 * that uses it, then reads the recorded requests afterwards. Settings are either passed in
 * directly or, when none are given, loaded from a temporary database and a fake credential store.
 * The cases cover provider choice, the fall back to the local report after provider failures, and
 * keeping the API key out of outputs, log and database.
 */
#include "ai_insights/insights_test_support.h"
#include "ai_insights/responses_server.h"
#include "app/config/logging.h"
#include "app/config/paths.h"
#include "app/providers/openai_llm_provider.h"
#include "app/services/local_fallback_ai_insights_provider.h"
#include "app/utils/payload_json.h"
#include "fakes/fake_credential_store.h"
#include "support/core/log_capture.h"
#include "support/core/scoped_env.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

// A complete structured answer with very short values, so that the rendered analysis can be
// compared literally.
const char* const SIX_SECTIONS =
    R"({"portfolio_summary":"S.","key_concentration_risks":"K.","allocation_drift_insights":"A.",)"
    R"("exposure_observations":"E.","rebalancing_notes":"R.","data_limitations_caveats":"D."})";

// The default model name also appears in the expected mode text of ConnectionTestResults; change
// both together.
LLMSettings settings(const char* provider, const char* key, const char* model = "gpt-5-mini") {
  return {QString::fromUtf8(provider), QString::fromUtf8(key), QString::fromUtf8(model)};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own server and an
// empty request list.
class AIInsightsServiceTest : public ::testing::Test {
 protected:
  // Points the client at the scripted server and records the delays between retries instead of
  // sleeping through them, so retry cases run fast. The lambda holds `this`, so the options must
  // not outlive the fixture.
  AIInsightsServiceOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    AIInsightsServiceOptions result;
    result.openai_client.base_url = server.base_url();
    result.openai_client.request_timeout = timeout;
    result.openai_client.sleep = [this](std::chrono::milliseconds delay) { waits.push_back(delay); };
    return result;
  }

  ResponsesServer server;
  std::vector<std::chrono::milliseconds> waits;
  // The log check of the canary test expects this fixture's counts: 8 positions, 5 sectors and 3
  // history snapshots.
  AIInsightsContext context = load_context_fixture("mixed");
};

TEST_F(AIInsightsServiceTest, SelectsTheProviderFromTheSettings) {
  struct Case {
    LLMSettings settings;
    QString name;
    QString mode;
  };
  // The first three mode texts are spelled out instead of taken from constants, so a change of the
  // wording shown to users fails here.
  const Case cases[] = {
      {settings("local", "sk-ignored"), LOCAL_FALLBACK_PROVIDER_NAME,
       QStringLiteral("Fallback mode active because local insights are selected in Settings.")},
      {settings("openai", ""), LOCAL_FALLBACK_PROVIDER_NAME,
       QStringLiteral("Fallback mode active because the OpenAI provider is selected but no API key is configured.")},
      {settings("openai", "sk-1", "gpt-4.1"), QStringLiteral("OpenAI"),
       QStringLiteral("Responses API via model 'gpt-4.1'")},
      // Only the exact value selects OpenAI (the settings store normalises what it loads).
      {settings("OpenAI", "sk-1"), LOCAL_FALLBACK_PROVIDER_NAME, LOCAL_INSIGHTS_SELECTED_MODE_NOTE},
      {settings("", "sk-1"), LOCAL_FALLBACK_PROVIDER_NAME, LOCAL_INSIGHTS_SELECTED_MODE_NOTE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.llm_provider.toStdString());
    const auto provider = select_ai_insights_provider(c.settings, options());
    EXPECT_EQ(provider->provider_name(), c.name);
    EXPECT_EQ(provider->provider_mode(), c.mode);
  }
  // Choosing a provider must not contact the service, not even when a key is present.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AIInsightsServiceTest, LoadsStoredSettingsWhenNoneAreGiven) {
  // Keeps a key from the developer's own environment out of the test, since the request must carry
  // the stored one.
  ScopedEnv no_env_key(OPENAI_API_KEY_ENV_VAR, std::nullopt);
  TempDatabase database;
  FakeCredentialStore store;
  // The save and the later load share the same store object and database; otherwise the load would
  // not find these settings.
  save_llm_settings(test_database(), QStringLiteral("openai"), QStringLiteral("sk-stored"), QStringLiteral("gpt-4.1"),
                    &store);
  AIInsightsServiceOptions with_store = options();
  with_store.credential_store = &store;
  with_store.database = &test_database();
  server.script({reply_with_text(SIX_SECTIONS)});
  // std::nullopt in place of settings makes the service load the stored ones.
  const AIInsightsResult result = generate_ai_insights(context, std::nullopt, with_store);
  EXPECT_EQ(result.provider_mode, QStringLiteral("Responses API via model 'gpt-4.1'"));
  // An assertion that stops the test, because the next line reads the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.find("Authorization")->second, "Bearer sk-stored");
}

// Unlike a provider failure, a database failure is not turned into a local report: both entry
// points let the exception through.
TEST_F(AIInsightsServiceTest, DatabaseFailuresWhileLoadingSettingsReachTheCaller) {
  TempDatabase database;
  // Removes the settings table so that loading the settings must fail.
  exec_sql("DROP TABLE app_setting");
  FakeCredentialStore store;
  AIInsightsServiceOptions with_store = options();
  with_store.credential_store = &store;
  with_store.database = &test_database();
  EXPECT_THROW(generate_ai_insights(context, std::nullopt, with_store), DatabaseError);
  EXPECT_THROW(test_ai_provider_connection(std::nullopt, with_store), DatabaseError);
}

TEST_F(AIInsightsServiceTest, OpenAIResultCarriesPayloadPromptAndStructuredOutput) {
  server.script({reply_with_text(SIX_SECTIONS)});
  const AIInsightsResult result = generate_ai_insights(context, settings("openai", "sk-1"), options());
  EXPECT_EQ(result.generated_at, context.generated_at);
  EXPECT_EQ(result.provider_name, QStringLiteral("OpenAI"));
  // The payload is compared with one built afresh from the context, and the prompt with one built
  // from the result's own payload, so the two cannot drift apart.
  EXPECT_EQ(result.payload, build_ai_insights_payload(context));
  EXPECT_EQ(result.prompt, build_ai_insights_prompt(result.payload));
  // Checks titles, order and blank lines at the start of the text; the structured output below
  // keeps the raw section values.
  EXPECT_TRUE(result.analysis.startsWith(QStringLiteral("Portfolio Summary\nS.\n\nKey Concentration Risks\nK.")));
  ASSERT_TRUE(result.structured_output.has_value());
  EXPECT_EQ((*result.structured_output)["rebalancing_notes"], "R.");
}

TEST_F(AIInsightsServiceTest, ProviderFailuresFallBackToTheLocalReportWithTheReason) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> script;
    std::string error;
    // Requests expected in all, the first one included: 3 means two retries. In this table only
    // the 429 and 500 replies are retried; the 401, the time-out and the unusable answers end
    // after one request.
    std::size_t attempts;
  };
  // The reply body must follow the status code unchanged, as the text the user sees.
  const std::string error_401 =
      R"(OpenAI request failed: Error code: 401 - {"error":{"message":"Scripted failure 401.","type":"test_error","param":null,"code":"invalid_api_key"}})";
  const std::string error_429 =
      R"(OpenAI request failed: Error code: 429 - {"error":{"message":"Scripted failure 429.","type":"test_error","param":null,"code":"rate_limit_exceeded"}})";
  const std::string error_500 =
      R"(OpenAI request failed: Error code: 500 - {"error":{"message":"Scripted failure 500.","type":"test_error","param":null,"code":"server_error"}})";
  // Each script holds a single reply, which has to serve all the attempts of its case.
  const Case cases[] = {
      {"401", {error_reply(401, "invalid_api_key")}, error_401, 1},
      {"429 after its retries", {error_reply(429, "rate_limit_exceeded", {{"retry-after-ms", "20"}})}, error_429, 3},
      {"500", {error_reply(500, "server_error")}, error_500, 3},
      {"time-out",
       {raw_reply(200, completed_response(SIX_SECTIONS), 1500)},
       "OpenAI request failed: Request timed out.",
       1},
      {"empty", {reply_with_text(std::nullopt)}, "OpenAI returned an empty response.", 1},
      {"non-JSON",
       {reply_with_text("Sure! Here is my analysis.")},
       "OpenAI returned a non-JSON structured response.",
       1},
  };
  const InsightsPayload payload = build_ai_insights_payload(context);
  // The server is shared by all cases and its request list keeps growing, so each case counts from
  // here. After the 401 case it is 1; the 429 case brings the total to 4, and 4 - 1 gives its 3
  // attempts.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script(c.script);
    // 300 ms instead of the default 5000 keeps the time-out case short, yet leaves the immediate
    // replies time to arrive.
    const AIInsightsResult result =
        generate_ai_insights(context, settings("openai", "sk-1"), options(std::chrono::milliseconds(300)));
    const QString mode =
        QStringLiteral("Fallback mode active because the external provider failed: ") + QString::fromStdString(c.error);
    EXPECT_EQ(result.provider_name, QStringLiteral("Local Fallback Insights"));
    EXPECT_EQ(result.provider_mode, mode);
    EXPECT_FALSE(result.structured_output.has_value());
    EXPECT_EQ(result.payload, payload);
    // The report must equal one rendered locally from the same payload and reason, so nothing of
    // the failed answer can slip in. The next check pins the reason as its last bullet.
    EXPECT_EQ(result.analysis, render_local_fallback_analysis(payload, mode));
    EXPECT_TRUE(result.analysis.endsWith(QStringLiteral("\n- ") + mode));
    EXPECT_EQ(server.requests().size() - seen, c.attempts);
    seen = server.requests().size();
  }
}

TEST_F(AIInsightsServiceTest, ConnectionTestResults) {
  // With local insights selected there is nothing to connect to, which counts as success.
  const LLMConnectionTestResult local = test_ai_provider_connection(settings("local", ""), options());
  EXPECT_TRUE(local.success);
  EXPECT_EQ(local.message, LOCAL_FALLBACK_CONNECTION_MESSAGE);
  EXPECT_EQ(local.provider_mode, LOCAL_INSIGHTS_SELECTED_MODE_NOTE);

  // A missing key is no failure either: the result is a success whose mode note says that the key
  // is missing.
  const LLMConnectionTestResult no_key = test_ai_provider_connection(settings("openai", ""), options());
  EXPECT_TRUE(no_key.success);
  EXPECT_EQ(no_key.provider_mode, OPENAI_KEY_MISSING_MODE_NOTE);
  // Covers both calls above: neither may have sent a request.
  EXPECT_TRUE(server.requests().empty());

  // A well-formed answer can still report trouble: the test then fails and passes on the service's
  // own message.
  server.script({reply_with_text(R"({"status":"degraded","message":"Try later."})")});
  const LLMConnectionTestResult degraded = test_ai_provider_connection(settings("openai", "sk-1"), options());
  EXPECT_FALSE(degraded.success);
  EXPECT_EQ(degraded.message, QStringLiteral("Try later."));

  // With an empty body the error text ends after the status code, without the " - " and body seen
  // in the generation errors.
  server.script({raw_reply(401, "")});
  const LLMConnectionTestResult refused = test_ai_provider_connection(settings("openai", "sk-1"), options());
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, QStringLiteral("OpenAI connection test failed: Error code: 401"));
  // A failed connection test still names OpenAI, whereas a failed generation names the local
  // fallback.
  EXPECT_EQ(refused.provider_name, QStringLiteral("OpenAI"));
  EXPECT_EQ(refused.provider_mode, QStringLiteral("Responses API via model 'gpt-5-mini'"));
}

// The key must reach no log line, error text, payload, prompt, result or database byte, whichever
// way the generation goes (even when the service repeats the key in its error).
class AIInsightsSecretTest : public AIInsightsServiceTest {
 protected:
  // A fatal failure inside start() would only leave that function; the macro makes it end SetUp
  // too, and GoogleTest then skips the test body.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(debug_log.start()); }
  void TearDown() override { debug_log.stop(); }

  // Limits the text to four loggers, from the service down to the HTTP client.
  QByteArray log_text() const {
    return debug_log.text({"app.services.ai_insights_service", "app.providers.openai_llm_provider",
                           "app.platform.openai_client", "app.platform.http_client"});
  }

  DebugLogFile debug_log;
  ScopedEnv no_env_key{OPENAI_API_KEY_ENV_VAR, std::nullopt};
};

TEST_F(AIInsightsSecretTest, CanaryKeyAppearsNowhere) {
  // A distinctive value, so that finding it anywhere means that the key itself got there.
  const QString canary = QStringLiteral("sk-canary-insights-T5wQ8pL2");
  TempDatabase database;
  FakeCredentialStore store;
  save_llm_settings(test_database(), QStringLiteral("openai"), canary, QStringLiteral("gpt-4.1"), &store);
  AIInsightsServiceOptions with_store = options();
  with_store.credential_store = &store;
  with_store.database = &test_database();

  // Makes the server repeat the received Authorization header in its error, the hardest case for
  // redaction.
  ScriptedReply echo = error_reply(401, "invalid_api_key");
  echo.echo_authorization = true;
  std::vector<QString> texts;
  // Three ways a run can go: a refusal that repeats the key, a full answer, and a server error.
  // Both calls in the loop use the same script.
  for (const auto& script :
       {std::vector<ScriptedReply>{echo}, std::vector<ScriptedReply>{reply_with_text(SIX_SECTIONS)},
        std::vector<ScriptedReply>{error_reply(500, "")}}) {
    server.script(script);
    const AIInsightsResult result = generate_ai_insights(context, std::nullopt, with_store);
    texts.insert(texts.end(), {result.provider_mode, result.prompt, result.analysis,
                               QString::fromStdString(to_payload_json_text(result.payload))});
    const LLMConnectionTestResult test = test_ai_provider_connection(std::nullopt, with_store);
    texts.insert(texts.end(), {test.message, test.provider_mode});
  }
  // Proves that the key was really sent; without this the absence checks below would pass for a
  // key that was never loaded.
  ASSERT_EQ(server.requests().back().headers.find("Authorization")->second, "Bearer " + canary.toStdString());
  // The first text is the provider mode of the first run, the one with the repeated header, so the
  // order of scripts and inserts matters.
  EXPECT_TRUE(texts[0].contains(QStringLiteral("Rejected Bearer <redacted>"))) << texts[0].toStdString();
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains(canary)) << text.toStdString();
  }

  // The expected lines come first for a reason: an empty or misdirected log would also contain no
  // key.
  const QByteArray log = log_text();
  EXPECT_TRUE(
      log.contains("DEBUG app.services.ai_insights_service: Selected AI insights provider provider=OpenAI "
                   "mode=Responses API via model 'gpt-4.1' configured_provider=openai api_key_present=True "
                   "model=gpt-4.1"))
      << log.toStdString();
  EXPECT_TRUE(
      log.contains("INFO app.services.ai_insights_service: AI insights generation started provider=OpenAI "
                   "mode=Responses API via model 'gpt-4.1' positions=8 sectors=5 history_snapshots=3"));
  EXPECT_TRUE(log.contains("INFO app.providers.openai_llm_provider: OpenAI generate_analysis request model=gpt-4.1"));
  EXPECT_TRUE(
      log.contains("WARNING app.services.ai_insights_service: AI insights provider failed provider=OpenAI "
                   "mode=Responses API via model 'gpt-4.1' error=OpenAI request failed: Error code: 401"));
  EXPECT_TRUE(
      log.contains("INFO app.services.ai_insights_service: AI insights generation completed "
                   "provider=Local Fallback Insights mode=Fallback mode active because the external provider "
                   "failed: OpenAI request failed: Error code: 401"));
  // Checked apart from the line above, because the service's error text stands between the two
  // parts.
  EXPECT_TRUE(log.contains("structured_output=False"));
  EXPECT_TRUE(
      log.contains("INFO app.services.ai_insights_service: AI insights generation completed provider=OpenAI "
                   "mode=Responses API via model 'gpt-4.1' structured_output=True"));
  EXPECT_TRUE(
      log.contains("INFO app.services.ai_insights_service: AI provider connection test started "
                   "provider=OpenAI mode=Responses API via model 'gpt-4.1'"));
  EXPECT_TRUE(
      log.contains("WARNING app.services.ai_insights_service: AI provider connection test failed "
                   "provider=OpenAI mode=Responses API via model 'gpt-4.1' error=OpenAI connection test failed: "));
  EXPECT_FALSE(log.contains(canary.toUtf8()));
  // Searches the raw bytes of the database file, so a key left in any table or free page would be
  // found.
  EXPECT_FALSE(database_bytes(database.path()).contains(canary.toUtf8()));
}

}  // namespace
}  // namespace tallyvane
