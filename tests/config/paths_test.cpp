/*
 * Checks where the application puts its folders and database for a given environment, and which
 * modes it gives them. The early tests call resolve_app_paths, which reads the variables anew at
 * each call. The later ones work on disk: they set the variables, drop the process-wide paths with
 * reset_app_paths_for_tests, and only then call ensure_app_directories or
 * prepare_private_database_file, which could otherwise go by older paths. The path tests run in a
 * temporary folder that serves as the user's home. The last test checks a few fixed window
 * settings.
 */
#include "app/config/app_config.h"
#include "app/config/paths.h"
#include "app/config/rotating_file_sink.h"
#include "support/core/scoped_env.h"
#include "support/core/matchers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace tallyvane {
namespace {

// stat follows symbolic links, so for a path that leads through one this is the mode of what lies
// at the end. A failed stat is recorded and gives mode 0.
mode_t mode_of(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 07777;
}

// Lets the process's umask grant everything, so that owner-only modes are shown to come from the
// code and not from a strict umask of the machine running the tests.
class ScopedOpenUmask {
 public:
  // umask returns the mask it replaces, so this one call both saves the old mask and opens it.
  ScopedOpenUmask() : previous_(::umask(0)) {}
  ~ScopedOpenUmask() { ::umask(previous_); }
  // A copy would put the mask back a second time, perhaps while a test still needs it open.
  ScopedOpenUmask(const ScopedOpenUmask&) = delete;
  ScopedOpenUmask& operator=(const ScopedOpenUmask&) = delete;

 private:
  mode_t previous_;
};

// A temporary user home folder, a clean set of the variables the paths read, and the process-wide
// paths resolved again afterwards.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // The resolved paths have symbolic links followed, so the expected ones must too; the system's
    // temporary folder may itself lie behind a link.
    home_path_ = QFileInfo(home_.path()).canonicalFilePath();
    env_->set("HOME", QFile::encodeName(home_path_));
    env_->unset("TALLYVANE_HOME");
    env_->unset("TALLYVANE_DB_PATH");
    env_->unset("LOCALAPPDATA");
    previous_cwd_ = QDir::currentPath();
  }

  void TearDown() override {
    // Leaves the temporary folder before home_ deletes it. The process-wide paths are dropped only
    // after the object holding the test's variables is gone.
    QDir::setCurrent(previous_cwd_);
    env_.reset();
    reset_app_paths_for_tests();
  }

  QString under_home(const QString& relative) const { return home_path_ + QLatin1Char('/') + relative; }

  QTemporaryDir home_;
  QString home_path_;
  QString previous_cwd_;
  std::unique_ptr<ScopedEnv> env_ = std::make_unique<ScopedEnv>();
};

TEST_F(PathsTest, DefaultsToDotFolderInUserHome) {
  const AppPaths paths = resolve_app_paths();
  EXPECT_EQ(paths.app_home_dir, under_home(QStringLiteral(".tallyvane")));
  EXPECT_EQ(paths.app_data_dir, under_home(QStringLiteral(".tallyvane/data")));
  EXPECT_EQ(paths.app_cache_dir, under_home(QStringLiteral(".tallyvane/cache")));
  EXPECT_EQ(paths.app_log_dir, under_home(QStringLiteral(".tallyvane/logs")));
  EXPECT_EQ(paths.chart_cache_dir, under_home(QStringLiteral(".tallyvane/cache/charts")));
  EXPECT_EQ(paths.market_data_cache_dir, under_home(QStringLiteral(".tallyvane/cache/market_data")));
  EXPECT_EQ(paths.db_path, under_home(QStringLiteral(".tallyvane/data/portfolio_app.db")));
}

