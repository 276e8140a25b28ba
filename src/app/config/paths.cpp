/*
 * Works out where the application keeps its files and creates those places with owner-only modes.
 * The environment is read into one AppPaths value, which is cached behind a mutex and handed out
 * by reference. Folder creation starts from that cached value, and preparing the database file
 * compares its folder with it to decide whether existing modes may be changed. The database's
 * folder has to exist before its file is prepared, because creating the file makes no parents.
 */
#include "app/config/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tallyvane {

namespace fs = std::filesystem;

namespace {

fs::path to_fs_path(const QString& text) { return fs::path(QFile::encodeName(text).toStdString()); }

QString from_fs_path(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

// An unset variable and one holding only blanks both count as absent.
QString read_env(const QString& name) { return qEnvironmentVariable(name.toUtf8().constData()).trimmed(); }

// Only a bare "~" or one followed by a separator is expanded; "~name/x" comes back unchanged.
// mid(1) keeps the separator, so with the home /home/u "~/db" gives "/home/u/db".
QString expand_user(const QString& text) {
  if (text == QLatin1String("~")) {
    return QDir::homePath();
  }
  if (text.startsWith(QLatin1String("~/")) || text.startsWith(QLatin1String("~\\"))) {
    return QDir::homePath() + text.mid(1);
  }
  return text;
}

// Absolute, with symbolic links and ".." resolved as far as the path exists; the rest is kept lexically.
QString resolve_path(const QString& text) {
  const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(text));
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(to_fs_path(absolute), error);
  // When links cannot be resolved, the cleaned absolute path still serves, so callers get a usable
  // path instead of an error.
  if (error) {
    return absolute;
  }
  QString result = from_fs_path(resolved);
  // weakly_canonical keeps a trailing separator when the input had one.
  if (result.size() > 1 && result.endsWith(QLatin1Char('/'))) {
    result.chop(1);
  }
  return result;
}

QString join(const QString& base, const QString& child) { return QDir::cleanPath(base + QLatin1Char('/') + child); }

std::mutex g_paths_mutex;
std::optional<AppPaths> g_paths;

// The umask can only take bits away from these modes, so what is created with them is never open
// to group or others.
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
constexpr mode_t PRIVATE_FILE_MODE = 0600;

}  // namespace

void narrow_private_mode(const fs::path& path, mode_t mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) {
    return;
  }
  // The mask drops the file type and keeps the permission and special bits: 0100644 becomes 0644,
  // which differs from 0600 and is changed, while 0100600 needs no call.
  if ((info.st_mode & 07777) != mode) {
    // No-follow as well: a link put in its place since the lstat is refused, not followed.
    ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
  }
}

AppPaths resolve_app_paths() {
  AppPaths paths;

  const QString home_override = read_env(TALLYVANE_HOME_ENV_VAR);
  const QString local_app_data = read_env(QStringLiteral("LOCALAPPDATA"));
  // The first variable that is set wins. With neither set and the home /home/u, the result is
  // /home/u/.tallyvane.
  if (!home_override.isEmpty()) {
    paths.app_home_dir = resolve_path(expand_user(home_override));
  } else if (!local_app_data.isEmpty()) {
    paths.app_home_dir = resolve_path(join(join(expand_user(local_app_data), APP_VENDOR), APP_NAME));
  } else {
    paths.app_home_dir = resolve_path(join(QDir::homePath(), QLatin1Char('.') + APP_NAME.toLower()));
  }

  paths.app_data_dir = join(paths.app_home_dir, QStringLiteral("data"));
  paths.app_cache_dir = join(paths.app_home_dir, QStringLiteral("cache"));
  paths.app_log_dir = join(paths.app_home_dir, QStringLiteral("logs"));
  paths.chart_cache_dir = join(paths.app_cache_dir, QStringLiteral("charts"));
  paths.market_data_cache_dir = join(paths.app_cache_dir, QStringLiteral("market_data"));

  // Independent of the home override: the database may lie outside the application's folders.
  const QString db_override = read_env(TALLYVANE_DB_PATH_ENV_VAR);
  if (!db_override.isEmpty()) {
    paths.db_path = resolve_path(expand_user(db_override));
  } else {
    paths.db_path = resolve_path(join(paths.app_data_dir, DB_FILENAME));
  }
  return paths;
}

const AppPaths& app_paths() {
  std::lock_guard lock(g_paths_mutex);
  if (!g_paths) {
    g_paths = resolve_app_paths();
  }
  return *g_paths;
}

void reset_app_paths_for_tests() {
  std::lock_guard lock(g_paths_mutex);
  // Assign in place so references handed out earlier see the new values.
  if (g_paths) {
    *g_paths = resolve_app_paths();
  } else {
    g_paths = resolve_app_paths();
  }
}

void create_directory_or_throw(const QString& folder) {
  const fs::path path = to_fs_path(folder).lexically_normal();
  std::error_code error;
  // Missing folders from the outermost in, each made owner-only from the start.
  std::vector<fs::path> missing;
  // Walks up until a folder exists: for /a/b/c with only /a present, it collects /a/b/c, then
  // /a/b. The root is its own parent, so without the break below the walk might not end.
  for (fs::path part = path; !part.empty() && !fs::exists(part, error); part = part.parent_path()) {
    missing.push_back(part);
    if (part == part.parent_path()) {
      break;
    }
  }
  for (auto part = missing.rbegin(); part != missing.rend() && !error; ++part) {
    // EEXIST is no failure, as another process may have made the folder since the walk; the check
    // after the loop still catches a plain file of that name.
    if (::mkdir(part->c_str(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) {
      error = std::error_code(errno, std::generic_category());
    }
  }
  // An error set by is_directory itself is kept, since it says more than "not a directory".
  if (!error && !fs::is_directory(path, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    throw std::runtime_error("Cannot create folder '" + folder.toStdString() + "': " + error.message());
  }
}

void ensure_app_directories() {
  const AppPaths& paths = app_paths();
  for (const QString& folder : {paths.app_home_dir, paths.app_data_dir, paths.app_cache_dir, paths.app_log_dir,
                                paths.chart_cache_dir, paths.market_data_cache_dir}) {
    create_directory_or_throw(folder);
  }
  // The user's home is resolved like app_home_dir was; otherwise a home reached through a link
  // would look different and its own folders would be narrowed.
  if (to_fs_path(paths.app_home_dir) != to_fs_path(resolve_path(QDir::homePath()))) {
    for (const QString& folder : {paths.app_data_dir, paths.app_log_dir}) {
      narrow_private_mode(to_fs_path(folder), PRIVATE_FOLDER_MODE);
    }
  }
}

bool create_private_file(const fs::path& file) {
  // O_EXCL makes the test and the creation one step, and it also refuses a symbolic link already
  // at that name.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

void prepare_private_database_file(const QString& path) {
  const fs::path file = to_fs_path(path);
  if (create_private_file(file)) {
    return;
  }
  if (to_fs_path(QFileInfo(path).absolutePath()) != to_fs_path(app_paths().app_data_dir)) {
    return;  // a file the user placed elsewhere keeps the mode the user gave it
  }
  // The first, empty suffix stands for the database file itself. Side files that do not exist are
  // passed over, because lstat fails on them.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path side = file;
    side += suffix;
    narrow_private_mode(side, PRIVATE_FILE_MODE);
  }
}

}  // namespace tallyvane
