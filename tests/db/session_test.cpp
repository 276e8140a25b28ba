/*
 * Runs database sessions against a real temporary SQLite file and checks what commit, rollback and
 * a session's end leave in it, how long a writer waits for a lock, and how SQLite failures
 * surface. The fixtures hold a TempDatabase that becomes the current test database, so a
 * TestSession opened afterwards works on its file. Results are mostly read back by path, outside
 * the session under test, so pending rows do not count. The lock tests add a raw connection that
 * plays another program. The tests at the end need no database: they pin down the text form of
 * date-times.
 */
#include "app/db/database.h"
#include "app/db/session.h"
#include "app/db/setting_store.h"
#include "app/db/database_error.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/case_name.h"
#include "support/core/matchers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace tallyvane {
namespace {

// Goes by path rather than through a session, so it counts what another reader of the file would
// see.
int setting_rows(const QString& path) { return ::tallyvane::count_rows("app_setting", path); }

// Leaves the commit to the caller. It does not go through guarded(), so a failure leaves here as a
// plain SQLite::Exception, and as a plain INSERT it fails on a key that already exists.
void insert_setting(Session& session, const std::string& key) {
  SQLite::Statement insert(session.connection(), R"(INSERT INTO app_setting ("key", value) VALUES (?, 'v'))");
  insert.bind(1, key);
  insert.exec();
}

class SessionTest : public ::testing::Test {
 protected:
  // Has to exist before a session is opened in the test body, because TestSession takes no path
  // and uses the current test database.
  TempDatabase db_;
};

TEST_F(SessionTest, EngineSessionOpensTheEnginesFile) {
  EXPECT_EQ(test_database().path(), db_.path());
  auto session = db_.engine().open_session();
  insert_setting(*session, "a");
  session->commit();
  EXPECT_EQ(setting_rows(db_.path()), 1);
}

TEST_F(SessionTest, NothingIsWrittenWithoutCommit) {
  {
    // The inner scope ends the session with its row still pending; the count after it shows that
    // closing does not commit.
    TestSession session;
    EXPECT_TRUE(session.is_active());
    insert_setting(session, "dropped");
    // Another connection does not see the pending row.
    EXPECT_EQ(setting_rows(db_.path()), 0);
  }
  EXPECT_EQ(setting_rows(db_.path()), 0);
}

TEST_F(SessionTest, RollbackDiscardsAndSessionStaysUsable) {
  TestSession session;
  insert_setting(session, "first");
  session.rollback();
  insert_setting(session, "second");
  session.commit();
  // No call starts a new transaction after a commit; the session has to do so itself. "first" was
  // rolled back, "second" and "third" were committed one by one, which makes 2 rows.
  insert_setting(session, "third");
  session.commit();
  EXPECT_TRUE(session.is_active());
  EXPECT_EQ(setting_rows(db_.path()), 2);
}

TEST_F(SessionTest, CommittedWorkSurvivesALaterFailure) {
  TestSession session;
  insert_setting(session, "kept");
  session.commit();
  // The failed insert must not take the committed row with it, so the count stays at 1.
  EXPECT_THROW(insert_setting(session, "kept"), SQLite::Exception);  // unique key
  EXPECT_EQ(setting_rows(db_.path()), 1);
}

TEST_F(SessionTest, SqliteFailuresBecomeDatabaseErrorsWithSqliteText) {
  TestSession session;
  // guarded() turns the SQLite exception into a DatabaseError and keeps SQLite's own message,
  // which the matcher looks for.
  EXPECT_THAT([&] { session.guarded([&] { return session.connection().exec("SELECT * FROM no_such_table"); }); },
              throws_with_text<DatabaseError>("no such table: no_such_table"));
}

TEST_F(SessionTest, UsesWriteAheadLogAndFullSync) {
  TestSession session;
  EXPECT_EQ(session.connection().execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(session.connection().execAndGet("PRAGMA synchronous").getInt(), 2);  // FULL
}

TEST_F(SessionTest, WorkerThreadWritesThroughItsOwnSession) {
  // The session is created inside the thread, so its connection is never shared with the test's
  // thread. The join comes before the count, or the commit might not have happened yet.
  std::thread worker([] {
    TestSession session;
    insert_setting(session, "from worker");
    session.commit();
  });
  worker.join();
  EXPECT_EQ(setting_rows(db_.path()), 1);
}

TEST_F(SessionTest, WriterWaitsForAnotherWriterInsteadOfFailing) {
  TestSession first;
  // SQLite allows one writer at a time, so this uncommitted insert holds the write lock that the
  // other thread needs.
  insert_setting(first, "first");
  std::thread other([] {
    TestSession second;
    insert_setting(second, "second");  // blocks on the lock until `first` commits
    second.commit();
  });
  // Gives the other thread time to run into the lock. The pause has to stay shorter than the wait
  // a worker session is allowed, or the second insert would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Must come before the join: the other thread waits for this lock, and joining first would hold
  // it until its wait ran out and its exception ended the program.
  first.commit();
  other.join();
  EXPECT_EQ(setting_rows(db_.path()), 2);
}

// Sessions on the UI thread (this one: the test's application lives here) wait only a moment for
// a locked file; workers keep the long wait.
TEST_F(SessionTest, UiThreadWaitsAMomentAndWorkersWaitLong) {
  const auto busy_timeout = [] {
    TestSession session;
    return session.connection().execAndGet("PRAGMA busy_timeout").getInt();
  };
  EXPECT_EQ(busy_timeout(), DATABASE_UI_BUSY_TIMEOUT_MS);
  int worker_timeout = 0;
  std::thread worker([&] { worker_timeout = busy_timeout(); });
  worker.join();
  EXPECT_EQ(worker_timeout, DATABASE_BUSY_TIMEOUT_MS);
  EXPECT_LT(DATABASE_UI_BUSY_TIMEOUT_MS, DATABASE_BUSY_TIMEOUT_MS);
}

// One way for another program to lock the file: `lock` is the statement that opens its
// transaction, and `reads_while_locked` tells whether a session can still read meanwhile.
struct LockCase {
  const char* name;
  const char* journal_mode;
  const char* lock;
  bool reads_while_locked;
};

// Another program's write lock, in both journal modes. Only an exclusive lock of a rollback-journal
// file keeps readers out; the others let them read (and so must we, though the file stays in its mode).
const LockCase LOCK_CASES[] = {
    {"wal_immediate", "WAL", "BEGIN IMMEDIATE", true},
    {"wal_exclusive", "WAL", "BEGIN EXCLUSIVE", true},
    {"rollback_immediate", "DELETE", "BEGIN IMMEDIATE", true},
    {"rollback_exclusive", "DELETE", "BEGIN EXCLUSIVE", false},
};

class LockedFileTest : public ::testing::TestWithParam<LockCase> {
 protected:
  TempDatabase db_;
};

TEST_P(LockedFileTest, UiSessionFailsAsBusyAndTheRetrySucceedsOnceTheLockIsGone) {
  const LockCase& lock = GetParam();
  // The other program: its own connection, which never waits itself.
  SQLite::Database other(db_.path().toStdString(), SQLite::OPEN_READWRITE, 0);
  // The journal mode is set before the transaction begins, because SQLite cannot switch to or from
  // WAL inside one.
  other.exec(std::string("PRAGMA journal_mode=") + lock.journal_mode);
  other.exec(lock.lock);

  // Both lambdas open a new session on each call, so the retry does not depend on the session that
  // failed.
  const auto save = [] {
    TestSession session;
    upsert_setting_value(session, QStringLiteral("reporting_currency"), QStringLiteral("EUR"));
    session.commit();
  };
  const auto read = [] {
    TestSession session;
    return get_setting_value(session, QStringLiteral("reporting_currency"));
  };
  // Saving needs the write lock, so it fails in all four cases; only reading differs between them.
  EXPECT_THAT(save, throws_with_text<DatabaseBusyError>(DatabaseBusyError::TEXT));
  if (lock.reads_while_locked) {
    // The failed save left nothing behind, so the key is absent and the read gives nullopt rather
    // than an error.
    EXPECT_NO_THROW(EXPECT_EQ(read(), std::nullopt));
  } else {
    EXPECT_THAT(read, throws_with_text<DatabaseBusyError>(DatabaseBusyError::TEXT));
  }

  // Releases the lock. The other program wrote no rows, so the value read below comes from the
  // repeated save.
  other.exec("ROLLBACK");
  EXPECT_NO_THROW(save());
  EXPECT_EQ(read(), QStringLiteral("EUR"));
}

INSTANTIATE_TEST_SUITE_P(Locks, LockedFileTest, ::testing::ValuesIn(LOCK_CASES), CaseName());

// A start on a file that has everything writes nothing, so another program's write lock neither
// fails it nor holds it for the long wait (where anyone can still read the file).
class LockedCompleteFileTest : public LockedFileTest {};

TEST_P(LockedCompleteFileTest, StartSucceedsWhileAnotherProgramWrites) {
  const LockCase& lock = GetParam();
  // The first start runs without a lock and creates what is missing; only then can the second one
  // find nothing to write.
  ASSERT_TRUE(initialize_database(test_database()).success);
  SQLite::Database other(db_.path().toStdString(), SQLite::OPEN_READWRITE, 0);
  other.exec(std::string("PRAGMA journal_mode=") + lock.journal_mode);
  other.exec(lock.lock);

  const DatabaseInitStatus status = initialize_database(test_database());

  EXPECT_TRUE(status.success) << status.message.toStdString();
  EXPECT_EQ(status.message, QStringLiteral("Initialized successfully"));
  other.exec("ROLLBACK");
}

// LOCK_CASES[3], the exclusive lock in rollback mode, is left out: it keeps readers out too, so a
// start could not even look at the file.
INSTANTIATE_TEST_SUITE_P(Locks, LockedCompleteFileTest, ::testing::Values(LOCK_CASES[0], LOCK_CASES[1], LOCK_CASES[2]),
                         CaseName());

TEST_F(SessionTest, StartOfAFileWithoutALaterIndexStillMakesIt) {
  ASSERT_TRUE(initialize_database(test_database()).success);
  // The file is otherwise complete, so a start that took the existing tables as proof of
  // completeness would not bring the index back.
  exec_sql("DROP INDEX ix_portfolio_snapshot_currency_timestamp");

  ASSERT_TRUE(initialize_database(test_database()).success);

  EXPECT_EQ(query_text("SELECT name FROM sqlite_master WHERE type = 'index' AND name = "
                       "'ix_portfolio_snapshot_currency_timestamp'"),
            std::optional<std::string>("ix_portfolio_snapshot_currency_timestamp"));
}

// Only a file locked by another connection is worth a retry.
TEST_F(SessionTest, OtherFailuresAreNotBusy) {
  TestSession session;
  // A busy error and a missing exception both fail the test, a plain DatabaseError passes, and an
  // exception of another type escapes and fails it as well.
  try {
    session.guarded([&] { return session.connection().exec("SELECT * FROM no_such_table"); });
    ADD_FAILURE() << "no failure";
  } catch (const DatabaseBusyError&) {
    ADD_FAILURE() << "a missing table is no busy file";
  } catch (const DatabaseError&) {
  }
}

TEST(SessionOpenTest, UnopenableFileIsADatabaseError) {
  QTemporaryDir folder;
  // SQLite can create a missing file but not the missing folders above it.
  EXPECT_THROW(Session(folder.filePath(QStringLiteral("missing/folder/x.db"))), DatabaseError);
  EXPECT_THROW(Session(folder.path()), DatabaseError);  // a folder, not a file
}

TEST(DatabasePathTest, TempDatabaseRestoresThePreviousPath) {
  // Holds the engine that was current before, so the last check compares the same object and not
  // just an equal path. The nested scopes end in reverse order: inner gives way to outer, outer to
  // this one.
  const std::shared_ptr<DatabaseEngine> before = current_test_database();
  {
    TempDatabase outer;
    {
      TempDatabase inner;
      EXPECT_EQ(test_database().path(), inner.path());
    }
    EXPECT_EQ(test_database().path(), outer.path());
  }
  EXPECT_EQ(current_test_database(), before);
}

TEST(DbDatetimeTest, FormatsLocalTimeWithSixFractionDigits) {
  // The 45 milliseconds become ".045000": padded to three digits, then three zeros. An invalid
  // date-time gives an empty text.
  const QDateTime value(QDate(2024, 3, 5), QTime(9, 7, 3, 45), Qt::LocalTime);
  EXPECT_EQ(format_db_datetime(value), QStringLiteral("2024-03-05 09:07:03.045000"));
  EXPECT_EQ(format_db_datetime(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
            QStringLiteral("2024-12-31 23:59:59.000000"));
  EXPECT_TRUE(format_db_datetime(QDateTime()).isEmpty());
}

TEST(DbDatetimeTest, OtherZonesAreWrittenAsLocalTime) {
  // The text carries no zone, so the value is converted to local time before it is written.
  // Parsing reads it as local time again and arrives at the same instant.
  const QDateTime utc(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
  EXPECT_EQ(format_db_datetime(utc), format_db_datetime(utc.toLocalTime()));
  EXPECT_EQ(parse_db_datetime(format_db_datetime(utc)), utc);
}

TEST(DbDatetimeTest, TextOrderIsTimeOrder) {
  // One millisecond later is 10:00:00.000, and one day later is the 10th. Both compare correctly
  // as text only because of the leading zeros: "09" sorts before "10", but "9" would sort after
  // it.
  const QDateTime base(QDate(2024, 1, 9), QTime(9, 59, 59, 999));
  EXPECT_LT(format_db_datetime(base), format_db_datetime(base.addMSecs(1)));
  EXPECT_LT(format_db_datetime(base), format_db_datetime(base.addDays(1)));
}

TEST(DbDatetimeTest, ParsesBothForms) {
  struct Case {
    const char* text;
    QDateTime expected;
  };
  // Accepts a blank or a "T" between date and time, and blanks around the text. A fraction is read
  // by its decimal place, so ".5" is 500 ms, and digits beyond milliseconds are cut: ".123456"
  // gives 123 ms.
  const Case cases[] = {
      {"2024-03-05 09:07:03.045000", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 45))},
      {"2024-03-05 09:07:03", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))},
      {"2024-03-05 09:07:03.5", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 500))},
      {"2024-03-05T09:07:03.123456", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 123))},
      {"2024-03-05T09:07:03", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))},
      {" 2024-03-05 09:07:03 ", QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3))},
      {"2024-02-29 23:59:59", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_db_datetime(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
  // Each of these must give an invalid date-time. "09:7:033" and "+024-03-05" have the right
  // length but not a digit in every digit position; 2023 had no February 29.
  for (const char* bad :
       {"", "2024-03-05", "yesterday", "2024-13-05 09:07:03", "2024-03-05 25:00:00", "2023-02-29 10:00:00",
        "2024-03-05 09:07:60", "2024-03-05_09:07:03", "2024-03-05 09:7:033", "+024-03-05 09:07:03"}) {
    EXPECT_FALSE(parse_db_datetime(QString::fromLatin1(bad)).isValid()) << bad;
  }
}

TEST(DbDatetimeTest, RoundTripAndUtcParsing) {
  const QDateTime value(QDate(2023, 7, 14), QTime(18, 0, 1, 250));
  EXPECT_EQ(parse_db_datetime(format_db_datetime(value)), value);
  const QDateTime utc = parse_db_datetime(QStringLiteral("2023-07-14 18:00:01"), Qt::UTC);
  // Checked on its own because QDateTime equality compares instants and would accept the same
  // moment in another time spec.
  EXPECT_EQ(utc.timeSpec(), Qt::UTC);
  EXPECT_EQ(utc, QDateTime(QDate(2023, 7, 14), QTime(18, 0, 1), Qt::UTC));
}

}  // namespace
}  // namespace tallyvane
