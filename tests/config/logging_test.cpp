/*
 * Checks the logging set-up and the rotating file behind it by logging real records and reading
 * the files back. The first fixture points the application at a temporary home folder, detaches
 * the process-wide outputs around each test and goes through configure_logging and get_logger. The
 * second builds a RotatingFileSink directly on a file of its own, with a chosen size limit and
 * free-space probe, so that rotation and a full disk can be played through in few lines.
 * Environment, paths and outputs belong to the whole process, so the order in which they are reset
 * matters.
 */
#include "app/config/free_space.h"
#include "app/config/logging.h"
#include "app/config/paths.h"
#include "app/config/rotating_file_sink.h"
#include "support/core/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tallyvane {
namespace {

// Group 1 captures the level name, which the tests compare. The anchor at the start makes a line
// fail that begins in the middle of another record.
const QRegularExpression LINE_LAYOUT(
    QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} (DEBUG|INFO|WARNING|ERROR|CRITICAL) [\w.]+: .*$)"));

// A file that cannot be opened gives an empty list, just as an empty file does. The text "a\nb\n"
// splits into "a", "b" and an empty piece after the last newline; that piece is dropped so that
// the size equals the number of records.
QStringList read_lines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  return lines;
}

// A disk with room, whatever the disk running the tests holds.
std::optional<std::uint64_t> roomy_disk(const std::filesystem::path&) { return 100 * LOW_DISK_SPACE_BYTES; }

// The mask drops the file type, so the result compares directly with a value such as 0600. A
// failed stat is recorded as a test failure and gives mode 0.
mode_t mode_of(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 07777;
}

// Logging into a temporary home folder, with the process-wide outputs detached before and after.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // The variables are set before the resets, so that the next app_paths() resolves to the
    // temporary home.
    env_->set("TALLYVANE_HOME", QFile::encodeName(home_.path()));
    env_->unset("TALLYVANE_LOG_LEVEL");
    reset_app_paths_for_tests();
    reset_logging_for_tests();
    set_free_space_probe_for_tests(roomy_disk);
  }

  void TearDown() override {
    // The outputs go first, while the folder holding the log file still exists; home_ is destroyed
    // only after TearDown. The paths are dropped last, once env_ is gone, so that nothing resolved
    // from this test's variables stays behind.
    reset_logging_for_tests();
    set_free_space_probe_for_tests({});
    env_.reset();
    reset_app_paths_for_tests();
  }

  QString log_file() const { return app_paths().app_log_dir + QStringLiteral("/tallyvane.log"); }

  QTemporaryDir home_;
  std::unique_ptr<ScopedEnv> env_ = std::make_unique<ScopedEnv>();
};

TEST(LogLevelTest, ParsesTheAcceptedNames) {
  struct Case {
    const char* text;
    spdlog::level::level_enum level;
  };
  // Names are matched whole, ignoring case and outer spaces, and the unrecognised ones fall back
  // to info: "DEBUGGING" is not taken for DEBUG, nor is "10" read as a number. NOTSET maps to
  // trace, the lowest level, so it lets everything through.
  const Case cases[] = {
      {"DEBUG", spdlog::level::debug},       {"  debug  ", spdlog::level::debug},
      {"info", spdlog::level::info},         {"WARNING", spdlog::level::warn},
      {"warn", spdlog::level::warn},         {"Error", spdlog::level::err},
      {"CRITICAL", spdlog::level::critical}, {"fatal", spdlog::level::critical},
      {"NOTSET", spdlog::level::trace},      {"", spdlog::level::info},
      {"   ", spdlog::level::info},          {"verbose", spdlog::level::info},
      {"10", spdlog::level::info},           {"DEBUGGING", spdlog::level::info},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_log_level(QString::fromUtf8(c.text)), c.level) << '"' << c.text << '"';
  }
}

TEST_F(LoggingTest, WritesTheLineLayoutToFileAndConsole) {
  env_->set("TALLYVANE_LOG_LEVEL", " debug ");
  testing::internal::CaptureStderr();
  configure_logging();
  auto logger = get_logger("app.tests.layout");
  logger->debug("first");
  logger->info("Prix: 12 € – ok");
  logger->warn("third");
  logger->error("fourth");
  logger->critical("fifth");
  const std::string console = testing::internal::GetCapturedStderr();

  // Nothing is flushed by hand, so this relies on each record having reached the file by the time
  // the logging call returns.
  const QStringList lines = read_lines(log_file());
  ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
  const QStringList levels = {QStringLiteral("DEBUG"), QStringLiteral("INFO"), QStringLiteral("WARNING"),
                              QStringLiteral("ERROR"), QStringLiteral("CRITICAL")};
  for (int i = 0; i < lines.size(); ++i) {
    const QRegularExpressionMatch match = LINE_LAYOUT.match(lines[i]);
    ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(match.captured(1), levels[i]);
  }
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" INFO app.tests.layout: Prix: 12 € – ok"))) << lines[1].toStdString();
  // The console gets the same lines.
  EXPECT_EQ(QString::fromStdString(console).trimmed(), lines.join(QLatin1Char('\n')));
}

