#include "app/db/database.h"

#include "app/config/free_space.h"
#include "app/config/logging.h"
#include "app/config/paths.h"
#include "app/db/setting_store.h"
#include "app/db/snapshot_store.h"
#include "app/db/target_store.h"
#include "app/db/transaction_store.h"
#include "app/utils/constants.h"
#include "app/utils/decimal.h"

#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  // Created on first use, which avoids depending on the initialization order of globals in other
  // source files.
  static const auto instance = get_logger("app.db.database");
  return instance;
}

struct ExampleBuy {
  int days_ago;
  const char* symbol;
  const char* asset_type;
  double quantity;
  double unit_price;
  double fees;
  const char* notes;
};

// Ordered from oldest to newest. The snapshot checkpoints count positions in this list, so
// inserting or moving a row changes which running totals they value.
constexpr std::array<ExampleBuy, 10> EXAMPLE_BUYS = {{
    {330, "VTI", "ETF", 8.0, 221.4, 1.0, "Initial broad-market ETF position."},
    {300, "VXUS", "ETF", 12.0, 59.8, 1.0, "Added international equity exposure."},
    {250, "AAPL", "Stock", 10.0, 182.35, 1.25, "Built a core large-cap tech holding."},
    {210, "MSFT", "Stock", 4.0, 409.5, 1.25, "Added software exposure."},
    {170, "BND", "Bond", 20.0, 72.85, 1.0, "Started a bond allocation sleeve."},
    {130, "BTC-USD", "Crypto", 0.08, 43250.0, 2.5, "Small crypto allocation starter."},
    {95, "NVDA", "Stock", 5.0, 889.4, 1.25, "Semiconductor growth position."},
    {60, "IEF", "Bond", 10.0, 93.6, 1.0, "Added intermediate Treasury exposure."},
    {25, "ETH-USD", "Crypto", 1.4, 2815.0, 2.5, "Added a second crypto position."},
    {7, "KO", "Stock", 15.0, 61.25, 1.0, "Recent defensive stock purchase."},
}};

// 1-based positions in the example list, each with its growth factor.
struct Checkpoint {
  std::size_t position;
  // Text, so that Decimal reads 1.01 exactly; a double could only approximate it.
  const char* growth_factor;
};
// Positions must ascend: build_example_snapshots waits for one checkpoint at a time, and one that
// is already passed would hold back all those after it.
constexpr std::array<Checkpoint, 6> SNAPSHOT_CHECKPOINTS = {{
    {2, "1.01"},
    {4, "1.03"},
    {6, "1.04"},
    {8, "1.06"},
    {9, "1.08"},
    {10, "1.10"},
}};

bool has_transactions(Session& session) {
  // The table name is quoted because TRANSACTION is an SQL keyword.
  SQLite::Statement query(session.connection(), R"(SELECT 1 FROM "transaction" LIMIT 1)");
  return query.executeStep();
}

DatabaseInitStatus failed(const QString& path, const char* error_text) {
  const QString message = QStringLiteral("Initialization failed: ") + QString::fromUtf8(error_text);
  logger()->error("Database initialization failed for {}: {}", path.toStdString(), error_text);
  return {false, path, message};
}

}  // namespace

std::vector<Transaction> build_example_transactions(const QDate& reference_day) {
  std::vector<Transaction> transactions;
  transactions.reserve(EXAMPLE_BUYS.size());
  for (const ExampleBuy& buy : EXAMPLE_BUYS) {
    Transaction transaction;
    transaction.symbol = QString::fromLatin1(buy.symbol);
    transaction.asset_type = QString::fromLatin1(buy.asset_type);
    transaction.quantity = Decimal::from_double(buy.quantity);
    transaction.unit_price = Decimal::from_double(buy.unit_price);
    transaction.transaction_date = reference_day.addDays(-buy.days_ago);
    transaction.fees = Decimal::from_double(buy.fees);
    transaction.notes = QString::fromLatin1(buy.notes);
    transaction.currency = QStringLiteral("USD");
    transactions.push_back(transaction);
  }
  return transactions;
}

std::vector<TargetAllocation> build_example_target_allocations() {
  const std::array<double, 4> percents = {35.0, 35.0, 20.0, 10.0};  // ALLOCATION_ASSET_TYPES order
  std::vector<TargetAllocation> targets;
  for (qsizetype index = 0; index < ALLOCATION_ASSET_TYPES.size(); ++index) {
    TargetAllocation target;
    target.asset_type = ALLOCATION_ASSET_TYPES.at(index);
    target.target_percent = Decimal::from_double(percents.at(static_cast<std::size_t>(index)));
    targets.push_back(target);
  }
  return targets;
}

