#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/platform/openai_client.h"

namespace tallyvane {

// Tells a background call that its result is no longer wanted (its page went away, or the
// application is quitting). Waits taken through sleep_for end at once when cancelled.
class CancellationToken {
 public:
  void cancel();
  bool cancelled() const;
  // Sleeps up to `delay`; false when cancelled before or during the wait.
  bool sleep_for(std::chrono::milliseconds delay) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable woken_;
  bool cancelled_ = false;
};

// Runs on the UI thread with what a background call produced.
using UiContinuation = std::function<void()>;
// Runs on a worker thread. It must catch its own errors and return what the UI thread should do
// with the outcome; it must not touch widgets or anything else owned by the UI thread (the
// credential store may be called from any thread).
using BackgroundWork = std::function<UiContinuation(const CancellationToken&)>;

// Runs `work` on its own thread. The continuation it returns runs on the UI thread, from the event
// loop, unless `receiver` has been destroyed or the returned token cancelled by then; otherwise
// it is dropped. Call from the UI thread (a QApplication must exist). Every thread started here
// is joined before the application object is gone: at aboutToQuit (cancelling what is left and
// stopping every HTTP transfer of the process, stop_all_http_transfers) or, at the latest, when
// the application object is destroyed.
std::shared_ptr<CancellationToken> run_in_background(QObject* receiver, BackgroundWork work);

// Waits for every background call to end and applies the continuations still due (tests).
void wait_for_background_tasks();
// Cancels every background call and waits for their threads; no continuation runs.
void finish_background_tasks();
// Background calls whose thread has not been joined yet.
int background_task_count();

// A page's OpenAI call: one attempt gets at most PAGE_OPENAI_ATTEMPT_TIMEOUT, and a retry is
// made only when it can end before PAGE_OPENAI_CALL_DEADLINE counted from the first attempt, so
// a whole call (and any wait for it when the window closes) is bounded.
inline constexpr std::chrono::milliseconds PAGE_OPENAI_ATTEMPT_TIMEOUT{90'000};
inline constexpr std::chrono::milliseconds PAGE_OPENAI_CALL_DEADLINE{120'000};

// Client options for a call made inside BackgroundWork: the limits above (without time for
// another attempt, the last failure is reported), and a running attempt or a wait between
// attempts that ends the call ("Request cancelled.") as soon as `token` is cancelled. `token`
// must outlive the call.
OpenAIClientOptions page_openai_client_options(const CancellationToken& token,
                                               std::chrono::milliseconds attempt_timeout = PAGE_OPENAI_ATTEMPT_TIMEOUT,
                                               std::chrono::milliseconds call_deadline = PAGE_OPENAI_CALL_DEADLINE);

}  // namespace tallyvane
