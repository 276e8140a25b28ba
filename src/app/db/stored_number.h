#pragma once

#include "app/domain/transaction.h"

namespace SQLite {
class Column;
}

namespace tallyvane {

// A numeric column as a finite number, or no number with the raw value kept: the file may hold
// anything another tool wrote (text, NULL, infinities), and every reader must get the same answer.
StoredNumber read_stored_number(const SQLite::Column& column);

}  // namespace tallyvane
