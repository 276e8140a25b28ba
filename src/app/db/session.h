#pragma once

#include <QDateTime>
#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>
#include <memory>

namespace tallyvane {

// How sessions open the file. Start-up falls back to a read-only mode when the file (or its folder)
// cannot be written, so the data still shows; a write then fails with SQLite's read-only error.
enum class DatabaseAccess {
  ReadWrite,
  ReadOnly,
  // Read-only and trusting that nobody writes the file: a write-ahead-log file in a folder we may
  // not write cannot get its shared-memory index, and only this mode reads it then.
  ReadOnlyImmutable,
};

// How long a statement waits for a file another connection has locked before it fails. The UI
// thread waits only a moment, so a busy file never freezes the window; workers wait long.
inline constexpr int DATABASE_BUSY_TIMEOUT_MS = 10000;
inline constexpr int DATABASE_UI_BUSY_TIMEOUT_MS = 250;

// The wait of a session opened on the calling thread: DATABASE_UI_BUSY_TIMEOUT_MS on the Qt
// application's thread, DATABASE_BUSY_TIMEOUT_MS elsewhere (and before the application exists).
int busy_timeout_for_this_thread();

// How a read-write session begins its transactions.
enum class TransactionStart {
  // BEGIN: the write lock is taken by the first write.
  Deferred,
  // BEGIN IMMEDIATE for the first transaction: the write lock is taken first, so a unit that reads
  // and then writes waits for another writer, where SQLite fails a deferred one at once when its
  // read lock cannot be upgraded. After commit() or rollback() the next begins deferred.
  Immediate,
};

// One unit of work: its own connection to the database file, one open transaction.
// Nothing is committed without commit(); the destructor rolls back what was not committed.
// A Session belongs to the thread that opened it. Every SQLite failure surfaces as DatabaseError,
// a file locked beyond the wait as DatabaseBusyError.
class Session {
 public:
  // Opens database_path() (DB_PATH unless set_database_path chose another file).
  Session();
  explicit Session(const QString& database_path);
  // With the wait of busy_timeout_for_this_thread().
  Session(const QString& database_path, DatabaseAccess access);
  Session(const QString& database_path, DatabaseAccess access, int busy_timeout_ms,
          TransactionStart start = TransactionStart::Deferred);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Both end the current transaction and begin a fresh one, so the session stays usable;
  // the destructor rolls back whatever was not committed.
  void commit();
  void rollback();
  bool is_active() const;  // transaction open

  // The connection, for the stores' bound-parameter statements.
  SQLite::Database& connection();

  // Runs `f` and turns SQLite failures into DatabaseError with SQLite's message.
  template <typename F>
  auto guarded(F&& f) -> decltype(f());

 private:
  void begin();

  std::unique_ptr<SQLite::Database> db_;
  bool active_ = false;
  int busy_timeout_ms_ = DATABASE_BUSY_TIMEOUT_MS;
  TransactionStart start_ = TransactionStart::Deferred;
};

namespace detail {
// Rethrows a SQLite failure as DatabaseBusyError or DatabaseError; the one place that tells them apart.
[[noreturn]] void throw_database_error(const SQLite::Exception& error);
}  // namespace detail

// A new unit of work on the process-wide database file.
std::unique_ptr<Session> get_session();

// The file every new Session opens; defaults to DB_PATH. Tests point it at a temporary file;
// an empty path goes back to DB_PATH.
QString database_path();
void set_database_path(const QString& path);

// The mode every new Session opens with; start-up sets it once (ReadWrite until then).
DatabaseAccess database_access();
void set_database_access(DatabaseAccess access);

// Date-time text the application writes: "YYYY-MM-DD HH:MM:SS.ffffff" (local time, six digits).
QString format_db_datetime(const QDateTime& value);
// Accepts both the application's form and SQLite's "YYYY-MM-DD HH:MM:SS". Invalid when neither.
QDateTime parse_db_datetime(const QString& text, Qt::TimeSpec time_spec = Qt::LocalTime);

}  // namespace tallyvane

#include "app/db/session_impl.h"
