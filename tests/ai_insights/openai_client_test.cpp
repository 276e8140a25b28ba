#include "ai_insights/responses_server.h"
#include "app/platform/openai_client.h"
#include "support/core/scoped_env.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

ResponsesRequest sample_request() {
  return {
      "gpt-5-mini", "Be brief.", "Say hi.", "tiny_format",
      Json::parse(
          R"({"type":"object","properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false})")};
}

class OpenAIClientTest : public ::testing::Test {
 protected:
  // Options aimed at the local server; waits are recorded instead of slept.
  OpenAIClientOptions options() {
    OpenAIClientOptions result;
    result.base_url = server.base_url();
    result.request_timeout = milliseconds(5000);
    result.sleep = [this](milliseconds delay) { waits.push_back(delay); };
    return result;
  }

  std::string failure_of(OpenAIClientOptions client_options, const std::string& key = "sk-test") {
    try {
      OpenAIClient(key, std::move(client_options)).create_response(sample_request());
    } catch (const OpenAIError& error) {
      return error.what();
    }
    return "<no error>";
  }

  ResponsesServer server;
  std::vector<milliseconds> waits;
};

TEST_F(OpenAIClientTest, PostsTheFourFieldsWithBearerKeyAndJsonHeaders) {
  server.script({reply_with_text("{\"a\":\"hi\"}")});
  EXPECT_EQ(OpenAIClient("sk-test-1", options()).create_response(sample_request()), "{\"a\":\"hi\"}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/responses");
  EXPECT_EQ(
      requests[0].body,
      R"({"model":"gpt-5-mini","instructions":"Be brief.","input":"Say hi.","text":{"format":{"type":"json_schema",)"
      R"("name":"tiny_format","schema":{"type":"object","properties":{"a":{"type":"string"}},"required":["a"],)"
      R"("additionalProperties":false},"strict":true}}})");
  const auto header = [&](const char* name) {
    const auto found = requests[0].headers.find(name);
    return found == requests[0].headers.end() ? std::string("<none>") : found->second;
  };
  EXPECT_EQ(header("Authorization"), "Bearer sk-test-1");
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("Accept"), "application/json");
}

TEST_F(OpenAIClientTest, OutputTextJoinsTheTextPartsOfEveryMessageInOrder) {
  const Json reply = Json::parse(R"({"object":"response","status":"completed","output":[
      {"type":"reasoning","summary":[{"type":"summary_text","text":"thinking"}]},
      {"type":"message","content":[{"type":"output_text","text":"{\"a\":"},{"type":"refusal","refusal":"no"}]},
      {"type":"function_call","content":[{"type":"output_text","text":"ignored"}]},
      {"type":"message","content":[{"type":"output_text","text":"\"b\"}"}]}]})");
  server.script({raw_reply(200, reply.dump())});
  EXPECT_EQ(OpenAIClient("sk", options()).create_response(sample_request()), "{\"a\":\"b\"}");
}

TEST_F(OpenAIClientTest, UnusableRepliesFailClearly) {
  struct Case {
    const char* name;
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {"not JSON", "<html>oops</html>", "Invalid reply: the body is not valid JSON."},
      {"truncated JSON", R"({"object":"response","output":[)", "Invalid reply: the body is not valid JSON."},
      {"invalid UTF-8", "{\"object\":\"response\",\"output\":[],\"x\":\"\xff\xfe\"}",
       "Invalid reply: the body is not valid JSON."},
      {"array", "[1,2]", "Invalid reply: the body is not a JSON object."},
      {"no output", R"({"object":"response","status":"completed"})", "Invalid reply: the response has no output list."},
      {"failed", R"({"status":"failed","error":{"code":"server_error","message":"Boom."},"output":[]})",
       "Response failed: server_error - Boom."},
      {"incomplete", R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[]})",
       "Response incomplete: max_output_tokens"},
      {"refusal",
       R"({"status":"completed","output":[{"type":"message","content":[{"type":"refusal","refusal":"I can't."}]}]})",
       "The model refused the request: I can't."},
      // Deep enough to overflow the stack of whatever reads it recursively.
      {"nested beyond any reply", "{\"output\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "Invalid reply: the body is not valid JSON."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script({raw_reply(200, c.body)});
    EXPECT_EQ(failure_of(options()), c.message);
  }
  EXPECT_TRUE(waits.empty());
}

