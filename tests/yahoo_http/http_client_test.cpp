/*
 * Tests HttpClient and HttpMultiClient against a small server running inside the test process, and
 * two text helpers that need no server. The base fixture registers the routes and starts the
 * server; the tests send requests, then check the reply and often what the server recorded in
 * seen(). Failures differ by client: the plain one throws HttpTransportError, the batch one
 * returns an error per request. The /hold route blocks until TearDown, which lets the derived
 * fixtures prove that a deadline or a cancel, not a reply, ended a request.
 */
#include "app/platform/http_client.h"
#include "yahoo_http/local_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tallyvane {
namespace {

// Handlers run on the server's threads, so what they share with the test, held_ and released_, is
// touched under hold_mutex_. hold_changed_ serves both directions: a handler reports its arrival
// to the test, and TearDown tells the handlers to finish. Hence notify_all rather than notify_one.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment must not capture requests to the local server.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // Its 5000 bytes are enough for the server to compress the reply, and they exceed the limit of
    // 1000 in the size test.
    server_.server().Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_header("X-Seen-Agent", request.get_header_value("User-Agent"));
      response.set_header("X-Seen-Custom", request.get_header_value("X-Custom"));
      response.set_content(std::string(5000, 'a'), "text/plain");
    });
    server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("{\"error\":\"nope\"}", "application/json");
    });
    server_.server().Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "A3=token123; Max-Age=3600; Path=/");
      response.set_content("ok", "text/plain");
    });
    server_.server().Get("/cookie", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    server_.server().Get("/redirect",
                         [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/echo"); });
    server_.server().Post("/post", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "application/json");
    });
    // Never answers while the test runs: only the client can end such a request.
    server_.server().Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(hold_mutex_);
      // Counts arrivals and is not lowered when the client gives up, since the handler stays
      // blocked until TearDown.
      ++held_;
      hold_changed_.notify_all();
      // Waiting gives the mutex up, so several requests can be held at once and the test can read
      // held_.
      hold_changed_.wait(lock, [this] { return released_; });
      response.set_content("released", "text/plain");
    });
    // Started after the routes are in place, so no request can come before its handler exists.
    server_.start();
  }

  // Held requests must end before the server can stop.
  void TearDown() override {
    {
      // Set under the mutex, so a handler cannot miss it between testing released_ and going to
      // sleep.
      const std::lock_guard lock(hold_mutex_);
      released_ = true;
    }
    hold_changed_.notify_all();
  }

  std::string url(const std::string& path) const { return server_.base_url() + path; }

  int held() {
    const std::lock_guard lock(hold_mutex_);
    return held_;
  }

  // Has no time limit of its own: it returns once the total of arrivals since the server started
  // reaches the given number.
  void wait_until_held(int requests) {
    std::unique_lock lock(hold_mutex_);
    hold_changed_.wait(lock, [&] { return held_ >= requests; });
  }

  // Declared before the server, which must stop before they go.
  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  int held_ = 0;
  bool released_ = false;
  LocalServer server_;
};

TEST_F(HttpClientTest, ReturnsStatusHeadersAndGzipDecodedBody) {
  HttpClient client(HttpClientOptions{.user_agent = "TestAgent/1.0"});
  const HttpResponse response = client.get(url("/echo"), {{"X-Custom", "value 1"}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, std::string(5000, 'a'));
  // Header names are looked up regardless of case: the server sent X-Seen-Agent.
  EXPECT_EQ(response.header("x-seen-agent"), "TestAgent/1.0");
  EXPECT_EQ(response.header("X-SEEN-CUSTOM"), "value 1");
  EXPECT_EQ(response.content_type, "text/plain");
  const auto requests = server_.seen();
  ASSERT_EQ(requests.size(), 1u);
  // The client asked for compressed replies (the server compresses a body this size).
  bool asked_gzip = false;
  for (const auto& [name, value] : requests[0].headers) {
    asked_gzip = asked_gzip || (name == "Accept-Encoding" && value.find("gzip") != std::string::npos);
  }
  EXPECT_TRUE(asked_gzip);
}

TEST_F(HttpClientTest, ErrorStatusIsAReplyNotAnException) {
  HttpClient client;
  const HttpResponse response = client.get(url("/missing"));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "{\"error\":\"nope\"}");
}

