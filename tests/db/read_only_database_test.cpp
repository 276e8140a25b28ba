#include "app/config/free_space.h"
#include "support/core/temp_database.h"

#include <optional>
#include "app/db/database.h"
#include "app/db/snapshot_store.h"
#include "app/db/target_store.h"
#include "app/db/transaction_store.h"
#include "app/db/database_error.h"
#include "support/core/case_name.h"
#include "support/core/matchers.h"
#include "support/core/permission_checks.h"
#include "support/core/sql.h"
#include "support/core/transaction_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tallyvane {
namespace {

// What a disk without room does to SQLite, raised where SQLite's own file layer meets it: the
// side files of the write-ahead log cannot be created, the shared-memory index cannot be grown, or
// every write ends with SQLITE_FULL. Installed as SQLite's default file layer while it lives; the
// real one does everything else.
enum class DiskFault { None, SideFilesCannotBeCreated, SharedMemoryCannotGrow, WritesFail };

class FaultyDisk {
 public:
  explicit FaultyDisk(DiskFault fault) {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "faulty_disk";
    vfs_.pNext = nullptr;
    vfs_.xOpen = &FaultyDisk::open;
    fault_ = fault;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyDisk() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
    fault_ = DiskFault::None;
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  void set(DiskFault fault) { fault_ = fault; }

 private:
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    if (fault_ == DiskFault::SideFilesCannotBeCreated && (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL))) {
      return SQLITE_CANTOPEN;
    }
    const int result = real_->xOpen(real_, name, file, flags, out_flags);
    if (file->pMethods != nullptr) {
      file->pMethods = faulty_methods(file->pMethods);
    }
    return result;
  }

  // The real file's methods with writes and the shared-memory index going through the fault.
  static const sqlite3_io_methods* faulty_methods(const sqlite3_io_methods* real) {
    std::lock_guard lock(mutex_);
    auto& faulty = faulty_of_[real];
    if (!faulty) {
      faulty = std::make_unique<sqlite3_io_methods>(*real);
      faulty->xWrite = &FaultyDisk::write;
      if (faulty->iVersion >= 2) {
        faulty->xShmMap = &FaultyDisk::shm_map;
      }
      real_of_[faulty.get()] = real;
    }
    return faulty.get();
  }

  static const sqlite3_io_methods* real_methods(sqlite3_file* file) {
    std::lock_guard lock(mutex_);
    return real_of_.at(file->pMethods);
  }

  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (fault_ == DiskFault::WritesFail) {
      return SQLITE_FULL;
    }
    return real_methods(file)->xWrite(file, data, amount, offset);
  }

  static int shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    switch (fault_.load()) {
      case DiskFault::SideFilesCannotBeCreated:
        return SQLITE_CANTOPEN;
      case DiskFault::SharedMemoryCannotGrow:
        return SQLITE_IOERR_SHMSIZE;
      default:
        return real_methods(file)->xShmMap(file, region, size, extend, memory);
    }
  }

  static inline std::atomic<DiskFault> fault_{DiskFault::None};
  static inline sqlite3_vfs* real_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> faulty_of_;
  static inline std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> real_of_;
  sqlite3_vfs vfs_{};
};

// The free space every probe reports while it lives.
class ScopedFreeSpace {
 public:
  explicit ScopedFreeSpace(std::uint64_t bytes)
      : previous_(set_free_space_probe_for_tests([bytes](const std::filesystem::path&) { return bytes; })) {}
  ~ScopedFreeSpace() { set_free_space_probe_for_tests(previous_); }
  ScopedFreeSpace(const ScopedFreeSpace&) = delete;
  ScopedFreeSpace& operator=(const ScopedFreeSpace&) = delete;

 private:
  FreeSpaceProbe previous_;
};

constexpr std::uint64_t ROOM = 100 * LOW_DISK_SPACE_BYTES;

// A seeded database at <folder>/data/portfolio_app.db, closed, then made unwritable in one way.
struct UnwritableCase {
  const char* name;
  bool keep_wal_mode;     // false: switched back to a rollback journal first
  bool read_only_file;    // chmod 0444 on the file
  bool read_only_folder;  // chmod 0555 on its folder
};

