#include "ai_insights/insights_test_support.h"
#include "ai_insights/responses_server.h"
#include "app/providers/openai_llm_provider.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

// The adjacent literals join into one JSON text. It is parsed into an ordered_json, which keeps
// member order, so the order written here must match the order the provider sends.
const char* const INSIGHTS_SCHEMA_TEXT =
    R"({"type":"object","properties":{"portfolio_summary":{"type":"string"},"key_concentration_risks":{"type":"string"},)"
    R"("allocation_drift_insights":{"type":"string"},"exposure_observations":{"type":"string"},)"
    R"("rebalancing_notes":{"type":"string"},"data_limitations_caveats":{"type":"string"}},)"
    R"("required":["portfolio_summary","key_concentration_risks","allocation_drift_insights","exposure_observations",)"
    R"("rebalancing_notes","data_limitations_caveats"],"additionalProperties":false})";

// Builds a complete reply as JSON text. The risks section is padded on purpose, so the rendering
// test can see that sections are trimmed, and the rebalancing text can be swapped by the caller.
std::string six_sections(const std::string& rebalancing = "Keep adding to bonds.") {
  return Json{{"portfolio_summary", "Summary."},       {"key_concentration_risks", "  Risks with blanks.  "},
              {"allocation_drift_insights", "Drift."}, {"exposure_observations", "Exposure."},
              {"rebalancing_notes", rebalancing},      {"data_limitations_caveats", "Caveats."}}
      .dump();
}

class OpenAILLMProviderTest : public ::testing::Test {
 protected:
  // Returns a provider with usable defaults, so a test names only the key or model it wants to
  // vary.
  OpenAILLMProvider provider(const QString& key = QStringLiteral("sk-test"),
                             const QString& model = QStringLiteral("gpt-5-mini")) {
    OpenAIClientOptions options;
    options.base_url = server.base_url();
    // Replaces waiting with a no-op, so pauses the client takes through this hook cost no test
    // time.
    options.sleep = [](std::chrono::milliseconds) {};
    return OpenAILLMProvider(key, model, options);
  }

  // Turns the outcome into a string so that a failing call can be checked with one EXPECT_EQ. Only
  // LLMProviderError is caught; an exception of an unrelated type escapes and fails the test.
  std::string analysis_failure(OpenAILLMProvider target) {
    try {
      target.generate_analysis(payload, prompt);
    } catch (const LLMProviderError& error) {
      return error.what();
    }
    // Reached when nothing was thrown. The marker equals none of the expected messages, so an
    // unexpected success shows up as a mismatch.
    return "<no error>";
  }

  std::string connection_failure(OpenAILLMProvider target) {
    try {
      // The returned result is dropped. A reply whose status is "failed" returns normally and
      // would therefore give "<no error>" here.
      target.test_connection();
    } catch (const LLMProviderError& error) {
      return error.what();
    }
    return "<no error>";
  }

  // The kind and text of the error an operation ends with; absent when it succeeds.
  template <typename Operation>
  static std::optional<std::pair<LLMFailureKind, std::string>> failure_of(Operation&& operation) {
    try {
      operation();
    } catch (const LLMProviderError& error) {
      return std::pair{error.kind(), std::string(error.what())};
    }
    return std::nullopt;
  }

  ResponsesServer server;
  // Must stay above prompt: members are initialised in declaration order, and prompt is built from
  // payload.
  InsightsPayload payload = build_ai_insights_payload(load_context_fixture("mixed"));
  QString prompt = build_ai_insights_prompt(payload);
};

TEST_F(OpenAILLMProviderTest, AnalysisRequestCarriesThePromptAndThePayloadTwice) {
  server.script({reply_with_text(six_sections())});
  // Key and model are padded with blanks and a tab, while the expected body and header hold the
  // bare values, so both have to be trimmed before use.
  provider(QStringLiteral("  sk-test  "), QStringLiteral("  gpt-5-mini \t")).generate_analysis(payload, prompt);
  const auto requests = server.requests();
  // Stops the test here unless exactly one request arrived, since the lines below index
  // requests[0].
  ASSERT_EQ(requests.size(), 1u);
  // Each inner pair that starts with a string becomes an object member, so the nested braces build
  // objects rather than arrays.
  const Json expected{{"model", "gpt-5-mini"},
                      {"instructions", insights_fixture("prompt_mixed.txt")},
                      {"input", "Generate Tallyvane AI insights from this structured portfolio payload only.\n\n" +
                                    insights_fixture("payload_mixed.json")},
                      {"text",
                       {{"format",
                         {{"type", "json_schema"},
                          {"name", "tallyvane_ai_insights"},
                          {"schema", Json::parse(INSIGHTS_SCHEMA_TEXT)},
                          {"strict", true}}}}}};
  // Compares serialized text, so a change in member order or spacing fails as well as a changed
  // value.
  EXPECT_EQ(requests[0].body, expected.dump());
  EXPECT_EQ(requests[0].headers.find("Authorization")->second, "Bearer sk-test");
}

