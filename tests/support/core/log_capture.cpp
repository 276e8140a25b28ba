/*
 * Lets a test read what the program logs, either from the real log file in a temporary home or
 * through an extra sink on one logger. The file route changes the environment first and then
 * resets the paths and the logging, so that both start again from the new values.
 */
#include "support/core/log_capture.h"

#include "app/config/logging.h"
#include "app/config/paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>

namespace tallyvane {

void DebugLogFile::start() {
  ASSERT_TRUE(home_.isValid());
  env_.emplace();
  env_->set("TALLYVANE_HOME", QFile::encodeName(home_.path()));
  env_->set("TALLYVANE_LOG_LEVEL", QByteArray("DEBUG"));
  reset_app_paths_for_tests();
  reset_logging_for_tests();
  configure_logging();
}

void DebugLogFile::stop() {
  reset_logging_for_tests();
  // The variables go back before the paths are reset, so the next lookup cannot pick up the
  // temporary home again.
  env_.reset();
  reset_app_paths_for_tests();
}

QByteArray DebugLogFile::text(std::initializer_list<const char*> loggers) const {
  for (const char* name : loggers) {
    get_logger(name)->flush();
  }
  QFile file(QDir(app_paths().app_log_dir).filePath(QStringLiteral("tallyvane.log")));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  return file.readAll();
}

CapturedLog::CapturedLog(const std::string& component)
    : logger_(get_logger(component)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
  sink_->set_pattern("%l %v");
  logger_->sinks().push_back(sink_);
}

CapturedLog::~CapturedLog() {
  auto& sinks = logger_->sinks();
  // Compares pointers, so sinks added by others stay. The sink holds a reference to stream_ and
  // must leave the logger before that member is destroyed.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

}  // namespace tallyvane
