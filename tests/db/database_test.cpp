/*
 * Checks what a start does to the database file: which files get tables and example rows, what
 * status comes back, and how failures, racing starts and file modes turn out. The fixture points
 * test_database() at a path in a temporary folder, initialize_database runs against it, and a
 * separate session or count_rows then reads the stored result. Sessions must commit before another
 * session or start can see their changes. The later suites skip the start and call the example
 * builders and seed_example_data directly, where amounts, dates and rollback can be checked
 * exactly.
 */
#include "app/db/database.h"
#include "app/db/transaction_store.h"
#include "app/utils/decimal.h"
#include "app/db/database_error.h"
#include "fakes/fake_clock.h"
#include "support/core/case_name.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <latch>
#include <thread>

namespace tallyvane {
namespace {

// The table name is pasted in because SQLite cannot bind an identifier as a parameter. The double
// quotes are needed for "transaction", which is an SQL keyword. The count runs on the caller's own
// connection, so it includes that session's uncommitted changes.
int count(Session& session, const char* table) {
  return session.connection().execAndGet(std::string("SELECT COUNT(*) FROM \"") + table + "\"").getInt();
}

// Points the test database at a file in a temporary folder that does not exist yet.
class InitializeDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Only the temporary folder exists at this point. The data folder below it is left out on
    // purpose for the start to create, so tests that prepare a file themselves must make that
    // folder first.
    use(folder_.filePath(QStringLiteral("data/portfolio_app.db")));
  }
  void TearDown() override { scope_.reset(); }

  // Can be called again inside a test to move to another path. emplace destroys the old scope
  // before it builds the new one, so two scopes are not alive together.
  void use(const QString& path) {
    path_ = path;
    scope_.emplace(path);
  }

  // Declared before scope_, so it is destroyed after it and the folder outlives the scope that
  // points into it.
  QTemporaryDir folder_;
  std::optional<TestDatabaseScope> scope_;
  QString path_;
};

TEST_F(InitializeDatabaseTest, FirstStartCreatesTablesAndExampleData) {
  ASSERT_FALSE(QFileInfo::exists(folder_.filePath(QStringLiteral("data"))));
  // One second before midnight: the reference day must be the clock's own day, 2024-03-01. The
  // first buy then falls on 2023-04-06, 330 days earlier, and the last on 2024-02-23, 7 days
  // earlier.
  const FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59)));
  const DatabaseInitStatus status = initialize_database(test_database(), clock);
  EXPECT_TRUE(status.success);
  EXPECT_EQ(status.database_path, path_);
  EXPECT_EQ(status.message, QStringLiteral("Initialized successfully with example data"));

  TestSession session;
  EXPECT_EQ(count(session, "transaction"), 10);
  EXPECT_EQ(count(session, "target_allocation"), 4);
  EXPECT_EQ(count(session, "portfolio_snapshot"), 6);
  // 35 + 35 + 20 + 10 = 100. These are whole numbers, which a double holds exactly, so comparing
  // without a tolerance works.
  EXPECT_EQ(session.connection().execAndGet("SELECT SUM(target_percent) FROM target_allocation").getDouble(), 100.0);
  SQLite::Statement settings(session.connection(), R"(SELECT "key", value FROM app_setting)");
  ASSERT_TRUE(settings.executeStep());
  EXPECT_EQ(settings.getColumn(0).getString(), "reporting_currency");
  EXPECT_EQ(settings.getColumn(1).getString(), "USD");
  // No second row: the reporting currency is the one setting that seeding writes.
  EXPECT_FALSE(settings.executeStep());

  const auto transactions = list_transactions(session);
  ASSERT_EQ(transactions.size(), 10u);
  // The list comes back with the oldest buy first, so front and back are the two ends of the
  // example's time span.
  EXPECT_EQ(transactions.front().symbol, QStringLiteral("VTI"));
  EXPECT_EQ(transactions.front().transaction_date, QDate(2024, 3, 1).addDays(-330));
  EXPECT_EQ(transactions.back().symbol, QStringLiteral("KO"));
  EXPECT_EQ(transactions.back().transaction_date, QDate(2024, 3, 1).addDays(-7));
  for (const Transaction& t : transactions) {
    EXPECT_EQ(t.currency, QStringLiteral("USD"));
    // The builder leaves created_at empty, so a value here shows that it was filled in on the way
    // into the table.
    EXPECT_TRUE(t.created_at.has_value());
  }
}