TEST_F(OpenAILLMProviderTest, ConnectionTestRequestIsExact) {
  // The reply has to be a valid JSON object; otherwise test_connection would throw before the
  // recorded body is checked.
  server.script({reply_with_text(R"({"status":"ok","message":"Fine."})")});
  provider().test_connection();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body,
            R"({"model":"gpt-5-mini","instructions":"Return a tiny JSON object to confirm the model connection.",)"
            R"("input":"Ping Tallyvane provider connectivity.","text":{"format":{"type":"json_schema",)"
            R"("name":"tallyvane_connection_test","schema":{"type":"object","properties":{"status":{"type":"string"},)"
            R"("message":{"type":"string"}},"required":["status","message"],"additionalProperties":false},)"
            R"("strict":true}}})");
}

TEST_F(OpenAILLMProviderTest, ModeNamesTheTrimmedModel) {
  const OpenAILLMProvider trimmed = provider(QStringLiteral("k"), QStringLiteral("  gpt-5-mini  "));
  EXPECT_EQ(trimmed.provider_name(), QStringLiteral("OpenAI"));
  EXPECT_EQ(trimmed.provider_mode(), QStringLiteral("Responses API via model 'gpt-5-mini'"));
}

// A key or model of nothing but blanks counts as absent, as does a null QString. The model cases
// pass a non-blank key, because the key message would otherwise be the one reported.
TEST_F(OpenAILLMProviderTest, BlankKeyOrModelFailsBeforeAnyRequest) {
  EXPECT_EQ(analysis_failure(provider(QStringLiteral("   "))), "OpenAI API key is missing.");
  EXPECT_EQ(connection_failure(provider(QStringLiteral("   "))), "OpenAI API key is missing.");
  EXPECT_EQ(analysis_failure(provider(QStringLiteral("sk"), QStringLiteral(" "))), "OpenAI model is missing.");
  EXPECT_EQ(connection_failure(provider(QStringLiteral("sk"), QString())), "OpenAI model is missing.");
  // Checked after all four calls, which shows that validation happens before any network traffic.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAILLMProviderTest, RendersTheSixSectionsAndKeepsTheWholeReply) {
  Json reply = Json::parse(six_sections());
  // A member outside the six sections must survive in structured_output but not appear in the
  // rendered text.
  reply["extra_member"] = "kept";
  server.script({reply_with_text(reply.dump())});
  const LLMCompletionResult result = provider().generate_analysis(payload, prompt);
  EXPECT_EQ(result.provider_name, QStringLiteral("OpenAI"));
  EXPECT_EQ(result.provider_mode, QStringLiteral("Responses API via model 'gpt-5-mini'"));
  // Pins the headings, their order and one blank line between sections, with no newline at the
  // end. "  Risks with blanks.  " comes out without its padding.
  EXPECT_EQ(result.analysis_text,
            "Portfolio Summary\nSummary.\n\nKey Concentration Risks\nRisks with blanks.\n\n"
            "Allocation Drift Insights\nDrift.\n\nExposure Observations\nExposure.\n\n"
            "Rebalancing Notes\nKeep adding to bonds.\n\nData Limitations / Caveats\nCaveats.");
  // Guards the dereference in the next check.
  ASSERT_TRUE(result.structured_output.has_value());
  EXPECT_EQ(*result.structured_output, reply);
}

