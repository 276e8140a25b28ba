#pragma once

#include <QDateTime>
#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>
#include <memory>

namespace tallyvane {

// One unit of work: its own connection to the database file, one open transaction.
// Nothing is committed without commit(); the destructor rolls back what was not committed.
// A Session belongs to the thread that opened it. Every SQLite failure surfaces as DatabaseError.
class Session {
 public:
  // Opens the engine's database file (DB_PATH unless overridden by set_database_path_for_tests).
  Session();
  explicit Session(const QString& database_path);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void commit();
  void rollback();
  bool is_active() const;  // transaction open

  // The connection, for the stores' bound-parameter statements.
  SQLite::Database& connection();

  // Runs `f` and turns SQLite failures into DatabaseError with SQLite's message.
  template <typename F>
  auto guarded(F&& f) -> decltype(f());

 private:
  std::unique_ptr<SQLite::Database> db_;
  bool active_ = false;
};

// A new unit of work on the process-wide database file.
std::unique_ptr<Session> get_session();

// The file every new Session opens; defaults to DB_PATH. Tests point it at a temporary file.
QString database_path();
void set_database_path(const QString& path);

// Date-time text the application writes: "YYYY-MM-DD HH:MM:SS.ffffff" (local time, six digits).
QString format_db_datetime(const QDateTime& value);
// Accepts both the application's form and SQLite's "YYYY-MM-DD HH:MM:SS". Invalid when neither.
QDateTime parse_db_datetime(const QString& text, Qt::TimeSpec spec = Qt::LocalTime);

}  // namespace tallyvane

#include "app/db/session_impl.h"
