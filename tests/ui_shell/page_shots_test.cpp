/*
 * Runs the page_shots executable as a separate process and judges it from outside: by its exit
 * code, its printed output, and the PNG and JSON it writes for a page. A fixture gives each test a
 * fresh home and a fresh output folder, so a file found there came from that test's own runs. The
 * tests cover single pages, the full set, bad arguments, and two failures at the database: a home
 * that cannot be created and a file another connection has locked. The home case also starts the
 * main program.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/database.h"
#include "support/core/temp_database.h"
#include "support/core/tool_run.h"

namespace tallyvane {
namespace {

const QString PAGE_SHOTS = page_shots_path();

// Runs the tool (or the program) in its own home folder; nothing may reach the network.
class PageShotsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folders or the built tool.
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(out_.isValid());
    ASSERT_TRUE(QFileInfo(PAGE_SHOTS).isExecutable()) << "build the page_shots tool first";
  }

  // An empty home_override selects the fixture's own home_. The last argument is the time limit; a
  // run that exceeds it shows up as finished being false.
  ToolRun run(const QString& program, const QStringList& arguments, const QString& home_override = QString()) const {
    return run_tool(program, arguments,
                    isolated_tool_environment(home_override.isEmpty() ? home_.path() : home_override), 180000);
  }

  nlohmann::json read_json(const QString& name) const { return read_page_json(out_.path(), name); }

  // Keeps the order of the JSON. A missing key makes at() throw, which fails the test instead of
  // passing as an empty list.
  static std::vector<std::string> label_texts(const nlohmann::json& page, const std::string& role) {
    std::vector<std::string> texts;
    for (const auto& label : page.at("labels")) {
      if (label.at("role") == role) {
        texts.push_back(label.at("text"));
      }
    }
    return texts;
  }

  QTemporaryDir home_;
  QTemporaryDir out_;
};

TEST_F(PageShotsRun, DashboardShotShowsItsHeader) {
  const ToolRun result = run(PAGE_SHOTS, {"--out", out_.path(), "--page", "Dashboard"});
  ASSERT_EQ(result.code(), 0) << result.output.toStdString();

  EXPECT_TRUE(QFileInfo(QDir(out_.path()).filePath("Dashboard.png")).size() > 0);
  const nlohmann::json page = read_json(QStringLiteral("Dashboard"));
  // Must stop here on null, because at() on a null JSON value throws.
  ASSERT_FALSE(page.is_null());
  EXPECT_EQ(page.at("page"), "Dashboard");
  EXPECT_EQ(page.at("window_title"), "Tallyvane");
  EXPECT_EQ(page.at("built"), true);
  EXPECT_EQ(page.at("settled"), true);
  // Comparing whole vectors also pins the count: a missing title fails, and so does a second one.
  EXPECT_EQ(label_texts(page, "pageTitle"), std::vector<std::string>{"Dashboard"});
  EXPECT_EQ(label_texts(page, "pageSubtitle").size(), 1u);
  EXPECT_TRUE(page.at("message_boxes").empty()) << page.at("message_boxes").dump();
  for (const char* key : {"buttons", "combo_boxes", "line_edits", "spin_boxes", "tables", "charts"}) {
    EXPECT_TRUE(page.at(key).is_array()) << key;
  }
  // Only the requested page is written.
  EXPECT_FALSE(QFileInfo::exists(QDir(out_.path()).filePath("Settings.json")));
  // The run used the given home: the brand-new database there got the example data.
  EXPECT_TRUE(QFileInfo::exists(QDir(home_.path()).filePath("data/portfolio_app.db")));
}

TEST_F(PageShotsRun, EveryPageIsWrittenWithoutNames) {
  const ToolRun result = run(PAGE_SHOTS, {"--out", out_.path()});
  ASSERT_EQ(result.code(), 0) << result.output.toStdString();
  for (const char* name :
       {"Dashboard", "AI Insights", "Transactions", "Positions", "Exposure", "Allocation", "Settings"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(QFileInfo::exists(QDir(out_.path()).filePath(QString::fromUtf8(name) + ".png")));
    const nlohmann::json page = read_json(QString::fromUtf8(name));
    ASSERT_FALSE(page.is_null());
    EXPECT_EQ(page.at("page"), name);
    EXPECT_EQ(page.at("built"), true);
    EXPECT_EQ(label_texts(page, "pageTitle"), std::vector<std::string>{name});
  }

  // A brand-new database in the temporary home: the settings page says so.
  const nlohmann::json settings = read_json(QStringLiteral("Settings"));
  std::vector<std::string> status_texts = label_texts(settings, "statusInfo");
  // canonicalFilePath() returns an empty string for a file that does not exist, so this path can
  // only be worked out after the run has created the database. It also resolves symbolic links in
  // the temporary folder's path.
  const std::string expected_path =
      "Database path: " +
      QDir::toNativeSeparators(QFileInfo(QDir(home_.path()).filePath("data/portfolio_app.db")).canonicalFilePath())
          .toStdString();
  EXPECT_NE(std::find(status_texts.begin(), status_texts.end(), "Status: Initialized successfully with example data"),
            status_texts.end());
  EXPECT_NE(std::find(status_texts.begin(), status_texts.end(), expected_path), status_texts.end());
}

TEST_F(PageShotsRun, UnknownPageFailsButOthersAreWritten) {
  // The unknown name comes first, so Exposure.json proves that the tool went on after the failure.
  const ToolRun result = run(PAGE_SHOTS, {"--out", out_.path(), "--page", "Reports", "--page", "Exposure"});
  EXPECT_NE(result.code(), 0);
  EXPECT_TRUE(result.output.contains(QStringLiteral("Reports"))) << result.output.toStdString();
  EXPECT_TRUE(QFileInfo::exists(QDir(out_.path()).filePath("Exposure.json")));
}

TEST_F(PageShotsRun, UsageErrorWithoutOutputFolder) {
  const ToolRun result = run(PAGE_SHOTS, {"--page", "Dashboard"});
  EXPECT_NE(result.code(), 0);
  EXPECT_TRUE(result.output.contains(QStringLiteral("usage")));
}

TEST_F(PageShotsRun, SizeOptionSetsTheWindowSize) {
  const ToolRun result = run(PAGE_SHOTS, {"--out", out_.path(), "--page", "Transactions", "--size", "1400x900"});
  ASSERT_EQ(result.code(), 0) << result.output.toStdString();
  const QImage image(QDir(out_.path()).filePath("Transactions.png"));
  // QImage counts device pixels, so this equality holds only when the shot is taken at a scale
  // factor of one.
  EXPECT_EQ(image.size(), QSize(1400, 900));

  // In turn: no height, a zero width, no numbers, and a third part.
  for (const char* bad : {"1400", "0x900", "axb", "1400x900x2"}) {
    EXPECT_NE(run(PAGE_SHOTS, {"--out", out_.path(), "--size", bad}).code(), 0) << bad;
  }
}

TEST_F(PageShotsRun, HomeThatCannotBeCreatedStopsStartUp) {
  // A file where the home folder should be.
  const QString blocker = QDir(home_.path()).filePath(QStringLiteral("not_a_folder"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  for (const QString& program : {PAGE_SHOTS, QStringLiteral(TALLYVANE_TOOLS_BIN_DIR "/../tallyvane")}) {
    SCOPED_TRACE(program.toStdString());
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    // page_shots gets its output folder so that it cannot fail merely for a missing --out.
    const QStringList arguments = program == PAGE_SHOTS ? QStringList{"--out", out_.path()} : QStringList{};
    // The home would lie beneath a regular file, where no folder can be made.
    const ToolRun result = run(program, arguments, blocker + QStringLiteral("/home"));
    EXPECT_NE(result.code(), 0);
    EXPECT_FALSE(result.output.trimmed().isEmpty());
    EXPECT_TRUE(QDir(out_.path()).isEmpty());
  }
}

// Another program keeps the file locked for the whole run: every "Database Busy" box defaults to
// Retry, so the tool must stop asking at some point and fail saying why, instead of running on.
TEST_F(PageShotsRun, ADatabaseThatStaysBusyEndsTheRunWithAReason) {
  const QString database = home_.path() + QStringLiteral("/data/portfolio_app.db");
  {
    const TestDatabaseScope scope(database);
    ASSERT_TRUE(initialize_database(test_database()).success);
  }
  // An exclusive lock of a rollback-journal file keeps readers out too.
  SQLite::Database other(database.toStdString(), SQLite::OPEN_READWRITE);
  // Must precede BEGIN, since the journal mode cannot change inside a transaction. In WAL mode,
  // BEGIN EXCLUSIVE would still let readers in.
  other.exec("PRAGMA journal_mode=DELETE");
  other.exec("BEGIN EXCLUSIVE");

  const ToolRun result = run(PAGE_SHOTS, {"--out", out_.path(), "--page", "Positions"});
  // Checked before the exit code, so a killed run is reported as a time-out and not as a wrong
  // code.
  ASSERT_TRUE(result.finished) << "killed at the time-out: " << result.output.toStdString();
  EXPECT_EQ(result.code(), 1) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("page_shots: the database stayed busy (another program holds a lock on it)"))
      << result.output.toStdString();
  // If an assertion returns earlier, closing the connection rolls the transaction back instead.
  other.exec("ROLLBACK");
}

}  // namespace
}  // namespace tallyvane
