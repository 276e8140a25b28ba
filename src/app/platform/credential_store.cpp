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

void require_event_loop_thread() {
  const auto* app = QCoreApplication::instance();
  if (app == nullptr) {
    throw CredentialStoreUnavailableError(unavailable_message(QStringLiteral("no Qt application")));
  }
  if (!on_ui_thread()) {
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
