/*
 * Turns raw SQLite columns into domain values, whatever type a cell really holds. Numbers are
 * sorted by storage type here and judged by classify_stored_number; dates take a byte-level path
 * when shaped like yyyy-MM-dd and Qt's parser otherwise. Unusable content comes back as a result
 * without a value.
 */
#include "app/db/stored_number.h"

#include <SQLiteCpp/Column.h>

#include <cmath>
#include <optional>

namespace tallyvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Callers check first that the characters are digits: "12" gives 1, then 1 * 10 + 2.
int digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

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

std::optional<QDate> read_stored_date(const SQLite::Column& column) {
  const char* text = column.getText();
  const int bytes = column.getBytes();
  QDate date;
  // The length test comes first, so no index runs past a short text; in "2024-03-09 10:00" the
  // tail is ignored.
  if (bytes >= 10 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) && is_digit(text[3]) &&
      text[4] == '-' && is_digit(text[5]) && is_digit(text[6]) && text[7] == '-' && is_digit(text[8]) &&
      is_digit(text[9])) {
    const int year = digits(text, 4);
    if (year > 0) {  // the ISO reader has no year 0
      // 2024-02-30 has the right shape but builds an invalid QDate, so it ends as absent.
      date = QDate(year, digits(text + 5, 2), digits(text + 8, 2));
    }
  } else {
    date = QDate::fromString(QString::fromUtf8(text, bytes).left(10), Qt::ISODate);
  }
  return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

}  // namespace tallyvane
