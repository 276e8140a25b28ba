#include "app/platform/credential_store.h"

#include "app/config/logging.h"
#include "app/utils/ui_thread.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <qt6keychain/keychain.h>

namespace tallyvane {

namespace {

auto logger() {
  static auto instance = get_logger("app.platform.credential_store");
  return instance;
}

// What a finished (or abandoned) keychain job reported. Filled by the finished handler, because an
// auto-deleting job is gone once that handler returns.
struct JobOutcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::NoError;
  QString error_text;
  QString text_data;
};

// The one thread every keychain job of the process runs on, with an event loop of its own for the
// life of the application object. The secret-service library keeps one connection per process and
// answers on the event loop of the thread that first used it: a worker's loop that has ended, or a
// UI thread that is waiting, would leave later jobs unanswered.
class KeyringThread {
 public:
  // The object whose thread runs the jobs; started on first use.
  static QObject* context() {
    const std::lock_guard lock(mutex());
    KeyringThread*& current = instance();
    if (current == nullptr) {
      current = new KeyringThread();
      // Stopped from the application object's destructor, before the objects it uses are gone.
      qAddPostRoutine(&KeyringThread::stop);
    }
    return current->context_;
  }

 private:
  KeyringThread() {
    std::promise<QObject*> started;
    std::future<QObject*> context = started.get_future();
    thread_ = std::thread([this, &started] {
      QEventLoop loop;  // this thread's own event dispatcher, made here
      QObject jobs_context;
      loop_ = &loop;
      started.set_value(&jobs_context);
      loop.exec();
      stopped_.set_value();
    });
    context_ = context.get();
  }

  static void stop() {
    KeyringThread* current = nullptr;
    {
      const std::lock_guard lock(mutex());
      current = std::exchange(instance(), nullptr);
    }
    if (current == nullptr) {
      return;
    }
    QMetaObject::invokeMethod(
        current->context_, [loop = current->loop_] { loop->quit(); }, Qt::QueuedConnection);
    if (current->stopped_.get_future().wait_for(std::chrono::milliseconds(CREDENTIAL_STORE_TIMEOUT_MS)) !=
        std::future_status::ready) {
      // Stuck in a call that does not return: left to the end of the process rather than waited for.
      logger()->warn("The keyring thread did not stop; it is left to the end of the process");
      current->thread_.detach();
      return;
    }
    current->thread_.join();
    delete current;
  }

  static std::mutex& mutex() {
    static std::mutex instance_mutex;
    return instance_mutex;
  }
  static KeyringThread*& instance() {
    static KeyringThread* current = nullptr;
    return current;
  }

  std::thread thread_;
  QObject* context_ = nullptr;
  QEventLoop* loop_ = nullptr;  // written before context_ is handed out
  std::promise<void> stopped_;
};

// A job's outcome as the waiting caller and the keyring thread share it.
struct SharedOutcome {
  std::mutex mutex;
  std::condition_variable done;
  JobOutcome outcome;
  // The UI thread's wait; touched on that thread only.
  QEventLoop* application_wait = nullptr;
};

// Makes a job with `make_job` on the keyring thread, starts it and waits for it, at most
// `timeout_ms`. A worker only waits (it needs no event loop of its own). The UI thread
// waits in a local event loop that leaves out keyboard and mouse, so the window still paints and a
// click cannot re-enter the page that asked. On a time-out the job is left running: it deletes
// itself on the keyring thread if it ever finishes.
JobOutcome run_job(std::function<QKeychain::Job*()> make_job, int timeout_ms) {
  auto shared = std::make_shared<SharedOutcome>();
  const bool on_application_thread = on_ui_thread();
  QObject* context = KeyringThread::context();
  QMetaObject::invokeMethod(
      context,
      [shared, make_job = std::move(make_job), context] {
        QKeychain::Job* job = make_job();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // never a plain-text file instead of the keyring
        QObject::connect(job, &QKeychain::Job::finished, context, [shared](QKeychain::Job* finished_job) {
          JobOutcome outcome;
          outcome.finished = true;
          outcome.error = finished_job->error();
          outcome.error_text = finished_job->errorString();
          if (auto* read_job = qobject_cast<QKeychain::ReadPasswordJob*>(finished_job)) {
            if (finished_job->error() == QKeychain::NoError) {
              outcome.text_data = read_job->textData();
            }
          }
          {
            const std::lock_guard lock(shared->mutex);
            shared->outcome = std::move(outcome);
          }
          shared->done.notify_all();
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [shared] {
                if (shared->application_wait != nullptr) {
                  shared->application_wait->quit();
                }
              },
              Qt::QueuedConnection);
        });
        job->start();
      },
      Qt::QueuedConnection);
  if (on_application_thread) {
    QEventLoop loop;
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    shared->application_wait = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    shared->application_wait = nullptr;
  } else {
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return shared->outcome.finished; });
  }
  const std::lock_guard lock(shared->mutex);
  return shared->outcome;
}

std::string unavailable_message(const QString& detail) {
  return QStringLiteral("No credential store is available to keep the OpenAI API key (%1).").arg(detail).toStdString();
}