TEST_F(InitializeDatabaseTest, SecondStartAddsNothing) {
  ASSERT_TRUE(initialize_database(test_database()).success);
  {
    // The inner block ends this session before the second start. Removing one row makes the
    // outcomes tell apart: 9 rows mean nothing was added, while a second full seeding would give
    // 19.
    TestSession session;
    session.connection().exec(R"(DELETE FROM "transaction" WHERE symbol = 'KO')");
    session.commit();
  }
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_TRUE(status.success);
  EXPECT_EQ(status.message, QStringLiteral("Initialized successfully"));
  TestSession session;
  EXPECT_EQ(count(session, "transaction"), 9);
  EXPECT_EQ(count(session, "portfolio_snapshot"), 6);
}

// What a start finds at the path, and whether it seeds. Only a file with none of the
// application's tables is brand new; one with its tables, even empty ones, is the user's.
struct StartingState {
  const char* name;
  // Prepares the file at `path` (its folder exists); nothing for a missing file.
  void (*prepare)(const QString& path);
  // Also decides the expected message and the other two tables: 4 targets and 1 setting when
  // seeded, none of either when not.
  bool seeded;
  int transactions;  // rows afterwards
  int snapshots;
};

// WriteOnly creates the file or empties an existing one, so empty bytes give a file of length
// zero. A failed ASSERT here returns from this helper only; the calling test carries on.
void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Uses a plain SQLite connection, so the application's own code has no part in what the file
// holds. OPEN_CREATE makes a missing file but not a missing folder. exec runs several statements
// separated by semicolons, and the connection closes on return.
void run_sql(const QString& path, const char* sql) {
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(sql);
}

// A single row with a symbol the example does not use. If a start seeded next to it, the count
// would be 11 instead of 1.
const char* const ONE_BUY =
    R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
       VALUES ('OWN', 'Stock', 1, 1, '2024-01-01', 0, 'USD'))";

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// prepare.
const StartingState STARTING_STATES[] = {
    {"missing", [](const QString&) {}, true, 10, 6},
    {"zero_length", [](const QString& path) { write_bytes(path, {}); }, true, 10, 6},
    // What a first start killed before its commit leaves: SQLite's header in WAL mode, no table.
    {"wal_header_no_tables", [](const QString& path) { run_sql(path, "PRAGMA journal_mode=WAL"); }, true, 10, 6},
    {"foreign_table_only",
     [](const QString& path) { run_sql(path, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')"); }, true,
     10, 6},
    {"our_tables_empty",
     [](const QString& path) {
       // Opens the file by its path, ahead of the start under test. The commit is needed because
       // creating tables is part of the transaction in SQLite and would be undone with it.
       Session session(path);
       create_tables(session);
       session.commit();
     },
     false, 0, 0},
    {"our_tables_with_rows",
     [](const QString& path) {
       Session session(path);
       create_tables(session);
       session.connection().exec(ONE_BUY);
       session.commit();
     },
     false, 1, 0},
    // Left by an older version that created the tables one by one: the rest is added, nothing seeded.
    {"only_transaction_table",
     [](const QString& path) {
       // Creating all the tables and dropping three leaves the remaining one in its current shape.
       // The later counts of 0 on the dropped tables also prove that the start made them again,
       // since counting a missing table is an error.
       Session session(path);
       create_tables(session);
       session.connection().exec("DROP TABLE portfolio_snapshot; DROP TABLE app_setting; DROP TABLE target_allocation");
       session.commit();
     },
     false, 0, 0},
};

// The base fixture derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StartingStateTest : public InitializeDatabaseTest, public ::testing::WithParamInterface<StartingState> {};

TEST_P(StartingStateTest, SeedsOnlyAFileWithoutTheApplicationsTables) {
  const StartingState& state = GetParam();
  // The prepare functions open files in this folder and cannot make it themselves.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).absolutePath()));
  state.prepare(path_);

  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_TRUE(status.success) << status.message.toStdString();
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(status.message, state.seeded ? QStringLiteral("Initialized successfully with example data")
                                         : QStringLiteral("Initialized successfully"));
  TestSession session;
  EXPECT_EQ(count(session, "transaction"), state.transactions);
  EXPECT_EQ(count(session, "portfolio_snapshot"), state.snapshots);
  EXPECT_EQ(count(session, "target_allocation"), state.seeded ? 4 : 0);
  EXPECT_EQ(count(session, "app_setting"), state.seeded ? 1 : 0);

  // A second start never seeds again, also after every example row was deleted.
  session.connection().exec(R"(DELETE FROM "transaction"; DELETE FROM portfolio_snapshot)");
  // The session stays open across the next start. Without this commit the start would not see the
  // deletions and could meet the write lock they hold.
  session.commit();
  // The tables still exist although two of them are empty, and the decision rests on the tables,
  // not on their rows.
  EXPECT_EQ(initialize_database(test_database()).message, QStringLiteral("Initialized successfully"));
  EXPECT_EQ(count(session, "transaction"), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, StartingStateTest, ::testing::ValuesIn(STARTING_STATES), CaseName());

TEST_F(InitializeDatabaseTest, ForeignTableSurvivesTheSeeding) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).absolutePath()));
  run_sql(path_, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept')");
  ASSERT_TRUE(initialize_database(test_database()).success);
  TestSession session;
  // The start added its tables and rows beside the foreign table and left that table's content
  // alone.
  EXPECT_EQ(session.connection().execAndGet("SELECT body FROM notes").getString(), "kept");
}

