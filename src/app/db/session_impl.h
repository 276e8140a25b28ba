/*
 * Runs a callable and rethrows SQLite exceptions as DatabaseError; other exceptions pass through
 * unchanged.
 */
#pragma once

#include "app/utils/errors.h"

namespace tallyvane {

template <typename F>
auto Session::guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& error) {
    throw DatabaseError(error.what(), error.getExtendedErrorCode());
  }
}

}  // namespace tallyvane