TEST_F(PathsTest, BlankValuesCountAsAbsent) {
  env_->set("TALLYVANE_HOME", "   \t ");
  env_->set("TALLYVANE_DB_PATH", "  ");
  EXPECT_EQ(resolve_app_paths().app_home_dir, under_home(QStringLiteral(".tallyvane")));
  EXPECT_EQ(resolve_app_paths().db_path, under_home(QStringLiteral(".tallyvane/data/portfolio_app.db")));

  // TALLYVANE_HOME is still blank here, so the search moves on to LOCALAPPDATA, which gets two
  // more folder levels added. When that is blank too, the dot folder in HOME is used.
  env_->set("LOCALAPPDATA", QFile::encodeName(under_home(QStringLiteral("AppData/Local"))));
  EXPECT_EQ(resolve_app_paths().app_home_dir, under_home(QStringLiteral("AppData/Local/BRENMOOR/Tallyvane")));

  env_->set("LOCALAPPDATA", " ");
  EXPECT_EQ(resolve_app_paths().app_home_dir, under_home(QStringLiteral(".tallyvane")));
}

TEST_F(PathsTest, HomeVariableWinsOverLocalAppData) {
  env_->set("LOCALAPPDATA", QFile::encodeName(under_home(QStringLiteral("AppData"))));
  // The outer spaces are trimmed away, and the database follows the chosen home because it has no
  // path of its own set.
  env_->set("TALLYVANE_HOME",
            QFile::encodeName(QStringLiteral("  ") + under_home(QStringLiteral("custom")) + QStringLiteral(" ")));
  const AppPaths paths = resolve_app_paths();
  EXPECT_EQ(paths.app_home_dir, under_home(QStringLiteral("custom")));
  EXPECT_EQ(paths.db_path, under_home(QStringLiteral("custom/data/portfolio_app.db")));
}

TEST_F(PathsTest, TildeExpandsToUserHome) {
  env_->set("TALLYVANE_HOME", "~/portfolio");
  env_->set("TALLYVANE_DB_PATH", "~/elsewhere/my.db");
  const AppPaths paths = resolve_app_paths();
  EXPECT_EQ(paths.app_home_dir, under_home(QStringLiteral("portfolio")));
  EXPECT_EQ(paths.app_log_dir, under_home(QStringLiteral("portfolio/logs")));
  EXPECT_EQ(paths.db_path, under_home(QStringLiteral("elsewhere/my.db")));
}

TEST_F(PathsTest, RelativeValueIsTakenFromWorkingDirectory) {
  ASSERT_TRUE(QDir(home_path_).mkpath(QStringLiteral("work")));
  // Only "work" exists; neither the home folder nor the database folder below it has to be there
  // for its path to be resolved.
  ASSERT_TRUE(QDir::setCurrent(under_home(QStringLiteral("work"))));
  env_->set("TALLYVANE_HOME", "relative/home");
  env_->set("TALLYVANE_DB_PATH", "db/file.db");
  const AppPaths paths = resolve_app_paths();
  EXPECT_EQ(paths.app_home_dir, under_home(QStringLiteral("work/relative/home")));
  EXPECT_EQ(paths.db_path, under_home(QStringLiteral("work/db/file.db")));
}

TEST_F(PathsTest, SymbolicLinksAndParentPartsAreResolved) {
  ASSERT_TRUE(QDir(home_path_).mkpath(QStringLiteral("real/target")));
  ASSERT_TRUE(QFile::link(under_home(QStringLiteral("real/target")), under_home(QStringLiteral("link"))));
  // The ".." is taken out of the text before links are followed: link/../link becomes link and
  // then real/target. Following the link first would step up to real and look for real/link, which
  // does not exist. In the database path neither sub nor x.db exists, yet the part that does is
  // still resolved.
  env_->set("TALLYVANE_HOME", QFile::encodeName(under_home(QStringLiteral("link/../link"))));
  env_->set("TALLYVANE_DB_PATH", QFile::encodeName(under_home(QStringLiteral("link/sub/../x.db"))));
  const AppPaths paths = resolve_app_paths();
  EXPECT_EQ(paths.app_home_dir, under_home(QStringLiteral("real/target")));
  EXPECT_EQ(paths.db_path, under_home(QStringLiteral("real/target/x.db")));
}

