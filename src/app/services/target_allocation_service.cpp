/*
 * Loads and saves target percentages for the fixed list of types in ALLOCATION_ASSET_TYPES, and
 * hands them back in that order. Loading fills in missing rows with 0, so it may write to the
 * database; saving checks all values before a session is opened, then writes them in one commit.
 */
#include "app/services/target_allocation_service.h"

#include "app/db/session.h"
#include "app/db/target_store.h"
#include "app/utils/constants.h"

#include <map>
#include <optional>

namespace tallyvane {

namespace {

// The rows of the four asset types, by type.
std::map<QString, TargetAllocation> read_rows(Session& session) {
  std::map<QString, TargetAllocation> rows;
  for (const TargetAllocation& row : list_target_allocations(session, ALLOCATION_ASSET_TYPES)) {
    rows.emplace(row.asset_type, row);
  }
  return rows;
}

TargetAllocationSet store_validated(const DatabaseEngine& database, const TargetAllocationSet& values) {
  // An uncommitted session rolls back when it is destroyed, so all four change together or not at all.
  auto session = database.open_session();
  for (const auto& [asset_type, percent] : values) {
    upsert_target_allocation(*session, asset_type, percent);
  }
  session->commit();
  return values;
}

// The four types in order with the given (or 0) value; the first negative one stops the save.
TargetAllocationSet validated(const TargetAllocationSet& targets) {
  TargetAllocationSet result;
  for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
    std::optional<Decimal> value;
    // There is no break, so a type given twice, as 30 and then 40, ends up with 40; a type outside
    // the fixed list matches nothing and is dropped.
    for (const auto& [given_type, given_value] : targets) {
      if (given_type == asset_type) {
        value = given_value;
      }
    }
    const Decimal percent = value.value_or(Decimal::from_double(0.0));
    if (percent.is_negative()) {
      throw TargetAllocationValidationError(
          QStringLiteral("Target allocation cannot be negative for %1.").arg(asset_type).toStdString());
    }
    result.emplace_back(asset_type, percent);
  }
  return result;
}

}  // namespace

TargetAllocationSet load_target_allocations(const DatabaseEngine& database) {
  return load_checked_target_allocations(database).targets;
}

CheckedTargetAllocations load_checked_target_allocations(const DatabaseEngine& database) {
  auto session = database.open_session();
  const std::map<QString, TargetAllocation> rows = read_rows(*session);
  CheckedTargetAllocations result;
  bool added = false;
  for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
    const auto row = rows.find(asset_type);
    if (row != rows.end()) {
      if (row->second.unreadable_text) {
        // The text that could not be read is reported beside the targets, while target_percent
        // still goes in below, so the set keeps one entry for each type.
        result.unreadable.push_back({asset_type, *row->second.unreadable_text});
      }
      result.targets.emplace_back(asset_type, row->second.target_percent);
    } else {
      TargetAllocation missing;
      missing.asset_type = asset_type;
      missing.target_percent = Decimal::from_double(0.0);
      insert_target_allocation(*session, missing);
      added = true;
      result.targets.emplace_back(asset_type, Decimal::from_double(0.0));
    }
  }
  // Commits only when a row was added; with every row present the load stays a pure read.
  if (added) {
    session->commit();
  }
  return result;
}

TargetAllocationSet save_target_allocations(const DatabaseEngine& database, const TargetAllocationSet& targets) {
  // validated throws before store_validated is called, so a negative value leaves the old rows as
  // they were.
  return store_validated(database, validated(targets));
}

}  // namespace tallyvane