TEST_F(LoggingTest, LevelFromEnvironmentFiltersEveryLogger) {
  // One logger is fetched before configuration and one after: the level has to reach those that
  // already exist as well as those made later.
  auto early = get_logger("app.tests.early");
  env_->set("TALLYVANE_LOG_LEVEL", "ERROR");
  testing::internal::CaptureStderr();
  configure_logging();
  auto late = get_logger("app.tests.late");
  early->warn("dropped");
  late->info("dropped");
  early->error("kept early");
  late->critical("kept late");
  // The text is not needed here, but the call ends the capture, which would otherwise swallow
  // later stderr output.
  testing::internal::GetCapturedStderr();

  const QStringList lines = read_lines(log_file());
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("ERROR app.tests.early: kept early")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("CRITICAL app.tests.late: kept late")));
}

TEST_F(LoggingTest, UnknownLevelGivesInfo) {
  env_->set("TALLYVANE_LOG_LEVEL", "chatty");
  testing::internal::CaptureStderr();
  configure_logging();
  auto logger = get_logger("app.tests.unknown");
  logger->debug("hidden");
  logger->info("shown");
  testing::internal::GetCapturedStderr();
  const QStringList lines = read_lines(log_file());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("INFO app.tests.unknown: shown")));
}

TEST_F(LoggingTest, LoggerMadeBeforeConfigurationReachesTheOutputs) {
  auto early = get_logger("app.tests.before");
  testing::internal::CaptureStderr();
  early->info("before configuration");  // no outputs yet: goes nowhere
  configure_logging();
  early->info("after configuration");
  const std::string console = testing::internal::GetCapturedStderr();
  const QStringList lines = read_lines(log_file());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("INFO app.tests.before: after configuration")));
  EXPECT_NE(console.find("app.tests.before: after configuration"), std::string::npos);
  EXPECT_EQ(get_logger("app.tests.before"), early);
}

TEST_F(LoggingTest, DefaultLoggerWritesThroughTheSameOutputs) {
  testing::internal::CaptureStderr();
  configure_logging();
  // spdlog's free functions use its default logger, which configuration has to connect to the same
  // outputs; its records carry the name root.
  spdlog::warn("plain");
  testing::internal::GetCapturedStderr();
  const QStringList lines = read_lines(log_file());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("WARNING root: plain")));
}

TEST_F(LoggingTest, SecondCallAttachesNothingMore) {
  testing::internal::CaptureStderr();
  configure_logging();
  configure_logging();
  get_logger("app.tests.once")->info("only once");
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_lines(log_file()).size(), 1);
  const auto first = console.find("only once");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(console.find("only once", first + 1), std::string::npos) << console;
}

TEST_F(LoggingTest, UnopenableFileLeavesTheConsoleAlone) {
  ensure_app_directories();
  // A directory under the log file's own name makes opening it fail even for root, which missing
  // permissions would not.
  ASSERT_TRUE(QDir().mkpath(log_file()));  // a folder where the file should be
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(configure_logging());
  get_logger("app.tests.console")->warn("console only");
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(QFileInfo(log_file()).isDir());
  const QStringList lines = QString::fromStdString(console).trimmed().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 1) << console;  // nothing said about the file
  EXPECT_TRUE(LINE_LAYOUT.match(lines[0]).hasMatch()) << console;
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("WARNING app.tests.console: console only")));
}

