#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace tallyvane {

class Session;

// A database file as another tool might have left it: two ordinary buys next to rows whose
// numbers or dates cannot be read, and rows that read but are odd (zero, negative and 40-digit
// amounts, lower-case and unknown currencies, empty, huge, non-ASCII and path-like symbols).
// Written with raw SQL into the test database.
struct HostileRow {
  std::int64_t id = 0;
  QString symbol;
  // The start of the warning line that names the row, e.g. "Skipped transaction 3 (BADQ): quantity 'abc'".
  QString warning_start;
};

struct HostileRows {
  // AAPL 10 @ 100 (fees 1) and MSFT 5 @ 200 (fees 2), USD, trade day 2024-03-15.
  std::vector<std::int64_t> good_ids;
  // Left out of every valuation: a number or date that cannot be read.
  std::vector<HostileRow> unreadable;
  // Valued as stored (numbers and dates read), though odd.
  std::vector<HostileRow> odd;
  // The 10,000-character symbol among the odd rows.
  QString huge_symbol;
};

HostileRows write_hostile_rows();
// Just the two ordinary buys, as write_hostile_rows writes them.
std::vector<std::int64_t> write_good_rows();

// A target another tool might have left in target_allocation.target_percent: the SQL literal
// written there and the raw text the store keeps of it.
struct HostileTarget {
  const char* name;
  std::string sql_value;
  QString raw_text;
};

// Infinities, NaN, text, empty text, NULL, and a number too large for a double given as text.
const std::vector<HostileTarget>& hostile_targets();

// Stock 40, ETF 30, Crypto 10 and `hostile` for Bond, in place of any stored targets, written
// with raw SQL. For NULL the column first loses its NOT NULL, as in a file another tool made.
void write_hostile_target(Session& session, const HostileTarget& hostile);
// The same in a committed unit of work of its own on the test database.
void write_hostile_target(const HostileTarget& hostile);

}  // namespace tallyvane
