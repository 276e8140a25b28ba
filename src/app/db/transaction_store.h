#pragma once

#include "app/db/records.h"
#include "app/db/session.h"

#include <QDate>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallyvane {

// What ordering a list of transactions needs of one row, without reading the rest of it.
struct TransactionOrderKey {
  std::int64_t id = 0;
  std::optional<QDate> transaction_date;  // absent when the stored text is no date
};

// Bound-parameter reads and writes of the "transaction" table, inside a caller's unit of work.
// Each throws DatabaseError on any SQLite failure.

// Every transaction, ascending id.
std::vector<Transaction> list_transactions(Session& session);
std::optional<Transaction> get_transaction(Session& session, std::int64_t id);
// Every transaction's id and trade date (read as the whole records read them), ascending id.
std::vector<TransactionOrderKey> list_transaction_order_keys(Session& session);
// The transactions with these ids, ascending id; ids without a row are left out.
std::vector<Transaction> get_transactions(Session& session, const std::vector<std::int64_t>& ids);
// The transactions whose symbol is exactly `symbol` (as stored, no normalising), ascending id.
std::vector<Transaction> list_transactions_of_symbol(Session& session, const QString& symbol);
// Inserts (fees, currency default when unset; created_at by the database); returns the new id.
std::int64_t add_transaction(Session& session, const Transaction& transaction);
// Replaces every user field of the row with transaction.id; false when the row is gone.
bool update_transaction(Session& session, const Transaction& transaction);
// false when the row is gone.
bool delete_transaction(Session& session, std::int64_t id);

}  // namespace tallyvane
