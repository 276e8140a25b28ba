#include "app/db/database.h"
#include "app/db/session.h"
#include "support/core/case_name.h"
#include "support/core/sql.h"
#include "support/core/tool_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>

namespace tallyvane {
namespace {

const QString WRITER = QStringLiteral(TALLYVANE_TOOLS_BIN_DIR "/durability_writer");

const std::set<std::string> EXAMPLE_SYMBOLS = {"VTI",     "VXUS", "AAPL", "MSFT",    "BND",
                                               "BTC-USD", "NVDA", "IEF",  "ETH-USD", "KO"};

// What one writer run reported as committed before it was killed.
struct Reported {
  std::optional<std::string> initialized;
  std::map<std::int64_t, std::string> transactions;  // id -> symbol
  std::map<std::string, int> targets;                // asset type -> last percent
  std::map<std::int64_t, double> snapshots;          // id -> total value

  std::size_t rows() const { return transactions.size() + targets.size() + snapshots.size(); }
};

// Only whole lines count: a line cut by the kill was not reported.
Reported parse(const QByteArray& output) {
  Reported reported;
  const qsizetype end = output.lastIndexOf('\n');
  const QList<QByteArray> lines = end < 0 ? QList<QByteArray>() : output.left(end).split('\n');
  for (const QByteArray& raw : lines) {
    const std::string line = raw.toStdString();
    const QList<QByteArray> words = raw.split(' ');
    if (line.rfind("initialized ", 0) == 0) {
      reported.initialized = line.substr(12);
    } else if (words.size() == 4 && words[1] == "transaction") {
      reported.transactions[words[2].toLongLong()] = words[3].toStdString();
    } else if (words.size() == 4 && words[1] == "target") {
      reported.targets[words[2].toStdString()] = words[3].toInt();
    } else if (words.size() == 4 && words[1] == "snapshot") {
      reported.snapshots[words[2].toLongLong()] = words[3].toDouble();
    }
  }
  return reported;
}

bool has_our_tables(SQLite::Database& db) {
  return db.execAndGet(
               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
               "('transaction', 'target_allocation', 'app_setting', 'portfolio_snapshot')")
             .getInt() > 0;
}

struct Totals {
  int runs = 0;
  int kills = 0;
  int kills_before_tables = 0;  // the file held no table afterwards: the first start was cut short
  std::size_t rows_committed = 0;
  std::size_t rows_lost = 0;
};

// Checks the file after a kill; returns the rows reported committed that are missing.
std::size_t check_after_kill(const QString& path, const Reported& reported, bool& has_tables) {
  // Opened writable, as the next start would: SQLite replays the write-ahead log.
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  has_tables = has_our_tables(db);
  std::size_t lost = 0;
  if (!has_tables) {
    // A start cut short leaves nothing at all: no table, so no example row either.
    EXPECT_FALSE(reported.initialized.has_value()) << "initialised, yet no table in the file";
    return reported.rows();
  }

  // The example portfolio is there whole: tables and seeding are one commit.
  int example_transactions = 0;
  SQLite::Statement symbols(db, R"(SELECT symbol FROM "transaction")");
  while (symbols.executeStep()) {
    example_transactions += EXAMPLE_SYMBOLS.count(symbols.getColumn(0).getString()) > 0 ? 1 : 0;
  }
  EXPECT_EQ(example_transactions, 10);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM portfolio_snapshot WHERE reporting_currency = 'USD'").getInt(), 6);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM target_allocation").getInt(), 4);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM app_setting WHERE \"key\" = 'reporting_currency'").getInt(), 1);

  for (const auto& [id, symbol] : reported.transactions) {
    SQLite::Statement query(db, R"(SELECT symbol FROM "transaction" WHERE id = ?)");
    query.bind(1, static_cast<int64_t>(id));
    const bool present = query.executeStep() && query.getColumn(0).getString() == symbol;
    EXPECT_TRUE(present) << "transaction " << id << " " << symbol;
    lost += present ? 0 : 1;
  }
  for (const auto& [asset_type, percent] : reported.targets) {
    SQLite::Statement query(db, "SELECT target_percent FROM target_allocation WHERE asset_type = ?");
    query.bind(1, asset_type);
    // A later save of the same run may have committed without being reported yet.
    const bool present = query.executeStep() && query.getColumn(0).getDouble() >= percent;
    EXPECT_TRUE(present) << "target " << asset_type << " " << percent;
    lost += present ? 0 : 1;
  }
  for (const auto& [id, value] : reported.snapshots) {
    SQLite::Statement query(db, "SELECT total_value FROM portfolio_snapshot WHERE id = ?");
    query.bind(1, static_cast<int64_t>(id));
    const bool present = query.executeStep() && query.getColumn(0).getDouble() == value;
    EXPECT_TRUE(present) << "snapshot " << id;
    lost += present ? 0 : 1;
  }
  return lost;
}

