/*
 * Turns SQLite exceptions from a store's callable into database errors; others pass through
 * unchanged.
 */
#pragma once

#include "app/db/database_error.h"

namespace tallyvane {

template <typename F>
auto Session::guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& error) {
    detail::throw_database_error(error);
  }
}

}  // namespace tallyvane
