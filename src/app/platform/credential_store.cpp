#include "app/platform/credential_store.h"

#include "app/config/logging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <mutex>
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

// Starts `job` and waits for it in a local event loop, at most `timeout_ms`. On a time-out the job
// is left running: it deletes itself if it ever finishes, and its handler is disconnected because
// the loop (its context object) is gone by then.
JobOutcome run_job(QKeychain::Job* job, int timeout_ms) {
  auto outcome = std::make_shared<JobOutcome>();
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a plain-text file instead of the keyring

  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* done) {
    outcome->finished = true;
    outcome->error = done->error();
    outcome->error_text = done->errorString();
    if (auto* read_job = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
      if (done->error() == QKeychain::NoError) {
        outcome->text_data = read_job->textData();
      }
    }
    loop.quit();
  });
  timer.start(timeout_ms);
  job->start();
  if (!outcome->finished) {
    // Keyboard and mouse wait: a click must not re-enter the page that asked for the key.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return *outcome;
}

std::string unavailable_message(const QString& detail) {
  return QStringLiteral("No credential store is available to keep the OpenAI API key (%1).").arg(detail).toStdString();
}

bool means_no_store(QKeychain::Error error) {
  // A missing secret service is reported as OtherError by the libsecret backend.
  return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented || error == QKeychain::OtherError;
}

[[noreturn]] void throw_failure(const char* action, const JobOutcome& outcome, int timeout_ms) {
  if (!outcome.finished) {
    throw CredentialStoreUnavailableError(
        unavailable_message(QStringLiteral("the credential store did not answer within %1 ms").arg(timeout_ms)));
  }
  const QString detail =
      outcome.error_text.isEmpty() ? QStringLiteral("error %1").arg(int(outcome.error)) : outcome.error_text;
  if (means_no_store(outcome.error)) {
    throw CredentialStoreUnavailableError(unavailable_message(detail));
  }
  throw StorageError(QStringLiteral("Could not %1 the OpenAI API key in the credential store: %2")
                         .arg(QString::fromLatin1(action), detail)
                         .toStdString());
}

void require_event_loop_thread() {
  const auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    throw CredentialStoreUnavailableError(unavailable_message(QStringLiteral("no Qt application")));
  }
  if (QThread::currentThread() != app->thread()) {
    // Keychain jobs need the application's event loop; the worker thread never asks for the key.
    throw CredentialStoreUnavailableError(unavailable_message(QStringLiteral("called outside the application thread")));
  }
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeout_ms)
    : service_(std::move(service)), timeout_ms_(timeout_ms) {}

std::optional<QString> KeychainCredentialStore::read_api_key() {
  require_event_loop_thread();
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(CREDENTIAL_STORE_API_KEY_ENTRY);
  const JobOutcome outcome = run_job(job, timeout_ms_);
  if (outcome.finished && outcome.error == QKeychain::NoError) {
    return outcome.text_data;
  }
  if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
    return std::nullopt;
  }
  throw_failure("read", outcome, timeout_ms_);
}

void KeychainCredentialStore::write_api_key(const QString& api_key) {
  require_event_loop_thread();
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(CREDENTIAL_STORE_API_KEY_ENTRY);
  job->setTextData(api_key);
  const JobOutcome outcome = run_job(job, timeout_ms_);
  if (outcome.finished && outcome.error == QKeychain::NoError) {
    return;
  }
  throw_failure("write", outcome, timeout_ms_);
}

void KeychainCredentialStore::delete_api_key() {
  require_event_loop_thread();
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(CREDENTIAL_STORE_API_KEY_ENTRY);
  const JobOutcome outcome = run_job(job, timeout_ms_);
  if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) {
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
