#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/utils/decimal.h"

namespace tallyvane {

// The stored fields that must hold a number or a date for a row to be valued.
enum class TransactionField { Quantity, UnitPrice, Fees, TransactionDate };

// A stored value that is no usable number (text, NaN, infinite, NULL) or no real date, kept as
// the raw text the file holds so pages can show it and say what was wrong.
struct UnreadableValue {
  TransactionField field = TransactionField::Quantity;
  QString raw_text;
};

// A plain value: the analytics read it and the transaction store reads and writes it.
// One buy. Unsaved records have no id and no created_at.
struct Transaction {
  std::optional<std::int64_t> id;
  QString symbol;
  QString asset_type;
  Decimal quantity;  // 0 when the stored value is unreadable (see unreadable_values)
  Decimal unit_price;
  std::optional<QDate> transaction_date;  // absent when the stored text is no real date
  Decimal fees;
  std::optional<QString> notes;
  std::optional<QString> currency = QStringLiteral("USD");  // absent only for unsaved records
  std::optional<QDateTime> created_at;                      // UTC, filled by the database
  // Filled by the store when it reads the row; a row with any entry is left out of every valuation.
  std::vector<UnreadableValue> unreadable_values;
};

// Field name as the warnings use it ("quantity", "unit price", "fees", "date").
QString transaction_field_name(TransactionField field);
// The raw value of this field when it is unreadable.
std::optional<QString> unreadable_raw_text(const Transaction& transaction, TransactionField field);
// Whether every number and the date of the row can be used in a valuation.
bool is_valuable(const Transaction& transaction);
// The rows that can be valued, in their order.
std::vector<Transaction> valuable_transactions(const std::vector<Transaction>& transactions);
// One warning line per row left out, e.g.
// "Skipped transaction 12 (AAPL): quantity 'abc' is not a number."
QStringList skipped_transaction_warnings(const std::vector<Transaction>& transactions);

// How one stored number reads: a finite double, or else the raw text to show. `stored_number` is
// set when the file holds a real or an integer, `text` is the value as text, `is_null` when the
// file holds nothing. Text counts when all of it (blanks aside) is a finite decimal number.
struct StoredNumber {
  std::optional<double> value;
  QString raw_text;  // set when value is absent
};
StoredNumber classify_stored_number(std::optional<double> stored_number, const QString& text, bool is_null);

}  // namespace tallyvane
