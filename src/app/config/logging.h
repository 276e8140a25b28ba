#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <spdlog/spdlog.h>
#include <string>

namespace tallyvane {

inline constexpr std::size_t LOG_FILE_MAX_BYTES = 1'000'000;
inline constexpr int LOG_FILE_BACKUP_COUNT = 5;
// "2024-05-01 14:03:07,042 INFO app.db.session: message"; %* is the upper-case level name.
inline constexpr const char* LOG_LINE_PATTERN = "%Y-%m-%d %H:%M:%S,%e %* %n: %v";

// Sets up the console and the rotating log file once per process; later calls do nothing.
void configure_logging();

// The logger of one component, named by its source path ("app.services.settings_service").
// Every logger writes through the process-wide outputs and level, also one made before
// configure_logging ran.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// The level a TALLYVANE_LOG_LEVEL text names: trimmed, case-insensitive; DEBUG, INFO,
// WARNING/WARN, ERROR, CRITICAL/FATAL, NOTSET (everything passes); anything else is INFO.
spdlog::level::level_enum parse_log_level(const QString& text);

// The level every logger uses now.
spdlog::level::level_enum current_log_level();

// A formatter producing the application's line layout.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// Tests only: detach every output so configure_logging runs again.
void reset_logging_for_tests();

}  // namespace tallyvane
