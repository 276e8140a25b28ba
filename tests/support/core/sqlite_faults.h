#pragma once

#include <string>

namespace tallyvane {

// A fault in every SQLite connection opened while it lives, for code under test that opens its own
// sessions. One at a time; connections opened before it are untouched.
class ScopedSqliteFault {
 public:
  // The `nth` INSERT statement into `table` prepared from now on (counted over all connections)
  // fails with SQLite's "not authorized"; the others run.
  static ScopedSqliteFault refuse_insert_into(std::string table, int nth);
  // Every commit that would write fails, and its transaction is rolled back.
  static ScopedSqliteFault refuse_commits();

  ~ScopedSqliteFault();
  ScopedSqliteFault(ScopedSqliteFault&& other) noexcept;
  ScopedSqliteFault(const ScopedSqliteFault&) = delete;
  ScopedSqliteFault& operator=(const ScopedSqliteFault&) = delete;
  ScopedSqliteFault& operator=(ScopedSqliteFault&&) = delete;

 private:
  ScopedSqliteFault() = default;
  bool active_ = true;
};

}  // namespace tallyvane
