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

// Every stored value of the four tables' columns as files of the first layout (user_version 0) have
// them, row by row in id order, each as its storage class and quote() (which gives a real back
// exactly and text as its bytes): what an upgrade must leave as it is. Opens the file read-only.
std::vector<std::string> first_layout_stored_values(const QString& path);
// The files made by the release before the layout version, in tests/fixtures/db/.
inline constexpr const char* FIRST_LAYOUT_EXAMPLE_FILE = TALLYVANE_TEST_FIXTURES_DIR "/db/release1_example.db";
inline constexpr const char* FIRST_LAYOUT_HOSTILE_FILE = TALLYVANE_TEST_FIXTURES_DIR "/db/release1_hostile.db";

}  // namespace tallyvane