std::vector<PortfolioSnapshot> build_example_snapshots(const std::vector<Transaction>& transactions) {
  std::vector<PortfolioSnapshot> snapshots;
  Decimal invested;
  std::size_t next_checkpoint = 0;
  for (std::size_t index = 0; index < transactions.size() && next_checkpoint < SNAPSHOT_CHECKPOINTS.size(); ++index) {
    const Transaction& transaction = transactions[index];
    invested += transaction.quantity * transaction.unit_price + transaction.fees;
    const Checkpoint& checkpoint = SNAPSHOT_CHECKPOINTS.at(next_checkpoint);
    if (index + 1 != checkpoint.position) {
      continue;
    }
    ++next_checkpoint;

    const Decimal total_invested = invested.round_places(2);
    const Decimal total_value = (total_invested * Decimal::from_string(checkpoint.growth_factor)).round_places(2);
    const Decimal total_unrealized_pl = (total_value - total_invested).round_places(2);

    PortfolioSnapshot snapshot;
    const QDate day_after = transaction.transaction_date.value_or(QDate::currentDate()).addDays(1);
    snapshot.timestamp = QDateTime(day_after, QTime(15, 30, 0), Qt::LocalTime);
    snapshot.total_value = total_value.to_double();
    snapshot.reporting_currency = QStringLiteral("USD");
    snapshot.total_invested = total_invested.to_double();
    snapshot.total_unrealized_pl = total_unrealized_pl.to_double();
    snapshots.push_back(snapshot);
  }
  return snapshots;
}

bool seed_example_data(Session& session, const Clock& clock) {
  if (session.guarded([&] { return has_transactions(session); })) {
    return false;
  }
  // The same list feeds the inserts and the snapshots below, which keeps the history consistent
  // with the stored buys.
  const std::vector<Transaction> transactions = build_example_transactions(clock.today());
  for (const Transaction& transaction : transactions) {
    add_transaction(session, transaction);
  }
  for (const TargetAllocation& target : build_example_target_allocations()) {
    insert_target_allocation(session, target);
  }
  const QString currency_key = QStringLiteral("reporting_currency");
  if (!get_setting_value(session, currency_key)) {  // a currency the user already chose stays
    upsert_setting_value(session, currency_key, DEFAULT_REPORTING_CURRENCY);
  }
  for (const PortfolioSnapshot& snapshot : build_example_snapshots(transactions)) {
    insert_snapshot(session, snapshot);
  }
  return true;
}