// The values follow the field order: name, WAL kept, file read-only, folder read-only. So
// {"read_only_folder_not_wal", false, false, true} leaves the file itself writable in
// rollback-journal mode and locks only its folder.
const UnwritableCase UNWRITABLE_CASES[] = {
    {"read_only_file_wal", true, true, false},       {"read_only_file_not_wal", false, true, false},
    {"read_only_folder_wal", true, false, true},     {"read_only_folder_not_wal", false, false, true},
    {"read_only_file_and_folder", true, true, true},
};

class ReadOnlyDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    folder_ = home_.filePath(QStringLiteral("data"));
    path_ = folder_ + QStringLiteral("/portfolio_app.db");
    scope_.emplace(path_);
  }

  void TearDown() override {
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    ::chmod(QFile::encodeName(path_).constData(), 0600);
    test_database().set_access(DatabaseAccess::ReadWrite);
    scope_.reset();
  }

  void make_unwritable(const UnwritableCase& unwritable) {
    ASSERT_TRUE(initialize_database(test_database()).success);
    if (!unwritable.keep_wal_mode) {
      SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
      db.exec("PRAGMA journal_mode=DELETE");
    }
    ASSERT_FALSE(QFileInfo::exists(path_ + QStringLiteral("-wal")));  // closed cleanly
    if (unwritable.read_only_file) {
      ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
    }
    if (unwritable.read_only_folder) {
      ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
    }
  }

  QTemporaryDir home_;
  std::optional<TestDatabaseScope> scope_;
  QString folder_;
  QString path_;
};

class UnwritableDatabaseTest : public ReadOnlyDatabaseTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableDatabaseTest, OpensReadOnlyShowsTheDataAndRefusesEverySave) {
  make_unwritable(GetParam());
  const QByteArray before = database_bytes(path_);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }

  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_TRUE(status.success);
  EXPECT_TRUE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialized read-only: ") + path_ + QStringLiteral(" cannot be written"));
  EXPECT_NE(test_database().access(), DatabaseAccess::ReadWrite);

  {
    TestSession session;
    EXPECT_EQ(list_transactions(session).size(), 10u);
    EXPECT_EQ(list_target_allocations(session).size(), 4u);
    EXPECT_TRUE(latest_snapshot(session, QStringLiteral("USD")).has_value());
  }
  const auto refused = throws_with_text<DatabaseError>("attempt to write a readonly database");
  EXPECT_THAT(
      [] {
        TestSession session;
        add_transaction(session, TransactionBuilder(QStringLiteral("RO")).build());
        session.commit();
      },
      refused);
  EXPECT_THAT(
      [] {
        TestSession session;
        upsert_target_allocation(session, QStringLiteral("Stock"), Decimal::from_double(50.0));
        session.commit();
      },
      refused);
  EXPECT_THAT(
      [] {
        TestSession session;
        PortfolioSnapshot snapshot;
        snapshot.timestamp = QDateTime::currentDateTime();
        snapshot.total_value = 1.0;
        snapshot.reporting_currency = QStringLiteral("USD");
        insert_snapshot(session, snapshot);
        session.commit();
      },
      refused);
  EXPECT_EQ(database_bytes(path_), before);
}

INSTANTIATE_TEST_SUITE_P(Files, UnwritableDatabaseTest, ::testing::ValuesIn(UNWRITABLE_CASES), CaseName());

// The read-only mode belongs to the engine that started on the unwritable file: another database
// of the same process keeps its own mode and saves.
TEST_F(ReadOnlyDatabaseTest, ReadOnlyStartLeavesAnotherDatabaseWritable) {
  make_unwritable(UNWRITABLE_CASES[0]);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }
  DatabaseEngine& unwritable = test_database();
  ASSERT_TRUE(initialize_database(unwritable).read_only);

  TempDatabase other;
  EXPECT_EQ(other.engine().access(), DatabaseAccess::ReadWrite);
  {
    const auto session = other.engine().open_session();
    upsert_target_allocation(*session, QStringLiteral("Stock"), Decimal::from_double(50.0));
    session->commit();
  }
  const auto session = other.engine().open_session();
  ASSERT_EQ(list_target_allocations(*session).size(), 1u);
  EXPECT_EQ(list_target_allocations(*session).front().target_percent, Decimal::from_double(50.0));
  EXPECT_NE(unwritable.access(), DatabaseAccess::ReadWrite);
}

