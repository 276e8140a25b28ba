#pragma once

#include <QApplication>
#include <memory>

#include "app/db/records.h"

namespace tallyvane {

// The start-up steps before the Qt application exists, in order: resolve the paths, create the
// folders, configure logging, initialise the database. Throws std::runtime_error (with the OS
// error text) when a folder cannot be created; database problems come back in the status.
DatabaseInitStatus prepare_start_up();

// Configures logging (once), creates the Qt application with the program's name, version and
// style sheet. argc must outlive the application, as Qt requires.
std::unique_ptr<QApplication> build_application(int& argc, char** argv);

}  // namespace tallyvane
