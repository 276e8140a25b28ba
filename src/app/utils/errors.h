#pragma once

#include <stdexcept>
#include <string>

namespace tallyvane {

// what() is the text the user sees.

// Any SQLite failure, carrying SQLite's own message.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
