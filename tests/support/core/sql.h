#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <ostream>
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

// Every stored value of the four tables' columns as files of `layout_version` have them (1: the
// first layout, user_version 0; 2: with the transaction type and its figures), row by row in id
// order, each as its storage class and quote() (which gives a real back exactly and text as its
// bytes): what an upgrade must leave as it is. Opens the file read-only.
std::vector<std::string> stored_values_of_layout(const QString& path, int layout_version);
inline std::vector<std::string> first_layout_stored_values(const QString& path) {
  return stored_values_of_layout(path, 1);
}

// A file's whole content as SQLite reads it back: its layout version, every entry of its schema and
// every row of every table, each value as its storage class and quote(), rows in the order of their
// values. Two files with the same content hold the same data, byte for byte in every value.
std::vector<std::string> database_content(const QString& path);

// The files made by the releases before, in tests/fixtures/db/. The first layout's: that release's
// example portfolio plus two rounds of saves, and the same with rows another tool wrote (text
// quantities, infinities, blobs, odd dates).
inline constexpr const char* FIRST_LAYOUT_EXAMPLE_FILE = TALLYVANE_TEST_FIXTURES_DIR "/db/release1_example.db";
inline constexpr const char* FIRST_LAYOUT_HOSTILE_FILE = TALLYVANE_TEST_FIXTURES_DIR "/db/release1_hostile.db";
// The second layout's, made with the clock held at 2026-03-16 (libfaketime) by that release's
// programs: demo_home's home (the example portfolio, a VOD.L buy in pounds and a NOVO-B.CO one in
// kroner), then a SELL of AAPL, a DIVIDEND of KO, a 10:1 SPLIT of NVDA and a SELL of VOD.L saved
// through its transaction store, then page_shots of the Dashboard against the fake services in EUR
// and in USD (two snapshots, the setting left at USD). The hostile one is release1_hostile.db as
// that release upgraded it, with the same four saves and, written by the sqlite3 shell, rows of
// other types whose figures cannot be read (text, an infinity, a blob) or whose type is no known word.
// Both checkpointed into the one file (WAL mode, no side files).
inline constexpr const char* SECOND_LAYOUT_EXAMPLE_FILE = TALLYVANE_TEST_FIXTURES_DIR "/db/release2_example.db";
inline constexpr const char* SECOND_LAYOUT_HOSTILE_FILE = TALLYVANE_TEST_FIXTURES_DIR "/db/release2_hostile.db";

// A file of a release before, with its layout version, for the tests of its upgrade.
struct ReleaseFile {
  const char* name;
  const char* file;
  int layout_version;
};
// The four files above, oldest layout first.
const std::vector<ReleaseFile>& release_files();
inline void PrintTo(const ReleaseFile& file, std::ostream* os) { *os << file.name; }

}  // namespace tallyvane
