/*
 * Keeps a chain of test databases: each scope remembers the one before it, and g_innermost points
 * at the newest, so helpers find their database without being handed it. Scopes have to end in the
 * reverse order of their creation, since a destructor simply puts back its own predecessor.
 */
#include "support/core/temp_database.h"

#include "app/db/database.h"
#include "app/db/session.h"

#include <stdexcept>

namespace tallyvane {

namespace {

// Tests run their cases on one thread; the kit's database is that thread's.
TestDatabaseScope* g_innermost = nullptr;

}  // namespace

TestDatabaseScope::TestDatabaseScope(const QString& path)
    : engine_(std::make_shared<DatabaseEngine>(path)), previous_(g_innermost) {
  g_innermost = this;
}

TestDatabaseScope::~TestDatabaseScope() { g_innermost = previous_; }

DatabaseEngine& test_database() {
  if (g_innermost == nullptr) {
    throw std::logic_error("No test database: make a TempDatabase or a TestDatabaseScope first");
  }
  return *g_innermost->engine();
}

std::shared_ptr<DatabaseEngine> current_test_database() {
  return g_innermost != nullptr ? g_innermost->engine() : nullptr;
}

TestSession::TestSession() : Session(test_database().path(), test_database().access()) {}

TempDatabase::TempDatabase() {
  if (!folder_.isValid()) {
    throw std::runtime_error("Cannot create a temporary folder: " + folder_.errorString().toStdString());
  }
  path_ = folder_.filePath(QStringLiteral("portfolio_app.db"));
  // The tables are created and committed before the scope exists, so an exception here leaves the
  // former test database current.
  Session session(path_);
  create_tables(session);
  upgrade_schema(session);
  session.commit();
  scope_ = std::make_unique<TestDatabaseScope>(path_);
}

}  // namespace tallyvane
