#pragma once

#include "app/domain/transaction.h"

#include <QDate>
#include <optional>

namespace SQLite {
class Column;
}

namespace tallyvane {

// A numeric column as a finite number, or no number with the raw value kept: the file may hold
// anything another tool wrote (text, NULL, infinities), and every reader must get the same answer.
StoredNumber read_stored_number(const SQLite::Column& column);

// A date column as the ISO reading of its text's first ten characters gives it, absent when that is
// no date (NULL, text, year 0). "yyyy-MM-dd" is read straight from SQLite's bytes: lists read it
// for every row.
std::optional<QDate> read_stored_date(const SQLite::Column& column);

}  // namespace tallyvane