TEST_F(HttpClientTest, FollowsRedirectsAndKeepsOnlyTheFinalHeaders) {
  HttpClient client;
  const HttpResponse response = client.get(url("/redirect"));
  EXPECT_EQ(response.status, 200);
  // Location belonged to the redirect reply; effective_url still tells where the request ended.
  EXPECT_FALSE(response.header("Location").has_value());
  EXPECT_NE(response.effective_url.find("/echo"), std::string::npos);
}

TEST_F(HttpClientTest, ReusesOneConnection) {
  HttpClient client;
  client.get(url("/echo"));
  client.get(url("/missing"));
  const auto requests = server_.seen();
  ASSERT_EQ(requests.size(), 2u);
  // The same client port on both requests means the same TCP connection.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

TEST_F(HttpClientTest, CookieEngineKeepsAndReturnsCookies) {
  HttpClient client(HttpClientOptions{.enable_cookies = true});
  client.get(url("/set-cookie"));
  EXPECT_EQ(client.get(url("/cookie")).body, "A3=token123");
  const auto lines = client.cookies();
  ASSERT_EQ(lines.size(), 1u);
  const auto parsed = parse_cookie_line(lines[0]);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->name, "A3");
  EXPECT_EQ(parsed->value, "token123");
  // An expiry of 0 would mark a session cookie, so this shows that the Max-Age sent by the server
  // was kept.
  EXPECT_GT(parsed->expires, 0);

  HttpClient other(HttpClientOptions{.enable_cookies = true});
  // Takes a line in the form cookies() returns, so cookies can move from one client to another.
  other.add_cookie(lines[0]);
  EXPECT_EQ(other.get(url("/cookie")).body, "A3=token123");
  other.clear_cookies();
  EXPECT_EQ(other.get(url("/cookie")).body, "");
}

TEST_F(HttpClientTest, PostsBody) {
  HttpClient client;
  const HttpResponse response = client.post(url("/post"), "{\"a\":1}", {{"Content-Type", "application/json"}});
  EXPECT_EQ(response.body, "{\"a\":1}");
  // The same handle goes back to GET afterwards.
  EXPECT_EQ(client.get(url("/missing")).status, 404);
}

TEST_F(HttpClientTest, TimeOutIsATransportError) {
  // /hold does not answer, so these 200 ms alone end the request; TearDown then frees the handler
  // left behind.
  HttpClient client(HttpClientOptions{.total_timeout = std::chrono::milliseconds(200)});
  try {
    client.get(url("/hold"));
    FAIL() << "expected a time-out";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpTransportFailure::Timeout);
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportError) {
  const std::string dead = url("/echo");
  server_.stop();
  HttpClient client(HttpClientOptions{.connect_timeout = std::chrono::milliseconds(2000)});
  try {
    client.get(dead);
    FAIL() << "expected a connection failure";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpTransportFailure::Connect);
  }
}

