#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace tallyvane {

// Below this much free space a disk counts as full: the log file stops taking lines (they would eat
// whatever the user frees), and a database whose side files cannot be made opens read-only.
inline constexpr std::uint64_t LOW_DISK_SPACE_BYTES = 16ULL * 1024 * 1024;

// Bytes an ordinary process may still write on the file system holding `path`; nullopt when the
// system cannot tell.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path);

// Whether `probe` says the file system of `path` has less than LOW_DISK_SPACE_BYTES free; a disk
// whose space cannot be told counts as having room.
bool disk_space_low(const std::filesystem::path& path, const FreeSpaceProbe& probe = free_disk_bytes);

// Tests only: free_disk_bytes answers from `probe` instead of the file system (an empty probe goes
// back to it). Returns the previous probe.
FreeSpaceProbe set_free_space_probe_for_tests(FreeSpaceProbe probe);

}  // namespace tallyvane