// Starts the writer on `path`, kills it with SIGKILL `delay_ms` after its start (or, with
// `after_start_up`, after it reported its start-up) and returns what it reported.
Reported run_and_kill(const QString& path, const QString& tag, int delay_ms, bool after_start_up,
                      bool& finished_first) {
  QProcess writer;
  writer.setProgram(WRITER);
  writer.setArguments({path, tag});
  writer.setProcessChannelMode(QProcess::SeparateChannels);
  writer.start();
  EXPECT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
  QByteArray output;
  const auto running = [&] {
    output += writer.readAllStandardOutput();
    return writer.state() != QProcess::NotRunning;
  };
  if (after_start_up) {
    EXPECT_TRUE(process_until([&] { return !running() || output.contains("initialized "); }, 30000));
  }
  QElapsedTimer clock;
  clock.start();
  process_until([&] { return !running() || clock.elapsed() >= delay_ms; }, delay_ms + 5000);
  finished_first = writer.state() == QProcess::NotRunning;
  writer.kill();  // SIGKILL
  writer.waitForFinished(10000);
  output += writer.readAllStandardOutput();
  return parse(output);
}

// Many starts of the writer on a few files, each killed at a random moment (seeded, so a failure
// repeats): during start-up and seeding, or among transaction, target and snapshot saves. After
// every kill the file must be sound, hold every row the writer reported committed, and hold the
// example portfolio whole or not at all; a start after a cut-short first start seeds the file.
TEST(KillDuringWrites, NoCommittedRowIsLostAndSeedingIsAllOrNothing) {
  constexpr int FILES = 16;
  constexpr int KILLS_PER_FILE = 3;
  std::mt19937 random(20261215);
  Totals totals;

  // How long a first start takes here, so that first kills fall around the seeding commit.
  int first_start_ms = 0;
  {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QElapsedTimer clock;
    clock.start();
    const ToolRun run =
        run_tool(WRITER, {folder.filePath(QStringLiteral("calibration.db")), QStringLiteral("C"), QStringLiteral("0")},
                 QProcessEnvironment::systemEnvironment(), 30000);
    first_start_ms = static_cast<int>(clock.elapsed());
    ASSERT_TRUE(run.succeeded()) << run.output.toStdString();
    ASSERT_TRUE(run.output.contains(QStringLiteral("initialized Initialized successfully with example data")));
  }

  for (int file = 0; file < FILES; ++file) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("portfolio_app.db"));
    bool has_tables = false;
    for (int kill = 0; kill < KILLS_PER_FILE; ++kill) {
      SCOPED_TRACE("file " + std::to_string(file) + ", kill " + std::to_string(kill));
      // The first kill of each file falls around the first commit; the later ones among the saves.
      // A second try on a file still without tables lets the start-up finish first, so every file
      // also shows the next start completing what a killed first start left.
      const bool first_try = kill == 0;
      std::uniform_int_distribution<int> delay(first_try ? first_start_ms / 2 : 0,
                                               first_try ? first_start_ms + first_start_ms / 4 : 250);
      const QString tag = QStringLiteral("W%1-%2").arg(file).arg(kill);
      bool finished_first = false;
      const bool had_tables = has_tables;
      const Reported reported = run_and_kill(path, tag, delay(random), !first_try, finished_first);
      ASSERT_FALSE(finished_first) << "the writer stopped on its own";
      ++totals.runs;
      ++totals.kills;
      if (reported.initialized) {
        // The first start that gets through seeds the file, whatever earlier starts left.
        EXPECT_EQ(*reported.initialized,
                  had_tables ? "Initialized successfully" : "Initialized successfully with example data");
        totals.rows_committed += had_tables ? 0 : 21;  // ten buys, four targets, one setting, six snapshots
      }
      totals.rows_committed += reported.rows();
      if (!QFileInfo::exists(path)) {
        EXPECT_FALSE(reported.initialized.has_value());
        ++totals.kills_before_tables;
        continue;
      }
      totals.rows_lost += check_after_kill(path, reported, has_tables);
      totals.kills_before_tables += has_tables ? 0 : 1;
    }
  }

  std::cout << "kill -9 runs: " << totals.runs << ", kills: " << totals.kills
            << ", kills before the first commit: " << totals.kills_before_tables
            << ", rows committed: " << totals.rows_committed << ", rows lost: " << totals.rows_lost << std::endl;
  ::testing::Test::RecordProperty("runs", totals.runs);
  ::testing::Test::RecordProperty("kills_before_first_commit", totals.kills_before_tables);
  ::testing::Test::RecordProperty("rows_committed", static_cast<int>(totals.rows_committed));
  ::testing::Test::RecordProperty("rows_lost", static_cast<int>(totals.rows_lost));
  EXPECT_EQ(totals.rows_lost, 0u);
  EXPECT_GT(totals.rows_committed, 0u);
}

