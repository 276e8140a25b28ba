/*
 * Checks the main window from outside, first with real pages over a temporary database, then with
 * fake pages handed in as factories. The tests mostly drive it by changing the navigation row,
 * then read the factory counters, the refresh counters and the current index of the page stack.
 * The life cycle they pin down is a placeholder first, a build on first selection and a refresh on
 * return. The first show also opens the current row after a short delay, so tests that depend on
 * it wait in the event loop. The .moc include at the end is needed because the fake pages declare
 * Q_OBJECT inside a .cpp file.
 */
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "app/ui/main_window.h"
#include "app/ui/message_box.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {

// A page that reloads on request, counting how often it was asked.
class RefreshingView : public Page {
  Q_OBJECT

 public:
  // Still 0 after a page is first opened: building and refreshing are separate steps, and a
  // selection does one or the other.
  int refresh_count = 0;

  void refresh() override { ++refresh_count; }
};

// A page that keeps the default refresh (like Transactions and Settings).
class StaticView : public Page {
  Q_OBJECT
};

namespace {

// The position in this list is at once the sidebar row, the stack index, the factory index and, in
// the fixture, the number cast to PageId. Reordering it changes what the row numbers in the tests
// refer to.
const QStringList ENTRY_TEXTS = {"Dashboard", "AI Insights", "Transactions", "Positions",
                                 "Exposure",  "Allocation",  "Settings"};

DatabaseInitStatus ok_status() {
  return {true, QStringLiteral("/tmp/portfolio_app.db"), QStringLiteral("Initialized successfully")};
}

// Returns an empty string both when the host is missing and when the host has no placeholder
// label, so an empty result alone does not tell the two apart.
QString placeholder_text(const MainWindow& window, int index) {
  QWidget* host = window.host_at(index);
  if (host == nullptr) {
    return {};
  }
  // Looks at direct children only. A built page sits inside the same host and may hold section
  // subtitles of its own, which a recursive search would mistake for the placeholder.
  for (QLabel* label : host->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (label->objectName() == QStringLiteral("sectionSubtitle")) {
      return label->text();
    }
  }
  return {};
}

// A window over seven fake pages, counting factory calls; rows 2 and 6 have no refresh_data.
class FakePagesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<PageEntry> entries;
    for (int row = 0; row < ENTRY_TEXTS.size(); ++row) {
      // Each factory copies its row, as the loop variable is gone by the time it runs, and reaches
      // the counters through the fixture. The return type is spelled out because the two branches
      // return different pointer types, which a lambda cannot deduce.
      entries.push_back({static_cast<PageId>(row), ENTRY_TEXTS[row], [this, row]() -> Page* {
                           ++factory_calls[row];
                           if (row == 2 || row == 6) {
                             return new StaticView();
                           }
                           return new RefreshingView();
                         }});
    }
    window = std::make_unique<MainWindow>(ok_status(), std::move(entries));
  }

  // Members are destroyed in reverse order, so without this the counters, declared after the
  // window, would end before the window whose factories write to them.
  void TearDown() override { window.reset(); }

  // Null when the row is not built yet and also when it holds a StaticView, so a test should be
  // sure of the row before it dereferences the result.
  RefreshingView* refreshing(int row) const { return qobject_cast<RefreshingView*>(window->view_at(row)); }
  // Sum over all rows. Together with a single counter it shows that nothing else was built:
  // factory_calls[0] == 1 and builds() == 1 leave no room for another page.
  int builds() const { return std::accumulate(std::begin(factory_calls), std::end(factory_calls), 0); }

  std::unique_ptr<MainWindow> window;
  // One slot for each entry text. GoogleTest creates a new fixture object per test, so the counts
  // start at zero each time.
  int factory_calls[7] = {};
};

