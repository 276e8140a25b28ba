#include "app/ui/instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>

#include <sys/socket.h>
#include <sys/un.h>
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
// Later starts asking at once before the holder's event loop answers.
constexpr int PENDING_REQUESTS = 8;

// The abstract-namespace address of `name` (a leading zero byte, then the name).
sockaddr_un socket_address(const QByteArray& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t size = std::min(static_cast<std::size_t>(name.size()), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.constData(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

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
  delete notifier_;
  if (listener_ >= 0) {
    ::close(listener_);
  }
  // The lock file goes with the lock (QLockFile's destructor).
}

QString InstanceGuard::lock_path() const { return database_path_ + LOCK_SUFFIX; }

QByteArray InstanceGuard::socket_name() const {
  // One per user and file, short enough for any socket address.
  const QByteArray key = QByteArray::number(::getuid()) + '\n' + database_path_.toUtf8();
  return QByteArrayLiteral("tallyvane-") + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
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
  socklen_t length = 0;
  const sockaddr_un address = socket_address(socket_name(), length);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, PENDING_REQUESTS) != 0) {
    logger()->warn("Later starts cannot bring this window to the front: {}", std::strerror(errno));
    if (listener_ >= 0) {
      ::close(listener_);
      listener_ = -1;
    }
    return;
  }
  notifier_ = new QSocketNotifier(static_cast<qintptr>(listener_), QSocketNotifier::Read);
  connect(notifier_, &QSocketNotifier::activated, this, &InstanceGuard::answer_requests);
}

void InstanceGuard::answer_requests() {
  for (;;) {
    const int request = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (request < 0) {
      return;  // none left
    }
    // Anyone on the machine may reach the name; only this user's starts are answered.
    ucred peer{};
    socklen_t size = sizeof(peer);
    const bool same_user = ::getsockopt(request, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    ::close(request);
    if (same_user) {
      emit show_requested();
    }
  }
}

bool InstanceGuard::ask_holder_to_show() {
  socklen_t length = 0;
  const sockaddr_un address = socket_address(socket_name(), length);
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (connection < 0) {
    return false;
  }
  // A local connection is made or refused at once; being accepted is the request.
  const bool reached = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (!reached) {
    logger()->warn("The program holding {} did not answer: {}", database_path_.toStdString(), std::strerror(errno));
  }
  ::close(connection);
  return reached;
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

// Here rather than in the target's shared moc file, so that the program's start-up part can link the
// guard without the pages (see page.cpp).
#include "moc_instance_guard.cpp"