// A start that fails half-way leaves no table behind, so the next start sees a brand-new file and
// seeds it whole.
TEST_F(InitializeDatabaseTest, FailedFirstStartIsCompletedByTheNext) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).absolutePath()));
  // A foreign trigger cannot exist on a missing table; a view named like the last table can, and
  // makes creating that table fail after the others were made in the same transaction.
  run_sql(path_, "CREATE VIEW portfolio_snapshot AS SELECT 1 AS x");
  const DatabaseInitStatus failed_start = initialize_database(test_database());
  EXPECT_FALSE(failed_start.success);
  {
    TestSession session;
    // The view is still there under the name of an application table, so this also shows that a
    // view does not count as one.
    EXPECT_FALSE(has_application_tables(session));
    // Removes the obstacle. With the view in place the next start would fail at the same table
    // again.
    session.connection().exec("DROP VIEW portfolio_snapshot");
    session.commit();
  }
  const DatabaseInitStatus next_start = initialize_database(test_database());
  // The message with example data proves that the file was still taken for a new one. Had the
  // failed start kept some tables, this start would have completed them without seeding.
  EXPECT_EQ(next_start.message, QStringLiteral("Initialized successfully with example data"));
  EXPECT_EQ(count_rows("transaction", path_), 10);
  EXPECT_EQ(count_rows("portfolio_snapshot", path_), 6);
}

// Two programs starting at the same moment on a new home: neither reports a failed start, and the
// example goes in once. Each round is a new file; the latch lets both starts go at once.
TEST_F(InitializeDatabaseTest, StartsRacingOnANewFileBothSucceedAndSeedOnce) {
  // Whether two starts really overlap is up to the thread scheduler, so a single round could pass
  // by luck.
  constexpr int ROUNDS = 40;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round gets its own folder as well as its own file, so the two starts also compete to
    // create the folder.
    use(folder_.filePath(QStringLiteral("race%1/data/portfolio_app.db").arg(round)));
    // Each thread writes only its own slot, and the slots are read after both joins, so the array
    // needs no lock.
    std::array<DatabaseInitStatus, 2> statuses;
    std::latch ready(2);
    const auto start = [&](std::size_t index) {
      // Blocks until both threads have arrived, so neither gets a head start from being created
      // first.
      ready.arrive_and_wait();
      statuses.at(index) = initialize_database(test_database());
    };
    std::thread first(start, 0);
    std::thread second(start, 1);
    first.join();
    second.join();
    int seeded = 0;
    for (const DatabaseInitStatus& status : statuses) {
      EXPECT_TRUE(status.success) << status.message.toStdString();
      seeded += status.message == QStringLiteral("Initialized successfully with example data") ? 1 : 0;
    }
    // One start must report the seeding and the other a plain success. A sum of 2 would mean that
    // both seeded, which would also show as 20 transactions below.
    EXPECT_EQ(seeded, 1);
    EXPECT_EQ(count_rows("transaction", path_), 10);
    EXPECT_EQ(count_rows("portfolio_snapshot", path_), 6);
    EXPECT_EQ(count_rows("target_allocation", path_), 4);
    // Stops at the first bad round, so its trace is not buried under later ones.
    if (HasFailure()) {
      return;
    }
  }
}

