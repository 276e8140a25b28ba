/*
 * Checks how a window's place is chosen, saved and restored. The first tests feed place_on_screens
 * made-up screens and compare exact rectangles, with no window involved. The WindowGeometryStore
 * tests work on an INI file in a temporary folder: one widget or QSettings object writes it, and
 * another reads it back as a second run would. Several of their rectangles are derived from the
 * real primary screen. The last tests cover the file's permissions and its path.
 */
#include "app/ui/window_geometry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/config/paths.h"

namespace tallyvane {
namespace {

const QRect PRIMARY(0, 0, 1920, 1080);
const QRect RIGHT(1920, 0, 1280, 1024);  // a second screen to the right

struct PlacementCase {
  const char* name;
  QRect saved;
  // The first entry is the screen a window falls back to when its saved place touches none of
  // them.
  QList<QRect> screens;
  QRect expected;
};

// A place is kept while the title bar can be reached, even with 220 of 1200 pixels left at the
// right edge. Otherwise the window is centred on the screen it overlaps most, or on the first:
// 1000x700 on PRIMARY lands at (1920-1000)/2 = 460 and (1080-700)/2 = 190. In the last case 780 of
// 800 columns lie on RIGHT, so x is 1920 + (1280-800)/2 = 2160 and y is (1024-600)/2 = 212.
TEST(WindowPlacement, KeptWhenReachableBroughtBackOtherwise) {
  const PlacementCase cases[] = {
      {"on the primary screen", QRect(100, 80, 1200, 720), {PRIMARY}, QRect(100, 80, 1200, 720)},
      {"on the second screen", QRect(2000, 100, 1000, 700), {PRIMARY, RIGHT}, QRect(2000, 100, 1000, 700)},
      {"partly off the right edge, title still reachable",
       QRect(1700, 100, 1200, 720),
       {PRIMARY},
       QRect(1700, 100, 1200, 720)},
      {"second screen unplugged: centred on the primary",
       QRect(2000, 100, 1000, 700),
       {PRIMARY},
       QRect(460, 190, 1000, 700)},
      {"far off to the left and above", QRect(-5000, -4000, 800, 600), {PRIMARY, RIGHT}, QRect(560, 240, 800, 600)},
      {"title bar above the top edge", QRect(100, -300, 800, 600), {PRIMARY}, QRect(560, 240, 800, 600)},
      {"bigger than the screen: shrunk to it", QRect(0, 0, 2500, 1400), {PRIMARY}, QRect(0, 0, 1920, 1080)},
      {"mostly on the second screen when moved back: goes there",
       QRect(1900, -200, 800, 600),
       {PRIMARY, RIGHT},
       QRect(2160, 212, 800, 600)},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(place_on_screens(c.saved, c.screens), c.expected) << c.name;
  }
}

// Both inputs come back unchanged: a null rectangle is not centred, and without screens there is
// nowhere to move a far-off one to.
TEST(WindowPlacement, NothingSavedOrNoScreensLeavesItAlone) {
  EXPECT_EQ(place_on_screens(QRect(), {PRIMARY}), QRect());
  EXPECT_EQ(place_on_screens(QRect(-9000, 0, 800, 600), {}), QRect(-9000, 0, 800, 600));
}

class WindowGeometryStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  QString ini() const { return QDir(folder_.path()).filePath(QStringLiteral("window.ini")); }
  static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  QTemporaryDir folder_;
};

TEST_F(WindowGeometryStore, SizeAndPositionComeBackInTheNextRun) {
  const QRect remembered(screen().left() + 20, screen().top() + 30, screen().width() / 2, screen().height() / 2);
  {
    // The scope plays the first run: its QSettings writes pending changes to the file when
    // destroyed, before the next one opens it.
    QWidget window;
    window.setGeometry(remembered);
    QSettings settings(ini(), QSettings::IniFormat);
    save_window_geometry(window, settings);
  }
  QWidget next;
  next.resize(1200, 720);
  QSettings settings(ini(), QSettings::IniFormat);
  restore_window_geometry(next, settings);
  EXPECT_EQ(next.geometry(), remembered);
  EXPECT_FALSE(next.windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(WindowGeometryStore, OffScreenWindowIsBroughtBack) {
  {
    QSettings settings(ini(), QSettings::IniFormat);
    // Written by hand, which ties the key name and the QRect type to what restoring reads.
    settings.setValue(QStringLiteral("main_window/geometry"), QRect(screen().right() + 3000, -2000, 300, 200));
  }
  QWidget window;
  QSettings settings(ini(), QSettings::IniFormat);
  restore_window_geometry(window, settings);
  EXPECT_TRUE(screen().contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
  EXPECT_EQ(window.size(), QSize(300, 200));
}

TEST_F(WindowGeometryStore, NoFileKeepsTheInitialSizeAndMaximisedStateComesBack) {
  {
    QWidget window;
    window.resize(640, 480);
    QSettings settings(ini(), QSettings::IniFormat);
    // 640x480 stays because it fits the screen; the next test shows a larger size being cut.
    restore_window_geometry(window, settings);
    EXPECT_EQ(window.size(), QSize(640, 480));
    window.setWindowState(Qt::WindowMaximized);
    save_window_geometry(window, settings);
  }
  QWidget next;
  QSettings settings(ini(), QSettings::IniFormat);
  restore_window_geometry(next, settings);
  EXPECT_TRUE(next.windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(WindowGeometryStore, FirstRunFitsTheDefaultSizeOnTheScreen) {
  // The offscreen screen is smaller than this default, as a small laptop screen would be.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget window;
  // A small minimum size, so that it does not keep the window from shrinking to the screen.
  window.setMinimumSize(320, 240);
  window.resize(available.width() + 400, available.height() + 120);
  QSettings settings(ini(), QSettings::IniFormat);
  restore_window_geometry(window, settings);
  EXPECT_TRUE(available.contains(window.geometry())) << window.geometry().width() << "x" << window.geometry().height();
  EXPECT_EQ(window.size(), available.size());
}

// The file says where the user works on screen: owner-only like the rest of the home folder, whatever
// the umask, for a new file, on every later write, and for one an older version left wider.
TEST_F(WindowGeometryStore, FileIsOwnerOnlyWhateverTheUmask) {
  const auto mode_of = [](const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
  };
  // With an umask of 0 a file created with 0666 keeps 0666, so an owner-only result must come from
  // the saving code. The umask belongs to the whole process; the destructor puts it back even when
  // an ASSERT leaves the test early.
  struct OpenUmask {
    mode_t previous = ::umask(0);
    ~OpenUmask() { ::umask(previous); }
  } open_umask;
  QWidget window;
  window.setGeometry(screen().left() + 10, screen().top() + 10, 400, 300);
  {
    QSettings settings(ini(), QSettings::IniFormat);
    save_window_geometry(window, settings);
    EXPECT_EQ(mode_of(ini()), 0600u) << "new";
    window.move(window.x() + 5, window.y());
    save_window_geometry(window, settings);
    EXPECT_EQ(mode_of(ini()), 0600u) << "written again";
  }
  ASSERT_EQ(::chmod(QFile::encodeName(ini()).constData(), 0666), 0);
  {
    QSettings settings(ini(), QSettings::IniFormat);
    save_window_geometry(window, settings);
  }
  EXPECT_EQ(mode_of(ini()), 0600u) << "left wider by an older version";
  QSettings settings(ini(), QSettings::IniFormat);
  // Narrowing the permissions must not cost the content: the last saved position is still read
  // back.
  EXPECT_EQ(settings.value(QStringLiteral("main_window/geometry")).toRect(), window.normalGeometry());
}

TEST(WindowGeometryFile, LivesInTheHomeFolder) {
  AppPaths paths;
  paths.app_home_dir = QStringLiteral("/home/someone/.tallyvane");
  EXPECT_EQ(window_settings_path(paths), QStringLiteral("/home/someone/.tallyvane/window.ini"));
}

}  // namespace
}  // namespace tallyvane