TEST_F(ReadOnlyDatabaseTest, MissingFileInAReadOnlyFolderStillFails) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialization failed: unable to open database file"));
}

// A read-only file without the application's tables cannot be initialised, so it is a failure,
// not a read-only start with nothing to show.
TEST_F(ReadOnlyDatabaseTest, ReadOnlyFileWithoutTheTablesFails) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  {
    QFile empty(path_);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_TRUE(status.message.startsWith(QStringLiteral("Initialization failed: "))) << status.message.toStdString();
}

// A writable file after a read-only start in the same process (tests, a second window) is written.
TEST_F(ReadOnlyDatabaseTest, WritableFileAfterAReadOnlyStartIsWrittenAgain) {
  make_unwritable({"file", true, true, false});
  {
    ScopedPermissionChecks checks;
    if (!checks.effective()) {
      GTEST_SKIP() << "running as root without a way to give up the file-mode override";
    }
    ASSERT_TRUE(initialize_database(test_database()).read_only);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0600), 0);
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(test_database().access(), DatabaseAccess::ReadWrite);
  TestSession session;
  add_transaction(session, TransactionBuilder(QStringLiteral("RO")).build());
  session.commit();
  EXPECT_EQ(count_rows("transaction", path_), 11);
}

// A broken file is a failure with SQLite's text, never mistaken for a read-only one.
TEST_F(ReadOnlyDatabaseTest, CorruptReadOnlyFileIsAFailure) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  {
    QFile junk(path_);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
  ScopedPermissionChecks checks;
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialization failed: file is not a database"));
}

// A disk without room after the last start: the side files of the write-ahead log cannot be made,
// so a read-write open fails. The data still shows read-only and the Settings page names the state;
// with room on the disk the same faults stay what they are.
struct FullDiskCase {
  const char* name;
  DiskFault fault;
  std::uint64_t free_bytes;
  bool read_only;
  const char* message;  // "<path>" stands for the file
};

const FullDiskCase FULL_DISK_CASES[] = {
    {"side_files_cannot_be_created", DiskFault::SideFilesCannotBeCreated, 0, true,
     "Initialized read-only: The disk is full"},
    {"shared_memory_cannot_grow", DiskFault::SharedMemoryCannotGrow, 4096, true,
     "Initialized read-only: The disk is full"},
    {"side_files_cannot_be_created_with_room", DiskFault::SideFilesCannotBeCreated, ROOM, true,
     "Initialized read-only: <path> cannot be written"},
    {"shared_memory_cannot_grow_with_room", DiskFault::SharedMemoryCannotGrow, ROOM, false,
     "Initialization failed: disk I/O error"},
};

class FullDiskDatabaseTest : public ReadOnlyDatabaseTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskDatabaseTest, OpensReadOnlyAndNamesTheState) {
  const FullDiskCase& c = GetParam();
  ASSERT_TRUE(initialize_database(test_database()).success);
  ASSERT_FALSE(QFileInfo::exists(path_ + QStringLiteral("-wal")));  // closed cleanly
  {
    const ScopedFreeSpace free_space(c.free_bytes);
    const FaultyDisk disk(c.fault);
    const DatabaseInitStatus status = initialize_database(test_database());
    EXPECT_EQ(status.success, c.read_only);
    EXPECT_EQ(status.read_only, c.read_only);
    EXPECT_EQ(status.message, QString::fromLatin1(c.message).replace(QStringLiteral("<path>"), path_));
    if (c.read_only) {
      TestSession session;
      EXPECT_EQ(list_transactions(session).size(), 10u);
      EXPECT_EQ(list_target_allocations(session).size(), 4u);
      EXPECT_TRUE(latest_snapshot(session, QStringLiteral("USD")).has_value());
    }
  }
  // Space freed: the next start writes again.
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(test_database().access(), DatabaseAccess::ReadWrite);
  TestSession session;
  add_transaction(session, TransactionBuilder(QStringLiteral("ROOM")).build());
  session.commit();
  EXPECT_EQ(count_rows("transaction", path_), 11);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDiskDatabaseTest, ::testing::ValuesIn(FULL_DISK_CASES), CaseName());

