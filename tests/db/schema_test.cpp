#include "app/db/database.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

struct Column {
  std::string name;
  std::string type;
  bool not_null;
  std::string default_value;  // "" when none
  bool primary_key;

  bool operator==(const Column&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a readable column when a
// comparison fails, so it has to stay in the same namespace as Column.
void PrintTo(const Column& c, std::ostream* os) {
  *os << c.name << ' ' << c.type << (c.not_null ? " NOT NULL" : "") << " default=" << c.default_value
      << (c.primary_key ? " PK" : "");
}

std::vector<Column> columns_of(Session& session, const std::string& table) {
  SQLite::Statement query(session.connection(),
                          "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  query.bind(1, table);
  std::vector<Column> columns;
  while (query.executeStep()) {
    // SQLite gives a default as SQL text, so a string default keeps its quotes and is expected as
    // 'BUY' with them. The pk value is the column's position in the key counted from 1, and 0
    // outside it; only membership is kept here.
    columns.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getInt() != 0,
                       query.getColumn(3).isNull() ? "" : query.getColumn(3).getString(),
                       query.getColumn(4).getInt() != 0});
  }
  return columns;
}

// Indexed column -> unique, for the indexes created by the schema (not the automatic ones).
std::map<std::string, bool> indexes_of(Session& session, const std::string& table) {
  // Each index is joined to its own columns, giving one row per indexed column. Origin 'c' marks
  // indexes made by CREATE INDEX, which leaves out those SQLite makes for primary key and UNIQUE
  // constraints.
  SQLite::Statement list(session.connection(),
                         "SELECT il.name, il.\"unique\", ii.name FROM pragma_index_list(?) AS il, "
                         "pragma_index_info(il.name) AS ii WHERE il.origin = 'c'");
  list.bind(1, table);
  std::map<std::string, bool> indexes;
  while (list.executeStep()) {
    // An index over two columns yields two entries, and a column found in several indexes keeps
    // the flag of the last row read.
    indexes[list.getColumn(2).getString()] = list.getColumn(1).getInt() != 0;
  }
  return indexes;
}

class SchemaTest : public ::testing::Test {
 protected:
  // Declared before the session so that it is constructed first and destroyed last; the session
  // has ended by the time its database goes.
  TempDatabase db_;
  TestSession session_;
};

TEST_F(SchemaTest, TransactionTable) {
  const std::vector<Column> expected = {
      {"id", "INTEGER", true, "", true},
      {"symbol", "VARCHAR(20)", true, "", false},
      {"asset_type", "VARCHAR(50)", true, "", false},
      {"quantity", "FLOAT", true, "", false},
      {"unit_price", "FLOAT", true, "", false},
      {"transaction_date", "DATE", true, "", false},
      {"fees", "FLOAT", true, "", false},
      {"notes", "TEXT", false, "", false},
      {"currency", "VARCHAR(10)", true, "", false},
      {"created_at", "DATETIME", true, "CURRENT_TIMESTAMP", false},
      {"type", "VARCHAR(10)", true, "'BUY'", false},
      {"amount", "FLOAT", false, "", false},
      {"tax_withheld", "FLOAT", false, "", false},
      {"split_ratio_new", "FLOAT", false, "", false},
      {"split_ratio_old", "FLOAT", false, "", false},
  };
  EXPECT_EQ(columns_of(session_, "transaction"), expected);
  EXPECT_EQ(indexes_of(session_, "transaction"),
            (std::map<std::string, bool>{{"symbol", false}, {"asset_type", false}}));
}

TEST_F(SchemaTest, TargetAllocationTable) {
  const std::vector<Column> expected = {
      {"id", "INTEGER", true, "", true},
      {"asset_type", "VARCHAR(50)", true, "", false},
      {"target_percent", "FLOAT", true, "", false},
  };
  EXPECT_EQ(columns_of(session_, "target_allocation"), expected);
  EXPECT_EQ(indexes_of(session_, "target_allocation"), (std::map<std::string, bool>{{"asset_type", true}}));
}

TEST_F(SchemaTest, AppSettingTable) {
  const std::vector<Column> expected = {
      {"id", "INTEGER", true, "", true},
      {"key", "VARCHAR(100)", true, "", false},
      {"value", "VARCHAR(100)", true, "", false},
  };
  EXPECT_EQ(columns_of(session_, "app_setting"), expected);
  EXPECT_EQ(indexes_of(session_, "app_setting"), (std::map<std::string, bool>{{"key", true}}));
}

// The index map names columns, so it can't tell one index over both columns from two separate
// ones. SnapshotsAreIndexedByCurrencyAndTimeAlsoInExistingFiles checks the composite index by
// name.
TEST_F(SchemaTest, PortfolioSnapshotTable) {
  const std::vector<Column> expected = {
      {"id", "INTEGER", true, "", true},
      {"timestamp", "DATETIME", true, "CURRENT_TIMESTAMP", false},
      {"total_value", "FLOAT", true, "", false},
      {"reporting_currency", "VARCHAR(10)", true, "", false},
      {"total_invested", "FLOAT", false, "", false},
      {"total_unrealized_pl", "FLOAT", false, "", false},
  };
  EXPECT_EQ(columns_of(session_, "portfolio_snapshot"), expected);
  EXPECT_EQ(indexes_of(session_, "portfolio_snapshot"),
            (std::map<std::string, bool>{{"timestamp", false}, {"reporting_currency", false}}));
}

// The market data kept locally: keyed by symbol (and source or kind, and day), without a rowid; the
// few manual closes have an index of their own.
struct MarketTable {
  const char* name;
  std::vector<Column> columns;
  std::map<std::string, bool> indexes;
};

void PrintTo(const MarketTable& c, std::ostream* os) { *os << c.name; }

// The last flag of a column says that it belongs to the primary key, not where it stands in it;
// the key order is checked in MarketDataIsKeyedWithoutARowidInKeyOrder. An empty index map means
// that no CREATE INDEX was run for the table.
const MarketTable MARKET_TABLES[] = {
    {"market_close",
     {{"symbol", "TEXT", true, "", true},
      {"day", "DATE", true, "", true},
      {"close", "FLOAT", true, "", false},
      {"source", "VARCHAR(10)", true, "'yahoo'", true},
      {"currency", "VARCHAR(10)", false, "", false},
      {"fetched_at", "DATETIME", true, "", false}},
     {{"symbol", false}, {"day", false}}},
    {"market_history_range",
     {{"symbol", "TEXT", true, "", true},
      {"first_day", "DATE", true, "", false},
      {"last_day", "DATE", true, "", false},
      {"currency", "VARCHAR(10)", false, "", false},
      {"fetched_at", "DATETIME", true, "", false}},
     {}},
    {"market_quote",
     {{"symbol", "TEXT", true, "", true},
      {"price", "FLOAT", true, "", false},
      {"currency", "VARCHAR(10)", false, "", false},
      {"market_time", "DATETIME", false, "", false},
      {"fetched_at", "DATETIME", true, "", false}},
     {}},
    {"market_event",
     {{"symbol", "TEXT", true, "", true},
      {"day", "DATE", true, "", true},
      {"kind", "VARCHAR(10)", true, "", true},
      {"numerator", "FLOAT", false, "", false},
      {"denominator", "FLOAT", false, "", false},
      {"amount", "FLOAT", false, "", false},
      {"currency", "VARCHAR(10)", false, "", false}},
     {}},
};

// Adds the table as a parameter to the plain fixture, so each table is checked in a test with its
// own database and session.
class MarketTableTest : public SchemaTest, public ::testing::WithParamInterface<MarketTable> {};

TEST_P(MarketTableTest, HasItsColumnsAndItsKey) {
  EXPECT_EQ(columns_of(session_, GetParam().name), GetParam().columns);
  EXPECT_EQ(indexes_of(session_, GetParam().name), GetParam().indexes);
}

INSTANTIATE_TEST_SUITE_P(Tables, MarketTableTest, ::testing::ValuesIn(MARKET_TABLES), CaseName());

TEST_F(SchemaTest, MarketDataIsKeyedWithoutARowidInKeyOrder) {
  auto& db = session_.connection();
  const std::map<std::string, std::string> keys = {
      {"market_close", "symbol,source,day"},
      {"market_event", "symbol,kind,day"},
  };
  for (const auto& [table, key] : keys) {
    // The subquery sorts by position in the key, and group_concat joins the names with commas. For
    // market_close that gives symbol, source, day, although the table declares day before source.
    SQLite::Statement list(db,
                           "SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info(?) "
                           "WHERE pk > 0 ORDER BY pk)");
    list.bind(1, table);
    ASSERT_TRUE(list.executeStep());
    EXPECT_EQ(list.getColumn(0).getString(), key) << table;
    // A table made WITHOUT ROWID has no rowid column to resolve, so the statement fails to
    // prepare. The key comparison above has already shown that the table exists.
    EXPECT_THROW(db.exec("SELECT rowid FROM " + table), SQLite::Exception) << table;
  }
}

// The ids run 1, then the explicit 41, then 42: SQLite continues from the largest id in the table
// and does not fill the gap starting at 2.
TEST_F(SchemaTest, IdsAreAssignedOneAboveTheHighest) {
  auto& db = session_.connection();
  db.exec("INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Stock', 1)");
  db.exec("INSERT INTO target_allocation (id, asset_type, target_percent) VALUES (41, 'ETF', 1)");
  db.exec("INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Bond', 1)");
  EXPECT_EQ(db.execAndGet("SELECT id FROM target_allocation WHERE asset_type = 'Bond'").getInt(), 42);
}

// The second row of each pair differs in its other value, so the repeated key alone causes the
// exception.
TEST_F(SchemaTest, UniqueKeysAreEnforced) {
  auto& db = session_.connection();
  db.exec("INSERT INTO app_setting (\"key\", value) VALUES ('k', 'a')");
  EXPECT_THROW(db.exec("INSERT INTO app_setting (\"key\", value) VALUES ('k', 'b')"), SQLite::Exception);
  db.exec("INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Stock', 1)");
  EXPECT_THROW(db.exec("INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Stock', 2)"),
               SQLite::Exception);
}

TEST(CreateTablesTest, LeavesExistingTablesAsTheyAreAndAddsMissingOnes) {
  TempDatabase db;
  {
    // The changes are committed and the session closed before create_tables runs in a new one,
    // which therefore meets them as an existing file.
    TestSession session;
    session.connection().exec("DROP TABLE portfolio_snapshot");
    session.connection().exec("DROP TABLE app_setting");
    // This table deliberately has two columns and no index. Had create_tables rebuilt it, the
    // checks below would find three columns and an index on key.
    session.connection().exec("CREATE TABLE app_setting (id INTEGER PRIMARY KEY, \"key\" TEXT)");
    session.connection().exec("DROP TABLE market_close");  // a table of the file's own later layout
    session.commit();
  }
  TestSession session;
  create_tables(session);
  create_tables(session);  // repeatable
  session.commit();
  EXPECT_EQ(columns_of(session, "app_setting").size(), 2u);
  EXPECT_TRUE(indexes_of(session, "app_setting").empty());
  EXPECT_EQ(columns_of(session, "portfolio_snapshot").size(), 6u);
  EXPECT_EQ(indexes_of(session, "portfolio_snapshot").size(), 2u);
  EXPECT_EQ(columns_of(session, "market_close").size(), 6u);
  EXPECT_EQ(indexes_of(session, "market_close").size(), 2u);
}

// Index name -> its columns in order.
std::map<std::string, std::vector<std::string>> index_columns(Session& session, const std::string& table) {
  // Sorting by seqno within each index name makes push_back collect the columns in index order,
  // which indexes_of does not keep.
  SQLite::Statement list(session.connection(),
                         "SELECT il.name, ii.name FROM pragma_index_list(?) AS il, pragma_index_info(il.name) AS ii "
                         "WHERE il.origin = 'c' ORDER BY il.name, ii.seqno");
  list.bind(1, table);
  std::map<std::string, std::vector<std::string>> indexes;
  while (list.executeStep()) {
    indexes[list.getColumn(0).getString()].push_back(list.getColumn(1).getString());
  }
  return indexes;
}

TEST(CreateTablesTest, SnapshotsAreIndexedByCurrencyAndTimeAlsoInExistingFiles) {
  TempDatabase db;
  const std::vector<std::string> expected = {"reporting_currency", "timestamp"};
  {
    TestSession session;
    // Looking up a missing index with the map's operator[] gives an empty vector, so its absence
    // shows as a failed comparison and not as an exception.
    EXPECT_EQ(index_columns(session, "portfolio_snapshot")["ix_portfolio_snapshot_currency_timestamp"], expected);
    // A file from before the index.
    session.connection().exec("DROP INDEX ix_portfolio_snapshot_currency_timestamp");
    session.commit();
  }
  TestSession session;
  create_tables(session);
  session.commit();
  EXPECT_EQ(index_columns(session, "portfolio_snapshot")["ix_portfolio_snapshot_currency_timestamp"], expected);
  // The equality fixes the first index column, so the entries for USD are already ordered by
  // timestamp and can be read backwards. Each entry ends with the rowid, which is what id is here,
  // so the second sort term is covered as well.
  SQLite::Statement plan(session.connection(),
                         "EXPLAIN QUERY PLAN SELECT id FROM portfolio_snapshot WHERE reporting_currency = 'USD' "
                         "ORDER BY timestamp DESC, id DESC LIMIT 1");
  std::string details;
  while (plan.executeStep())
    details += plan.getColumn(3).getString() + "\n";
  // SQLite names a temporary B-tree in the plan when it has to sort the rows itself; the text must
  // be absent for the index to supply the order.
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

TEST(CreateTablesTest, RolledBackWithItsSession) {
  TempDatabase db;
  {
    TestSession session;
    session.connection().exec("DROP TABLE portfolio_snapshot");
    session.commit();
  }
  {
    TestSession session;
    // No commit follows, so the end of this block discards the table just created, and the next
    // session finds no columns for it.
    create_tables(session);
  }
  TestSession session;
  EXPECT_TRUE(columns_of(session, "portfolio_snapshot").empty());
}

}  // namespace
}  // namespace tallyvane
