/*
 * Checks that the navigation can be listed before the pages behind it are loaded. A counting
 * loader over fake pages shows how often loading ran, and a tag on each page shows which entry
 * made it. The tests compare the list with the real pages, then follow a load on first use, a
 * failed load that is tried again, and a load set off by the first paint of the window.
 */
#include "app/ui/deferred_pages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

#include "app/ui/main_window.h"
#include "app/ui/message_box.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// Keeps the id it was made for, so a test can tell whether an entry's factory built the right
// page.
class TaggedPage : public Page {
 public:
  explicit TaggedPage(PageId id) : id(id) {}
  PageId id;
};

// A loader over fake pages that counts its calls and can be made to fail.
struct CountingLoader {
  int calls = 0;
  int failures_left = 0;

  // The returned function refers to this object, which must therefore outlive the pages created
  // from it. The tests declare it before them.
  DeferredPages::Loader loader() {
    return [this] {
      // Counted before the failure check, so failed attempts count too: with failures_left at 1, a
      // failed load and the next good one make 2 calls.
      ++calls;
      if (failures_left > 0) {
        --failures_left;
        throw std::runtime_error("cannot load");
      }
      std::vector<PageEntry> pages;
      // Registered in reverse on purpose: pages are matched by id, not by position.
      const auto order = DeferredPages::navigation_order();
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const PageId id = it->first;
        // The factory runs long after this loop, so it holds its own copy of the id.
        pages.push_back({id, it->second, [id] { return new TaggedPage(id); }});
      }
      return pages;
    };
  }
};

TEST(DeferredPages, NavigationMatchesThePagesOfTheLibrary) {
  TempDatabase database;
  const DatabaseInitStatus status{true, database.path(), QStringLiteral("ok")};
  const std::vector<PageEntry> real = make_page_entries(make_test_context(database.path()), status);
  const auto deferred = DeferredPages::navigation_order();
  // Fatal, because the loop below indexes both lists by the same row.
  ASSERT_EQ(deferred.size(), real.size());
  for (std::size_t row = 0; row < real.size(); ++row) {
    EXPECT_EQ(deferred[row].first, real[row].id) << row;
    EXPECT_EQ(deferred[row].second, real[row].label) << row;
  }
}

TEST(DeferredPages, LoadsOnceWhenTheFirstPageIsBuilt) {
  CountingLoader counting;
  auto pages = DeferredPages::create(counting.loader());
  std::vector<PageEntry> entries = pages->entries();
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(counting.calls, 0) << "listing the entries must not load the pages";

  for (const PageEntry& entry : entries) {
    // The factory hands over ownership, and the page is deleted at the end of each round.
    std::unique_ptr<Page> page(entry.factory());
    auto* tagged = dynamic_cast<TaggedPage*>(page.get());
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->id, entry.id) << entry.label.toStdString();
  }
  EXPECT_EQ(counting.calls, 1);
}

TEST(DeferredPages, FailedLoadIsReportedByTheWindowAndTriedAgain) {
  CountingLoader counting;
  counting.failures_left = 1;
  auto pages = DeferredPages::create(counting.loader());
  MainWindow window(DatabaseInitStatus{}, pages->entries());
  set_message_box_handler([](const MessageBoxRequest&) { return QMessageBox::Ok; });
  // Cleared once the window exists, so the count below covers only the boxes of the failed load.
  clear_recorded_message_boxes();

  window.on_navigation_changed(0);
  EXPECT_EQ(window.view_at(0), nullptr) << "a page whose code did not load stays unbuilt";
  EXPECT_FALSE(pages->loaded());
  ASSERT_EQ(recorded_message_boxes().size(), 1u);
  EXPECT_EQ(recorded_message_boxes()[0].title, QStringLiteral("Load Error"));
  EXPECT_TRUE(recorded_message_boxes()[0].text.contains(QStringLiteral("cannot load")));
  set_message_box_handler(nullptr);

  // Another row than the failed one: the failure is not remembered, and the load is not tied to a
  // single page.
  window.on_navigation_changed(2);
  EXPECT_NE(window.view_at(2), nullptr);
  EXPECT_TRUE(pages->loaded());
  EXPECT_EQ(counting.calls, 2);
}

TEST(DeferredPages, LoadFollowsTheFirstPaintAndPrecedesTheFirstPage) {
  CountingLoader counting;
  auto pages = DeferredPages::create(counting.loader());
  MainWindow window(DatabaseInitStatus{}, pages->entries());
  bool ran_after_load = false;
  // The flag takes the loaded state at the moment the callback runs, so it proves the order and
  // not merely that the callback ran.
  run_after_first_frame(window, [&] { ran_after_load = pages->loaded(); });
  pages->load_after_first_frame(window);
  EXPECT_FALSE(pages->loaded());

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QElapsedTimer timer;
  timer.start();
  // Bounded at five seconds, so a load that never comes fails the test and does not hang it.
  while (!pages->loaded() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_TRUE(pages->loaded());
  // The loop stops as soon as the pages are loaded, which may be before the other callback has
  // run. One more turn lets it through.
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran_after_load) << "of two callbacks, the one registered first runs last";
  EXPECT_EQ(window.view_at(0), nullptr) << "loading builds no page; the window's own timer does";
  EXPECT_EQ(counting.calls, 1);
}

}  // namespace
}  // namespace tallyvane