// A body beyond the limit stops the transfer instead of filling memory, for both clients.
TEST_F(HttpClientTest, ReplyLargerThanTheLimitIsATransportError) {
  HttpClientOptions options;
  options.max_body_bytes = 1000;  // /echo sends 5000 bytes
  HttpClient client(options);
  try {
    client.get(url("/echo"));
    ADD_FAILURE() << "an oversized reply was accepted";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpTransportFailure::Other);
    EXPECT_NE(std::string(error.what()).find("reply larger than 1000 bytes"), std::string::npos) << error.what();
  }
  // The handle stays usable for a reply within the limit.
  EXPECT_EQ(client.get(url("/cookie")).status, 200);

  HttpMultiClient multi(options);
  // The batch call does not throw: it returns outcomes in the order of the requests, and the
  // oversized reply leaves its neighbour untouched.
  const auto outcomes = multi.get_all({HttpRequest{url("/echo"), {}}, HttpRequest{url("/cookie"), {}}});
  ASSERT_EQ(outcomes.size(), 2u);
  ASSERT_TRUE(outcomes[0].error.has_value());
  EXPECT_EQ(outcomes[0].error->failure(), HttpTransportFailure::Other);
  EXPECT_NE(std::string(outcomes[0].error->what()).find("reply larger than 1000 bytes"), std::string::npos);
  ASSERT_TRUE(outcomes[1].response.has_value());
  EXPECT_EQ(outcomes[1].response->status, 200);
}

// One deadline shared by a plain and a batch client, as the market-data client shares it.
class HttpDeadlineTest : public HttpClientTest {
 protected:
  // Clients built from these options share one deadline object, so a later set() reaches them too.
  // Their own 20 s limit is far off, so an earlier time-out must come from the deadline.
  HttpClientOptions options() const {
    HttpClientOptions shared;
    shared.total_timeout = std::chrono::milliseconds(20000);
    shared.deadline = deadline;
    return shared;
  }
  std::size_t requests_to(const std::string& path) const {
    std::size_t count = 0;
    for (const SeenRequest& seen : server_.seen()) {
      count += seen.path == path ? 1 : 0;
    }
    return count;
  }

  std::shared_ptr<HttpDeadline> deadline = std::make_shared<HttpDeadline>();
};

TEST_F(HttpDeadlineTest, PassedDeadlineFailsEveryRequestWithoutSendingIt) {
  HttpClient client(options());
  HttpMultiClient batch(options(), 2);
  // Set after both clients exist: they must look at the deadline for each request, not just when
  // they are built.
  deadline->set(std::chrono::steady_clock::now() - std::chrono::seconds(1));

  // A passed deadline reads as zero, not as a negative time; an unset one reads as nullopt, as
  // checked below.
  EXPECT_EQ(deadline->remaining(), std::chrono::milliseconds(0));
  try {
    client.get(url("/echo"));
    FAIL() << "expected the deadline to stop the request";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpTransportFailure::Timeout);
  }
  const std::vector<HttpOutcome> outcomes = batch.get_all({{url("/echo"), {}}, {url("/echo"), {}}});
  for (const HttpOutcome& outcome : outcomes) {
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->failure(), HttpTransportFailure::Timeout);
  }
  // The server's own record is what proves that nothing was sent; the errors alone would look the
  // same for a request that went out and timed out.
  EXPECT_EQ(requests_to("/echo"), 0u);

  // Unset again, the same clients send.
  deadline->set(std::nullopt);
  EXPECT_EQ(deadline->remaining(), std::nullopt);
  EXPECT_EQ(client.get(url("/echo")).status, 200);
  EXPECT_TRUE(batch.get_all({{url("/echo"), {}}}).front().response.has_value());
}

// Starting a request with only a few milliseconds left is pointless: it can only time out, and
// on a fast connection it may still reach the server. Such a request is not sent at all.
TEST_F(HttpDeadlineTest, TooLittleTimeLeftCountsAsPassed) {
  HttpClient client(options());
  HttpMultiClient batch(options(), 2);
  // The last value lies 5 ms below the minimum; time that passes before the check only takes it
  // further below.
  const std::chrono::milliseconds lefts[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(20),
                                             HTTP_MIN_TIME_LEFT - std::chrono::milliseconds(5)};
  for (const auto left : lefts) {
    SCOPED_TRACE(std::to_string(left.count()) + " ms left");
    deadline->set(std::chrono::steady_clock::now() + left);
    try {
      client.get(url("/echo"));
      ADD_FAILURE() << "the request was sent";
    } catch (const HttpTransportError& error) {
      EXPECT_EQ(error.failure(), HttpTransportFailure::Timeout);
    }
    // Set again, so the batch starts with the same time left and not with what the first request
    // used up.
    deadline->set(std::chrono::steady_clock::now() + left);
    for (const HttpOutcome& outcome : batch.get_all({{url("/echo"), {}}, {url("/echo"), {}}})) {
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_EQ(outcome.error->failure(), HttpTransportFailure::Timeout);
    }
  }
  EXPECT_EQ(requests_to("/echo"), 0u);
}

