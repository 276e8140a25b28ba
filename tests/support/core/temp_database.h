#pragma once

#include "app/db/session.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tallyvane {

// Makes an engine on `path` the test database while it lives (the one test_database() returns);
// the previous one comes back when it is destroyed. Scopes nest, innermost first.
class TestDatabaseScope {
 public:
  explicit TestDatabaseScope(const QString& path);
  ~TestDatabaseScope();
  TestDatabaseScope(const TestDatabaseScope&) = delete;
  TestDatabaseScope& operator=(const TestDatabaseScope&) = delete;

  const std::shared_ptr<DatabaseEngine>& engine() const { return engine_; }

 private:
  std::shared_ptr<DatabaseEngine> engine_;
  TestDatabaseScope* previous_;
};

// The engine of the innermost TestDatabaseScope (or TempDatabase) alive, which the kit's one-line
// SQL helpers and make_test_context share. Throws std::logic_error when there is none.
DatabaseEngine& test_database();
// The same, or nullptr when there is none.
std::shared_ptr<DatabaseEngine> current_test_database();

// A unit of work on the test database, opened with its access mode.
class TestSession : public Session {
 public:
  TestSession();
};

// A fresh SQLite file in a temporary folder with every table created (the current layout) and no example data. While it
// lives it is the test database (test_database() opens it).
class TempDatabase {
 public:
  TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  // The database file.
  const QString& path() const { return path_; }
  // The temporary folder holding it (removed with the object).
  QString folder() const { return folder_.path(); }
  // Its engine.
  DatabaseEngine& engine() const { return *scope_->engine(); }

 private:
  QTemporaryDir folder_;
  QString path_;
  std::unique_ptr<TestDatabaseScope> scope_;
};

}  // namespace tallyvane
