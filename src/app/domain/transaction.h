#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/utils/decimal.h"

namespace tallyvane {

// The stored fields that must hold a number, a date or a known type for a row to be valued. The
// figures only some types use (amount, tax withheld, split ratio) count when they are not NULL.
enum class TransactionField { Quantity, UnitPrice, Fees, TransactionDate, Type, Amount, TaxWithheld, SplitRatio };

// What a row records. Stored as the upper-case word ("BUY", "SELL", "DIVIDEND", "SPLIT").
enum class TransactionType { Buy, Sell, Dividend, Split };

// "BUY", "SELL", "DIVIDEND" or "SPLIT".
QString transaction_type_text(TransactionType type);
// The type a stored word (UTF-8) names, exactly as stored (upper case); absent for any other text.
std::optional<TransactionType> transaction_type_from_text(std::string_view text);

// A stored value that is no usable number (text, NaN, infinite, NULL) or no real date, kept as
// the raw text the file holds so pages can show it and say what was wrong.
struct UnreadableValue {
  TransactionField field = TransactionField::Quantity;
  QString raw_text;
};

// A plain value: the analytics read it and the transaction store reads and writes it.
// Unsaved records have no id and no created_at.
struct Transaction {
  std::optional<std::int64_t> id;
  TransactionType type = TransactionType::Buy;  // Buy when the stored type is unreadable
  QString symbol;
  QString asset_type;
  Decimal quantity;  // 0 when the stored value is unreadable (see unreadable_values)
  Decimal unit_price;
  std::optional<QDate> transaction_date;  // absent when the stored text is no real date
  Decimal fees;
  std::optional<QString> notes;
  std::optional<QString> currency = QStringLiteral("USD");  // absent only for unsaved records
  std::optional<QDateTime> created_at;                      // UTC, filled by the database
  // A dividend's gross cash amount in `currency` and the tax withheld from it; a split's ratio as
  // split_ratio_new new shares for split_ratio_old old ones (4:1 is 4 and 1). Absent for the others.
  std::optional<Decimal> amount;
  std::optional<Decimal> tax_withheld;
  std::optional<Decimal> split_ratio_new;
  std::optional<Decimal> split_ratio_old;
  // Filled by the store when it reads the row; a row with any entry is left out of every valuation.
  std::vector<UnreadableValue> unreadable_values;
};

// Field name as the warnings use it ("quantity", "unit price", "fees", "date", "type", "amount",
// "tax withheld", "split ratio").
QString transaction_field_name(TransactionField field);
// What is wrong with an unreadable value of this field: "is not a valid date", "is not a
// transaction type" or "is not a number".
QString unreadable_problem_text(TransactionField field);
// The raw value of this field when it is unreadable.
std::optional<QString> unreadable_raw_text(const Transaction& transaction, TransactionField field);
// Whether the row counts in a valuation: every number, the date and the type read, and it has what
// its type needs (a sell a date and a quantity above 0, a dividend a date and an amount, a split a
// date and a ratio above 0). A sell of more than is held is left out too (see valuable_transactions).
bool is_valuable(const Transaction& transaction);
// The rows that can be valued, in their order: the valuable ones but the sells of more than is held.
std::vector<Transaction> valuable_transactions(const std::vector<Transaction>& transactions);
// One warning line per row left out, e.g.
// "Skipped transaction 12 (AAPL): quantity 'abc' is not a number." or
// "Skipped transaction 14 (AAPL): sells 10 but 5 are held on 2024-03-01."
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