TEST_F(PathsTest, DatabaseOverrideKeepsFoldersUnderHome) {
  env_->set("TALLYVANE_HOME", QFile::encodeName(under_home(QStringLiteral("app"))));
  env_->set("TALLYVANE_DB_PATH", QFile::encodeName(under_home(QStringLiteral("db/portfolio.sqlite"))));
  // SetUp does not drop the process-wide paths, so a test that uses app_paths() does it itself,
  // after changing the variables.
  reset_app_paths_for_tests();
  EXPECT_EQ(app_paths().db_path, under_home(QStringLiteral("db/portfolio.sqlite")));
  ensure_app_directories();
  EXPECT_TRUE(QFileInfo(under_home(QStringLiteral("app/data"))).isDir());
  EXPECT_TRUE(QFileInfo(under_home(QStringLiteral("app/logs"))).isDir());
  // The database's own folder is the database's business, not ensure_app_directories'.
  EXPECT_FALSE(QFileInfo::exists(under_home(QStringLiteral("db"))));
}

TEST_F(PathsTest, EnsureAppDirectoriesCreatesAllSixAndIsRepeatable) {
  env_->set("TALLYVANE_HOME", QFile::encodeName(under_home(QStringLiteral("a/b/home"))));
  reset_app_paths_for_tests();
  ensure_app_directories();
  // The second call finds the folders in place and must not take that for an error.
  ensure_app_directories();
  const AppPaths& paths = app_paths();
  for (const QString& folder : {paths.app_home_dir, paths.app_data_dir, paths.app_cache_dir, paths.app_log_dir,
                                paths.chart_cache_dir, paths.market_data_cache_dir}) {
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  }
}

TEST_F(PathsTest, NewFoldersAndTheirNewParentsAreOwnerOnly) {
  const ScopedOpenUmask open_umask;
  env_->set("TALLYVANE_HOME", QFile::encodeName(under_home(QStringLiteral("a/b/home"))));
  reset_app_paths_for_tests();
  ensure_app_directories();
  const AppPaths& paths = app_paths();
  // The list starts with "a" and "a/b", which are made only on the way to the home folder and must
  // be as private as the folders asked for.
  for (const QString& folder :
       {under_home(QStringLiteral("a")), under_home(QStringLiteral("a/b")), paths.app_home_dir, paths.app_data_dir,
        paths.app_cache_dir, paths.app_log_dir, paths.chart_cache_dir, paths.market_data_cache_dir}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder.toStdString();
  }
}

// Older versions made the folders 0755. The data and log folders are the application's own and are
// narrowed; the home folder the user named, and anything in the user's own home folder, are not.
TEST_F(PathsTest, ExistingDataAndLogFoldersAreNarrowedButNotTheUsersFolders) {
  const ScopedOpenUmask open_umask;
  const QString app_home = under_home(QStringLiteral("app"));
  // mkdir makes one level at a time, so the parent comes first. With the umask open, 0755 is
  // applied as given.
  for (const QString& folder : {app_home, app_home + QStringLiteral("/data"), app_home + QStringLiteral("/logs")}) {
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
  }
  env_->set("TALLYVANE_HOME", QFile::encodeName(app_home));
  reset_app_paths_for_tests();
  ensure_app_directories();
  EXPECT_EQ(mode_of(app_home + QStringLiteral("/data")), 0700u);
  EXPECT_EQ(mode_of(app_home + QStringLiteral("/logs")), 0700u);
  EXPECT_EQ(mode_of(app_home), 0755u);

  // The home folder set to the user's own home: its "data" may well be the user's.
  ASSERT_EQ(::chmod(QFile::encodeName(home_path_).constData(), 0755), 0);
  ASSERT_EQ(::mkdir(QFile::encodeName(under_home(QStringLiteral("data"))).constData(), 0755), 0);
  // TALLYVANE_HOME now equals HOME. In that case the existing data folder keeps its mode, whereas
  // logs, which is missing, is still created with 0700.
  env_->set("TALLYVANE_HOME", QFile::encodeName(home_path_));
  reset_app_paths_for_tests();
  ensure_app_directories();
  EXPECT_EQ(mode_of(under_home(QStringLiteral("data"))), 0755u);
  EXPECT_EQ(mode_of(home_path_), 0755u);
  EXPECT_EQ(mode_of(under_home(QStringLiteral("logs"))), 0700u) << "a folder it creates is still owner-only";
}