TEST_F(LoggingTest, LinesFromManyThreadsStayWhole) {
  testing::internal::CaptureStderr();
  configure_logging();
  // A line is at most 175 bytes: 23 for the time, 6 for the level with its spaces, 17 for the
  // logger name, 2 for colon and space, 6 for the numbers, 120 for the payload and 1 for the
  // newline. So 2400 lines stay near 420,000 bytes; counts that pass 1,000,000 would rotate the
  // file and break the line count.
  constexpr int THREADS = 6;
  constexpr int LINES = 400;
  const std::string payload(120, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &payload] {
      auto logger = get_logger("app.tests.thread" + std::to_string(t));
      for (int i = 0; i < LINES; ++i) {
        logger->info("{} {} {}", t, i, payload);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  testing::internal::GetCapturedStderr();

  const QStringList lines = read_lines(log_file());
  ASSERT_EQ(lines.size(), THREADS * LINES);
  // One digit is enough for the thread number while THREADS is at most 10. The number stands in
  // the logger name and again in the message, so a line mixed from two threads shows up as a
  // mismatch.
  const QRegularExpression whole(QStringLiteral(R"(INFO app\.tests\.thread(\d): (\d) (\d+) x{120}$)"));
  // Holds, per thread, the index its next line must carry. Threads may interleave freely, but a
  // gap, a repeat or a swap within one thread breaks the count.
  std::vector<int> next(THREADS, 0);
  for (const QString& line : lines) {
    ASSERT_TRUE(LINE_LAYOUT.match(line).hasMatch()) << line.toStdString();
    const QRegularExpressionMatch match = whole.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    const int thread = match.captured(1).toInt();
    ASSERT_EQ(match.captured(2).toInt(), thread);
    EXPECT_EQ(match.captured(3).toInt(), next[thread]++);  // each thread's lines in order
  }
}

TEST_F(LoggingTest, RealFileRotatesAtOneMillionBytes) {
  testing::internal::CaptureStderr();
  configure_logging();
  auto logger = get_logger("app.tests.big");
  const std::string payload(1000, 'y');
  // Records take 1047 to 1050 bytes each, about 1.15 million in all, so the limit is crossed
  // exactly once: 953 lines, or 999,587 bytes, fit in the first file and the other 147 start the
  // second.
  for (int i = 0; i < 1100; ++i) {
    logger->info("{} {}", i, payload);
  }
  testing::internal::GetCapturedStderr();
  const QFileInfo backup(log_file() + QStringLiteral(".1"));
  ASSERT_TRUE(backup.exists());
  EXPECT_LE(backup.size(), 1'000'000);
  EXPECT_GT(backup.size(), 990'000);
  EXPECT_FALSE(QFileInfo::exists(log_file() + QStringLiteral(".2")));
  // Nothing lost across the rotation.
  EXPECT_EQ(read_lines(backup.filePath()).size() + read_lines(log_file()).size(), 1100);
}

class RotatingFileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  // Five backups are kept. The default probe reports ample room, so a full disk on the test
  // machine cannot make lines vanish. The formatter is set by hand because configure_logging is
  // not involved, and the byte counts in the tests below depend on it.
  std::shared_ptr<spdlog::logger> make_logger(std::size_t max_bytes, FreeSpaceProbe probe = roomy_disk) {
    sink_ =
        std::make_shared<RotatingFileSink>(std::filesystem::path(file().toStdString()), max_bytes, 5, std::move(probe));
    sink_->set_formatter(make_log_formatter());
    return std::make_shared<spdlog::logger>("app.tests.rotation", sink_);
  }

  QString file() const { return folder_.filePath(QStringLiteral("tallyvane.log")); }
  QString backup(int number) const { return file() + QLatin1Char('.') + QString::number(number); }

  QTemporaryDir folder_;
  std::shared_ptr<RotatingFileSink> sink_;
};

TEST_F(RotatingFileSinkTest, KeepsFiveBackupsNewestFirst) {
  // Each line is about 60 bytes; a 200-byte limit holds three of them.
  auto logger = make_logger(200);
  for (int i = 0; i < 24; ++i) {
    logger->info("line {:02}", i);
  }
  // 24 lines, three per file: eight files written, the two oldest dropped.
  for (int number = 1; number <= 5; ++number) {
    ASSERT_TRUE(QFileInfo::exists(backup(number))) << number;
    EXPECT_LE(QFileInfo(backup(number)).size(), 200);
  }
  EXPECT_FALSE(QFileInfo::exists(backup(6)));
  EXPECT_LE(QFileInfo(file()).size(), 200);

  const QStringList current = read_lines(file());
  ASSERT_EQ(current.size(), 3);
  EXPECT_TRUE(current.last().endsWith(QStringLiteral("line 23")));
  EXPECT_TRUE(read_lines(backup(1)).last().endsWith(QStringLiteral("line 20")));
  EXPECT_TRUE(read_lines(backup(5)).first().endsWith(QStringLiteral("line 06")));
}

TEST_F(RotatingFileSinkTest, AppendsToAnExistingFileAndCountsItsSize) {
  {
    QFile existing(file());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // The old content is 151 bytes and the new record 54, 205 together, so the file rotates before
    // "next" is written. A sink that counted from zero would append and make no backup.
    existing.write(QByteArray(150, 'z') + '\n');
  }
  auto logger = make_logger(200);
  logger->info("next");
  EXPECT_TRUE(QFileInfo::exists(backup(1)));
  EXPECT_EQ(read_lines(backup(1)), QStringList{QString(150, QLatin1Char('z'))});
  ASSERT_EQ(read_lines(file()).size(), 1);
}

TEST_F(RotatingFileSinkTest, OversizedRecordStillWrittenWhole) {
  auto logger = make_logger(100);
  // This record takes 350 bytes, over the limit by itself, and is neither cut nor dropped. The
  // next one finds the file too full and pushes it to .1.
  logger->info("{}", std::string(300, 'q'));
  logger->info("after");
  EXPECT_EQ(read_lines(backup(1)).size(), 1);
  EXPECT_TRUE(read_lines(backup(1)).first().endsWith(QString(300, QLatin1Char('q'))));
  EXPECT_TRUE(read_lines(file()).first().endsWith(QStringLiteral("after")));
}

// On a disk that is (nearly) full the log takes no more lines, or it would eat whatever space the
// user frees; the console still gets them.
TEST_F(RotatingFileSinkTest, TakesNoLinesWhileTheDiskIsBelowTheFloor) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> free;
    bool written;
  };
  // The floor itself still counts as enough room, and an unknown amount does not stop the log:
  // only a known value below the floor does.
  const Case cases[] = {
      {"plenty of room", 10 * LOW_DISK_SPACE_BYTES, true},
      {"exactly the floor", LOW_DISK_SPACE_BYTES, true},
      {"one byte below the floor", LOW_DISK_SPACE_BYTES - 1, false},
      {"full", 0, false},
      {"free space unknown", std::nullopt, true},
  };
  for (const Case& c : cases) {
    QFile::remove(file());
    std::filesystem::path asked_about;
    auto logger = make_logger(1'000'000, [&](const std::filesystem::path& folder) {
      asked_about = folder;
      return c.free;
    });
    logger->info("first");
    logger->info("second");
    EXPECT_EQ(read_lines(file()).size(), c.written ? 2 : 0) << c.name;
    EXPECT_EQ(asked_about.string(), folder_.path().toStdString()) << c.name;
  }
}

