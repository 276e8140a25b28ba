/*
 * Runs raw SQL against the test database or a named file and turns stored data into text that
 * tests can compare. The one-line helpers open a session on the current test database and pass it
 * to the overload or helper that does the work. The two dump functions open a file read-only and
 * let SQLite itself render each value, so that a difference in storage class shows up as well as
 * one in value.
 */
#include "support/core/sql.h"

#include "app/db/session.h"
#include "support/core/temp_database.h"

#include <QFile>

#include <utility>

namespace tallyvane {

namespace {

// The quotes around the name are needed because transaction, one of the tables, is an SQL keyword.
int count_in(Session& session, const std::string& table) {
  return session.connection().execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt();
}

}  // namespace

void exec_sql(const std::string& sql) {
  const auto session = test_database().open_session();
  exec_sql(*session, sql);
  // Without this commit the statement's changes would be lost when the session ends.
  session->commit();
}

void exec_sql(Session& session, const std::string& sql) { session.connection().exec(sql); }

std::optional<std::string> query_text(const std::string& sql, const std::vector<SqlArgument>& arguments) {
  const auto session = test_database().open_session();
  return query_text(*session, sql, arguments);
}

std::optional<std::string> query_text(Session& session, const std::string& sql,
                                      const std::vector<SqlArgument>& arguments) {
  SQLite::Statement query(session.connection(), sql);
  // SQLite numbers its placeholders from 1, and the visit picks the integer or the text bind by
  // what the variant holds.
  int index = 1;
  for (const SqlArgument& argument : arguments) {
    std::visit([&](const auto& value) { query.bind(index, value); }, argument);
    ++index;
  }
  // The step comes first because a column can be read only while the statement stands on a row.
  if (!query.executeStep() || query.getColumn(0).isNull()) {
    return std::nullopt;
  }
  return query.getColumn(0).getString();
}

int count_rows(const std::string& table) {
  const auto session = test_database().open_session();
  return count_in(*session, table);
}

int count_rows(const std::string& table, const QString& database_path) {
  Session session(database_path);
  return count_in(session, table);
}

std::optional<QString> raw_setting(const QString& key) {
  const auto value = query_text(R"(SELECT value FROM app_setting WHERE "key" = ?)", {key.toStdString()});
  if (!value) {
    // A NULL value and a missing row read the same to the stores; tell them apart here.
    if (query_text(R"(SELECT 1 FROM app_setting WHERE "key" = ?)", {key.toStdString()})) {
      // A null QString stands for a row whose value is NULL, while nullopt below means there is no
      // such row.
      return QString();
    }
    return std::nullopt;
  }
  return QString::fromStdString(*value);
}

QByteArray database_bytes(const QString& path) {
  QByteArray bytes;
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
    QFile file(path + suffix);
    // A file that cannot be opened adds nothing, so a database without side files gives just its
    // own bytes.
    if (file.open(QIODevice::ReadOnly)) {
      bytes += file.readAll();
    }
  }
  return bytes;
}

std::vector<std::string> stored_values_of_layout(const QString& path, int layout_version) {
  // The columns are spelled out instead of being read from the schema, so the same call on a file
  // before and after an upgrade gives comparable lists even when the upgrade adds columns.
  std::vector<std::pair<std::string, std::vector<std::string>>> columns = {
      {"transaction",
       {"id", "symbol", "asset_type", "quantity", "unit_price", "transaction_date", "fees", "notes", "currency",
        "created_at"}},
      {"target_allocation", {"id", "asset_type", "target_percent"}},
      {"app_setting", {"id", "\"key\"", "value"}},
      {"portfolio_snapshot",
       {"id", "timestamp", "total_value", "reporting_currency", "total_invested", "total_unrealized_pl"}},
  };
  if (layout_version >= 2) {
    for (const char* added : {"type", "amount", "tax_withheld", "split_ratio_new", "split_ratio_old"}) {
      // Relies on transaction being the first entry of the list above.
      columns.front().second.emplace_back(added);
    }
  }
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
  std::vector<std::string> values;
  for (const auto& [table, names] : columns) {
    std::string select;
    for (const std::string& name : names) {
      // Builds one text expression per row: an id of 3 and a symbol KO come out as
      // integer:3|text:'KO'. A NULL becomes null:NULL, because typeof() and quote() both return
      // text for it; a bare NULL would make the whole concatenation NULL.
      select += (select.empty() ? "" : " || '|' || ") + ("typeof(" + name + ") || ':' || quote(" + name + ")");
    }
    SQLite::Statement rows(db, "SELECT " + select + " FROM \"" + table + "\" ORDER BY id");
    while (rows.executeStep()) {
      values.push_back(table + " " + rows.getColumn(0).getString());
    }
  }
  return values;
}

std::vector<std::string> database_content(const QString& path) {
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
  std::vector<std::string> content = {"user_version " + db.execAndGet("PRAGMA user_version").getString()};
  std::vector<std::string> tables;
  // The indexes SQLite makes by itself have no SQL text, hence the ifnull.
  SQLite::Statement schema(db, "SELECT type, name, tbl_name, ifnull(sql, '') FROM sqlite_master ORDER BY type, name");
  while (schema.executeStep()) {
    const std::string type = schema.getColumn(0).getString();
    const std::string name = schema.getColumn(1).getString();
    content.push_back(type + " " + name + " " + schema.getColumn(2).getString() + " " +
                      schema.getColumn(3).getString());
    // SQLite's own tables are listed as schema entries, but their rows are left out of the dump.
    if (type == "table" && name.rfind("sqlite_", 0) != 0) {
      tables.push_back(name);
    }
  }
  for (const std::string& table : tables) {
    std::string select;
    std::string order;
    SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    columns.bind(1, table);
    while (columns.executeStep()) {
      const std::string name = "\"" + columns.getColumn(0).getString() + "\"";
      select += (select.empty() ? "" : " || '|' || ") + ("typeof(" + name + ") || ':' || quote(" + name + ")");
      // Sorting by every column makes the order depend on the values alone, so two files whose
      // rows were inserted in a different order still compare equal.
      order += (order.empty() ? "" : ", ") + name;
    }
    SQLite::Statement rows(db, "SELECT " + select + " FROM \"" + table + "\" ORDER BY " + order);
    while (rows.executeStep()) {
      content.push_back(table + " " + rows.getColumn(0).getString());
    }
  }
  return content;
}

const std::vector<ReleaseFile>& release_files() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<ReleaseFile> files = {
      {"release1_example", FIRST_LAYOUT_EXAMPLE_FILE, 1},
      {"release1_hostile_rows", FIRST_LAYOUT_HOSTILE_FILE, 1},
      {"release2_example", SECOND_LAYOUT_EXAMPLE_FILE, 2},
      {"release2_hostile_rows", SECOND_LAYOUT_HOSTILE_FILE, 2},
  };
  return files;
}

}  // namespace tallyvane
