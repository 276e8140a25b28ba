#pragma once

#include "app/db/records.h"
#include "app/db/session.h"
#include "app/utils/clock.h"

#include <QDate>
#include <vector>

namespace tallyvane {

// Creates every table of the application (with its indexes) that does not exist yet and belongs to
// the file's layout version, inside the session's transaction; tables of a later version come with
// upgrade_schema. Existing tables are left exactly as they are. Throws DatabaseError.
void create_tables(Session& session);

// The layout version this program writes, kept in the file's PRAGMA user_version. Files of the
// release before versions hold 0 there and the four tables: version 1. Version 2 adds the
// transaction type and its figures to "transaction"; version 3 the market data kept locally
// (market_close, market_history_range, market_quote, market_event).
inline constexpr int SCHEMA_VERSION = 3;
// The backup an upgrade of an older file writes first, beside it, named after the version the
// upgrade goes to: "<file>.before-v3". A file of any older version gets this one copy.
QString schema_upgrade_backup_path(const QString& database_path);

// The file's layout version (1 for a user_version of 0). Throws DatabaseError.
int schema_version(Session& session);
// Brings the layout from the file's version up to SCHEMA_VERSION inside the session's transaction,
// by added columns and tables only, and stores the version; nothing for a file at it or above. Writes no
// backup (initialize_database does, before). Throws DatabaseError.
void upgrade_schema(Session& session);

// Whether the file holds any table of the application. A file without one (missing, zero-length,
// or someone else's tables only) is brand new. Throws DatabaseError.
bool has_application_tables(Session& session);
// Every table and index the program makes exists and the layout is at SCHEMA_VERSION: a start then
// has nothing to write.
bool schema_is_complete(Session& session);

// Start-up: creates the database folder and the missing tables and, when the file is brand new
// (none of the application's tables), the example portfolio, dated from the clock's today, all in
// one transaction: a start killed half-way leaves a brand-new file, which the next start seeds. A
// file that cannot be written but holds the tables is opened read-only for the rest of the process
// (the engine's access()), and so is one whose side files cannot be made on a full disk ("The disk
// is full" in the status). A file of an older layout is first copied to
// schema_upgrade_backup_path() (unless that copy exists) and then upgraded in the same transaction
// as the rest; when the copy cannot be written it is opened read-only, unchanged. A file of a
// newer layout is opened read-only and never changed. Never throws; every failure becomes the status.
DatabaseInitStatus initialize_database(DatabaseEngine& database, const Clock& clock = system_clock());

// Adds the example portfolio, dated from the clock's today, unless the "transaction" table already
// holds a row; does not commit. Returns whether anything was written. Throws DatabaseError.
bool seed_example_data(Session& session, const Clock& clock = system_clock());

// The ten example buys, dated relative to `reference_day` (today by default).
std::vector<Transaction> build_example_transactions(const QDate& reference_day = QDate::currentDate());

// "Stock" 35, "ETF" 35, "Bond" 20, "Crypto" 10.
std::vector<TargetAllocation> build_example_target_allocations();

// Six "USD" snapshots at the 2nd, 4th, 6th, 8th, 9th and 10th transaction, valued at the running
// invested total times a growth factor, dated the next day at 15:30 local time.
std::vector<PortfolioSnapshot> build_example_snapshots(const std::vector<Transaction>& transactions);

}  // namespace tallyvane
