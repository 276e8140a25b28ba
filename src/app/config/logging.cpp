/*
 * Hands out named loggers that all write to one shared sink, which configure_logging later fills
 * with standard error and a rotating file. A logger can be fetched before that; its records go
 * nowhere until the outputs are attached, and it then takes the configured level. One process-wide
 * state keeps the loggers, the level and the configured flag, with a mutex around changes to them.
 */
#include "app/config/logging.h"

#include "app/config/paths.h"
#include "app/config/rotating_file_sink.h"

#include <QFile>
#include <QtGlobal>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>

namespace tallyvane {

namespace {

// Prints the level names that parse_log_level accepts, in place of spdlog's lower-case ones.
class UpperCaseLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }

  // spdlog clones custom flags along with the formatter that holds them; this one has no state, so
  // a new object will do.
  std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
    return std::make_unique<UpperCaseLevelFlag>();
  }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
        return "TRACE";
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARNING";
      case spdlog::level::err:
        return "ERROR";
      case spdlog::level::critical:
        return "CRITICAL";
      default:
        return "NOTSET";
    }
  }
};

// Every logger shares this one sink; configure_logging attaches the real outputs to it, so loggers
// created before that still reach them.
struct LoggingState {
  std::mutex mutex;
  // This sink has its own lock, so its outputs can be swapped while other threads are logging.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  // Atomic because current_log_level reads it without taking the mutex.
  std::atomic<spdlog::level::level_enum> level{spdlog::level::info};
  bool configured = false;
};

LoggingState& state() {
  // Never destroyed: loggers may still write from static destructors at exit.
  static auto* instance = new LoggingState();
  return *instance;
}

}  // namespace

// Ignores case and outer spaces, so " warn " gives warn. NOTSET maps to trace, which lets every
// record through; empty or unknown text falls back to info.
spdlog::level::level_enum parse_log_level(const QString& text) {
  const QString name = text.trimmed().toUpper();
  if (name == QLatin1String("DEBUG")) {
    return spdlog::level::debug;
  }
  if (name == QLatin1String("WARNING") || name == QLatin1String("WARN")) {
    return spdlog::level::warn;
  }
  if (name == QLatin1String("ERROR")) {
    return spdlog::level::err;
  }
  if (name == QLatin1String("CRITICAL") || name == QLatin1String("FATAL")) {
    return spdlog::level::critical;
  }
  if (name == QLatin1String("NOTSET")) {
    return spdlog::level::trace;
  }
  return spdlog::level::info;
}

spdlog::level::level_enum current_log_level() { return state().level.load(); }

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flag is added first because set_pattern compiles the pattern and has to know '*' by then.
  formatter->add_flag<UpperCaseLevelFlag>('*').set_pattern(LOG_LINE_PATTERN);
  return formatter;
}

// Lookup and insertion happen under one lock, so two threads asking for the same name get the same
// logger.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  LoggingState& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.loggers.find(name);
  if (found != s.loggers.end()) {
    return found->second;
  }
  auto logger = std::make_shared<spdlog::logger>(name, s.outputs);
  logger->set_level(s.level.load());
  s.loggers.emplace(name, logger);
  return logger;
}

// Only the first call takes effect until a reset. The mutex is not recursive, so nothing called
// while it is held may call get_logger.
void configure_logging() {
  LoggingState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.configured) {
    return;
  }
  // Runs before any state changes: if it throws, logging stays unconfigured and a later call tries
  // again.
  ensure_app_directories();

  const auto level = parse_log_level(qEnvironmentVariable(TALLYVANE_LOG_LEVEL_ENV_VAR.toUtf8().constData()));

  std::vector<spdlog::sink_ptr> sinks;
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_formatter(make_log_formatter());
  sinks.push_back(console);
  try {
    const QString file = app_paths().app_log_dir + QLatin1Char('/') + LOG_FILENAME;
    auto rotating = std::make_shared<RotatingFileSink>(std::filesystem::path(QFile::encodeName(file).toStdString()),
                                                       LOG_FILE_MAX_BYTES, LOG_FILE_BACKUP_COUNT);
    rotating->set_formatter(make_log_formatter());
    sinks.push_back(rotating);
  } catch (const std::exception&) {
    // An unopenable log file leaves the console alone, silently.
  }
  // Replaces the whole list inside the shared sink, which is how loggers that already exist gain
  // the outputs.
  s.outputs->set_sinks(std::move(sinks));

  s.level.store(level);
  // Loggers created earlier still carry the old level, since each one copies it on creation.
  for (auto& [name, logger] : s.loggers) {
    logger->set_level(level);
  }
  // Code that logs through spdlog's own default logger lands in the same outputs.
  auto root = s.loggers.find("root");
  // "root" may already exist if get_logger was asked for it. It is created here directly because
  // get_logger would lock the mutex again.
  if (root == s.loggers.end()) {
    root = s.loggers.emplace("root", std::make_shared<spdlog::logger>("root", s.outputs)).first;
    root->second->set_level(level);
  }
  spdlog::set_default_logger(root->second);
  s.configured = true;
}

// Detaches the outputs and restores the info level but keeps the loggers, so pointers held
// elsewhere stay usable and write again after the next configure_logging.
void reset_logging_for_tests() {
  LoggingState& s = state();
  std::lock_guard lock(s.mutex);
  s.outputs->set_sinks({});
  s.level.store(spdlog::level::info);
  for (auto& [name, logger] : s.loggers) {
    logger->set_level(spdlog::level::info);
  }
  s.configured = false;
}

}  // namespace tallyvane
