/*
 * Switches the calling thread's file-mode overrides off and on again with direct capget and capset
 * calls. The destructor restores them only if dropped_ says the constructor removed them.
 */
#include "support/core/permission_checks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallyvane {

namespace {

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER: the ones that bypass file modes.
constexpr unsigned OVERRIDE_CAPABILITIES = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool set_override(bool enabled) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 uses two 32-bit words; the three capabilities used here are all in the first.
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  if (enabled) {
    // The kernel rejects effective capabilities that are not permitted.
    data[0].effective |= OVERRIDE_CAPABILITIES & data[0].permitted;
  } else {
    data[0].effective &= ~OVERRIDE_CAPABILITIES;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ScopedPermissionChecks::ScopedPermissionChecks() {
  if (geteuid() != 0) {
    return;
  }
  dropped_ = set_override(false);
  effective_ = dropped_;
}

ScopedPermissionChecks::~ScopedPermissionChecks() {
  if (dropped_) {
    set_override(true);
  }
}

}  // namespace tallyvane
