#include "app/ui/background_task.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "app/config/logging.h"
#include "app/platform/http_client.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.background_task");
  return instance;
}

// Queued calls hand the continuation over through the lock of Qt's event queue, which
// ThreadSanitizer cannot see (Qt is not instrumented). The worker posts while holding this lock
// and the UI thread takes it before reading what was posted, so the order is visible.
std::mutex& handoff_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Owns the worker threads. Lives as a child of the application object, so it outlives every
// page and joins what is still running before the application object is gone.
class TaskRegistry : public QObject {
 public:
  static TaskRegistry& instance() {
    static QPointer<TaskRegistry> registry;
    if (registry.isNull()) {
      registry = new TaskRegistry(QCoreApplication::instance());
    }
    return *registry;
  }

  ~TaskRegistry() override { finish_all(); }

  std::shared_ptr<CancellationToken> start(QObject* receiver, BackgroundWork work) {
    auto task = std::make_shared<Task>();
    task->id = ++last_id_;
    task->token = std::make_shared<CancellationToken>();
    task->receiver = receiver;
    tasks_.push_back(task);
    // The thread sees only its work, its token and its id; the Task itself stays on this thread.
    task->thread = std::thread([this, id = task->id, token = task->token, work = std::move(work)] {
      UiContinuation continuation;
      try {
        continuation = work(*token);
      } catch (const std::exception& error) {
        logger()->error("Background work failed: {}", error.what());
      } catch (...) {
        logger()->error("Background work failed with an unknown error");
      }
      const std::lock_guard handoff(handoff_mutex());
      QMetaObject::invokeMethod(
          this,
          [this, id, continuation = std::move(continuation)]() mutable {
            // Taken before the captures are read.
            { const std::lock_guard accept(handoff_mutex()); }
            deliver(id, std::move(continuation));
          },
          Qt::QueuedConnection);
    });
    return task->token;
  }

  void wait_all() {
    for (const auto& task : tasks_) {
      if (task->thread.joinable()) {
        task->thread.join();
      }
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }

  void finish_all() {
    for (const auto& task : tasks_) {
      task->token->cancel();
    }
    for (const auto& task : tasks_) {
      if (task->thread.joinable()) {
        task->thread.join();
      }
    }
    tasks_.clear();
  }

  int count() const { return static_cast<int>(tasks_.size()); }

 private:
  struct Task {
    std::uint64_t id = 0;
    std::thread thread;
    std::shared_ptr<CancellationToken> token;
    QPointer<QObject> receiver;
  };

  explicit TaskRegistry(QObject* parent) : QObject(parent) {
    // The window is already closed here; what is still running is no longer wanted. Transfers
    // stop first: a worker waiting on the network would otherwise keep the process alive.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
      stop_all_http_transfers();
      finish_all();
    });
  }

  void deliver(std::uint64_t id, UiContinuation continuation) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if ((*it)->id != id) {
        continue;
      }
      const std::shared_ptr<Task> task = *it;
      tasks_.erase(it);
      // The thread has handed over its result and is ending.
      if (task->thread.joinable()) {
        task->thread.join();
      }
      if (task->token->cancelled() || task->receiver.isNull() || !continuation) {
        return;
      }
      try {
        continuation();
      } catch (const std::exception& error) {
        logger()->error("Applying a background result failed: {}", error.what());
      }
      return;
    }
    // Not found: finish_all took it and its result is not wanted.
  }

  std::list<std::shared_ptr<Task>> tasks_;
  std::uint64_t last_id_ = 0;
};

}  // namespace

void CancellationToken::cancel() {
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  woken_.notify_all();
}

bool CancellationToken::cancelled() const {
  const std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancellationToken::sleep_for(std::chrono::milliseconds delay) const {
  std::unique_lock lock(mutex_);
  return !woken_.wait_for(lock, delay, [this] { return cancelled_; });
}

std::shared_ptr<CancellationToken> run_in_background(QObject* receiver, BackgroundWork work) {
  return TaskRegistry::instance().start(receiver, std::move(work));
}

void wait_for_background_tasks() { TaskRegistry::instance().wait_all(); }

void finish_background_tasks() { TaskRegistry::instance().finish_all(); }

int background_task_count() { return TaskRegistry::instance().count(); }

OpenAIClientOptions page_openai_client_options(const CancellationToken& token,
                                               std::chrono::milliseconds attempt_timeout,
                                               std::chrono::milliseconds call_deadline) {
  OpenAIClientOptions options;
  options.request_timeout = attempt_timeout;
  options.connect_timeout = std::min(options.connect_timeout, attempt_timeout);
  const auto started = std::chrono::steady_clock::now();
  // Without time for a whole attempt the client reports the failure it has, not a time-out.
  options.retry_allowed = [started, attempt_timeout, call_deadline](std::chrono::milliseconds delay) {
    return std::chrono::steady_clock::now() + delay + attempt_timeout <= started + call_deadline;
  };
  options.sleep = [&token](std::chrono::milliseconds delay) {
    if (token.cancelled() || !token.sleep_for(delay)) {
      throw OpenAIError("Request cancelled.");
    }
  };
  options.cancelled = [&token] { return token.cancelled(); };
  return options;
}

}  // namespace tallyvane