// The upgrade of a file of a release before, cut by SIGKILL at each of its file writes in turn (the
// writer kills itself there, so every moment is hit, none by chance): the copy beside it, the switch
// of its name, the added columns and tables, the commit, the checkpoint. After each kill the file is
// either the old layout or the new one, complete, with every stored value as it was; a copy that has
// its name is whole; and the next start finishes the upgrade.
class KillDuringTheUpgrade : public ::testing::TestWithParam<ReleaseFile> {};

// What tells the layouts apart, after SQLite replays the log as the next start would; the file must
// be sound.
struct Layout {
  int user_version = 0;
  bool typed = false;     // the transaction type column (version 2)
  int market_tables = 0;  // of the four the market data is kept in (version 3)

  bool operator==(const Layout&) const = default;
};

void PrintTo(const Layout& layout, std::ostream* os) {
  *os << "user_version " << layout.user_version << (layout.typed ? ", typed" : "") << ", " << layout.market_tables
      << " market tables";
}

Layout layout_after_kill(const QString& path) {
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  Layout layout;
  layout.user_version = db.execAndGet("PRAGMA user_version").getInt();
  layout.typed =
      db.execAndGet(R"(SELECT COUNT(*) FROM pragma_table_info('transaction') WHERE name = 'type')").getInt() == 1;
  layout.market_tables = db.execAndGet(
                               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                               "('market_close', 'market_history_range', 'market_quote', 'market_event')")
                             .getInt();
  return layout;
}

// The layout a file of that version has.
Layout layout_of_version(int version) { return {version == 1 ? 0 : version, version >= 2, version >= 3 ? 4 : 0}; }

TEST_P(KillDuringTheUpgrade, LeavesTheOldFileOrTheNewOneEachWhole) {
  const QString original = QString::fromUtf8(GetParam().file);
  const int version = GetParam().layout_version;
  const std::vector<std::string> values = stored_values_of_layout(original, version);
  const std::vector<std::string> content = database_content(original);
  const auto start = [](const QString& path, long kill_at) {
    return run_tool(WRITER, {path, QStringLiteral("U"), QStringLiteral("0"), QString::number(kill_at)},
                    QProcessEnvironment::systemEnvironment(), 30000);
  };

  long writes = 0;
  {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("portfolio_app.db"));
    ASSERT_TRUE(QFile::copy(original, path));
    const ToolRun counted = start(path, 0);
    ASSERT_TRUE(counted.succeeded()) << counted.output.toStdString();
    const qsizetype at = counted.output.indexOf(QStringLiteral("file writes "));
    ASSERT_GE(at, 0) << counted.output.toStdString();
    writes = counted.output.mid(at + 12).trimmed().toLong();
    ASSERT_GT(writes, 0);
  }

  int old_layouts = 0;
  int new_layouts = 0;
  for (long kill_at = 1; kill_at <= writes; ++kill_at) {
    SCOPED_TRACE("killed at file write " + std::to_string(kill_at) + " of " + std::to_string(writes));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("portfolio_app.db"));
    const QString copy = path + QStringLiteral(".before-v3");
    ASSERT_TRUE(QFile::copy(original, path));
    const ToolRun killed = start(path, kill_at);
    ASSERT_TRUE(killed.finished && !killed.normal_exit) << "not killed: " << killed.output.toStdString();
    ASSERT_FALSE(killed.output.contains(QStringLiteral("initialized"))) << killed.output.toStdString();

    const Layout layout = layout_after_kill(path);
    if (layout == layout_of_version(version)) {
      ++old_layouts;
    } else {
      EXPECT_EQ(layout, layout_of_version(3));
      ++new_layouts;
    }
    EXPECT_EQ(stored_values_of_layout(path, version), values);
    if (QFileInfo::exists(copy)) {
      SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
      EXPECT_EQ(database_content(copy), content);
    } else {
      EXPECT_EQ(layout, layout_of_version(version)) << "upgraded without its copy";
    }

    const ToolRun next = start(path, -1);
    ASSERT_TRUE(next.succeeded()) << next.output.toStdString();
    EXPECT_TRUE(next.output.startsWith(QStringLiteral("initialized Initialized successfully\n")))
        << next.output.toStdString();
    EXPECT_EQ(layout_after_kill(path), layout_of_version(3));
    EXPECT_EQ(stored_values_of_layout(path, version), values);
    EXPECT_TRUE(QFileInfo::exists(copy));
    if (HasFailure()) {
      return;
    }
  }
  // Both outcomes were reached: the kills fell before and after the commit.
  EXPECT_GT(old_layouts, 0);
  EXPECT_GT(new_layouts, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, KillDuringTheUpgrade, ::testing::ValuesIn(release_files()), CaseName());

}  // namespace
}  // namespace tallyvane
