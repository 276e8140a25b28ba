#include "app/db/stored_number.h"

#include <SQLiteCpp/Column.h>

#include <cmath>
#include <optional>

namespace tallyvane {

StoredNumber read_stored_number(const SQLite::Column& column) {
  // Types first: reading a value as text may change what SQLite reports as its type.
  const bool is_null = column.isNull();
  std::optional<double> stored;
  QString text;
  if (column.isInteger() || column.isFloat()) {
    stored = column.getDouble();
    if (!std::isfinite(*stored)) {
      text = QString::fromUtf8(column.getText());
    }
  } else if (!is_null) {
    text = QString::fromUtf8(column.getText(), column.getBytes());
  }
  return classify_stored_number(stored, text, is_null);
}

}  // namespace tallyvane