// Asking the disk is a system call: once every so many lines, which also notices freed space.
TEST_F(RotatingFileSinkTest, WritesAgainOnceSpaceIsFreedAndAsksOnlyNowAndThen) {
  std::uint64_t free = 0;
  int asked = 0;
  auto logger = make_logger(1'000'000, [&](const std::filesystem::path&) {
    ++asked;
    return std::optional(free);
  });
  // Dropped lines have to count towards the interval too. Three full intervals pass before space
  // is freed, so the next question falls on the very next line and "kept 0" is already written.
  // Four intervals in all allow four questions.
  for (int i = 0; i < 3 * LOG_FREE_SPACE_CHECK_INTERVAL; ++i) {
    logger->info("dropped {}", i);
  }
  EXPECT_TRUE(read_lines(file()).isEmpty());

  free = LOW_DISK_SPACE_BYTES;
  for (int i = 0; i < LOG_FREE_SPACE_CHECK_INTERVAL; ++i) {
    logger->info("kept {}", i);
  }
  const QStringList lines = read_lines(file());
  ASSERT_EQ(lines.size(), LOG_FREE_SPACE_CHECK_INTERVAL);
  EXPECT_TRUE(lines.first().endsWith(QStringLiteral("kept 0")));
  EXPECT_LE(asked, 4);
}

TEST_F(RotatingFileSinkTest, MissingFolderIsAnError) {
  // The folder "none" was not created, and the failure has to come from the constructor, before a
  // line is logged.
  EXPECT_THROW(
      RotatingFileSink(std::filesystem::path(folder_.filePath(QStringLiteral("none/x.log")).toStdString()), 100, 5),
      std::runtime_error);
}

}  // namespace
}  // namespace tallyvane

namespace tallyvane {
namespace {

// The log names the symbols held: owner-only whatever the umask, for new files, rotated ones, and
// files an older version left readable by everyone.
TEST_F(RotatingFileSinkTest, LogFilesAreOwnerOnly) {
  const mode_t previous_umask = ::umask(0);
  {
    QFile older(file());
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    QFile older_backup(backup(1));
    ASSERT_TRUE(older_backup.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(backup(1)).constData(), 0644), 0);
  auto logger = make_logger(200);
  // Checked before anything is logged: opening the sink already narrows the file and the backup it
  // finds.
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(backup(1)), 0600u);
  // The starting file is empty, so twelve records of 57 bytes fill four files: 09 to 11 stay in
  // the current one and 00 to 02 end up in .3.
  for (int i = 0; i < 12; ++i) {
    logger->info("line {:02}", i);
  }
  for (const QString& path : {file(), backup(1), backup(2), backup(3)}) {
    EXPECT_EQ(mode_of(path), 0600u) << path.toStdString();
  }
  // Created while the umask is still open; restoring the mask afterwards does not change the mode
  // of a file that exists.
  const QString fresh = folder_.filePath(QStringLiteral("fresh.log"));
  { RotatingFileSink created(std::filesystem::path(fresh.toStdString()), 200, 5); }
  ::umask(previous_umask);
  EXPECT_EQ(mode_of(fresh), 0600u);
}

}  // namespace
}  // namespace tallyvane