TEST(MainWindowLayout, TitleSizeAndSevenEntriesWithPlaceholders) {
  TempDatabase database;
  MainWindow window(make_test_context(database.path()), ok_status());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tallyvane"));
  EXPECT_EQ(window.size(), QSize(1200, 720));

  QListWidget* navigation = window.navigation();
  EXPECT_EQ(navigation->objectName(), QStringLiteral("sidebar"));
  EXPECT_EQ(navigation->minimumWidth(), 244);
  EXPECT_EQ(navigation->maximumWidth(), 244);
  EXPECT_EQ(navigation->spacing(), 6);
  EXPECT_TRUE(navigation->uniformItemSizes());
  EXPECT_FALSE(navigation->alternatingRowColors());

  // These are assertions that stop the test, because the loop below dereferences the item at each
  // row.
  ASSERT_EQ(navigation->count(), 7);
  ASSERT_EQ(window.content_stack()->count(), 7);
  ASSERT_EQ(window.entry_count(), 7);
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(navigation->item(row)->text(), ENTRY_TEXTS[row]);
    EXPECT_EQ(navigation->item(row)->sizeHint().height(), 44);
    EXPECT_EQ(window.content_stack()->widget(row), window.host_at(row));
    EXPECT_EQ(placeholder_text(window, row), ENTRY_TEXTS[row] + QStringLiteral(" is loading..."));
    // The real pages stay unbuilt here too: construction selects row 0 but leaves its placeholder
    // in place.
    EXPECT_EQ(window.view_at(row), nullptr) << "built during construction: " << row;
  }
  EXPECT_EQ(placeholder_text(window, 0), QStringLiteral("Dashboard is loading..."));
  EXPECT_EQ(navigation->currentRow(), 0);
  EXPECT_EQ(window.content_stack()->currentIndex(), 0);

  auto* panel = window.findChild<QFrame*>(QStringLiteral("sidebarPanel"));
  ASSERT_NE(panel, nullptr);
  auto* sidebar_title = panel->findChild<QLabel*>(QStringLiteral("sidebarTitle"));
  ASSERT_NE(sidebar_title, nullptr);
  EXPECT_EQ(sidebar_title->text(), QStringLiteral("Tallyvane"));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("sidebarSubtitle"))->text(), QStringLiteral("Desktop App"));
  auto* surface = window.findChild<QFrame*>(QStringLiteral("contentSurface"));
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(surface->isAncestorOf(window.content_stack()));

  // Where things land once the window is on screen: the sidebar's title 18 px in and 22 px down
  // its panel, the pages 24 px inside the content surface on every side.
  window.show();
  // Delivers the layout requests posted by show(), so the geometry is settled before it is
  // measured.
  QCoreApplication::sendPostedEvents();
  // (Measured from inside the frames' borders, which the style sheet draws.)
  const QRect panel_inside = panel->contentsRect();
  const QRect title_area = sidebar_title->geometry();
  // geometry() is relative to the parent widget, so these differences hold only while the title is
  // a direct child of the panel, and the stack a direct child of the surface.
  EXPECT_EQ(title_area.left() - panel_inside.left(), 18);
  EXPECT_EQ(title_area.top() - panel_inside.top(), 22);
  // QRect::right() is the last pixel inside a rectangle, on both sides of this subtraction, so no
  // correction is needed: an inside ending at 199 and a title ending at 181 are 18 apart.
  EXPECT_EQ(panel_inside.right() - title_area.right(), 18);
  const QRect surface_inside = surface->contentsRect();
  const QRect stack_area = window.content_stack()->geometry();
  EXPECT_EQ(stack_area.left() - surface_inside.left(), 24);
  EXPECT_EQ(stack_area.top() - surface_inside.top(), 24);
  EXPECT_EQ(surface_inside.right() - stack_area.right(), 24);
  EXPECT_EQ(surface_inside.bottom() - stack_area.bottom(), 24);
}

TEST_F(FakePagesWindow, CtrlDigitsOpenThePagesInSidebarOrderAndCtrlQCloses) {
  window->show();
  // Shortcuts are delivered to an active window, so the test waits for exposure and then for
  // activation before it sends keys.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Row 3 is pressed as Ctrl+4, since the digit is the row plus one. The order starts away from
  // the initial row 0, so each press must really change the row, and it ends on row 4, which the
  // Ctrl+8 check below relies on.
  for (int row : {3, 0, 6, 2, 5, 1, 4}) {
    SCOPED_TRACE(row);
    QTest::keyClick(window.get(), Qt::Key(Qt::Key_1 + row), Qt::ControlModifier);
    EXPECT_EQ(window->navigation()->currentRow(), row);
    EXPECT_EQ(window->content_stack()->currentIndex(), row);
    EXPECT_NE(window->view_at(row), nullptr);
  }
  QTest::keyClick(window.get(), Qt::Key_8, Qt::ControlModifier);  // no eighth page
  EXPECT_EQ(window->navigation()->currentRow(), 4);

  // Closing the last window would otherwise ask the application to quit, and the tests that follow
  // share that application. The earlier setting is put back afterwards.
  const bool quit_on_close = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);  // the test binary goes on
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window->isVisible());
  QApplication::setQuitOnLastWindowClosed(quit_on_close);
}

TEST(MainWindowLayout, NoSmallerThan800By600) {
  TempDatabase database;
  MainWindow window(make_test_context(database.path()), ok_status());
  EXPECT_EQ(window.minimumSize(), QSize(800, 600));
  // A resize below the minimum is clamped in both directions, so 640x480 becomes 800x600.
  window.resize(640, 480);
  EXPECT_EQ(window.size(), QSize(800, 600));
}

