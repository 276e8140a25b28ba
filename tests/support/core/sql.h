#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tallyvane {

class Session;

// Raw SQL for tests that reach past the stores: rows the code under test would never write, broken
// schemas, values read back as stored. Without a session argument each call is its own committed
// unit of work on the test database (test_database()).

using SqlArgument = std::variant<std::int64_t, std::string>;

void exec_sql(const std::string& sql);
void exec_sql(Session& session, const std::string& sql);

// The first column of the first row, as text; nullopt when there is no row (or the value is NULL).
std::optional<std::string> query_text(const std::string& sql, const std::vector<SqlArgument>& arguments = {});
std::optional<std::string> query_text(Session& session, const std::string& sql,
                                      const std::vector<SqlArgument>& arguments = {});

// Rows in `table` of the test database, or of the file at `database_path`.
int count_rows(const std::string& table);
int count_rows(const std::string& table, const QString& database_path);

// The value of a settings row as stored, read without the settings store.
std::optional<QString> raw_setting(const QString& key);

// Every byte that belongs to the database on disk: the file and its journal side files.
QByteArray database_bytes(const QString& path);

}  // namespace tallyvane
