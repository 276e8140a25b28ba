#pragma once

#include "support/core/scoped_env.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <spdlog/logger.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace tallyvane {

// The program's own log file, at DEBUG, in a temporary home: start() in a fixture's SetUp points the
// paths and the logging there, stop() in its TearDown detaches them again.
class DebugLogFile {
 public:
  // Fails the calling test when the temporary home cannot be made (use ASSERT_NO_FATAL_FAILURE).
  void start();
  void stop();
  // The file's content so far, after flushing the loggers named.
  QByteArray text(std::initializer_list<const char*> loggers) const;

 private:
  QTemporaryDir home_;
  std::optional<ScopedEnv> env_;
};

// What one component's logger writes while the object lives, one "<level> <message>" line each.
class CapturedLog {
 public:
  explicit CapturedLog(const std::string& component);
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

}  // namespace tallyvane