// The server holds every request, so only the deadline can end them (their own time-out is far
// beyond any test's run).
TEST_F(HttpDeadlineTest, RunningRequestsStopAtTheDeadlineAndWaitingOnesNeverStart) {
  HttpClientOptions long_own_timeout = options();
  long_own_timeout.total_timeout = std::chrono::hours(1);
  HttpClient client(long_own_timeout);
  // One transfer at a time: the second request waits for the first.
  HttpMultiClient batch(long_own_timeout, 1);

  // 300 ms has to be more than HTTP_MIN_TIME_LEFT, or the request would be refused before it
  // reached /hold.
  deadline->set(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  try {
    client.get(url("/hold"));
    ADD_FAILURE() << "a held request ended with a reply";
  } catch (const HttpTransportError& error) {
    EXPECT_EQ(error.failure(), HttpTransportFailure::Timeout);
  }

  deadline->set(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  const std::vector<HttpOutcome> outcomes = batch.get_all({{url("/hold?n=first"), {}}, {url("/hold?n=second"), {}}});
  for (const HttpOutcome& outcome : outcomes) {
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->failure(), HttpTransportFailure::Timeout);
  }
  // The first one ran until the deadline; the waiting one found no time left and never left.
  for (const SeenRequest& seen : server_.seen()) {
    EXPECT_NE(seen.target, "/hold?n=second");
  }
}

// A request the caller no longer wants stops while it runs, whether its own client is told or
// the whole process is (a quitting application); and none starts once it is.
class HttpCancelTest : public HttpClientTest {
 protected:
  void TearDown() override {
    // The stop is process-wide and would also end the transfers of later tests, so it is lifted
    // before anything else.
    resume_http_transfers();
    HttpClientTest::TearDown();
  }

  // A request that is not stopped ends by its own time-out instead, with another failure.
  HttpClientOptions options() {
    HttpClientOptions cancellable;
    cancellable.total_timeout = std::chrono::seconds(20);
    // Called while transfers run on other threads, hence the atomic flag. It captures the fixture,
    // so no client may outlive it.
    cancellable.cancelled = [this] { return client_cancelled_.load(); };
    return cancellable;
  }

  void raise(bool process_wide) {
    if (process_wide) {
      stop_all_http_transfers();
    } else {
      client_cancelled_ = true;
    }
  }

  void lower() {
    resume_http_transfers();
    client_cancelled_ = false;
  }

  // Also takes a caught HttpTransportError directly, through the conversion to optional. The
  // ASSERT leaves only this helper, before an empty value would be read.
  static void expect_cancelled(const std::optional<HttpTransportError>& error) {
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->failure(), HttpTransportFailure::Other);
    EXPECT_STREQ(error->what(), "the request was cancelled");
  }

  std::atomic<bool> client_cancelled_{false};
};