namespace {

// Two programs starting together on a new file: the second waits for the first one's tables and
// example rows and then finds them, instead of failing on the upgrade of its read lock. The long
// wait: a start-up runs once, and a second start must not give up while the first one seeds.
constexpr TransactionStart INITIALISING_START = TransactionStart::Immediate;

// Failures that mean "this file may not be written here", as opposed to a broken file.
bool is_write_refusal(const DatabaseError& error) {
  // Extended SQLite codes carry the primary code in the low byte: SQLITE_READONLY_DBMOVED, 1032,
  // reduces to 8, which is SQLITE_READONLY.
  switch (error.sqlite_code() & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

static_assert(SQLITE_FULL_RESULT_CODE == SQLITE_FULL);

// A disk without room: SQLite says so, or a side file (-wal, -shm) could not be made or grown while
// the disk holding the database has (next to) no space left.
bool is_disk_full(const DatabaseError& error, const QString& path) {
  if (error.disk_full()) {
    return true;
  }
  const int primary = error.sqlite_code() & 0xff;
  const std::filesystem::path folder(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
  return (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && disk_space_low(folder);
}

// Read-only, when a read-only connection sees the application's tables; the mode that worked.
std::optional<DatabaseAccess> read_only_access(const QString& path) {
  for (const DatabaseAccess access : {DatabaseAccess::ReadOnly, DatabaseAccess::ReadOnlyImmutable}) {
    try {
      Session session(path, access);
      // A connection that reads the file but finds no application tables settles the matter; only
      // an error moves on to the second mode.
      return has_application_tables(session) ? std::optional(access) : std::nullopt;
    } catch (const DatabaseError&) {
      // The write-ahead log's index could not be made; the next mode reads without it.
    }
  }
  return std::nullopt;
}

// The start after a read-write open failed with `error`, when the data can still be shown read-only:
// a file or folder that may not be written, or a full disk on which the side files cannot be made.
std::optional<DatabaseInitStatus> read_only_start(DatabaseEngine& database, const DatabaseError& error,
                                                  bool disk_full) {
  const QString& path = database.path();
  const std::optional<DatabaseAccess> access =
      disk_full || is_write_refusal(error) ? read_only_access(path) : std::nullopt;
  if (!access) {
    return std::nullopt;
  }
  database.set_access(*access);
  const QString message = QStringLiteral("Initialized read-only: ") +
                          (disk_full ? QString::fromUtf8(DISK_FULL_TEXT) : path + QStringLiteral(" cannot be written"));
  logger()->warn("Database opened read-only ({}): {}", error.what(), path.toStdString());
  return DatabaseInitStatus{true, path, message, true};
}

constexpr const char* NEWER_LAYOUT_TEXT =
    "This database was made by a newer version of Tallyvane; it is open read-only and nothing is changed.";

// What a read-only look at the file finds, before anything is written to it.
struct FileLayout {
  bool has_tables = false;
  int user_version = 0;
};

std::optional<FileLayout> peek_layout(const QString& path) {
  for (const DatabaseAccess access : {DatabaseAccess::ReadOnly, DatabaseAccess::ReadOnlyImmutable}) {
    try {
      Session session(path, access, DATABASE_BUSY_TIMEOUT_MS);
      const bool tables = has_application_tables(session);
      return FileLayout{
          tables, session.guarded([&] { return session.connection().execAndGet("PRAGMA user_version").getInt(); })};
    } catch (const DatabaseError&) {
      // As in read_only_access; the full start reports what is wrong with the file.
    }
  }
  return std::nullopt;
}

// Opened read-only and never written: a newer program may rely on anything in it.
DatabaseInitStatus newer_layout_start(DatabaseEngine& database, int user_version) {
  const QString& path = database.path();
  database.set_access(read_only_access(path).value_or(DatabaseAccess::ReadOnly));
  logger()->warn("Database layout {} is newer than this program's {}, opened read-only: {}", user_version,
                 SCHEMA_VERSION, path.toStdString());
  return {true, path, QString::fromUtf8(NEWER_LAYOUT_TEXT), true};
}

std::filesystem::path fs_path(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void sync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    throw_errno("open " + path.string());
  }
  const int synced = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (synced != 0) {
    errno = saved;
    throw_errno("fsync " + path.string());
  }
}

// A complete, consistent copy of the file at `backup`: written under a temporary name in the same
// folder, owner-only, made durable, then renamed, so `backup` never names half a copy.
void write_backup_copy(const QString& path, const QString& backup) {
  const std::filesystem::path partial = fs_path(backup + QStringLiteral(".partial"));
  const std::filesystem::path target = fs_path(backup);
  ::unlink(partial.c_str());  // a copy cut short by an earlier start; never followed if a link
  if (!create_private_file(partial)) {
    throw_errno("create " + partial.string());
  }
  try {
    try {
      SQLite::Database source(path.toStdString(), SQLite::OPEN_READWRITE, DATABASE_BUSY_TIMEOUT_MS);
      SQLite::Statement copy(source, "VACUUM INTO ?");
      copy.bind(1, partial.string());
      copy.exec();
    } catch (const SQLite::Exception& error) {
      detail::throw_database_error(error);
    }
    sync_path(partial, O_RDONLY);
    if (::rename(partial.c_str(), target.c_str()) != 0) {
      throw_errno("rename " + partial.string());
    }
    sync_path(target.parent_path(), O_RDONLY | O_DIRECTORY);
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
}

// Opening for writing changes nothing in the file; it asks what a write would be answered.
bool may_write(const QString& path) {
  const int fd = ::open(fs_path(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// The start of an older file whose copy could not be written: read-only, so it stays as it is.
std::optional<DatabaseInitStatus> backup_failed_start(DatabaseEngine& database, const QString& backup, bool disk_full,
                                                      const char* error_text) {
  const QString& path = database.path();
  const std::optional<DatabaseAccess> access = read_only_access(path);
  if (!access) {
    return std::nullopt;
  }
  database.set_access(*access);
  logger()->warn("Database not upgraded, its copy {} could not be written ({}); opened read-only: {}",
                 backup.toStdString(), error_text, path.toStdString());
  const QString message =
      QStringLiteral("Initialized read-only: ") +
      (disk_full ? QString::fromUtf8(DISK_FULL_TEXT) : backup + QStringLiteral(" cannot be written"));
  return DatabaseInitStatus{true, path, message, true};
}

// A writable file that already has every table and index: the start has nothing to write, so it
// only reads, with the short wait. Another program writing to the file (a backup tool, a second
// copy) then neither holds the window up for the long wait nor fails the start.
bool complete_and_writable(const QString& path) {
  try {
    Session session(path, DatabaseAccess::ReadWrite, DATABASE_UI_BUSY_TIMEOUT_MS, TransactionStart::Deferred);
    if (sqlite3_db_readonly(session.connection().getHandle(), "main") == 1) {
      return false;  // the full start finds out how to open it
    }
    return schema_is_complete(session);
  } catch (const DatabaseError&) {
    return false;  // busy, broken or new: the full start decides
  }
}

}  // namespace

QString schema_upgrade_backup_path(const QString& database_path) {
  return database_path + QStringLiteral(".before-v") + QString::number(SCHEMA_VERSION);
}

DatabaseInitStatus initialize_database(DatabaseEngine& database, const Clock& clock) {
  const QString& path = database.path();
  try {
    create_directory_or_throw(QFileInfo(path).absolutePath());
    prepare_private_database_file(path);
    database.set_access(DatabaseAccess::ReadWrite);
    const std::optional<FileLayout> layout = peek_layout(path);
    if (layout && layout->has_tables && layout->user_version > SCHEMA_VERSION) {
      return newer_layout_start(database, layout->user_version);
    }
    // An older layout is upgraded only once its copy is beside it. A file that may not be written
    // needs none: the full start opens it read-only, as it is.
    const QString backup = schema_upgrade_backup_path(path);
    if (layout && layout->has_tables && std::max(layout->user_version, 1) < SCHEMA_VERSION && may_write(path) &&
        !QFileInfo::exists(backup)) {
      try {
        write_backup_copy(path, backup);
      } catch (const DatabaseError& error) {
        if (auto status = backup_failed_start(database, backup, is_disk_full(error, path), error.what())) {
          return *status;
        }
        throw;
      } catch (const std::system_error& error) {
        if (auto status =
                backup_failed_start(database, backup, error.code() == std::errc::no_space_on_device, error.what())) {
          return *status;
        }
        throw;
      }
    }
    if (complete_and_writable(path)) {
      const QString message = QStringLiteral("Initialized successfully");
      logger()->info("{}: {}", message.toStdString(), path.toStdString());
      return {true, path, message};
    }

    bool seeded = false;
    bool upgraded = false;
    try {
      // Tables and example rows commit together; the destructor rolls all of it back on failure.
      Session session(path, DatabaseAccess::ReadWrite, DATABASE_BUSY_TIMEOUT_MS, INITIALISING_START);
      // SQLite quietly opens a file it may not write read-only; a file that needs no change (in WAL
      // mode already, with its tables) would then pass for writable until the first save.
      if (sqlite3_db_readonly(session.connection().getHandle(), "main") == 1) {
        throw DatabaseError("attempt to write a readonly database", SQLITE_READONLY);
      }
      const bool brand_new = !has_application_tables(session);
      create_tables(session);
      if (brand_new) {
        upgrade_schema(session);  // the same steps as an older file: one layout for both
        seeded = seed_example_data(session, clock);
      } else if (schema_version(session) < SCHEMA_VERSION && QFileInfo::exists(backup)) {
        upgrade_schema(session);
        upgraded = true;
      }
      session.commit();
    } catch (const DatabaseError& error) {
      const bool disk_full = is_disk_full(error, path);
      if (std::optional<DatabaseInitStatus> status = read_only_start(database, error, disk_full)) {
        return *status;
      }
      if (disk_full && !error.disk_full()) {
        return failed(path, (std::string(DISK_FULL_TEXT) + ": " + error.what()).c_str());
      }
      throw;
    }

    if (upgraded) {
      logger()->info("Database upgraded to layout version {}, its copy from before is {}", SCHEMA_VERSION,
                     backup.toStdString());
    }
    const QString message = seeded ? QStringLiteral("Initialized successfully with example data")
                                   : QStringLiteral("Initialized successfully");
    logger()->info("{}: {}", message.toStdString(), path.toStdString());
    return {true, path, message};
  } catch (const std::exception& error) {
    return failed(path, error.what());
  } catch (...) {
    return failed(path, "unknown error");
  }
}

}  // namespace tallyvane
