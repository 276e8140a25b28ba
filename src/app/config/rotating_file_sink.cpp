#include "app/config/rotating_file_sink.h"

#include "app/config/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tallyvane {

namespace fs = std::filesystem;

namespace {
constexpr mode_t LOG_FILE_MODE = 0600;
}  // namespace

RotatingFileSink::RotatingFileSink(fs::path path, std::size_t max_bytes, int max_backups, FreeSpaceProbe probe)
    : path_(std::move(path)), max_bytes_(max_bytes), max_backups_(max_backups), probe_(std::move(probe)) {
  open();
  // Backups written by older versions were readable by everyone.
  for (int number = 1; number <= max_backups_; ++number) {
    narrow_private_mode(backup_path(number), LOG_FILE_MODE);
  }
}

RotatingFileSink::~RotatingFileSink() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void RotatingFileSink::open() {
  // The log names what the portfolio holds: owner-only, also when an older version made it wider.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, LOG_FILE_MODE);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("Cannot open log file '" + path_.string() + "': " + std::strerror(error));
  }
  // Never through a symbolic link: what it points to is not ours to change.
  narrow_private_mode(path_, LOG_FILE_MODE);
  std::fseek(file, 0, SEEK_END);
  const long position = std::ftell(file);
  file_ = file;
  size_ = position > 0 ? static_cast<std::size_t>(position) : 0;
}

fs::path RotatingFileSink::backup_path(int number) const {
  fs::path backup = path_;
  // Appends to the whole name: "a.log" becomes "a.log.1".
  backup += "." + std::to_string(number);
  return backup;
}

void RotatingFileSink::rotate() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ignored;
  if (max_backups_ > 0) {
    fs::remove(backup_path(max_backups_), ignored);
    // Runs from the highest number down so each target is already free. With five backups, ".5" is
    // removed, ".4" becomes ".5", and so on to ".1" becoming ".2".
    for (int number = max_backups_ - 1; number >= 1; --number) {
      if (fs::exists(backup_path(number), ignored)) {
        fs::rename(backup_path(number), backup_path(number + 1), ignored);
      }
    }
    fs::rename(path_, backup_path(1), ignored);
  } else {
    fs::remove(path_, ignored);
  }
  open();
}

bool RotatingFileSink::room_to_write() {
  if (records_until_check_ <= 0) {
    room_ = !disk_space_low(path_.parent_path(), probe_);
    records_until_check_ = LOG_FREE_SPACE_CHECK_INTERVAL;
  }
  --records_until_check_;
  return room_;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  if (!room_to_write()) {
    return;
  }
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  try {
    if (file_ == nullptr) {
      open();  // an earlier rotation could not reopen the file; try again
    }
    if (size_ > 0 && size_ + formatted.size() > max_bytes_) {
      rotate();
    }
  } catch (const std::exception&) {
    // The file went away; the record still reaches the other outputs.
    return;
  }
  if (std::fwrite(formatted.data(), 1, formatted.size(), file_) == formatted.size()) {
    size_ += formatted.size();
  }
  std::fflush(file_);
}

void RotatingFileSink::flush_() {
  if (file_ != nullptr) {
    std::fflush(file_);
  }
}

}  // namespace tallyvane