// SQLite makes its side files with the mode of the database file, so all three are owner-only
// whatever the umask.
TEST_F(InitializeDatabaseTest, DatabaseAndSideFilesAreOwnerOnly) {
  // With a umask of 0 nothing is masked out, so the modes seen below are those the code asked for.
  // A strict umask such as 077 would hide a mode that is too open.
  const mode_t previous_umask = ::umask(0);
  const DatabaseInitStatus status = initialize_database(test_database());
  ASSERT_TRUE(status.success) << status.message.toStdString();
  // Kept open until the files are checked: SQLite removes the -wal and -shm files when the last
  // connection closes cleanly. The committed delete makes sure that something was written through
  // them.
  TestSession session;
  session.connection().exec(R"(DELETE FROM "transaction" WHERE symbol = 'KO')");
  session.commit();
  ::umask(previous_umask);
  for (const QString& file : {path_, path_ + QStringLiteral("-wal"), path_ + QStringLiteral("-shm")}) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << file.toStdString();
    // The mask drops the file type bits, which st_mode carries next to the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file.toStdString();
  }
  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "a folder made for the file";
}

TEST_F(InitializeDatabaseTest, MissingFoldersAreCreated) {
  use(folder_.filePath(QStringLiteral("several/levels/deep/custom.db")));
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_TRUE(status.success) << status.message.toStdString();
  EXPECT_TRUE(QFileInfo(path_).isFile());
}

TEST_F(InitializeDatabaseTest, FileInTheWayOfTheFolderIsReportedNotThrown) {
  // A regular file stands where a folder is needed, so the path below it cannot be created.
  QFile blocker(folder_.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  use(folder_.filePath(QStringLiteral("blocker/portfolio_app.db")));

  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  // The path is filled in on failure too, so the caller can name the file concerned.
  EXPECT_EQ(status.database_path, path_);
  EXPECT_TRUE(status.message.startsWith(QStringLiteral("Initialization failed: "))) << status.message.toStdString();
  // Longer than the prefix alone, so some reason must follow it. The text of the reason is left
  // open here, unlike in the next two tests.
  EXPECT_GT(status.message.size(), QStringLiteral("Initialization failed: ").size());
}

TEST_F(InitializeDatabaseTest, UnopenableDatabaseIsReportedNotThrown) {
  use(folder_.path());  // a folder cannot be opened as a database file
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  // The part after the prefix is SQLite's own text for a file it cannot open.
  EXPECT_EQ(status.message, QStringLiteral("Initialization failed: unable to open database file"));
}

TEST_F(InitializeDatabaseTest, CorruptFileIsReportedNotThrown) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path_).absolutePath()));
  QFile junk(path_);
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // The size is not the problem: these bytes lack the header that SQLite expects at the start of a
  // database file. An empty file, by contrast, is accepted as a new database.
  junk.write(QByteArray(4096, 'j'));
  junk.close();
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_FALSE(status.success);
  EXPECT_EQ(status.message, QStringLiteral("Initialization failed: file is not a database"));
}

TEST_F(InitializeDatabaseTest, LongSettingValueIsStoredWhole) {
  ASSERT_TRUE(initialize_database(test_database()).success);
  // SQLite does not enforce a declared column length, so 250 characters, under a key of 120, must
  // come back uncut.
  const std::string value(250, 'v');
  {
    TestSession session;
    SQLite::Statement insert(session.connection(), R"(INSERT INTO app_setting ("key", value) VALUES (?, ?))");
    insert.bind(1, std::string(120, 'k'));
    insert.bind(2, value);
    insert.exec();
    session.commit();
  }
  // A second session reads the value after the first has ended, so it comes from the stored data
  // and not from the writer's uncommitted state.
  TestSession session;
  SQLite::Statement read(session.connection(), R"(SELECT value FROM app_setting WHERE "key" = ?)");
  read.bind(1, std::string(120, 'k'));
  ASSERT_TRUE(read.executeStep());
  EXPECT_EQ(read.getColumn(0).getString(), value);
}