TEST_F(FakePagesWindow, ConstructionBuildsNothing) {
  EXPECT_EQ(builds(), 0);
  EXPECT_EQ(window->navigation()->currentRow(), 0);
}

TEST_F(FakePagesWindow, FirstPageIsBuiltShortlyAfterTheFirstShow) {
  window->show();
  // One pass over pending events is not enough to build the page, which shows that the build waits
  // for a timer instead of running inside the show itself.
  QCoreApplication::processEvents();
  EXPECT_EQ(builds(), 0);
  EXPECT_EQ(placeholder_text(*window, 0), QStringLiteral("Dashboard is loading..."));

  // Runs the event loop while waiting, so the timer can fire. The window's delay has to stay below
  // these 300 ms for the tests here to hold.
  QTest::qWait(300);
  EXPECT_EQ(factory_calls[0], 1);
  EXPECT_EQ(builds(), 1);
  ASSERT_NE(refreshing(0), nullptr);
  EXPECT_EQ(refreshing(0)->refresh_count, 0) << "a new view loads itself";
  EXPECT_EQ(window->content_stack()->currentIndex(), 0);
  // Carries out deletions queued with deleteLater() now, so a placeholder removed that way is
  // really gone before the lookup.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(placeholder_text(*window, 0).isEmpty()) << "placeholder replaced by the view";
  EXPECT_TRUE(window->host_at(0)->isAncestorOf(window->view_at(0)));
}

TEST_F(FakePagesWindow, LaterShowEventsScheduleNothing) {
  window->show();
  QTest::qWait(300);
  ASSERT_EQ(builds(), 1);

  window->hide();
  window->show();
  QTest::qWait(300);
  EXPECT_EQ(builds(), 1);
  // A second scheduled open would have found the page built and refreshed it, so a count of 0
  // shows that no timer was started again.
  EXPECT_EQ(refreshing(0)->refresh_count, 0);
}

TEST_F(FakePagesWindow, ReturningToABuiltPageRefreshesIt) {
  window->show();
  QTest::qWait(300);

  window->navigation()->setCurrentRow(3);
  EXPECT_EQ(factory_calls[3], 1);
  EXPECT_EQ(window->content_stack()->currentIndex(), 3);
  EXPECT_EQ(refreshing(3)->refresh_count, 0);

  // Row 0 was built by the timer and row 3 by the selection above, both with a count of 0. Each
  // return from here on adds one refresh and no build.
  window->navigation()->setCurrentRow(0);
  EXPECT_EQ(refreshing(0)->refresh_count, 1);
  window->navigation()->setCurrentRow(3);
  EXPECT_EQ(refreshing(3)->refresh_count, 1);
  EXPECT_EQ(factory_calls[3], 1) << "views are never rebuilt";
  EXPECT_EQ(factory_calls[0], 1);
}

TEST_F(FakePagesWindow, PagesWithoutRefreshOnlySwitch) {
  // The window is never shown here: a row change alone is enough to build a page.
  window->navigation()->setCurrentRow(2);
  ASSERT_NE(qobject_cast<StaticView*>(window->view_at(2)), nullptr);
  window->navigation()->setCurrentRow(1);
  window->navigation()->setCurrentRow(2);
  EXPECT_EQ(factory_calls[2], 1);
  EXPECT_EQ(window->content_stack()->currentIndex(), 2);
}

TEST_F(FakePagesWindow, ClickingTheSelectedEntryDoesNothing) {
  window->navigation()->setCurrentRow(4);
  // The list widget emits no row change when the row stays the same, so there is neither a second
  // build nor a refresh.
  window->navigation()->setCurrentRow(4);
  EXPECT_EQ(factory_calls[4], 1);
  EXPECT_EQ(refreshing(4)->refresh_count, 0);
}

TEST_F(FakePagesWindow, SelectionBeforeTheTimerWins) {
  window->show();
  window->navigation()->setCurrentRow(3);
  // The page is built during setCurrentRow() itself, before the event loop runs again.
  EXPECT_EQ(factory_calls[3], 1);

  QTest::qWait(300);
  // The timer handles the current row again: built already, so it is refreshed once.
  EXPECT_EQ(factory_calls[0], 0) << "the dashboard waits for its entry";
  EXPECT_EQ(factory_calls[3], 1);
  EXPECT_EQ(refreshing(3)->refresh_count, 1);
}

