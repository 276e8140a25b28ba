#pragma once

#include <QApplication>
#include <memory>

#include "app/db/records.h"

namespace tallyvane {

// The start-up steps before the Qt application exists, in order: resolve the paths, create the
// folders, configure logging. Throws std::runtime_error (with the OS error text) when a folder
// cannot be created. The database is initialised after them, on the engine of the file the paths
// name.
void prepare_folders_and_logging();

// Run first, before any other thread exists (it may set TZ). When TZ is unset, glibc checks the
// zone file on every local-time conversion; naming the same file lets it keep the zone it loaded.
// Stored times are all local, so reading a long snapshot history does one such conversion per
// row. A change of the system's zone then takes effect at the next start. Linux only.
void pin_local_time_zone();

// Configures logging (once), creates the Qt application with the program's name, version and
// style sheet. argc must outlive the application, as Qt requires.
std::unique_ptr<QApplication> build_application(int& argc, char** argv);

// Sets the application's (and so every window's) icon. Decoding its sizes and handing them to the
// window system costs about as much as the window's first paint, so the program does it right after.
void apply_application_icon();

}  // namespace tallyvane
