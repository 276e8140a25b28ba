/*
 * Fills a test database with rows that another program might have left there, and gives back what
 * a reader should make of them. Transactions come in three groups: good ones, unreadable ones
 * paired with the expected skip message, and odd ones that carry no message. Target rows are
 * written around a single bad Bond value taken from a fixed list. Values are pasted into the SQL
 * as literals, so each string passed down must already be valid SQL, quotes included.
 */
#include "support/core/hostile_rows.h"
#include "support/core/temp_database.h"

#include <string>

#include "app/db/session.h"
#include "support/core/sql.h"

namespace tallyvane {

namespace {

// Values go in as SQL literals on purpose: the point is what other writers put into the file.
std::int64_t insert_row(const std::string& symbol_sql, const std::string& quantity, const std::string& unit_price,
                        const std::string& date, const std::string& fees, const std::string& currency) {
  // The table name is a keyword in SQL and has to stay in double quotes.
  exec_sql(R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
VALUES ()" +
           symbol_sql + ", 'Stock', " + quantity + ", " + unit_price + ", " + date + ", " + fees + ", " + currency +
           ")");
  // Takes the highest id as that of the row just added, which holds as long as nothing else
  // inserts in between and ids grow.
  return std::stoll(*query_text(R"(SELECT MAX(id) FROM "transaction")"));
}

// Adds the quotes and escapes nothing, so the text must not contain an apostrophe.
std::string quoted(const QString& text) { return "'" + text.toStdString() + "'"; }

// Builds the expected message with the symbol cut to 32 characters. Symbol and problem go in
// through one arg() call, so a "%3" inside a symbol would not be taken for a placeholder.
HostileRow row(std::int64_t id, const QString& symbol, const QString& problem) {
  return {id, symbol, QStringLiteral("Skipped transaction %1 (%2): %3").arg(id).arg(symbol.left(32), problem)};
}

}  // namespace

// A braced list is evaluated from left to right, so the ids come back in the order of insertion.
std::vector<std::int64_t> write_good_rows() {
  return {insert_row("'AAPL'", "10", "100", "'2024-03-15'", "1", "'USD'"),
          insert_row("'MSFT'", "5", "200", "'2024-03-15'", "2", "'USD'")};
}

HostileRows write_hostile_rows() {
  HostileRows rows;
  rows.good_ids = write_good_rows();

  // Each of these rows has one bad field and is otherwise valid, so the message can name only that
  // field.
  const auto bad = [&](const QString& symbol, const std::string& quantity, const std::string& unit_price,
                       const std::string& date, const std::string& fees, const QString& problem) {
    const std::int64_t id = insert_row(quoted(symbol), quantity, unit_price, date, fees, "'USD'");
    rows.unreadable.push_back(row(id, symbol, problem));
  };
  bad(QStringLiteral("BADQ"), "'abc'", "10", "'2024-03-15'", "0", QStringLiteral("quantity 'abc' is not a number"));
  // SQLite reads 9e999 as infinity, so the message quotes 'Inf' and not the literal.
  bad(QStringLiteral("INFQ"), "9e999", "10", "'2024-03-15'", "0", QStringLiteral("quantity 'Inf' is not a number"));
  bad(QStringLiteral("NANP"), "1", "'nan'", "'2024-03-15'", "0", QStringLiteral("unit price 'nan' is not a number"));
  bad(QStringLiteral("INFF"), "1", "10", "'2024-03-15'", "-9e999", QStringLiteral("fees '-Inf' is not a number"));
  bad(QStringLiteral("BADD"), "1", "10", "'2026-02-30'", "0", QStringLiteral("date '2026-02-30' is not a valid date"));
  bad(QStringLiteral("TEXTD"), "1", "10", "'someday'", "0", QStringLiteral("date 'someday' is not a valid date"));

  // Kept in the result so that a test can compare against the full symbol; it has to be set before
  // the odd row that uses it.
  rows.huge_symbol = QString(10000, QLatin1Char('A'));
  const auto odd = [&](const QString& symbol, const std::string& quantity, const std::string& unit_price,
                       const std::string& fees, const std::string& currency) {
    const std::int64_t id = insert_row(quoted(symbol), quantity, unit_price, "'2024-03-15'", fees, currency);
    rows.odd.push_back({id, symbol, QString()});
  };
  odd(QStringLiteral("ZEROQ"), "0", "10", "0", "'USD'");
  odd(QStringLiteral("NEGQ"), "-3", "-10", "-1", "'USD'");
  // Forty digits do not fit a 64-bit integer, so SQLite takes the literal as a floating-point
  // number and the last digits are lost.
  odd(QStringLiteral("BIGQ"), "1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890",
      "0", "'USD'");
  odd(QStringLiteral("LOWC"), "1", "10", "0", "'usd'");
  odd(QStringLiteral("UNKC"), "1", "10", "0", "'XYZ'");
  odd(QString(), "1", "10", "0", "'USD'");
  odd(rows.huge_symbol, "1", "10", "0", "'USD'");
  odd(QStringLiteral("ÄÖÜ€"), "1", "10", "0", "'USD'");
  odd(QStringLiteral("../../etc/passwd"), "1", "10", "0", "'USD'");
  odd(QStringLiteral("A/B"), "1", "10", "0", "'USD'");
  return rows;
}

const std::vector<HostileTarget>& hostile_targets() {
  // Each entry holds a case name, the SQL literal to write and the text the load should report for
  // it. The two differ where SQLite converts the value, as with 9e999 and Inf.
  static const std::vector<HostileTarget> targets = {
      {"inf", "9e999", QStringLiteral("Inf")},
      {"minus_inf", "-9e999", QStringLiteral("-Inf")},
      {"inf_text", "'inf'", QStringLiteral("inf")},
      {"nan", "'nan'", QStringLiteral("nan")},  // SQLite stores a real NaN as NULL
      {"text", "'abc'", QStringLiteral("abc")},
      {"empty", "''", QString()},
      {"null", "NULL", QStringLiteral("NULL")},
      {"too_large_text", "'1e400'", QStringLiteral("Inf")},  // the column's affinity makes it a real
  };
  return targets;
}

void write_hostile_target(Session& session, const HostileTarget& hostile) {
  // Rebuilds the table with a target_percent that accepts NULL. Dropping a table drops its indexes
  // too, so the unique index must be created again.
  if (hostile.sql_value == "NULL") {
    exec_sql(session, "DROP TABLE target_allocation");
    exec_sql(session, R"(CREATE TABLE target_allocation (
  id INTEGER NOT NULL PRIMARY KEY,
  asset_type VARCHAR(50) NOT NULL,
  target_percent FLOAT
))");
    exec_sql(session, "CREATE UNIQUE INDEX ix_target_allocation_asset_type ON target_allocation (asset_type)");
  }
  // Clears the old rows first, since the unique index allows one row per asset type.
  exec_sql(session, "DELETE FROM target_allocation");
  exec_sql(session,
           "INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Stock', 40), ('ETF', 30), "
           "('Bond', " +
               hostile.sql_value + "), ('Crypto', 10)");
}

// The overload taking a session leaves the commit to its caller; this one opens its own session
// and must commit for the rows to last.
void write_hostile_target(const HostileTarget& hostile) {
  TestSession session;
  write_hostile_target(session, hostile);
  session.commit();
}

}  // namespace tallyvane
