#pragma once

#include "app/db/records.h"
#include "app/db/session.h"
#include "app/utils/constants.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace tallyvane {

// Bound-parameter reads and writes of the target_allocation table, inside a caller's unit of work.
// Each throws DatabaseError on any SQLite failure.

// The rows whose asset_type is one of `asset_types` (exact, case-sensitive), ascending id. Rows of
// other types are not read. A percentage that is no usable number reads as 0.0 with its raw text
// in unreadable_text; writing the row's type replaces it.
std::vector<TargetAllocation> list_target_allocations(Session& session,
                                                      const QStringList& asset_types = ALLOCATION_ASSET_TYPES);
// Inserts a row; returns the new id.
std::int64_t insert_target_allocation(Session& session, const TargetAllocation& target);
// Sets target_percent of the row of `asset_type`, or inserts that row when there is none.
void upsert_target_allocation(Session& session, const QString& asset_type, const Decimal& target_percent);

}  // namespace tallyvane
