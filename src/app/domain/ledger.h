#pragma once

#include "app/domain/transaction.h"
#include "app/utils/decimal.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallyvane {

// The order in which one symbol's rows take effect: buys without a date first, then by date; on
// one day its split first (that day's trades are in the new shares), then buys, sells, dividends;
// rows alike in both keep their given order. `rows` are valuable rows of one symbol; the result
// holds their indices.
std::vector<std::size_t> ledger_order(const std::vector<const Transaction*>& rows);
// A number that orders rows as that order does (equal for rows alike in date and kind).
std::int64_t ledger_key(const Transaction& row);

// One symbol's shares while its rows are applied in ledger order.
class Holding {
 public:
  // Buys add, sells remove, splits multiply by new ÷ old; dividends change nothing. A sell of
  // more than is held changes nothing and answers false: it is left out of every figure.
  bool apply(const Transaction& row);
  const Decimal& quantity() const { return quantity_; }

 private:
  Decimal quantity_;
};

// A sell of more shares than are held at its place in its symbol's ledger.
struct OversoldSell {
  std::size_t index = 0;  // into the rows given
  std::optional<std::int64_t> transaction_id;
  QString symbol;
  QDate date;
  Decimal sold;
  Decimal held;  // just before the sell, after the earlier rows (that day's buys included)
};

// The oversold sells among `rows` (any symbols and order; rows that are not valuable are ignored),
// in row order.
std::vector<OversoldSell> oversold_sells(const std::vector<Transaction>& rows);

// Shares of each stored symbol (exact text) held after all of `rows`, in one walk; a symbol
// without valuable rows is not in it.
QHash<QString, Decimal> held_quantities(const std::vector<Transaction>& rows);
// The same for one symbol (0 when it has no valuable rows).
Decimal held_quantity(const std::vector<Transaction>& rows, const QString& symbol);

// A quantity as the messages show it: every digit it has, no exponent, no trailing zeros.
QString plain_quantity_text(const Decimal& value);

// A change the form or the Transactions page is about to store.
struct HoldingChange {
  enum class Kind { Add, Edit, Delete };
  Kind kind = Kind::Add;
  // Add: the new row (no id); Edit: the row as it will be saved (its id set, the symbol maybe
  // changed); Delete: the stored row.
  Transaction transaction;
};

// The message refusing `change` when, after it, a sell of the rows would sell more than is held
// then and did not before; absent when it may be stored. `stored_rows` are the stored rows of
// every symbol the change touches (the old and new symbol of an edit).
std::optional<QString> broken_holding_rule(const std::vector<Transaction>& stored_rows, const HoldingChange& change);

}  // namespace tallyvane
