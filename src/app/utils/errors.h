#pragma once

#include <stdexcept>
#include <string>

namespace tallyvane {

// what() is the text the user sees.

// Any SQLite failure, carrying SQLite's own message and, when SQLite raised it, its extended
// result code (0 otherwise), so that start-up can tell a file it may not write from a broken one.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& message, int sqlite_code = 0)
      : std::runtime_error(message), sqlite_code_(sqlite_code) {}
  explicit DatabaseError(const char* message, int sqlite_code = 0)
      : std::runtime_error(message), sqlite_code_(sqlite_code) {}

  int sqlite_code() const { return sqlite_code_; }

 private:
  int sqlite_code_;
};

// The file is locked by another connection (SQLITE_BUSY or SQLITE_LOCKED) beyond the session's wait:
// worth a retry, unlike the other database errors. what() is the text the user sees.
class DatabaseBusyError : public DatabaseError {
 public:
  explicit DatabaseBusyError(int sqlite_code) : DatabaseError(TEXT, sqlite_code) {}

  static constexpr const char* TEXT = "The database is busy: another program is writing to it";
};

// A setting value the user may correct (shown as "Invalid Setting").
class InvalidSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The credential store could not read, write or delete the key.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A target allocation set that cannot be saved (negative percentages).
class TargetAllocationValidationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one error kind of the insights providers.
class LLMProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tallyvane