TEST_F(OpenAIClientTest, ServiceErrorsBecomeErrorCodeTexts) {
  server.script({raw_reply(
      401,
      R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})")});
  EXPECT_EQ(
      failure_of(options()),
      R"(Error code: 401 - {"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})");
  server.script({raw_reply(404, "  Not here  \n")});
  EXPECT_EQ(failure_of(options()), "Error code: 404 - Not here");
  server.script({raw_reply(400, "")});
  EXPECT_EQ(failure_of(options()), "Error code: 400");
  server.script({raw_reply(403, "<html>" + std::string(5000, 'x') + "</html>")});
  const std::string long_page = failure_of(options());
  EXPECT_EQ(long_page, "Error code: 403 - <html>" + std::string(294, 'x') + "...");
}

// An error body nested too deep to be written back as JSON is quoted as text, shortened.
TEST(OpenAIStatusErrors, DeeplyNestedBodyIsQuotedAsText) {
  const std::string body = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(format_openai_status_error(500, body), "Error code: 500 - " + body.substr(0, 300) + "...");
  EXPECT_TRUE(is_retryable_openai_status(429, body));
}

TEST_F(OpenAIClientTest, RetriesOnlyTransientStatuses) {
  struct Case {
    int status;
    std::string code;
    std::size_t attempts;
  };
  const Case cases[] = {
      {400, "", 1},
      {401, "invalid_api_key", 1},
      {403, "", 1},
      {404, "model_not_found", 1},
      {422, "", 1},
      {408, "", 3},
      {409, "", 3},
      {429, "rate_limit_exceeded", 3},
      {500, "", 3},
      {503, "", 3},
      // An exhausted quota does not come back by waiting.
      {429, "insufficient_quota", 1},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    waits.clear();
    server.script({error_reply(c.status, c.code)});
    const std::string message = failure_of(options());
    EXPECT_EQ(message.rfind("Error code: " + std::to_string(c.status) + " - ", 0), 0u) << message;
    EXPECT_EQ(server.requests().size() - seen, c.attempts);
    EXPECT_EQ(waits.size(), c.attempts - 1);
    seen = server.requests().size();
  }
}

TEST_F(OpenAIClientTest, BackOffGrowsWithJitterAndRecoveryReturnsTheText) {
  server.script({error_reply(500, ""), error_reply(502, ""), reply_with_text("done")});
  EXPECT_EQ(OpenAIClient("sk", options()).create_response(sample_request()), "done");
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_GE(waits[0], milliseconds(375));
  EXPECT_LE(waits[0], milliseconds(500));
  EXPECT_GE(waits[1], milliseconds(750));
  EXPECT_LE(waits[1], milliseconds(1000));
}