// The placeholder is chosen on the raw value, and trimming follows. An empty string gets the
// placeholder, but "  \n " is not empty, so it is trimmed to nothing and leaves an empty section.
TEST_F(OpenAILLMProviderTest, MissingSectionsGetThePlaceholderBeforeTrimming) {
  struct Case {
    const char* name;
    Json value;  // discarded: the member is left out
    const char* body;
  };
  const Case cases[] = {
      {"empty", "", "No content returned for this section."},
      {"null", nullptr, "No content returned for this section."},
      {"missing", Json::value_t::discarded, "No content returned for this section."},
      {"blanks only", "  \n ", ""},
      {"padded", "\n Notes. \t", "Notes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply = Json::parse(six_sections());
    if (c.value.is_discarded()) {
      reply.erase("rebalancing_notes");
    } else {
      reply["rebalancing_notes"] = c.value;
    }
    const QString text = render_structured_analysis(reply);
    // The neighbouring headings are part of the searched text, so stray blanks around the body
    // fail. For "blanks only" the two headings end up separated by exactly three newlines.
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nRebalancing Notes\n") + QString::fromUtf8(c.body) +
                              QStringLiteral("\n\nData Limitations / Caveats\n")))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Portfolio Summary\nSummary.\n\n")));
  }
}