TEST(ExampleDataTest, TransactionsAreDatedFromTheReferenceDay) {
  const QDate reference(2024, 3, 1);
  const auto transactions = build_example_transactions(reference);
  const int days_ago[] = {330, 300, 250, 210, 170, 130, 95, 60, 25, 7};
  const char* symbols[] = {"VTI", "VXUS", "AAPL", "MSFT", "BND", "BTC-USD", "NVDA", "IEF", "ETH-USD", "KO"};
  ASSERT_EQ(transactions.size(), 10u);
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    EXPECT_EQ(transactions[i].symbol, QString::fromLatin1(symbols[i]));
    EXPECT_EQ(transactions[i].transaction_date, reference.addDays(-days_ago[i]));
    EXPECT_EQ(transactions[i].currency, QStringLiteral("USD"));
    // Ids and creation times belong to stored rows, so freshly built buys have neither.
    EXPECT_FALSE(transactions[i].id.has_value());
    EXPECT_FALSE(transactions[i].created_at.has_value());
  }
  // Index 5 is the BTC-USD buy, dated 130 days back: 0.08 × 43250 + 2.5 = 3462.50 invested. It is
  // the one buy checked field by field, because its fractional quantity and fee would show a loss
  // of precision.
  EXPECT_EQ(transactions[5].quantity, Decimal::from_double(0.08));
  EXPECT_EQ(transactions[5].unit_price, Decimal::from_double(43250.0));
  EXPECT_EQ(transactions[5].fees, Decimal::from_double(2.5));
  EXPECT_EQ(transactions[5].asset_type, QStringLiteral("Crypto"));
  EXPECT_EQ(transactions[5].notes, QStringLiteral("Small crypto allocation starter."));
}

TEST(ExampleDataTest, TargetsFollowTheAssetTypeOrder) {
  const auto targets = build_example_target_allocations();
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0].asset_type, QStringLiteral("Stock"));
  EXPECT_EQ(targets[0].target_percent, Decimal::from_double(35.0));
  EXPECT_EQ(targets[1].asset_type, QStringLiteral("ETF"));
  EXPECT_EQ(targets[1].target_percent, Decimal::from_double(35.0));
  EXPECT_EQ(targets[2].asset_type, QStringLiteral("Bond"));
  EXPECT_EQ(targets[2].target_percent, Decimal::from_double(20.0));
  EXPECT_EQ(targets[3].asset_type, QStringLiteral("Crypto"));
  EXPECT_EQ(targets[3].target_percent, Decimal::from_double(10.0));
}

TEST(ExampleDataTest, SnapshotsAreExactToTheCent) {
  const QDate reference(2024, 3, 1);
  // The builder gets no reference day, only the buys. Each snapshot falls on the day after the
  // 2nd, 4th, 6th, 8th, 9th or 10th buy, so 300 days ago becomes 299 and 7 becomes 6.
  const auto snapshots = build_example_snapshots(build_example_transactions(reference));
  struct Expected {
    int days_ago;
    double invested;
    double value;
    double pl;
  };
  // First: (8 × 221.4 + 1) + (12 × 59.8 + 1) = 2490.80; × 1.01 = 2515.708 -> 2515.71.
  const Expected expected[] = {
      {299, 2490.80, 2515.71, 24.91},   {209, 5954.80, 6133.44, 178.64},   {129, 10875.30, 11310.31, 435.01},
      {59, 16260.55, 17236.18, 975.63}, {24, 20204.05, 21820.37, 1616.32}, {6, 21123.80, 23236.18, 2112.38},
  };
  ASSERT_EQ(snapshots.size(), 6u);
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snapshots[i].timestamp,
              QDateTime(reference.addDays(-expected[i].days_ago), QTime(15, 30), Qt::LocalTime));
    EXPECT_EQ(snapshots[i].reporting_currency, QStringLiteral("USD"));
    // Compared without a tolerance: the result must be the very double that the two-decimal
    // literal gives. The gain is the difference of the rounded amounts, as in 2515.71 - 2490.80 =
    // 24.91.
    EXPECT_EQ(snapshots[i].total_invested, expected[i].invested);
    EXPECT_EQ(snapshots[i].total_value, expected[i].value);
    EXPECT_EQ(snapshots[i].total_unrealized_pl, expected[i].pl);
  }
}