TEST_F(OpenAIClientTest, RetryAfterIsHonouredUpToTheCap) {
  struct Case {
    const char* name;
    std::pair<std::string, std::string> header;
    std::optional<milliseconds> wait;  // absent: no retry at all
  };
  const Case cases[] = {
      {"milliseconds", {"retry-after-ms", "1500"}, milliseconds(1500)},
      {"seconds", {"Retry-After", "2"}, milliseconds(2000)},
      {"fractional seconds", {"retry-after", "0.25"}, milliseconds(250)},
      {"at the cap", {"retry-after", "60"}, milliseconds(60000)},
      {"beyond the cap", {"retry-after", "61"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    waits.clear();
    server.script({error_reply(429, "rate_limit_exceeded", {c.header}), reply_with_text("ok")});
    OpenAIClient client("sk", options());
    if (c.wait) {
      EXPECT_EQ(client.create_response(sample_request()), "ok");
      EXPECT_EQ(waits, std::vector<milliseconds>{*c.wait});
    } else {
      EXPECT_THROW(client.create_response(sample_request()), OpenAIError);
      EXPECT_TRUE(waits.empty());
    }
  }
}

TEST_F(OpenAIClientTest, RetryAfterAsHttpDate) {
  const QString when = QDateTime::currentDateTimeUtc().addSecs(5).toString(Qt::RFC2822Date);
  server.script({error_reply(503, "", {{"Retry-After", when.toStdString()}}), reply_with_text("ok")});
  EXPECT_EQ(OpenAIClient("sk", options()).create_response(sample_request()), "ok");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_GT(waits[0], milliseconds(3000));
  EXPECT_LE(waits[0], milliseconds(5000));
}

TEST_F(OpenAIClientTest, TimeOutIsReportedAndNotRetried) {
  server.script({raw_reply(200, completed_response("late"), 1500)});
  OpenAIClientOptions short_wait = options();
  short_wait.request_timeout = milliseconds(300);
  EXPECT_EQ(failure_of(short_wait), "Request timed out.");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(waits.empty());
}

TEST_F(OpenAIClientTest, RefusedConnectionsAreRetriedThenReported) {
  OpenAIClientOptions closed = options();
  server.local().stop();
  closed.base_url = server.local().base_url() + "/v1";  // nobody listens there any more
  EXPECT_EQ(failure_of(closed), "Connection error.");
  EXPECT_EQ(waits.size(), 2u);
}

TEST_F(OpenAIClientTest, OversizedReplyStopsTheTransfer) {
  server.script({reply_with_text(std::string(200 * 1024, 'a'))});
  OpenAIClientOptions small = options();
  small.max_reply_bytes = 64 * 1024;
  EXPECT_EQ(failure_of(small), "reply larger than 65536 bytes");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A raw server whose replies promise more body than they send, then hang up.
class TruncatingServer {
 public:
  TruncatingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] {
      while (true) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) {
          return;
        }
        ++connections;
        char buffer[65536];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          const auto got = recv(client, buffer, sizeof(buffer), 0);
          if (got <= 0)
            break;
          request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"object\":\"resp";
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(client);
      }
    });
  }
  ~TruncatingServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::atomic<int> connections{0};

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(OpenAIClientTest, TruncatedReplyIsAConnectionFailure) {
  TruncatingServer truncating;
  OpenAIClientOptions client_options = options();
  client_options.base_url = truncating.base_url();
  EXPECT_EQ(failure_of(client_options), "Connection error.");
  EXPECT_EQ(truncating.connections.load(), 3);
}

TEST_F(OpenAIClientTest, AnEchoedKeyIsCutFromTheErrorText) {
  ScriptedReply echo = error_reply(401, "");
  echo.echo_authorization = true;
  server.script({echo});
  const std::string message = failure_of(options(), "sk-echo-canary-9Qz");
  EXPECT_EQ(message.find("sk-echo-canary-9Qz"), std::string::npos) << message;
  EXPECT_NE(message.find("Rejected Bearer <redacted>"), std::string::npos) << message;
}

// Every occurrence of the key goes, in whatever error text a reply becomes: a refused request,
// and a 2xx reply that is no usable answer all the same.
TEST_F(OpenAIClientTest, EveryOccurrenceOfTheKeyIsCutFromEveryErrorText) {
  struct Case {
    const char* name;
    std::string key;
    int status;
    std::string body;  // KEY stands for the key
    std::string message;
  };
  const Case cases[] = {
      {"refused, key twice", "sk-canary-Zq7", 401, R"({"error":{"message":"Key KEY is wrong; KEY was sent"}})",
       R"(Error code: 401 - {"error":{"message":"Key <redacted> is wrong; <redacted> was sent"}})"},
      {"server error after its retries", "sk-canary-Zq7", 500, "KEY KEY", "Error code: 500 - <redacted> <redacted>"},
      {"failed response", "sk-canary-Zq7", 200,
       R"({"status":"failed","error":{"code":"KEY","message":"bad KEY, KEY"},"output":[]})",
       "Response failed: <redacted> - bad <redacted>, <redacted>"},
      {"incomplete response", "sk-canary-Zq7", 200,
       R"({"status":"incomplete","incomplete_details":{"reason":"KEY/KEY"},"output":[]})",
       "Response incomplete: <redacted>/<redacted>"},
      {"refusal", "sk-canary-Zq7", 200,
       R"({"status":"completed","output":[{"type":"message","content":[{"type":"refusal","refusal":"No, KEY. KEY"}]}]})",
       "The model refused the request: No, <redacted>. <redacted>"},
      // A (wrong) key that is part of the replacement itself.
      {"key inside the replacement", "red", 400, "red alert: red", "Error code: 400 - <redacted> alert: <redacted>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.body;
    for (auto at = body.find("KEY"); at != std::string::npos; at = body.find("KEY", at + c.key.size())) {
      body.replace(at, 3, c.key);
    }
    server.script({raw_reply(c.status, body)});
    EXPECT_EQ(failure_of(options(), c.key), c.message);
  }
}

// The key goes only to the address configured: a redirect is a failure and is not followed.
TEST_F(OpenAIClientTest, RedirectsAreFailuresAndNeverFollowed) {
  ResponsesServer elsewhere;
  elsewhere.script({reply_with_text("from elsewhere")});
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    ScriptedReply redirect = raw_reply(status, "");
    redirect.headers = {{"Location", elsewhere.base_url() + "/responses"}};
    server.script({redirect});
    EXPECT_EQ(failure_of(options(), "sk-redirect-canary"), "Error code: " + std::to_string(status));
  }
  EXPECT_TRUE(elsewhere.local().seen().empty());
  EXPECT_TRUE(waits.empty());
}