// Only an absent store counts as "no store": a store that is there but fails (a refused prompt, a
// locked keyring, no answer in time) must not pass for one, or an empty-key save would report success
// while the old key stays stored.
bool means_no_store(QKeychain::Error error, const QString& error_text) {
  if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented) {
    return true;
  }
  if (error != QKeychain::OtherError) {
    return false;
  }
  // The secret-service backend reports a missing session bus or a missing service as OtherError;
  // these are the D-Bus texts for those two cases.
  static const QLatin1String NO_STORE_TEXTS[] = {
      QLatin1String("Could not connect"),  // no session bus at the address
      QLatin1String("autolaunch"),         // no session bus and none can be started
      QLatin1String("ServiceUnknown"),     // a bus without a secret service
      QLatin1String("was not provided by any .service files"),
  };
  for (const QLatin1String& text : NO_STORE_TEXTS) {
    if (error_text.contains(text)) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void throw_failure(const char* action, const JobOutcome& outcome, int timeout_ms) {
  if (!outcome.finished) {
    throw StorageError(
        QStringLiteral("Could not %1 the OpenAI API key: the credential store did not answer within %2 ms")
            .arg(QString::fromLatin1(action))
            .arg(timeout_ms)
            .toStdString());
  }
  const QString detail =
      outcome.error_text.isEmpty() ? QStringLiteral("error %1").arg(int(outcome.error)) : outcome.error_text;
  if (means_no_store(outcome.error, outcome.error_text)) {
    throw CredentialStoreUnavailableError(unavailable_message(detail));
  }
  throw StorageError(QStringLiteral("Could not %1 the OpenAI API key in the credential store: %2")
                         .arg(QString::fromLatin1(action), detail)
                         .toStdString());
}

// The secret-service backend skips locked items when it deletes and reports the entry as gone, so a
// key in a locked keyring would survive a "remove the key" that said it succeeded. The service
// itself lists locked items too; true when it still holds one for our entry.
bool secret_service_holds_entry(const QString& service, int timeout_ms) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return false;
  }
  using Attributes = QMap<QString, QString>;
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  (void)registered;
  // The attributes the keychain's secret-service backend files an entry under.
  const Attributes attributes{{QStringLiteral("user"), CREDENTIAL_STORE_API_KEY_ENTRY},
                              {QStringLiteral("server"), service}};
  QDBusMessage search = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  search << QVariant::fromValue(attributes);
  const QDBusMessage reply = bus.call(search, QDBus::Block, timeout_ms);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
    return false;  // no secret service (another backend, or none): nothing of ours is kept there
  }
  for (const QVariant& paths : reply.arguments()) {
    if (!qdbus_cast<QList<QDBusObjectPath>>(paths).isEmpty()) {
      return true;
    }
  }
  return false;
}

void require_application() {
  if (QCoreApplication::instance() == nullptr) {
    throw CredentialStoreUnavailableError(unavailable_message(QStringLiteral("no Qt application")));
  }
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeout_ms)
    : service_(std::move(service)), timeout_ms_(timeout_ms) {}

std::optional<QString> KeychainCredentialStore::read_api_key() {
  require_application();
  const JobOutcome outcome = run_job(
      [service = service_] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(CREDENTIAL_STORE_API_KEY_ENTRY);
        return job;
      },
      timeout_ms_);
  if (outcome.finished && outcome.error == QKeychain::NoError) {
    return outcome.text_data;
  }
  if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
    return std::nullopt;
  }
  throw_failure("read", outcome, timeout_ms_);
}

void KeychainCredentialStore::write_api_key(const QString& api_key) {
  require_application();
  const JobOutcome outcome = run_job(
      [service = service_, api_key] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(CREDENTIAL_STORE_API_KEY_ENTRY);
        job->setTextData(api_key);
        return job;
      },
      timeout_ms_);
  if (outcome.finished && outcome.error == QKeychain::NoError) {
    return;
  }
  throw_failure("write", outcome, timeout_ms_);
}

void KeychainCredentialStore::delete_api_key() {
  require_application();
  const JobOutcome outcome = run_job(
      [service = service_] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(CREDENTIAL_STORE_API_KEY_ENTRY);
        return job;
      },
      timeout_ms_);
  if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) {
    if (secret_service_holds_entry(service_, timeout_ms_)) {
      throw StorageError(
          "Could not delete the OpenAI API key in the credential store: the keyring that holds it is locked");
    }
    return;
  }
  throw_failure("delete", outcome, timeout_ms_);
}

std::optional<QString> UnavailableCredentialStore::read_api_key() { return std::nullopt; }

void UnavailableCredentialStore::write_api_key(const QString& /*api_key*/) {
  throw CredentialStoreUnavailableError(unavailable_message(QStringLiteral("no platform credential store is in use")));
}

void UnavailableCredentialStore::delete_api_key() {}

std::unique_ptr<CredentialStore> make_default_credential_store() {
  if (QCoreApplication::instance() == nullptr) {
    logger()->warn("No Qt application object; the OpenAI API key cannot be stored");
    return std::make_unique<UnavailableCredentialStore>();
  }
  return std::make_unique<KeychainCredentialStore>();
}

}  // namespace tallyvane
