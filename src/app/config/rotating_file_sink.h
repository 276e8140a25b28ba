#pragma once

#include "app/config/free_space.h"

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace tallyvane {

inline constexpr int LOG_FREE_SPACE_CHECK_INTERVAL = 50;

// Appends formatted records to `path` and rotates to "<name>.1" … "<name>.<max_backups>" before a
// record would take the file past `max_bytes`: the current file becomes ".1", older backups move up
// one number and the oldest is dropped. Every record is flushed as it is written. While the disk
// holding the file has less than LOW_DISK_SPACE_BYTES free, records are dropped (the other outputs
// still get them), so the log never takes the space a user frees on a full disk; the free space is
// asked on the first record and then once every LOG_FREE_SPACE_CHECK_INTERVAL records.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creates) the file for appending; throws std::runtime_error with the OS error text.
  // `probe` tells the free space of the log's folder.
  RotatingFileSink(std::filesystem::path path, std::size_t max_bytes, int max_backups,
                   FreeSpaceProbe probe = free_disk_bytes);
  ~RotatingFileSink() override;

  const std::filesystem::path& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open();
  void rotate();
  bool room_to_write();
  std::filesystem::path backup_path(int number) const;

  std::filesystem::path path_;
  std::size_t max_bytes_;
  int max_backups_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
  FreeSpaceProbe probe_;
  int records_until_check_ = 0;
  bool room_ = true;
};

}  // namespace tallyvane
