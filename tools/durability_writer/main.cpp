// Writes to one database file through the real stores, the way the program does, and says on
// stdout what each commit made durable. The durability test kills it at random moments and then
// checks that everything it reported is still in the file.
//
//   durability_writer <database file> <tag> [rounds] [kill at file write]
//
// First the start-up initialisation (seeding a brand-new file), then rounds of one transaction
// save, one target save and one snapshot save, each its own unit of work. After each commit returns:
//   initialized <message>
//   committed transaction <id> <symbol>
//   committed target <asset type> <percent>
//   committed snapshot <id> <total value>
// Rounds are endless unless given. With a kill point n the writer kills itself with SIGKILL just
// before its n-th file write (a write, truncation or sync of any file SQLite opens), so a test can
// cut the start-up at every moment in turn; with 0 it only counts them and reports after the start:
//   file writes <count>
#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/db/database.h"
#include "app/db/session.h"
#include "app/db/snapshot_store.h"
#include "app/db/target_store.h"
#include "app/db/transaction_store.h"
#include "app/utils/constants.h"

namespace {

// One line, flushed, so that a kill right after it cannot swallow it.
void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// SQLite's default file layer with every file write counted, and the process killed at one of them.
class KillAtFileWrite {
 public:
  static void install(long kill_at) {
    kill_at_ = kill_at;
    real_ = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs counting = *real_;
    counting.zName = "kill_at_file_write";
    counting.pNext = nullptr;
    counting.xOpen = &KillAtFileWrite::open;
    sqlite3_vfs_register(&counting, 1);
  }
  static long count() { return count_; }

 private:
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    const int result = real_->xOpen(real_, name, file, flags, out_flags);
    if (file->pMethods != nullptr) {
      file->pMethods = counting_methods(file->pMethods);
    }
    return result;
  }

  static const sqlite3_io_methods* counting_methods(const sqlite3_io_methods* real) {
    const std::lock_guard lock(mutex_);
    auto& counting = counting_of_[real];
    if (!counting) {
      counting = std::make_unique<sqlite3_io_methods>(*real);
      counting->xWrite = &KillAtFileWrite::write;
      counting->xTruncate = &KillAtFileWrite::truncate;
      counting->xSync = &KillAtFileWrite::sync;
      real_of_[counting.get()] = real;
    }
    return counting.get();
  }

  static const sqlite3_io_methods* real_methods(sqlite3_file* file) {
    const std::lock_guard lock(mutex_);
    return real_of_.at(file->pMethods);
  }

  static void next_write() {
    ++count_;
    if (count_ == kill_at_) {
      std::raise(SIGKILL);
    }
  }

  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    next_write();
    return real_methods(file)->xWrite(file, data, amount, offset);
  }
  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    next_write();
    return real_methods(file)->xTruncate(file, size);
  }
  static int sync(sqlite3_file* file, int flags) {
    next_write();
    return real_methods(file)->xSync(file, flags);
  }

  static inline long kill_at_ = 0;
  static inline long count_ = 0;
  static inline sqlite3_vfs* real_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> counting_of_;
  static inline std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> real_of_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyvane;
  if (argc < 3) {
    std::fputs("usage: durability_writer <database file> <tag> [rounds]\n", stderr);
    return 2;
  }
  DatabaseEngine database(QString::fromLocal8Bit(argv[1]));
  const std::string tag = argv[2];
  const long rounds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;
  const bool counting = argc > 4;
  if (counting) {
    KillAtFileWrite::install(std::strtol(argv[4], nullptr, 10));
  }

  const DatabaseInitStatus status = initialize_database(database);
  report("initialized " + status.message.toStdString());
  if (counting) {
    report("file writes " + std::to_string(KillAtFileWrite::count()));
  }
  if (!status.success) {
    return 1;
  }

  for (long round = 1; rounds < 0 || round <= rounds; ++round) {
    {
      Transaction transaction;
      transaction.symbol = QString::fromStdString(tag + "-" + std::to_string(round));
      transaction.asset_type = QStringLiteral("Stock");
      transaction.quantity = Decimal::from_double(static_cast<double>(round));
      transaction.unit_price = Decimal::from_double(10.0);
      transaction.fees = Decimal::from_double(0.5);
      transaction.currency = QStringLiteral("USD");
      transaction.transaction_date = QDate(2024, 1, 1);
      const auto session = database.open_session();
      const std::int64_t id = add_transaction(*session, transaction);
      session->commit();
      report("committed transaction " + std::to_string(id) + " " + transaction.symbol.toStdString());
    }
    {
      // Percent grows with the round, so the stored value is never older than the last report.
      const QString& asset_type = ALLOCATION_ASSET_TYPES.at(static_cast<qsizetype>(round % 4));
      const auto session = database.open_session();
      upsert_target_allocation(*session, asset_type, Decimal::from_double(static_cast<double>(round)));
      session->commit();
      report("committed target " + asset_type.toStdString() + " " + std::to_string(round));
    }
    {
      PortfolioSnapshot snapshot;
      snapshot.timestamp = QDateTime::currentDateTime();
      snapshot.total_value = static_cast<double>(round);
      snapshot.reporting_currency = QStringLiteral("EUR");  // the example history is in USD
      snapshot.total_invested = static_cast<double>(round);
      snapshot.total_unrealized_pl = 0.0;
      const auto session = database.open_session();
      const std::int64_t id = insert_snapshot(*session, snapshot);
      session->commit();
      report("committed snapshot " + std::to_string(id) + " " + std::to_string(round));
    }
  }
  return 0;
}