TEST_F(FakePagesWindow, OutOfRangeIndexesAreIgnored) {
  window->navigation()->setCurrentRow(1);
  // -1 is the row a list widget reports when nothing is selected, and 7 is the first index past
  // the last page.
  for (const int index : {-1, 7, 42}) {
    window->on_navigation_changed(index);
    EXPECT_FALSE(window->ensure_view(index));
    EXPECT_EQ(window->view_at(index), nullptr);
  }
  // The one build belongs to row 1, selected before the loop.
  EXPECT_EQ(builds(), 1);
  EXPECT_EQ(window->content_stack()->currentIndex(), 1);
}

TEST_F(FakePagesWindow, EnsureViewReportsOnlyANewBuild) {
  // True means that this call built the page; false means that it was there already or, as the
  // test above shows, that the index is out of range.
  EXPECT_TRUE(window->ensure_view(5));
  EXPECT_FALSE(window->ensure_view(5));
  EXPECT_EQ(factory_calls[5], 1);
}

// Answers message boxes through a handler, because a real modal dialog would block the test.
// Handler and recorded boxes outlive a single test, so both are reset around each one.
class FailingPageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_recorded_message_boxes();
    set_message_box_handler([](const MessageBoxRequest&) { return QMessageBox::Ok; });
  }
  void TearDown() override {
    set_message_box_handler(nullptr);
    clear_recorded_message_boxes();
  }
};

TEST_F(FailingPageWindow, AFailedBuildIsReportedAndTriedAgainLater) {
  // Captured by reference, so changing it later alters what the same factory does. It is declared
  // before the window and therefore outlives it.
  bool fail = true;
  std::vector<PageEntry> entries = {
      {PageId::Dashboard, QStringLiteral("Dashboard"), [] { return new StaticView(); }},
      {PageId::Positions, QStringLiteral("Positions"),
       [&fail]() -> Page* {
         if (fail) {
           throw std::runtime_error("no such table: transaction");
         }
         return new RefreshingView();
       }},
  };
  MainWindow window(ok_status(), std::move(entries));

  window.navigation()->setCurrentRow(1);
  EXPECT_EQ(window.view_at(1), nullptr);
  // The exception stops inside the window: the selection returns normally and the placeholder
  // stays, which leaves the row open for another try.
  EXPECT_EQ(placeholder_text(window, 1), QStringLiteral("Positions is loading..."));
  ASSERT_EQ(recorded_message_boxes().size(), 1u);
  const MessageBoxRequest& box = recorded_message_boxes().front();
  EXPECT_EQ(box.kind, MessageBoxKind::Critical);
  EXPECT_EQ(box.title, QStringLiteral("Load Error"));
  EXPECT_EQ(box.text, QStringLiteral("Could not open the Positions page.\n\nno such table: transaction"));

  fail = false;
  // Row 1 is still the current row after the failure, and selecting it again would emit no change.
  // Going through row 0 makes the second selection count.
  window.navigation()->setCurrentRow(0);
  window.navigation()->setCurrentRow(1);
  ASSERT_NE(qobject_cast<RefreshingView*>(window.view_at(1)), nullptr);
  // The retry counts as a first build, so it brings no refresh, and its success adds no second
  // message box.
  EXPECT_EQ(qobject_cast<RefreshingView*>(window.view_at(1))->refresh_count, 0);
  EXPECT_EQ(recorded_message_boxes().size(), 1u);
}

TEST(MainWindowSettings, OnlyTheSettingsPageReceivesTheDatabaseStatus) {
  TempDatabase database;
  // The status reports a failure although the context points to a temporary database, so the
  // failure text found on the page must come from the status handed to the window.
  const DatabaseInitStatus status{false, database.path(),
                                  QStringLiteral("Initialization failed: unable to open database file")};
  MainWindow window(make_test_context(database.path()), status);
  EXPECT_EQ(window.db_status().message, status.message);
  window.navigation()->setCurrentRow(6);
  QWidget* view = window.view_at(6);
  ASSERT_NE(view, nullptr);

  QStringList texts;
  for (QLabel* label : view->findChildren<QLabel*>()) {
    // Matches by prefix, so the label is found whichever status role it carries, such as
    // statusInfo or statusWarning.
    if (label->objectName().startsWith(QStringLiteral("status"))) {
      texts << label->text();
    }
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("Status: ") + status.message)) << texts.join('|').toStdString();
  // The page shows the path with the platform's own separators, so the expected text is converted
  // the same way.
  EXPECT_TRUE(texts.contains(QStringLiteral("Database path: ") + QDir::toNativeSeparators(status.database_path)))
      << texts.join('|').toStdString();
}

}  // namespace
}  // namespace tallyvane

#include "main_window_test.moc"
