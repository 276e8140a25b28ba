/*
 * Builds the database file through an explicit session, then swaps the process-wide path until
 * destruction.
 */
#include "support/core/temp_database.h"

#include "app/db/database.h"
#include "app/db/session.h"

#include <stdexcept>

namespace tallyvane {

TempDatabase::TempDatabase() {
  if (!folder_.isValid()) {
    throw std::runtime_error("Cannot create a temporary folder: " + folder_.errorString().toStdString());
  }
  path_ = folder_.filePath(QStringLiteral("portfolio_app.db"));
  previous_path_ = database_path();
  Session session(path_);
  create_tables(session);
  session.commit();
  // Comes last: if creating the tables throws, no destructor runs to put the old path back.
  set_database_path(path_);
}

TempDatabase::~TempDatabase() { set_database_path(previous_path_); }

}  // namespace tallyvane
