#pragma once

#include "app/domain/market_records.h"

#include "app/domain/transaction.h"

#include <QString>
#include <optional>

namespace tallyvane {

// A stored record open for editing: as read from the file, and as the fields showed it right
// after loading (the editors round numbers to their decimals and range, trim notes, and show a
// currency code upper-case without blanks).
struct TransactionBeingEdited {
  Transaction stored;
  Transaction shown;
};

// What a form holds for one record: the values as its fields read them (symbol normalised, notes
// trimmed, no id) and, when it edits a stored record, that record.
struct TransactionEntry {
  Transaction entered;
  std::optional<TransactionBeingEdited> editing;
};

// The values to store for an entry. A new record is stored as entered. An edited one keeps the
// stored value of every field left as it was loaded, except a stored value that could not be
// read, which has nothing worth keeping; the asset type and the type are always the ones entered.
// Either way the figures the type does not use are stored as its layout has them (0 or NULL).
Transaction transaction_to_save(const TransactionEntry& entry);

// The first rule the values break, as the message the user sees; absent when they may be stored.
// Each type has its own: a sell's quantity and sale price, a dividend's amount and tax withheld
// (0 up to, not including, the amount), a split's ratio (both numbers above 0, not 1:1). A buy, sell
// or dividend names a known currency code (is_known_currency_code, in any case and with blanks
// around it); a split takes that of the symbol's trades.
std::optional<QString> broken_transaction_rule(const Transaction& values);

// The first rule broken by the values the entry would store (transaction_to_save). An edit that
// leaves the currency as loaded keeps the stored code, checked or not, as it keeps other stored
// values.
std::optional<QString> broken_entry_rule(const TransactionEntry& entry);

// The symbol's own rules (given, and at most MAX_SYMBOL_LENGTH characters): a symbol that breaks
// them is never looked up.
std::optional<QString> broken_symbol_rule(const QString& symbol);

// The message refusing a currency code as entered (trimmed and upper-cased first): empty, a quote's
// minor unit (naming the currency the amounts belong in), or no ISO 4217 code; absent when it is one.
std::optional<QString> broken_currency_rule(const QString& code);

// The message refusing a price entered by hand, in the order of its fields (symbol, day, price,
// currency); absent when it may be stored. A price cannot be dated after `today`.
std::optional<QString> broken_manual_price_rule(const ManualPrice& price, const QDate& today);

}  // namespace tallyvane
