#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace tallyvane {

// Appends formatted records to `path` and rotates to "<name>.1" … "<name>.<max_backups>" before a
// record would take the file past `max_bytes`: the current file becomes ".1", older backups move up
// one number and the oldest is dropped. Every record is flushed as it is written.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creates) the file for appending; throws std::runtime_error with the OS error text.
  RotatingFileSink(std::filesystem::path path, std::size_t max_bytes, int max_backups);
  ~RotatingFileSink() override;

  const std::filesystem::path& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open();
  void rotate();
  std::filesystem::path backup_path(int number) const;

  std::filesystem::path path_;
  std::size_t max_bytes_;
  int max_backups_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tallyvane
