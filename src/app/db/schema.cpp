#include "app/db/database.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tallyvane {

namespace {

struct TableDefinition {
  const char* name;
  const char* create;
  std::vector<const char*> indexes;
  int since_version = 1;  // the layout version that added the table
};

// Fees and currency have no column default: the application supplies 0.0 and "USD".
const std::vector<TableDefinition>& table_definitions() {
  static const std::vector<TableDefinition> definitions = {
      {"transaction",
       R"(CREATE TABLE "transaction" (
  id INTEGER NOT NULL PRIMARY KEY,
  symbol VARCHAR(20) NOT NULL,
  asset_type VARCHAR(50) NOT NULL,
  quantity FLOAT NOT NULL,
  unit_price FLOAT NOT NULL,
  transaction_date DATE NOT NULL,
  fees FLOAT NOT NULL,
  notes TEXT,
  currency VARCHAR(10) NOT NULL,
  created_at DATETIME NOT NULL DEFAULT (CURRENT_TIMESTAMP)
))",
       {R"(CREATE INDEX ix_transaction_symbol ON "transaction" (symbol))",
        R"(CREATE INDEX ix_transaction_asset_type ON "transaction" (asset_type))"}},
      {"target_allocation",
       R"(CREATE TABLE target_allocation (
  id INTEGER NOT NULL PRIMARY KEY,
  asset_type VARCHAR(50) NOT NULL,
  target_percent FLOAT NOT NULL
))",
       {R"(CREATE UNIQUE INDEX ix_target_allocation_asset_type ON target_allocation (asset_type))"}},
      {"app_setting",
       R"(CREATE TABLE app_setting (
  id INTEGER NOT NULL PRIMARY KEY,
  "key" VARCHAR(100) NOT NULL,
  value VARCHAR(100) NOT NULL
))",
       {R"(CREATE UNIQUE INDEX ix_app_setting_key ON app_setting ("key"))"}},
      {"portfolio_snapshot",
       R"(CREATE TABLE portfolio_snapshot (
  id INTEGER NOT NULL PRIMARY KEY,
  timestamp DATETIME NOT NULL DEFAULT (CURRENT_TIMESTAMP),
  total_value FLOAT NOT NULL,
  reporting_currency VARCHAR(10) NOT NULL,
  total_invested FLOAT,
  total_unrealized_pl FLOAT
))",
       {R"(CREATE INDEX ix_portfolio_snapshot_timestamp ON portfolio_snapshot (timestamp))",
        R"(CREATE INDEX ix_portfolio_snapshot_reporting_currency ON portfolio_snapshot (reporting_currency))"}},
      // Market data kept locally (layout version 3). Keyed without a rowid: every read goes by
      // symbol, and the closes of a symbol lie together in day order.
      {"market_close",
       R"(CREATE TABLE market_close (
  symbol TEXT NOT NULL,
  day DATE NOT NULL,
  close FLOAT NOT NULL,
  source VARCHAR(10) NOT NULL DEFAULT 'yahoo',
  currency VARCHAR(10),
  fetched_at DATETIME NOT NULL,
  PRIMARY KEY (symbol, source, day)
) WITHOUT ROWID)",
       // The user's prices are a handful among the market's hundreds of thousands.
       {R"(CREATE INDEX ix_market_close_manual ON market_close (symbol, day) WHERE source = 'manual')"},
       3},
      {"market_history_range",
       R"(CREATE TABLE market_history_range (
  symbol TEXT NOT NULL PRIMARY KEY,
  first_day DATE NOT NULL,
  last_day DATE NOT NULL,
  currency VARCHAR(10),
  fetched_at DATETIME NOT NULL
))",
       {},
       3},
      {"market_quote",
       R"(CREATE TABLE market_quote (
  symbol TEXT NOT NULL PRIMARY KEY,
  price FLOAT NOT NULL,
  currency VARCHAR(10),
  market_time DATETIME,
  fetched_at DATETIME NOT NULL
))",
       {},
       3},
      {"market_event",
       R"(CREATE TABLE market_event (
  symbol TEXT NOT NULL,
  day DATE NOT NULL,
  kind VARCHAR(10) NOT NULL,
  numerator FLOAT,
  denominator FLOAT,
  amount FLOAT,
  currency VARCHAR(10),
  PRIMARY KEY (symbol, kind, day)
) WITHOUT ROWID)",
       {},
       3},
  };
  return definitions;
}

// Indexes added after files were already in use: made on existing tables too, since an index
// changes no layout. The dashboard reads the newest snapshot of one currency and a currency's
// history by time; without this both sort every snapshot of the currency.
struct AdditionalIndex {
  const char* name;
  const char* create;
};

