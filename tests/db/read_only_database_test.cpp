/*
 * Checks how initialize_database and the stores behave when the database file or its folder cannot
 * be written, or when the file is missing, empty or corrupt. The fixture points the process-wide
 * path at a file in a temporary folder, and chmod takes write permission away. The tests then
 * initialise under ScopedPermissionChecks, because root would otherwise ignore the modes, and
 * compare the returned status. Where a start succeeds, they go on to read or save through
 * sessions. TearDown puts back the modes, the access setting and the path, since the last two
 * outlive a single test.
 */
#include "app/db/database.h"
#include "app/db/snapshot_store.h"
#include "app/db/target_store.h"
#include "app/db/transaction_store.h"
#include "app/utils/errors.h"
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

#include <sys/stat.h>

namespace tallyvane {
namespace {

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
  // Only the path is set here. The data folder does not exist yet, so a test that needs it without
  // calling make_unwritable creates it with mkpath.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    previous_ = database_path();
    folder_ = home_.filePath(QStringLiteral("data"));
    path_ = folder_ + QStringLiteral("/portfolio_app.db");
    set_database_path(path_);
  }

  // Runs before home_ is destroyed: the temporary folder can only be emptied once its data
  // subfolder is writable again. The chmod results are ignored because a test may end without a
  // database file.
  void TearDown() override {
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    ::chmod(QFile::encodeName(path_).constData(), 0600);
    // A read-only start leaves the process-wide access at something other than ReadWrite, which
    // would carry over into the next test.
    set_database_access(DatabaseAccess::ReadWrite);
    set_database_path(previous_);
  }

  // Seeds the file through the normal start, optionally changes its journal mode, and removes
  // write permission last, because the earlier steps have to write. A failed ASSERT leaves this
  // helper, not the calling test.
  void make_unwritable(const UnwritableCase& unwritable) {
    ASSERT_TRUE(initialize_database().success);
    if (!unwritable.keep_wal_mode) {
      // WAL mode is recorded in the file itself, so switching once here also holds for later
      // connections. The block closes this connection before the check for a leftover -wal file.
      SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
      db.exec("PRAGMA journal_mode=DELETE");
    }
    ASSERT_FALSE(QFileInfo::exists(path_ + QStringLiteral("-wal")));  // closed cleanly
    if (unwritable.read_only_file) {
      ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
    }
    // A 0555 folder still lets SQLite open the file, but no -wal, -shm or -journal file can be
    // created beside it, so a save fails even though the file's own mode allows writing.
    if (unwritable.read_only_folder) {
      ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
    }
  }

  QTemporaryDir home_;
  QString previous_;
  QString folder_;
  QString path_;
};

class UnwritableDatabaseTest : public ReadOnlyDatabaseTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableDatabaseTest, OpensReadOnlyShowsTheDataAndRefusesEverySave) {
  make_unwritable(GetParam());
  // Taken after seeding and compared again at the end, so a start or a refused save that changed
  // even one byte of the main file fails the test.
  const QByteArray before = database_bytes(path_);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }

  const DatabaseInitStatus status = initialize_database();
  EXPECT_TRUE(status.success);
  EXPECT_TRUE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialized read-only: ") + path_ + QStringLiteral(" cannot be written"));
  EXPECT_NE(database_access(), DatabaseAccess::ReadWrite);

  {
    // The figures come from the seeding in make_unwritable: 10 transactions, 4 targets and at
    // least one USD snapshot. The block ends this session before the save attempts begin.
    Session session;
    EXPECT_EQ(list_transactions(session).size(), 10u);
    EXPECT_EQ(list_target_allocations(session).size(), 4u);
    EXPECT_TRUE(latest_snapshot(session, QStringLiteral("USD")).has_value());
  }
  // One matcher serves all three attempts. It accepts the error from the store call or from
  // commit, as both run inside the checked lambda.
  const auto refused = throws_with_text<DatabaseError>("attempt to write a readonly database");
  EXPECT_THAT(
      [] {
        Session session;
        add_transaction(session, TransactionBuilder(QStringLiteral("RO")).build());
        session.commit();
      },
      refused);
  EXPECT_THAT(
      [] {
        Session session;
        upsert_target_allocation(session, QStringLiteral("Stock"), 50.0);
        session.commit();
      },
      refused);
  EXPECT_THAT(
      [] {
        Session session;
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

TEST_F(ReadOnlyDatabaseTest, MissingFileInAReadOnlyFolderStillFails) {
  // The folder has to exist before it is locked; the database file is deliberately left out.
  // SQLite then has nothing to open and may not create it, which must count as a failure and not
  // as a read-only start.
  ASSERT_TRUE(QDir().mkpath(folder_));
  ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), 0555), 0);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }
  const DatabaseInitStatus status = initialize_database();
  EXPECT_FALSE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialization failed: unable to open database file"));
}

// A read-only file without the application's tables cannot be initialised, so it is a failure,
// not a read-only start with nothing to show.
TEST_F(ReadOnlyDatabaseTest, ReadOnlyFileWithoutTheTablesFails) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  {
    // Opening for writing creates a file of zero bytes, which SQLite accepts as a valid database
    // without tables. The start therefore fails on the missing tables, not on a bad header. The
    // block closes the file before its mode changes.
    QFile empty(path_);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }
  const DatabaseInitStatus status = initialize_database();
  EXPECT_FALSE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_TRUE(status.message.startsWith(QStringLiteral("Initialization failed: "))) << status.message.toStdString();
}

// A writable file after a read-only start in the same process (tests, a second window) is written.
TEST_F(ReadOnlyDatabaseTest, WritableFileAfterAReadOnlyStartIsWrittenAgain) {
  // Locks the file but not the folder, so a single chmod below is enough to make the database
  // writable again.
  make_unwritable({"file", true, true, false});
  {
    ScopedPermissionChecks checks;
    if (!checks.effective()) {
      GTEST_SKIP() << "running as root without a way to give up the file-mode override";
    }
    // Confirms that the first start really was read-only; without that, the switch back to
    // ReadWrite would prove nothing.
    ASSERT_TRUE(initialize_database().read_only);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0600), 0);
  const DatabaseInitStatus status = initialize_database();
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(database_access(), DatabaseAccess::ReadWrite);
  Session session;
  add_transaction(session, TransactionBuilder(QStringLiteral("RO")).build());
  session.commit();
  // The 10 seeded transactions plus the one just committed. The second start must not seed again,
  // or the count would be higher.
  EXPECT_EQ(count_rows("transaction", path_), 11);
}

// A broken file is a failure with SQLite's text, never mistaken for a read-only one.
TEST_F(ReadOnlyDatabaseTest, CorruptReadOnlyFileIsAFailure) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  {
    QFile junk(path_);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Unlike a zero-byte file, 4096 bytes of 'j' lack the header SQLite looks for, so it reports
    // that the file is not a database.
    junk.write(QByteArray(4096, 'j'));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
  // There is no skip here: the content is unreadable as a database whether or not the file modes
  // are enforced.
  ScopedPermissionChecks checks;
  const DatabaseInitStatus status = initialize_database();
  EXPECT_FALSE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialization failed: file is not a database"));
}

}  // namespace
}  // namespace tallyvane
