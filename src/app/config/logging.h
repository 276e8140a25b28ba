#pragma once

#include <memory>
#include <spdlog/spdlog.h>
#include <string>

namespace tallyvane {

// Sets up the console and the rotating log file once per process; later calls do nothing.
void configure_logging();

// The logger of one component, named by its source path ("app.services.settings_service").
// Every logger writes through the process-wide outputs and level.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

}  // namespace tallyvane
