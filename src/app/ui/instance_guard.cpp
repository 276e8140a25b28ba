#include "app/ui/instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>
#include <exception>

#include <unistd.h>

#include "app/config/logging.h"
#include "app/config/paths.h"
#include "app/ui/message_box.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.instance_guard");
  return instance;
}

const QString LOCK_SUFFIX = QStringLiteral(".instance.lock");
// A holder answers at once from its event loop; this only bounds a holder that hangs.
constexpr int CONNECT_TIMEOUT_MS = 2000;

// The same file however it was named (through a link, relative): a file that does not exist yet
// by its folder's real path.
QString canonical_database_path(const QString& path) {
  const QFileInfo file(path);
  const QString canonical = file.canonicalFilePath();
  if (!canonical.isEmpty()) {
    return canonical;
  }
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : QDir(folder).filePath(file.fileName());
}

}  // namespace

InstanceGuard::InstanceGuard(QString database_path, QObject* parent)
    : QObject(parent), database_path_(canonical_database_path(database_path)) {}

InstanceGuard::~InstanceGuard() {
  if (server_ != nullptr) {
    server_->close();
  }
  // The lock file goes with the lock (QLockFile's destructor).
}

QString InstanceGuard::lock_path() const { return database_path_ + LOCK_SUFFIX; }

QString InstanceGuard::server_name() const {
  // Short enough for a socket path, one per user and file.
  const QByteArray key = QString::number(::getuid()).toUtf8() + '\n' + database_path_.toUtf8();
  return QStringLiteral("tallyvane-") +
         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

InstanceGuard::Claim InstanceGuard::claim() {
  if (lock_ && lock_->isLocked()) {
    return Claim::Acquired;
  }
  try {
    create_directory_or_throw(QFileInfo(database_path_).absolutePath());
  } catch (const std::exception& error) {
    logger()->warn("No single-instance lock for {}: {}", database_path_.toStdString(), error.what());
    return Claim::Unavailable;
  }
  lock_ = std::make_unique<QLockFile>(lock_path());
  // Only a holder that is gone makes the lock stale, never its age: a window may stay open for days.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    QFile::setPermissions(lock_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    listen();
    return Claim::Acquired;
  }
  if (lock_->error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString host;
    QString application;
    lock_->getLockInfo(&pid, &host, &application);
    logger()->info("The database {} is open in another program (process {})", database_path_.toStdString(), pid);
    return Claim::HeldElsewhere;
  }
  logger()->warn("No single-instance lock for {}: the lock file cannot be written", database_path_.toStdString());
  return Claim::Unavailable;
}

void InstanceGuard::listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock, this process is the only one that may own the name: a socket left by a
  // crashed holder is removed first.
  QLocalServer::removeServer(server_name());
  if (!server_->listen(server_name())) {
    logger()->warn("Later starts cannot bring this window to the front: {}", server_->errorString().toStdString());
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      socket->disconnectFromServer();
      socket->deleteLater();
      emit show_requested();
    }
  });
}

bool InstanceGuard::ask_holder_to_show() {
  QLocalSocket socket;
  socket.connectToServer(server_name());
  if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
    logger()->warn("The program holding {} did not answer: {}", database_path_.toStdString(),
                   socket.errorString().toStdString());
    return false;
  }
  socket.disconnectFromServer();
  return true;
}

int answer_second_start(InstanceGuard& guard) {
  const QString title = QStringLiteral("Already Running");
  const QMessageBox::StandardButton answer =
      ask_question(nullptr, title,
                   QStringLiteral("Tallyvane already has this database open:\n") + guard.database_path() +
                       QStringLiteral("\n\nOnly one window at a time can use a database. Bring that window to the "
                                      "front?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer == QMessageBox::Yes && !guard.ask_holder_to_show()) {
    show_warning(nullptr, title,
                 QStringLiteral("The open window did not answer. Close it, then start Tallyvane again."));
  }
  return 0;
}

void bring_to_front(QWidget& window) {
  window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace tallyvane
