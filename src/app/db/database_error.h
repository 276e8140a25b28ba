#pragma once

#include <stdexcept>
#include <string>

namespace tallyvane {

// what() is the text the user sees.

// How a failure for want of disk space begins, wherever it shows (boxes, the Settings page).
inline constexpr const char* DISK_FULL_TEXT = "The disk is full";

// SQLite's SQLITE_FULL, spelt out so that the catch sites above db need no SQLite header.
inline constexpr int SQLITE_FULL_RESULT_CODE = 13;

// Any SQLite failure, carrying SQLite's own message and, when SQLite raised it, its extended
// result code (0 otherwise), so that start-up can tell a file it may not write from a broken one.
// A full disk says so before SQLite's own words ("The disk is full: database or disk is full").
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& message, int sqlite_code = 0)
      : std::runtime_error(is_full(sqlite_code) ? std::string(DISK_FULL_TEXT) + ": " + message : message),
        sqlite_code_(sqlite_code) {}
  explicit DatabaseError(const char* message, int sqlite_code = 0) : DatabaseError(std::string(message), sqlite_code) {}

  int sqlite_code() const { return sqlite_code_; }
  bool disk_full() const { return is_full(sqlite_code_); }

 private:
  static bool is_full(int sqlite_code) { return (sqlite_code & 0xff) == SQLITE_FULL_RESULT_CODE; }

  int sqlite_code_;
};

// The file is locked by another connection (SQLITE_BUSY or SQLITE_LOCKED) beyond the session's wait:
// worth a retry, unlike the other database errors. what() is the text the user sees.
class DatabaseBusyError : public DatabaseError {
 public:
  explicit DatabaseBusyError(int sqlite_code) : DatabaseError(TEXT, sqlite_code) {}

  static constexpr const char* TEXT = "The database is busy: another program is writing to it";
};

}  // namespace tallyvane
