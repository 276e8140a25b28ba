#include "app/ui/window_geometry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "app/config/paths.h"

namespace tallyvane {

namespace {

const QString GEOMETRY_KEY = QStringLiteral("main_window/geometry");
const QString MAXIMIZED_KEY = QStringLiteral("main_window/maximized");

// How much of the top edge must lie on a screen for the user to grab and move the window.
constexpr int GRAB_WIDTH = 120;
constexpr int GRAB_HEIGHT = 40;

constexpr mode_t SETTINGS_FILE_MODE = 0600;

// The whole strip height must show, so a window even one pixel above the screen fails. On a screen
// 1920 wide, a window 800 wide passes at left 1800 (120 pixels show) and fails at 1850 (70 show).
bool top_edge_reachable(const QRect& window, const QRect& screen) {
  const QRect top_strip(window.left(), window.top(), window.width(), std::min(GRAB_HEIGHT, window.height()));
  const QRect visible = top_strip.intersected(screen);
  return visible.width() >= std::min(GRAB_WIDTH, window.width()) &&
         visible.height() >= std::min(GRAB_HEIGHT, window.height());
}

qint64 overlap_area(const QRect& a, const QRect& b) {
  const QRect common = a.intersected(b);
  return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

QRect fit_inside(QRect window, const QRect& screen) {
  window.setWidth(std::min(window.width(), screen.width()));
  window.setHeight(std::min(window.height(), screen.height()));
  // QRect::right() is left + width - 1, hence the + 1: width 800 on a screen from 0 to 1919 may
  // start at 1120 at most. The size is cut first because std::clamp needs its lower bound not to
  // exceed the upper one.
  window.moveLeft(std::clamp(window.left(), screen.left(), screen.right() - window.width() + 1));
  window.moveTop(std::clamp(window.top(), screen.top(), screen.bottom() - window.height() + 1));
  return window;
}

}  // namespace

QString window_settings_path(const AppPaths& paths) {
  return QDir(paths.app_home_dir).filePath(QStringLiteral("window.ini"));
}

QRect place_on_screens(const QRect& saved, const QList<QRect>& screens) {
  if (screens.isEmpty() || !saved.isValid()) {
    return saved;
  }
  for (const QRect& screen : screens) {
    if (top_edge_reachable(saved, screen)) {
      // Where the user left it, even partly off the edge; only a size the screen cannot show shrinks.
      return QRect(saved.topLeft(), saved.size().boundedTo(screen.size()));
    }
  }
  QRect target = screens.front();
  qint64 best = 0;
  for (const QRect& screen : screens) {
    const qint64 area = overlap_area(saved, screen);
    // Strictly greater, so equal overlaps keep the earlier screen.
    if (area > best) {
      best = area;
      target = screen;
    }
  }
  QRect moved = saved;
  moved.moveCenter(target.center());
  return fit_inside(moved, target);
}

void restore_window_geometry(QWidget& window, QSettings& settings) {
  const QRect saved = settings.value(GEOMETRY_KEY).toRect();
  if (saved.isValid()) {
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
      screens.append(primary->availableGeometry());
    }
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen != QGuiApplication::primaryScreen()) {
        screens.append(screen->availableGeometry());
      }
    }
    window.setGeometry(place_on_screens(saved, screens));
  } else if (QScreen* primary = QGuiApplication::primaryScreen()) {
    // First run: the default size, made smaller (never below the window's least size) on a
    // screen that cannot show it, and centred there.
    const QRect available = primary->availableGeometry();
    QRect first(QPoint(0, 0), window.size().boundedTo(available.size()).expandedTo(window.minimumSize()));
    first.moveCenter(available.center());
    window.setGeometry(first);
  }
  // Set after the geometry, so that leaving the maximised state has a normal rectangle to return
  // to.
  if (settings.value(MAXIMIZED_KEY, false).toBool()) {
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
  }
}

void save_window_geometry(const QWidget& window, QSettings& settings) {
  // QSettings writes a new file and renames it over the old one, with a mode from the umask unless
  // the old one had its own: owner-only from the start, and again after each write, like every other
  // file of the home folder.
  const std::filesystem::path file(QFile::encodeName(settings.fileName()).toStdString());
  create_private_file(file);
  settings.setValue(GEOMETRY_KEY, window.normalGeometry());
  settings.setValue(MAXIMIZED_KEY, window.isMaximized());
  settings.sync();
  narrow_private_mode(file, SETTINGS_FILE_MODE);
}

}  // namespace tallyvane
