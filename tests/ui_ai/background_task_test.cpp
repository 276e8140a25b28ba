/*
 * Checks how background work is started, handed back and ended: the work runs on a thread of its
 * own, the function it returns runs on the UI thread, and that function is dropped when its
 * receiver is gone or its token is cancelled. The later tests make OpenAI calls against a local
 * server that fails or holds its replies, to see that calls end at their deadline, on cancel and
 * when the application quits. Running tasks and the stop on transfers belong to the whole process,
 * so a test has to clear up both before the next one starts.
 */
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/platform/http_client.h"
#include "app/platform/openai_client.h"
#include "app/ui/background_task.h"
#include "ui_ai_support.h"
#include "support/core/matchers.h"

namespace tallyvane {
namespace {

using namespace std::chrono_literals;

// The destructor cancels and joins what a test left running, also after a failed ASSERT, so no
// task reaches into the next test.
class BackgroundTaskTest : public ::testing::Test {
 protected:
  ~BackgroundTaskTest() override { finish_background_tasks(); }
};

TEST_F(BackgroundTaskTest, WorkRunsOffTheUIThreadAndItsContinuationOnIt) {
  QObject receiver;
  // Atomic because the worker writes it and the UI thread reads it. The other pointer is written
  // and read on the UI thread, so a plain one will do.
  std::atomic<QThread*> work_thread{nullptr};
  QThread* continuation_thread = nullptr;
  run_in_background(&receiver, [&](const CancellationToken&) -> UiContinuation {
    work_thread = QThread::currentThread();
    return [&] { continuation_thread = QThread::currentThread(); };
  });
  // The continuation needs a running event loop on this thread, so the test has to spin it rather
  // than block.
  ASSERT_TRUE(process_until([&] { return continuation_thread != nullptr; }));
  EXPECT_NE(work_thread.load(), QCoreApplication::instance()->thread());
  EXPECT_EQ(continuation_thread, QCoreApplication::instance()->thread());
  EXPECT_EQ(background_task_count(), 0);
}

TEST_F(BackgroundTaskTest, ContinuationIsDroppedWhenTheReceiverIsGoneOrTheTokenCancelled) {
  int applied = 0;
  auto receiver = std::make_unique<QObject>();
  run_in_background(receiver.get(), [&](const CancellationToken&) -> UiContinuation { return [&] { ++applied; }; });
  // This thread has not gone back to its event loop since the start, so the continuation cannot
  // have run before the receiver goes. The same holds for the cancel below.
  receiver.reset();
  QObject kept;
  auto token = run_in_background(&kept, [&](const CancellationToken&) -> UiContinuation { return [&] { ++applied; }; });
  token->cancel();
  wait_for_background_tasks();
  // Runs the event loop for 100 ms, so that a continuation wrongly kept would be applied and
  // counted.
  process_until([] { return false; }, 100);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(background_task_count(), 0);
}

TEST_F(BackgroundTaskTest, WorkThatThrowsEndsWithoutContinuation) {
  QObject receiver;
  run_in_background(&receiver, [](const CancellationToken&) -> UiContinuation { throw std::runtime_error("boom"); });
  // The exception must end inside the task, since one that escapes a thread ends the process. The
  // task must also leave the count.
  wait_for_background_tasks();
  EXPECT_EQ(background_task_count(), 0);
}

TEST_F(BackgroundTaskTest, FinishingCancelsWaitsAndJoins) {
  QObject receiver;
  std::atomic<bool> woke_cancelled{false};
  int applied = 0;
  run_in_background(&receiver, [&](const CancellationToken& token) -> UiContinuation {
    // sleep_for() gives false when a cancel cuts it short. Finishing within 5 s of a 60 s sleep
    // shows that the cancel woke the worker.
    woke_cancelled = !token.sleep_for(60s);
    return [&] { ++applied; };
  });
  const auto started = std::chrono::steady_clock::now();
  finish_background_tasks();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(woke_cancelled);
  process_until([] { return false; }, 100);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(background_task_count(), 0);
}

// A page's OpenAI call stays within its deadline and sends nothing once cancelled.
TEST(PageOpenAIOptions, RetriesOnlyWithinTheDeadlineAndStopWhenCancelled) {
  ResponsesServer server;
  server.script({error_reply(500, "server_error")});
  struct Case {
    const char* name;
    std::chrono::milliseconds attempt;
    std::chrono::milliseconds deadline;
    bool cancelled;
    std::size_t requests;
    const char* error;
  };
  // With 60 s the first attempt and two retries make 3 requests. A deadline of 2100 ms is only 100
  // ms longer than one attempt's 2 s, so no retry is begun. A token cancelled beforehand lets no
  // request out.
  const Case cases[] = {
      {"retries fit", 2s, 60s, false, 3, "Error code: 500"},
      // The failure met is reported, not a time-out that never happened.
      {"no time for a retry", 2s, 2100ms, false, 1, "Error code: 500 - {\"error\""},
      {"cancelled", 2s, 60s, true, 0, "Request cancelled."},
  };
  // The server counts over all cases, so each case is measured from here: the total goes 3, 4, 4.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CancellationToken token;
    if (c.cancelled) {
      token.cancel();
    }
    OpenAIClientOptions options = page_openai_client_options(token, c.attempt, c.deadline);
    EXPECT_EQ(options.request_timeout, c.attempt);
    options.base_url = server.base_url();
    OpenAIClient client("sk-test", options);
    ResponsesRequest request;
    request.model = "gpt-test";
    request.format_name = "test";
    EXPECT_THAT([&] { client.create_response(request); }, throws_with_text<OpenAIError>(c.error));
    EXPECT_EQ(server.requests().size() - seen, c.requests);
    seen = server.requests().size();
  }
}

// A page's call that the service never answers ends as soon as its page gives up on it.
TEST_F(BackgroundTaskTest, CancellingThePageCallStopsItsRunningAttempt) {
  ResponsesServer server;
  server.script({held_reply()});
  QObject receiver;
  std::string error;
  const auto token = run_in_background(&receiver, [&](const CancellationToken& own) -> UiContinuation {
    OpenAIClientOptions options = page_openai_client_options(own, 20s, 60s);
    options.base_url = server.base_url();
    try {
      OpenAIClient("sk-test", options).create_response(ResponsesRequest{"gpt-test", "", "", "test", {}});
    } catch (const OpenAIError& failure) {
      error = failure.what();
    }
    return {};
  });
  // Without this wait the cancel could come before the request was sent, and the test would not
  // see a running attempt stopped.
  server.wait_until_held(1);
  token->cancel();
  wait_for_background_tasks();  // returns once the call has ended
  // The worker wrote this text. It can be read without a lock because the wait above has seen the
  // task end.
  EXPECT_EQ(error, "Request cancelled.");
  EXPECT_EQ(server.requests().size(), 1u);
}

// Quitting the application stops every transfer of the process, also one that nobody could
// cancel otherwise, so the process does not outlive its window waiting for a reply.
TEST_F(BackgroundTaskTest, QuittingTheApplicationStopsRunningTransfers) {
  ResponsesServer server;
  server.script({held_reply()});
  QObject receiver;
  std::string error;
  run_in_background(&receiver, [&](const CancellationToken&) -> UiContinuation {
    OpenAIClientOptions options;  // no cancel of its own; not stopped, it would end by time-out
    options.base_url = server.base_url();
    options.request_timeout = 30s;
    options.max_retries = 0;
    try {
      OpenAIClient("sk-test", options).create_response(ResponsesRequest{"gpt-test", "", "", "test", {}});
    } catch (const OpenAIError& failure) {
      error = failure.what();
    }
    return {};
  });
  server.wait_until_held(1);
  // Queued, so that it takes effect inside exec(); a quit() before the event loop runs would do
  // nothing.
  QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  // The quit's last step joins what still runs in the background, before exec returns.
  QCoreApplication::exec();
  // Read and then lifted before anything is checked: the stop holds for the whole process and
  // would also end the transfers of later tests.
  const bool stopped = http_transfers_stopped();
  resume_http_transfers();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(background_task_count(), 0);
  EXPECT_EQ(error, "Request cancelled.");
}

}  // namespace
}  // namespace tallyvane
