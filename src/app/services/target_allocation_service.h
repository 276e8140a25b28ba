#pragma once

#include "app/domain/allocation.h"
#include "app/utils/decimal.h"

#include <QString>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tallyvane {

class DatabaseEngine;

// A target allocation set that cannot be saved (negative percentages); what() is the text shown.
class TargetAllocationValidationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Target percentage per asset type. As returned by this store: exactly the four
// ALLOCATION_ASSET_TYPES, in that order.
using TargetAllocationSet = std::vector<std::pair<QString, Decimal>>;

// All four targets, each with its stored percentage or 0; adds (and commits) rows for missing
// types with 0. Rows of other asset types are never read or changed. Throws DatabaseError.
TargetAllocationSet load_target_allocations(const DatabaseEngine& database);

struct CheckedTargetAllocations {
  TargetAllocationSet targets;               // the four, as load_target_allocations gives them
  std::vector<UnreadableTarget> unreadable;  // stored values that are no number (0 in `targets`)
};
// load_target_allocations, also naming the stored values that could not be read. Saving the
// targets replaces them.
CheckedTargetAllocations load_checked_target_allocations(const DatabaseEngine& database);

// Stores the four targets in one commit and returns them. A type missing from `targets` is 0;
// entries for other types are ignored; when a type is given twice the last entry counts.
// Throws TargetAllocationValidationError ("Target allocation cannot be negative for Bond.") for
// the first negative type, before anything is written; DatabaseError after rolling back.
TargetAllocationSet save_target_allocations(const DatabaseEngine& database, const TargetAllocationSet& targets);

}  // namespace tallyvane