TEST(ExampleDataTest, SnapshotAmountsRoundHalfToEven) {
  // 0.125 × 1 + 0 = 0.125 -> 0.12 (half to even); value 0.12 × 1.01 = 0.1212 -> 0.12.
  std::vector<Transaction> transactions(10);
  // The snapshots take their dates from the buys, so all ten need one even though only the first
  // has an amount.
  for (auto& t : transactions) {
    t.transaction_date = QDate(2024, 1, 1);
  }
  transactions[0].quantity = Decimal::from_double(1.0);
  // A double holds 0.125 exactly, so this is a true tie; rounding half up would give 0.13.
  transactions[0].unit_price = Decimal::from_double(0.125);
  const auto snapshots = build_example_snapshots(transactions);
  ASSERT_EQ(snapshots.size(), 6u);
  EXPECT_EQ(snapshots[0].total_invested, 0.12);
  // Shows that the value is worked out from the rounded amount: 0.125 × 1.01 = 0.12625 would round
  // to 0.13.
  EXPECT_EQ(snapshots[0].total_value, 0.12);
  EXPECT_EQ(snapshots[0].total_unrealized_pl, 0.0);
}

TEST(SeedExampleDataTest, StoredSnapshotsAndTimestampsAreExact) {
  TempDatabase db;
  const FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
  TestSession session;
  ASSERT_TRUE(seed_example_data(session, clock));
  session.commit();
  SQLite::Statement query(session.connection(),
                          "SELECT timestamp, total_value, total_invested, total_unrealized_pl, reporting_currency "
                          "FROM portfolio_snapshot ORDER BY id");
  ASSERT_TRUE(query.executeStep());
  // 300 days before the clock's day is 2023-05-06, so the first snapshot is stored as 2023-05-07
  // 15:30:00.000000. The clock's own time, 08:00, plays no part in it.
  const QDate vxus_date = QDate(2024, 3, 1).addDays(-300);
  EXPECT_EQ(QString::fromStdString(query.getColumn(0).getString()),
            vxus_date.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 15:30:00.000000"));
  // Worked out in Decimal from strings, so no binary rounding creeps into the expected value:
  // 1771.2 + 1 + 717.6 + 1 = 2490.8.
  const Decimal first_two = Decimal::from_string("8.0") * Decimal::from_string("221.4") + Decimal(1) +
                            Decimal::from_string("12.0") * Decimal::from_string("59.8") + Decimal(1);
  EXPECT_EQ(query.getColumn(2).getDouble(), first_two.round_places(2).to_double());
  EXPECT_EQ(query.getColumn(1).getDouble(), (first_two * Decimal::from_string("1.01")).round_places(2).to_double());
  EXPECT_EQ(query.getColumn(3).getDouble(), 24.91);
  EXPECT_EQ(query.getColumn(4).getString(), "USD");
}

TEST(SeedExampleDataTest, WritesNothingWhenTransactionsExist) {
  TempDatabase db;
  TestSession session;
  session.connection().exec(
      R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
         VALUES ('X', 'Stock', 1, 1, '2024-01-01', 0, 'USD'))");
  // The inserted row is not committed, but seeding runs on the same session and sees it. One row
  // is enough to hold back the targets and the setting as well.
  EXPECT_FALSE(seed_example_data(session));
  EXPECT_EQ(count(session, "transaction"), 1);
  EXPECT_EQ(count(session, "target_allocation"), 0);
  EXPECT_EQ(count(session, "app_setting"), 0);
}

TEST(SeedExampleDataTest, ReportingCurrencyAlreadyChosenIsKept) {
  TempDatabase db;
  TestSession session;
  session.connection().exec(R"(INSERT INTO app_setting ("key", value) VALUES ('reporting_currency', 'EUR'))");
  ASSERT_TRUE(seed_example_data(session));
  EXPECT_EQ(count(session, "transaction"), 10);
  // Still one row: seeding neither replaces the chosen currency nor adds a second setting, while
  // the transactions go in as usual.
  EXPECT_EQ(count(session, "app_setting"), 1);
  EXPECT_EQ(session.connection().execAndGet("SELECT value FROM app_setting").getString(), "EUR");
}

TEST(SeedExampleDataTest, FailureLeavesNoExampleRowBehind) {
  TempDatabase db;
  {
    TestSession session;
    session.connection().exec("DROP TABLE portfolio_snapshot");  // the last step will fail
    session.commit();
  }
  {
    // This session ends without a commit after the exception. The new session below reads what the
    // file really kept, which must be none of the rows written before the failing step.
    TestSession session;
    EXPECT_THROW(seed_example_data(session), DatabaseError);
  }
  TestSession session;
  EXPECT_EQ(count(session, "transaction"), 0);
  EXPECT_EQ(count(session, "target_allocation"), 0);
  EXPECT_EQ(count(session, "app_setting"), 0);
}

}  // namespace
}  // namespace tallyvane