TEST_F(OpenAILLMProviderTest, UnusableRepliesBecomeProviderErrors) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* message;
  };
  // Messages starting "OpenAI returned" concern output text that arrived but cannot be used;
  // "OpenAI request failed:" marks an HTTP error or a broken response body. The two section cases
  // send a single member: absent sections are tolerated, but a present one that is neither null
  // nor a string is an error.
  const Case cases[] = {
      {"no message", reply_with_text(std::nullopt), "OpenAI returned an empty response."},
      {"empty text", reply_with_text(""), "OpenAI returned an empty response."},
      {"not JSON", reply_with_text("Here is your analysis."), "OpenAI returned a non-JSON structured response."},
      {"cut off", reply_with_text(R"({"portfolio_summary":"Sum)"), "OpenAI returned a non-JSON structured response."},
      {"array", reply_with_text("[\"a\"]"), "OpenAI returned a structured response that is not a JSON object."},
      {"number section", reply_with_text(R"({"portfolio_summary":42})"),
       "OpenAI returned a structured response whose \"portfolio_summary\" section is not text."},
      {"object section", reply_with_text(R"({"rebalancing_notes":{"a":1}})"),
       "OpenAI returned a structured response whose \"rebalancing_notes\" section is not text."},
      // Deep enough to overflow the stack of whatever reads it recursively.
      {"nested beyond any reply",
       reply_with_text("{\"portfolio_summary\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"),
       "OpenAI returned a non-JSON structured response."},
      {"service error", error_reply(401, "invalid_api_key"),
       R"(OpenAI request failed: Error code: 401 - {"error":{"message":"Scripted failure 401.","type":"test_error","param":null,"code":"invalid_api_key"}})"},
      {"broken body", raw_reply(200, "{\"object\":"),
       "OpenAI request failed: Invalid reply: the body is not valid JSON."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous script. A single reply repeats, so a repeated request within one case
    // would get the same answer.
    server.script({c.reply});
    EXPECT_EQ(analysis_failure(provider()), c.message);
  }
}

TEST_F(OpenAILLMProviderTest, ConnectionTestReadsStatusAndMessage) {
  struct Case {
    const char* reply;
    bool success;
    const char* message;
  };
  // Status is matched without regard to case or surrounding blanks, and an absent status counts as
  // success. An absent message falls back to "Connection successful.".
  const Case cases[] = {
      {R"({"status":"OK","message":"Hello."})", true, "Hello."},
      {R"({"status":"  Connected ","message":"Up."})", true, "Up."},
      {R"({"status":"success","message":"Yes."})", true, "Yes."},
      {R"({"status":"ok"})", true, "Connection successful."},
      {R"({"message":"No status."})", true, "No status."},
      {R"({"status":"failed","message":"Model is warming up."})", false, "Model is warming up."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.script({reply_with_text(c.reply)});
    // A "failed" status must come back as a result with success false; a throw here would fail the
    // test.
    const LLMConnectionTestResult result = provider().test_connection();
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.message, QString::fromUtf8(c.message));
    EXPECT_EQ(result.provider_name, QStringLiteral("OpenAI"));
    EXPECT_EQ(result.provider_mode, QStringLiteral("Responses API via model 'gpt-5-mini'"));
  }
}

TEST_F(OpenAILLMProviderTest, ConnectionTestFailuresCarryTheUnderlyingText) {
  struct Case {
    ScriptedReply reply;
    std::string message;
  };
  // Unusable replies throw instead of returning success false, each with the same prefix. With an
  // empty 500 body the text ends after the status code, with no separator left over.
  const Case cases[] = {
      {reply_with_text(std::nullopt), "OpenAI connection test failed: the reply was empty."},
      {reply_with_text("pong"), "OpenAI connection test failed: the reply was not JSON."},
      {reply_with_text("[1]"), "OpenAI connection test failed: the reply was not a JSON object."},
      {raw_reply(500, ""), "OpenAI connection test failed: Error code: 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    server.script({c.reply});
    EXPECT_EQ(connection_failure(provider()), c.message);
  }
}

TEST_F(OpenAILLMProviderTest, EveryFailureCarriesItsKindBesideItsText) {
  enum class Operation { Analysis, ConnectionTest };
  struct Case {
    const char* name;
    Operation operation;
    QString key;
    QString model;
    std::optional<ScriptedReply> reply;  // absent: nothing is sent
    LLMFailureKind kind;
    std::string message;
  };
  const QString key = QStringLiteral("sk-test");
  const QString model = QStringLiteral("gpt-5-mini");
  const Case cases[] = {
      {"analysis without key", Operation::Analysis, QStringLiteral(" "), model, std::nullopt,
       LLMFailureKind::MissingApiKey, "OpenAI API key is missing."},
      {"connection test without key", Operation::ConnectionTest, QString(), model, std::nullopt,
       LLMFailureKind::MissingApiKey, "OpenAI API key is missing."},
      {"analysis without model", Operation::Analysis, key, QStringLiteral(" "), std::nullopt,
       LLMFailureKind::MissingModel, "OpenAI model is missing."},
      {"connection test without model", Operation::ConnectionTest, key, QString(), std::nullopt,
       LLMFailureKind::MissingModel, "OpenAI model is missing."},
      {"analysis refused", Operation::Analysis, key, model, raw_reply(500, ""), LLMFailureKind::RequestFailed,
       "OpenAI request failed: Error code: 500"},
      {"connection test refused", Operation::ConnectionTest, key, model, raw_reply(500, ""),
       LLMFailureKind::RequestFailed, "OpenAI connection test failed: Error code: 500"},
      {"analysis broken body", Operation::Analysis, key, model, raw_reply(200, "{\"object\":"),
       LLMFailureKind::RequestFailed, "OpenAI request failed: Invalid reply: the body is not valid JSON."},
      {"analysis empty", Operation::Analysis, key, model, reply_with_text(""), LLMFailureKind::EmptyReply,
       "OpenAI returned an empty response."},
      {"connection test empty", Operation::ConnectionTest, key, model, reply_with_text(std::nullopt),
       LLMFailureKind::EmptyReply, "OpenAI connection test failed: the reply was empty."},
      {"analysis not JSON", Operation::Analysis, key, model, reply_with_text("Here."), LLMFailureKind::NotJson,
       "OpenAI returned a non-JSON structured response."},
      {"connection test not JSON", Operation::ConnectionTest, key, model, reply_with_text("pong"),
       LLMFailureKind::NotJson, "OpenAI connection test failed: the reply was not JSON."},
      {"analysis array", Operation::Analysis, key, model, reply_with_text("[1]"), LLMFailureKind::NotJsonObject,
       "OpenAI returned a structured response that is not a JSON object."},
      {"connection test array", Operation::ConnectionTest, key, model, reply_with_text("[1]"),
       LLMFailureKind::NotJsonObject, "OpenAI connection test failed: the reply was not a JSON object."},
      {"analysis number section", Operation::Analysis, key, model, reply_with_text(R"({"rebalancing_notes":7})"),
       LLMFailureKind::SectionNotText,
       "OpenAI returned a structured response whose \"rebalancing_notes\" section is not text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sent_before = server.requests().size();
    if (c.reply) {
      server.script({*c.reply});
    }
    OpenAILLMProvider target = provider(c.key, c.model);
    const auto failure = c.operation == Operation::Analysis
                             ? failure_of([&] { target.generate_analysis(payload, prompt); })
                             : failure_of([&] { target.test_connection(); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->first, c.kind);
    EXPECT_EQ(failure->second, c.message);
    EXPECT_EQ(server.requests().size() > sent_before, c.reply.has_value());
  }
}

TEST_F(OpenAILLMProviderTest, AnalysisNamesTheModelThatWroteIt) {
  server.script({reply_with_text(six_sections())});
  const LLMCompletionResult result =
      provider(QStringLiteral("sk-test"), QStringLiteral(" gpt-5-mini ")).generate_analysis(payload, prompt);
  EXPECT_EQ(result.model, std::optional<QString>(QStringLiteral("gpt-5-mini")));
}

}  // namespace
}  // namespace tallyvane