TEST_F(HttpCancelTest, RunningTransfersStopOnceCancelledAndNoneStartsAfterwards) {
  for (const bool process_wide : {false, true}) {
    SCOPED_TRACE(process_wide ? "every transfer of the process" : "the client's own");
    lower();
    // Arrivals add up over the rounds: the first goes from 0 to 2, the second starts at 2 and
    // waits for 4.
    const int held_before = held();  // only this thread starts requests, and they all end below
    HttpClient client(options());
    std::optional<HttpTransportError> plain_error;
    std::thread plain([&] {
      try {
        client.get(url("/hold"));
      } catch (const HttpTransportError& error) {
        plain_error = error;
      }
    });
    // One transfer at a time keeps n=waiting queued behind n=first, which gives the cancel a
    // request that has not started.
    HttpMultiClient batch(options(), 1);
    std::vector<HttpOutcome> outcomes;
    std::thread batched([&] { outcomes = batch.get_all({{url("/hold?n=first"), {}}, {url("/hold?n=waiting"), {}}}); });
    // Both transfers must have reached the server before the cancel, or it would meet requests not
    // yet started instead of running ones.
    wait_until_held(held_before + 2);
    raise(process_wide);
    // plain_error and outcomes are written by the threads without a lock, so they are read after
    // the joins.
    plain.join();
    batched.join();
    expect_cancelled(plain_error);
    ASSERT_EQ(outcomes.size(), 2u);
    expect_cancelled(outcomes[0].error);
    expect_cancelled(outcomes[1].error);

    try {
      client.get(url("/echo"));
      ADD_FAILURE() << "a request started after the cancel";
    } catch (const HttpTransportError& error) {
      expect_cancelled(error);
    }
    expect_cancelled(batch.get_all({{url("/echo"), {}}}).front().error);
  }
  EXPECT_EQ(server_.count("/echo"), 0u);
  for (const SeenRequest& seen : server_.seen()) {
    EXPECT_NE(seen.target, "/hold?n=waiting");
  }
  // Lowered again, the same kind of client sends.
  lower();
  EXPECT_EQ(HttpClient(options()).get(url("/echo")).status, 200);
}

TEST(HttpClientProtocols, RefusesSchemesOtherThanHttp) {
  HttpClient client;
  // A file: URL ends in a transport error; the client does not read the local disk.
  EXPECT_THROW(client.get("file:///etc/passwd"), HttpTransportError);
}

// Names match regardless of case, and the whole value goes, with its Bearer or Basic word.
// X-Api-Key and X-Session-Token show that custom names are covered too; ordinary headers pass
// unchanged.
TEST(HttpHeaderRedaction, HidesCredentialHeadersOnly) {
  struct Case {
    const char* name;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"Authorization", "Bearer sk-secret", "<redacted>"},
      {"proxy-authorization", "Basic abc", "<redacted>"},
      {"Cookie", "A3=abc", "<redacted>"},
      {"X-Api-Key", "k", "<redacted>"},
      {"X-Session-Token", "t", "<redacted>"},
      {"Accept", "application/json", "application/json"},
      {"User-Agent", "Mozilla/5.0", "Mozilla/5.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_header_for_log(c.name, c.value), c.expected) << c.name;
  }
}

// A line has seven fields parted by tabs: domain, subdomain flag, path, secure flag, expiry in
// seconds, name and value. A leading # normally marks a comment, but #HttpOnly_ is a prefix that
// is removed from the domain. Too few fields, or an expiry that is not a number, give nullopt.
TEST(CookieLineParsing, ReadsNetscapeLines) {
  const auto http_only = parse_cookie_line("#HttpOnly_.yahoo.com\tTRUE\t/\tTRUE\t1767225600\tA3\td=AQAB&S=x");
  ASSERT_TRUE(http_only.has_value());
  EXPECT_EQ(http_only->domain, ".yahoo.com");
  EXPECT_EQ(http_only->name, "A3");
  EXPECT_EQ(http_only->value, "d=AQAB&S=x");
  EXPECT_EQ(http_only->expires, 1767225600);
  EXPECT_FALSE(parse_cookie_line("# Netscape HTTP Cookie File").has_value());
  EXPECT_FALSE(parse_cookie_line("too\tfew\tfields").has_value());
  EXPECT_FALSE(parse_cookie_line("a\tTRUE\t/\tFALSE\tnot-a-number\tN\tV").has_value());
}

}  // namespace
}  // namespace tallyvane