// A brand-new file on a full disk cannot be set up: the failure names the state.
TEST_F(ReadOnlyDatabaseTest, NewFileOnAFullDiskSaysTheDiskIsFull) {
  const ScopedFreeSpace free_space(0);
  const FaultyDisk disk(DiskFault::SharedMemoryCannotGrow);
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  EXPECT_TRUE(status.message.startsWith(QStringLiteral("Initialization failed: The disk is full: ")))
      << status.message.toStdString();
}

// A save that runs out of space says so (the failing box shows this text) and leaves nothing behind.
TEST_F(ReadOnlyDatabaseTest, SaveOnAFullDiskSaysTheDiskIsFull) {
  ASSERT_TRUE(initialize_database(test_database()).success);
  FaultyDisk disk(DiskFault::WritesFail);
  EXPECT_THAT(
      [] {
        TestSession session;
        add_transaction(session, TransactionBuilder(QStringLiteral("FULL")).build());
        session.commit();
      },
      throws_with_text<DatabaseError>("The disk is full: database or disk is full"));
  disk.set(DiskFault::None);
  EXPECT_EQ(count_rows("transaction", path_), 10);
}

// A file of the release before the layout version whose copy cannot be written is not upgraded:
// it opens read-only, exactly as it was, and a later start that can write the copy upgrades it.
enum class CopyFault { ReadOnlyFolder, DiskFull, ReadOnlyFile };

struct CopyFaultCase {
  const char* name;
  CopyFault fault;
  const char* message;  // "<path>" stands for the file, "<copy>" for its copy
};

const CopyFaultCase COPY_FAULT_CASES[] = {
    {"read_only_folder", CopyFault::ReadOnlyFolder, "Initialized read-only: <copy> cannot be written"},
    {"disk_full", CopyFault::DiskFull, "Initialized read-only: The disk is full"},
    // Nothing to upgrade it with anyway: no copy is made.
    {"read_only_file", CopyFault::ReadOnlyFile, "Initialized read-only: <path> cannot be written"},
};

class UnwritableCopyTest : public ReadOnlyDatabaseTest, public ::testing::WithParamInterface<CopyFaultCase> {};

TEST_P(UnwritableCopyTest, OlderFileStaysAsItWasAndOpensReadOnly) {
  const CopyFaultCase& c = GetParam();
  ASSERT_TRUE(QDir().mkpath(folder_));
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(FIRST_LAYOUT_EXAMPLE_FILE), path_));
  ASSERT_TRUE(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  const QString copy = path_ + QStringLiteral(".before-v3");
  const QByteArray before = database_bytes(path_);
  {
    ScopedPermissionChecks checks;
    if (!checks.effective()) {
      GTEST_SKIP() << "running as root without a way to give up the file-mode override";
    }
    std::optional<FaultyDisk> disk;
    if (c.fault == CopyFault::ReadOnlyFolder) {
      ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
    } else if (c.fault == CopyFault::ReadOnlyFile) {
      ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
    } else {
      disk.emplace(DiskFault::WritesFail);
    }
    const DatabaseInitStatus status = initialize_database(test_database());
    EXPECT_TRUE(status.success);
    EXPECT_TRUE(status.read_only);
    EXPECT_EQ(status.message, QString::fromLatin1(c.message)
                                  .replace(QStringLiteral("<path>"), path_)
                                  .replace(QStringLiteral("<copy>"), copy));
    EXPECT_NE(test_database().access(), DatabaseAccess::ReadWrite);
    {
      TestSession session;
      EXPECT_EQ(list_transactions(session).size(), 12u);
      EXPECT_THROW(add_transaction(session, TransactionBuilder(QStringLiteral("NEW")).build()), DatabaseError);
    }
    disk.reset();
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    ::chmod(QFile::encodeName(path_).constData(), 0600);
  }
  EXPECT_EQ(database_bytes(path_), before);
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".partial")));

  const DatabaseInitStatus next = initialize_database(test_database());
  EXPECT_EQ(next.message, QStringLiteral("Initialized successfully"));
  EXPECT_TRUE(QFileInfo::exists(copy));
  SQLite::Database db(path_.toStdString(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableCopyTest, ::testing::ValuesIn(COPY_FAULT_CASES), CaseName());

}  // namespace
}  // namespace tallyvane
