#pragma once

namespace tallyvane {

// Root passes every file-mode check, so a test of a file that may not be written would pass for the
// wrong reason when the tests run as root. While this lives, the calling thread (and threads it
// starts) checks file modes as any other user does: the capabilities that override them are taken
// out of its effective set and put back afterwards. Does nothing for other users.
class ScopedPermissionChecks {
 public:
  ScopedPermissionChecks();
  ~ScopedPermissionChecks();
  ScopedPermissionChecks(const ScopedPermissionChecks&) = delete;
  ScopedPermissionChecks& operator=(const ScopedPermissionChecks&) = delete;

  // False when the process is root but could not give up the override (the test should skip).
  bool effective() const { return effective_; }

 private:
  bool dropped_ = false;
  bool effective_ = true;
};

}  // namespace tallyvane
