#include "app/services/target_allocation_service.h"

#include "app/db/session.h"
#include "app/utils/constants.h"
#include "app/utils/errors.h"

#include <map>
#include <optional>

namespace tallyvane {

namespace {

// target_percent of the rows of the four asset types, by type.
std::map<QString, double> read_rows(Session& session) {
  std::map<QString, double> rows;
  SQLite::Statement query(session.connection(),
                          "SELECT asset_type, target_percent FROM target_allocation "
                          "WHERE asset_type IN (?, ?, ?, ?)");
  for (int i = 0; i < ALLOCATION_ASSET_TYPES.size(); ++i) {
    query.bind(i + 1, ALLOCATION_ASSET_TYPES.at(i).toStdString());
  }
  while (query.executeStep()) {
    rows.emplace(QString::fromStdString(query.getColumn(0).getString()),
                 query.getColumn(1).getDouble());
  }
  return rows;
}

void insert_row(Session& session, const QString& asset_type, double target_percent) {
  SQLite::Statement insert(session.connection(),
                           "INSERT INTO target_allocation (asset_type, target_percent) "
                           "VALUES (?, ?)");
  insert.bind(1, asset_type.toStdString());
  insert.bind(2, target_percent);
  insert.exec();
}

TargetAllocationSet store_validated(const TargetAllocationSet& values) {
  auto session = get_session();
  session->guarded([&] {
    const std::map<QString, double> rows = read_rows(*session);
    for (const auto& [asset_type, percent] : values) {
      if (rows.count(asset_type) != 0) {
        SQLite::Statement update(session->connection(),
                                 "UPDATE target_allocation SET target_percent = ? "
                                 "WHERE asset_type = ?");
        update.bind(1, percent.to_double());
        update.bind(2, asset_type.toStdString());
        update.exec();
      } else {
        insert_row(*session, asset_type, percent.to_double());
      }
    }
  });
  session->commit();
  return values;
}

// The four types in order with the given (or 0) value; the first negative one stops the save.
template <typename Value, typename ToDecimal>
TargetAllocationSet validated(const std::vector<std::pair<QString, Value>>& targets,
                              ToDecimal to_decimal) {
  TargetAllocationSet result;
  for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
    std::optional<Decimal> value;
    for (const auto& [given_type, given_value] : targets) {
      if (given_type == asset_type) {
        value = to_decimal(given_value);
      }
    }
    const Decimal percent = value.value_or(Decimal::from_double(0.0));
    if (percent.is_negative()) {
      throw TargetAllocationValidationError(
          QStringLiteral("Target allocation cannot be negative for %1.")
              .arg(asset_type)
              .toStdString());
    }
    result.emplace_back(asset_type, percent);
  }
  return result;
}

}  // namespace

TargetAllocationSet load_target_allocations() {
  auto session = get_session();
  TargetAllocationSet result;
  bool added = false;
  session->guarded([&] {
    const std::map<QString, double> rows = read_rows(*session);
    for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
      const auto row = rows.find(asset_type);
      if (row != rows.end()) {
        result.emplace_back(asset_type, Decimal::from_double(row->second));
      } else {
        insert_row(*session, asset_type, 0.0);
        added = true;
        result.emplace_back(asset_type, Decimal::from_double(0.0));
      }
    }
  });
  if (added) {
    session->commit();
  }
  return result;
}

TargetAllocationSet save_target_allocations(const TargetAllocationSet& targets) {
  return store_validated(validated(targets, [](const Decimal& value) { return value; }));
}

TargetAllocationSet save_target_allocations(
    const std::vector<std::pair<QString, double>>& targets) {
  return store_validated(
      validated(targets, [](double value) { return Decimal::from_double(value); }));
}

}  // namespace tallyvane