// A new database file is owner-only (SQLite's side files copy its mode); an older one in the data
// folder is narrowed with its side files; one the user placed elsewhere keeps its mode.
TEST_F(PathsTest, DatabaseFileIsOwnerOnly) {
  const ScopedOpenUmask open_umask;
  env_->set("TALLYVANE_HOME", QFile::encodeName(under_home(QStringLiteral("app"))));
  reset_app_paths_for_tests();
  ensure_app_directories();
  const QString in_data = app_paths().db_path;
  const QString elsewhere = under_home(QStringLiteral("elsewhere.db"));

  // The first calls find no file and create empty ones, which SQLite accepts as a new database.
  prepare_private_database_file(in_data);
  prepare_private_database_file(elsewhere);
  EXPECT_EQ(mode_of(in_data), 0600u);
  EXPECT_EQ(mode_of(elsewhere), 0600u);
  EXPECT_EQ(QFileInfo(in_data).size(), 0);

  const QStringList older = {in_data, in_data + QStringLiteral("-wal"), in_data + QStringLiteral("-shm"), elsewhere};
  for (const QString& file : older) {
    // Append creates the missing side files and leaves existing content alone; WriteOnly by itself
    // would truncate.
    QFile(file).open(QIODevice::WriteOnly | QIODevice::Append);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
  }
  // Now the files exist and their place decides: 0644 becomes 0600 in the data folder, side files
  // included, and stays 0644 elsewhere.
  prepare_private_database_file(in_data);
  prepare_private_database_file(elsewhere);
  EXPECT_EQ(mode_of(in_data), 0600u);
  EXPECT_EQ(mode_of(in_data + QStringLiteral("-wal")), 0600u);
  EXPECT_EQ(mode_of(in_data + QStringLiteral("-shm")), 0600u);
  EXPECT_EQ(mode_of(elsewhere), 0644u);
}