// A call whose caller gives up ends at once, also in the middle of an attempt that the service
// never answers (the test waits on the call's end).
TEST_F(OpenAIClientTest, CancellingStopsTheRunningAttempt) {
  server.script({held_reply()});
  std::atomic<bool> cancelled{false};
  OpenAIClientOptions cancellable = options();
  cancellable.request_timeout = std::chrono::seconds(30);  // not cancelled: a time-out instead
  cancellable.cancelled = [&cancelled] { return cancelled.load(); };
  std::string message;
  std::thread call([&] { message = failure_of(cancellable); });
  server.wait_until_held(1);
  cancelled = true;
  call.join();
  EXPECT_EQ(message, "Request cancelled.");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(waits.empty());
}

// With a limit of its own the caller may forbid another attempt; what it hears is the failure
// met, not a time-out.
TEST_F(OpenAIClientTest, ARetryNotAllowedReportsTheLastFailure) {
  server.script({error_reply(500, "server_error")});
  OpenAIClientOptions limited = options();
  std::vector<milliseconds> asked;
  limited.retry_allowed = [&asked](milliseconds delay) {
    asked.push_back(delay);
    return asked.size() < 2;
  };
  EXPECT_EQ(failure_of(limited).rfind("Error code: 500 - {\"error\"", 0), 0u);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(OpenAIBaseUrlTest, ResolvesFromOptionsOrEnvironmentAndRejectsUnusableValues) {
  {
    ScopedEnv env;
    env.unset(OPENAI_BASE_URL_ENV_VAR);
    EXPECT_EQ(resolve_openai_base_url(std::nullopt), "https://api.openai.com/v1");
    env.set(OPENAI_BASE_URL_ENV_VAR, "  ");
    EXPECT_EQ(resolve_openai_base_url(std::nullopt), "https://api.openai.com/v1");
    env.set(OPENAI_BASE_URL_ENV_VAR, "http://127.0.0.1:8080/v1/");
    EXPECT_EQ(resolve_openai_base_url(std::nullopt), "http://127.0.0.1:8080/v1");
    EXPECT_EQ(resolve_openai_base_url(std::string("https://proxy.example/openai")), "https://proxy.example/openai");
  }
  for (const char* bad : {"ftp://files.example/v1", "http://api.example.com/v1", "https://user:secret@host/v1",
                          "https://host/v1?x=1", "not a url", "https:///v1", "file:///etc/passwd"}) {
    EXPECT_THROW(resolve_openai_base_url(std::string(bad)), OpenAIError) << bad;
  }
  EXPECT_EQ(resolve_openai_base_url(std::string("http://localhost:9/v1")), "http://localhost:9/v1");
  EXPECT_EQ(resolve_openai_base_url(std::string("http://[::1]:9/v1")), "http://[::1]:9/v1");
}

TEST_F(OpenAIClientTest, AnUnusableEnvironmentValueFailsEveryRequestWithoutFallingBack) {
  ScopedEnv env;
  env.set(OPENAI_BASE_URL_ENV_VAR, "http://api.example.com/v1");
  OpenAIClientOptions from_env = options();
  from_env.base_url.reset();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failure_of(from_env).rfind("The OpenAI base URL (OPENAI_BASE_URL) is not usable", 0), 0u);
  }
  EXPECT_TRUE(waits.empty());
}

}  // namespace
}  // namespace tallyvane
