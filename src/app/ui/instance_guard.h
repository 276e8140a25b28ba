#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QSocketNotifier;
class QWidget;

namespace tallyvane {

// One program per database. The first start holds a lock file beside the database and listens on
// a local socket named after the file and the user (in the abstract namespace: no file of its
// own); a later start on the same file finds the lock held, writes nothing and can ask the holder
// to bring its window to the front. A holder that crashed leaves nothing that counts: its process
// is gone, so the next start takes the lock over, and its socket went with it.
class InstanceGuard : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    // This process holds the database; later starts are told so.
    Acquired,
    // Another running program holds it.
    HeldElsewhere,
    // The lock could not be made (a read-only folder): the start goes on unguarded.
    Unavailable,
  };

  explicit InstanceGuard(QString database_path, QObject* parent = nullptr);
  // Releases the lock (and the socket) when held.
  ~InstanceGuard() override;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  Claim claim();
  // From a start that found the lock held: asks the holder to show its window. False when no
  // holder listens.
  bool ask_holder_to_show();

  const QString& database_path() const { return database_path_; }
  QString lock_path() const;

 signals:
  // A later start asked this holder to come to the front.
  void show_requested();

 private:
  void listen();
  void answer_requests();
  QByteArray socket_name() const;

  QString database_path_;
  std::unique_ptr<QLockFile> lock_;
  int listener_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

// A start that found the database held: says so and offers to bring the open window to the
// front. Writes nothing. Returns the program's exit code.
int answer_second_start(InstanceGuard& guard);

// Raises `window` over the others, restored if it was minimised.
void bring_to_front(QWidget& window);

}  // namespace tallyvane
