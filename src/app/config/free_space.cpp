/*
 * Asks statvfs for the space left on a file system, unless a process-wide probe kept under a mutex
 * is set to answer instead.
 */
#include "app/config/free_space.h"

#include <sys/statvfs.h>

#include <mutex>
#include <utility>

namespace tallyvane {

namespace {

std::mutex g_probe_mutex;
FreeSpaceProbe g_probe;

}  // namespace

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) {
  {
    // The probe runs with the lock held, so it must not call back into this function: the mutex is
    // not recursive.
    std::lock_guard lock(g_probe_mutex);
    if (g_probe) {
      return g_probe(path);
    }
  }
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  // f_bavail, not f_bfree: the blocks kept back for root are no room for the user.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool disk_space_low(const std::filesystem::path& path, const FreeSpaceProbe& probe) {
  const std::optional<std::uint64_t> free = probe ? probe(path) : std::nullopt;
  // Strictly less: exactly 16777216 free bytes still count as room.
  return free.has_value() && *free < LOW_DISK_SPACE_BYTES;
}

FreeSpaceProbe set_free_space_probe_for_tests(FreeSpaceProbe probe) {
  std::lock_guard lock(g_probe_mutex);
  return std::exchange(g_probe, std::move(probe));
}

}  // namespace tallyvane
