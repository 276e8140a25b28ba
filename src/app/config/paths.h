#pragma once

#include <QString>

#include <sys/types.h>

#include <filesystem>

namespace tallyvane {

inline const QString APP_NAME = QStringLiteral("Tallyvane");
inline const QString APP_VERSION = QStringLiteral("0.1.0");
inline const QString APP_VENDOR = QStringLiteral("BRENMOOR");
inline const QString TALLYVANE_HOME_ENV_VAR = QStringLiteral("TALLYVANE_HOME");
inline const QString TALLYVANE_DB_PATH_ENV_VAR = QStringLiteral("TALLYVANE_DB_PATH");
inline const QString TALLYVANE_LOG_LEVEL_ENV_VAR = QStringLiteral("TALLYVANE_LOG_LEVEL");
inline const QString DB_FILENAME = QStringLiteral("portfolio_app.db");
inline const QString LOG_FILENAME = QStringLiteral("tallyvane.log");

// Absolute folders and files of the application, computed once from the environment.
struct AppPaths {
  QString app_home_dir;
  QString app_data_dir;
  QString app_cache_dir;
  QString app_log_dir;
  QString chart_cache_dir;
  QString market_data_cache_dir;
  QString db_path;
};

// Resolves the paths from the current environment (no folders are created).
AppPaths resolve_app_paths();

// The process-wide paths, resolved on first use and never changed afterwards.
const AppPaths& app_paths();

// Tests only: resolve the process-wide paths again from the current environment.
void reset_app_paths_for_tests();

// Creates the six runtime folders in order, owner-only (0700); throws std::runtime_error with the
// OS error text. Existing data and log folders are narrowed to 0700 as well (older versions made
// them 0755), unless the home folder is the user's own home, whose folders are the user's.
void ensure_app_directories();

// Creates `folder` with every missing parent (an existing folder is fine), each new one owner-only
// (0700); throws std::runtime_error with the OS error text when it cannot (permissions, a file in
// the way).
void create_directory_or_throw(const QString& folder);

// The database file holds someone's whole portfolio: a missing file is created empty and owner-only
// (0600), so SQLite's side files (-wal, -shm, -journal), which copy its mode, are too. A file in the
// application's data folder and its side files are narrowed to 0600 when older versions left them
// wider. Failures are left to the database open to report.
void prepare_private_database_file(const QString& path);

// Narrows an existing file or folder of the user's to `mode`; never through a symbolic link (its
// target may be anything of the user's, anywhere) and never another user's file. Failures (a
// read-only file system) leave it as it is.
void narrow_private_mode(const std::filesystem::path& path, mode_t mode);

// Creates `file` empty and owner-only (0600) when it does not exist yet; false when it already did
// or could not be made.
bool create_private_file(const std::filesystem::path& file);

}  // namespace tallyvane