const std::vector<AdditionalIndex>& additional_indexes() {
  static const std::vector<AdditionalIndex> indexes = {
      {"ix_portfolio_snapshot_currency_timestamp",
       R"(CREATE INDEX IF NOT EXISTS ix_portfolio_snapshot_currency_timestamp
  ON portfolio_snapshot (reporting_currency, timestamp))"}};
  return indexes;
}

bool schema_object_exists(SQLite::Database& db, const char* type, const char* name) {
  SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?");
  query.bind(1, type);
  query.bind(2, name);
  return query.executeStep();
}

bool table_exists(SQLite::Database& db, const char* name) { return schema_object_exists(db, "table", name); }

// A table as its definition makes it, with its indexes, unless it exists: the same layout whether
// a new file or an upgrade makes it.
void create_table(SQLite::Database& db, const TableDefinition& table) {
  if (table_exists(db, table.name)) {
    return;
  }
  db.exec(table.create);
  for (const char* index : table.indexes) {
    db.exec(index);
  }
}

// The steps from one layout version to the next. Columns and tables are only ever added: rebuilding a table
// through a copy of its rows would change stored values (numeric text in a FLOAT column, say).
struct SchemaStep {
  int to_version;
  std::vector<const char*> statements;  // run before the step's new tables are made
};

const std::vector<SchemaStep>& schema_steps() {
  static const std::vector<SchemaStep> steps = {
      {2,
       {R"(ALTER TABLE "transaction" ADD COLUMN type VARCHAR(10) NOT NULL DEFAULT 'BUY')",
        R"(ALTER TABLE "transaction" ADD COLUMN amount FLOAT)",
        R"(ALTER TABLE "transaction" ADD COLUMN tax_withheld FLOAT)",
        R"(ALTER TABLE "transaction" ADD COLUMN split_ratio_new FLOAT)",
        R"(ALTER TABLE "transaction" ADD COLUMN split_ratio_old FLOAT)"}},
      {3, {}},
  };
  return steps;
}

int stored_user_version(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

}  // namespace

bool has_application_tables(Session& session) {
  return session.guarded([&] {
    SQLite::Database& db = session.connection();
    // Only the first layout's tables tell: every later one comes with an upgrade of a file that has them.
    const std::vector<TableDefinition>& tables = table_definitions();
    return std::any_of(tables.begin(), tables.end(), [&](const TableDefinition& table) {
      return table.since_version == 1 && table_exists(db, table.name);
    });
  });
}

int schema_version(Session& session) {
  return session.guarded([&] { return std::max(stored_user_version(session.connection()), 1); });
}

void upgrade_schema(Session& session) {
  session.guarded([&] {
    SQLite::Database& db = session.connection();
    const int from = std::max(stored_user_version(db), 1);
    if (from >= SCHEMA_VERSION) {
      return;
    }
    for (const SchemaStep& step : schema_steps()) {
      if (step.to_version <= from) {
        continue;
      }
      for (const char* statement : step.statements) {
        db.exec(statement);
      }
      for (const TableDefinition& table : table_definitions()) {
        if (table.since_version == step.to_version) {
          create_table(db, table);
        }
      }
    }
    // A constant of the program, not user input: PRAGMA takes no bound parameter.
    db.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
  });
}

bool schema_is_complete(Session& session) {
  return session.guarded([&] {
    SQLite::Database& db = session.connection();
    if (stored_user_version(db) != SCHEMA_VERSION) {
      return false;
    }
    for (const TableDefinition& table : table_definitions()) {
      if (!table_exists(db, table.name)) {
        return false;
      }
    }
    for (const AdditionalIndex& index : additional_indexes()) {
      if (!schema_object_exists(db, "index", index.name)) {
        return false;
      }
    }
    return true;
  });
}

void create_tables(Session& session) {
  session.guarded([&] {
    SQLite::Database& db = session.connection();
    // Tables of a later layout come only with the upgrade to it, after the file's copy is written.
    const int version = std::max(stored_user_version(db), 1);
    for (const TableDefinition& table : table_definitions()) {
      // A table that exists keeps its layout; its indexes come only with a new table.
      if (table.since_version <= version) {
        create_table(db, table);
      }
    }
    for (const AdditionalIndex& index : additional_indexes()) {
      try {
        db.exec(index.create);
      } catch (const SQLite::Exception&) {
        // Only a speed-up: a table of an unexpected layout goes without it.
      }
    }
  });
}

}  // namespace tallyvane
