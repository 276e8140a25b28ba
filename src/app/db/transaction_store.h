#pragma once

#include "app/db/records.h"
#include "app/db/session.h"

#include <optional>
#include <vector>

namespace tallyvane {

// Bound-parameter reads and writes of the "transaction" table, inside a caller's unit of work.
// Each throws DatabaseError on any SQLite failure.

// Every transaction, ascending id.
std::vector<Transaction> list_transactions(Session& session);
std::optional<Transaction> get_transaction(Session& session, std::int64_t id);
// Inserts (fees, currency default when unset; created_at by the database); returns the new id.
std::int64_t add_transaction(Session& session, const Transaction& transaction);
// Replaces every user field of the row with transaction.id; false when the row is gone.
bool update_transaction(Session& session, const Transaction& transaction);
// false when the row is gone.
bool delete_transaction(Session& session, std::int64_t id);

}  // namespace tallyvane