// What a symbolic link among the application's folders and files points to is the user's own
// business (a file in their documents, a folder on another disk), never narrowed through the link.
TEST_F(PathsTest, NarrowingNeverFollowsASymbolicLink) {
  // Nothing leaves the link dangling: it names a target that is not there.
  enum class Target { File, Folder, Nothing };
  struct Case {
    const char* link;  // under the home folder
    Target target;
  };
  // Each row replaces one path with a link: a folder that ensure_app_directories narrows, a side
  // file next to the database, or a log file that the sink looks after.
  const Case cases[] = {
      {"data", Target::Folder},
      {"logs", Target::Folder},
      {"data/portfolio_app.db-wal", Target::File},
      {"data/portfolio_app.db-journal", Target::Folder},
      {"data/portfolio_app.db-shm", Target::Nothing},
      {"logs/tallyvane.log", Target::File},
      {"logs/tallyvane.log.1", Target::File},
      {"logs/tallyvane.log.2", Target::Folder},
      {"logs/tallyvane.log.3", Target::Nothing},
  };
  const ScopedOpenUmask open_umask;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Each case gets a fresh pair, app1 with outside1, then app2 with outside2, so modes set in
    // one cannot show up in the next. The counter goes up here and is reused for the outside
    // folder.
    const QString app_home = under_home(QStringLiteral("app%1").arg(++number));
    const QString outside = under_home(QStringLiteral("outside%1").arg(number));
    for (const QString& folder :
         {app_home, app_home + QStringLiteral("/data"), app_home + QStringLiteral("/logs"), outside}) {
      ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    }
    const QString link = app_home + QLatin1Char('/') + QString::fromLatin1(c.link);
    // For "data" and "logs" the folder just made has to go before a link can take its name; for
    // the file rows there is nothing to remove.
    QDir(link).removeRecursively();
    const QString target = outside + QStringLiteral("/target");
    if (c.target == Target::File) {
      QFile file(target);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    } else if (c.target == Target::Folder) {
      ASSERT_EQ(::mkdir(QFile::encodeName(target).constData(), 0755), 0);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // An older database and backup beside it, which are narrowed: the narrowing did run.
    const QString older_database = app_home + QStringLiteral("/data/portfolio_app.db");
    const QString older_backup = app_home + QStringLiteral("/logs/tallyvane.log.5");
    // In the "data" and "logs" rows the folder itself is the link, so one of these two files
    // really lies in the outside target.
    for (const QString& older : {older_database, older_backup}) {
      QFile file(older);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0644), 0);
    }

    env_->set("TALLYVANE_HOME", QFile::encodeName(app_home));
    reset_app_paths_for_tests();
    ensure_app_directories();
    prepare_private_database_file(app_paths().db_path);
    {
      // Opening the sink is enough to narrow the log files; no line is logged, and the sink is
      // closed again at the end of the block.
      RotatingFileSink sink(
          std::filesystem::path(QFile::encodeName(app_paths().app_log_dir).toStdString()) / "tallyvane.log", 1'000'000,
          5);
    }

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    switch (c.target) {
      case Target::File:
        EXPECT_EQ(mode_of(target), 0644u);
        break;
      case Target::Folder:
        EXPECT_EQ(mode_of(target), 0755u);
        break;
      case Target::Nothing:
        // Creating a file through the dangling link would have made its target appear.
        EXPECT_FALSE(QFileInfo::exists(target));
        break;
    }
    // This holds in the "logs" row as well: the backup is a real file, merely reached through a
    // linked folder, and the sink narrows it there.
    EXPECT_EQ(mode_of(older_backup), 0600u);
    // Through a linked data folder the database lies elsewhere, and keeps the mode the user gave it.
    const bool database_elsewhere = QString::fromLatin1(c.link) == QStringLiteral("data");
    EXPECT_EQ(mode_of(older_database), database_elsewhere ? 0644u : 0600u);
  }
}

TEST_F(PathsTest, FileInTheWayIsAnErrorWithTheSystemText) {
  env_->set("TALLYVANE_HOME", QFile::encodeName(under_home(QStringLiteral("home"))));
  reset_app_paths_for_tests();
  ASSERT_TRUE(QDir(home_path_).mkpath(QStringLiteral("home")));
  // A plain file takes the name of the cache folder, which comes after data and before logs in the
  // order of creation.
  QFile blocker(under_home(QStringLiteral("home/cache")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  using ::testing::AllOf;
  using ::testing::AnyOf;
  using ::testing::HasSubstr;
  // The wording depends on which system error is reported, so either text is accepted, but the
  // blocked path has to be named.
  EXPECT_THAT([] { ensure_app_directories(); }, ::testing::ThrowsMessage<std::runtime_error>(AllOf(
                                                    HasSubstr(under_home(QStringLiteral("home/cache")).toStdString()),
                                                    AnyOf(HasSubstr("exists"), HasSubstr("Not a directory")))));
  // Folders before the failing one were created in order; the ones after it were not.
  EXPECT_TRUE(QFileInfo(under_home(QStringLiteral("home/data"))).isDir());
  EXPECT_FALSE(QFileInfo::exists(under_home(QStringLiteral("home/logs"))));
}

TEST(AppConfigTest, MainWindowConfiguration) {
  EXPECT_EQ(APP_CONFIG.app_name, QStringLiteral("Tallyvane"));
  EXPECT_EQ(APP_CONFIG.window_width, 1200);
  EXPECT_EQ(APP_CONFIG.window_height, 720);
}

}  // namespace
}  // namespace tallyvane
