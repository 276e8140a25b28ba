/*
 * Reads and writes target percentages, each call running inside session.guarded with its values
 * bound as parameters. Percentages are Decimal in memory but doubles in the table, so both
 * directions convert. A stored value that is no number does not stop a list; its row carries 0
 * plus the raw text. Writing by type tries the update first and falls back to the insert.
 */
#include "app/db/target_store.h"

#include "app/db/stored_number.h"

#include <SQLiteCpp/Statement.h>

#include <string>

namespace tallyvane {

namespace {

// The stored percentage, or 0 with the raw value kept: no reader may stop at a hostile value.
void read_percent(const SQLite::Column& column, TargetAllocation& row) {
  const StoredNumber number = read_stored_number(column);
  row.target_percent = Decimal::from_double(number.value.value_or(0.0));
  if (!number.value) {
    row.unreadable_text = number.raw_text;
  }
}

}  // namespace

std::vector<TargetAllocation> list_target_allocations(Session& session, const QStringList& asset_types) {
  return session.guarded([&] {
    // Only placeholders go into the text, one per asset type.
    std::string placeholders;
    for (qsizetype i = 0; i < asset_types.size(); ++i) {
      placeholders += i == 0 ? "?" : ", ?";
    }
    // An empty type list leaves IN (), which SQLite accepts and which matches no row.
    SQLite::Statement query(session.connection(),
                            "SELECT id, asset_type, target_percent FROM target_allocation WHERE asset_type IN (" +
                                placeholders + ") ORDER BY id");
    for (qsizetype i = 0; i < asset_types.size(); ++i) {
      // SQLite numbers parameters from 1, so list index i binds at i + 1.
      query.bind(static_cast<int>(i) + 1, asset_types.at(i).toStdString());
    }
    std::vector<TargetAllocation> rows;
    while (query.executeStep()) {
      TargetAllocation row;
      row.id = query.getColumn(0).getInt64();
      row.asset_type = QString::fromStdString(query.getColumn(1).getString());
      read_percent(query.getColumn(2), row);
      rows.push_back(row);
    }
    return rows;
  });
}

std::int64_t insert_target_allocation(Session& session, const TargetAllocation& target) {
  return session.guarded([&] {
    SQLite::Statement insert(session.connection(),
                             "INSERT INTO target_allocation (asset_type, target_percent) VALUES (?, ?)");
    insert.bind(1, target.asset_type.toStdString());
    insert.bind(2, target.target_percent.to_double());
    insert.exec();
    // Valid only right after the insert, on the same connection: a later insert would replace it.
    return static_cast<std::int64_t>(session.connection().getLastInsertRowid());
  });
}

void upsert_target_allocation(Session& session, const QString& asset_type, const Decimal& target_percent) {
  session.guarded([&] {
    SQLite::Statement update(session.connection(),
                             "UPDATE target_allocation SET target_percent = ? WHERE asset_type = ?");
    update.bind(1, target_percent.to_double());
    update.bind(2, asset_type.toStdString());
    // exec() returns the number of rows changed; with several rows of one type all of them are
    // updated and nothing is inserted.
    if (update.exec() > 0) {
      return;
    }
    TargetAllocation target;
    target.asset_type = asset_type;
    target.target_percent = target_percent;
    insert_target_allocation(session, target);
  });
}

}  // namespace tallyvane
