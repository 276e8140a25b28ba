#pragma once

#include <QDate>
#include <QFile>
#include <gtest/gtest.h>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>
#include <cstdint>
#include <deque>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/db/records.h"
#include "support/core/temp_database.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/ui/background_task.h"
#include "app/ui/message_box.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/sql.h"
#include "support/core/transaction_builder.h"

namespace tallyvane {

// Answers every message box instead of showing it and keeps what was asked. Answers queued in
// `answers` are used first; otherwise a box gets its default button (Ok when it has none).
class RecordingBoxes {
 public:
  RecordingBoxes() {
    clear_recorded_message_boxes();
    previous_ = set_message_box_handler([this](const MessageBoxRequest& request) {
      boxes.push_back(request);
      if (on_box) {
        on_box(request);
      }
      if (!answers.empty()) {
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
      }
      return request.default_button != QMessageBox::NoButton ? request.default_button : QMessageBox::Ok;
    });
  }
  ~RecordingBoxes() { set_message_box_handler(previous_); }
  RecordingBoxes(const RecordingBoxes&) = delete;
  RecordingBoxes& operator=(const RecordingBoxes&) = delete;

  std::vector<MessageBoxRequest> boxes;
  std::deque<QMessageBox::StandardButton> answers;
  // Runs while a box is "open", before it is answered.
  std::function<void(const MessageBoxRequest&)> on_box;

 private:
  MessageBoxHandler previous_;
};

// A gate a worker waits at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_for_waiter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ > 0; });
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

using ::tallyvane::make_transaction;

inline std::int64_t store(const Transaction& transaction) {
  auto session = test_database().open_session();
  const std::int64_t id = add_transaction(*session, transaction);
  session->commit();
  return id;
}

inline std::optional<Transaction> fetch(std::int64_t id) {
  auto session = test_database().open_session();
  return get_transaction(*session, id);
}

inline std::vector<Transaction> all_transactions() {
  auto session = test_database().open_session();
  return list_transactions(*session);
}

inline void remove(std::int64_t id) {
  auto session = test_database().open_session();
  delete_transaction(*session, id);
  session->commit();
}

// Runs raw SQL on the database file (breaking the schema on purpose).
inline void execute_sql(const QString& sql) { exec_sql(sql.toStdString()); }

// Replaces the database file (and its journal files) with bytes that are no SQLite database.
inline void spoil_database_file(const QString& path) {
  QFile::remove(path + QStringLiteral("-wal"));
  QFile::remove(path + QStringLiteral("-shm"));
  QFile garbage(path);
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
  garbage.write(QByteArray(4096, 'x'));
}

// Lets every running page load end and applies its result, as the event loop would.
inline void finish_page_loads() { wait_for_background_tasks(); }

// One stage of a page's load broken at a time: `breakage` makes that stage fail and `repair` mends it
// again before the next step breaks a later one. The page's box begins with `sentence`.
struct LoadFailureStep {
  const char* name;
  std::function<void()> breakage;
  std::function<void()> repair;
  QString sentence;
};

// A step that breaks a load by moving `table` out of the way, and puts it back.
inline LoadFailureStep table_moved_away(const char* name, const QString& table, const QString& sentence) {
  const QString away = table + QStringLiteral("_away");
  return {name, [=] { execute_sql("ALTER TABLE \"" + table + "\" RENAME TO \"" + away + "\""); },
          [=] { execute_sql("ALTER TABLE \"" + away + "\" RENAME TO \"" + table + "\""); }, sentence};
}

// The one box of a failed load: a "Load Error" that begins with `sentence` and gives the cause after it.
inline void expect_one_load_error(const RecordingBoxes& boxes, const QString& sentence) {
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, "Load Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith(sentence + "\n\n")) << boxes.boxes[0].text.toStdString();
  EXPECT_GT(boxes.boxes[0].text.size(), sentence.size() + 2);
}

// Breaks each step's stage in turn, runs `refresh` to its end, checks the one load error and then
// `after_each` (typically: the screen is what it was), and repairs the stage.
inline void run_load_failure_steps(RecordingBoxes& boxes, const std::vector<LoadFailureStep>& steps,
                                   const std::function<void()>& refresh, const std::function<void()>& after_each) {
  for (const LoadFailureStep& step : steps) {
    SCOPED_TRACE(step.name);
    boxes.boxes.clear();
    step.breakage();
    refresh();
    expect_one_load_error(boxes, step.sentence);
    after_each();
    step.repair();
  }
}

// The busy cursor is up over `page` itself (never application-wide).
inline bool shows_busy_cursor(const QWidget& page) {
  return page.testAttribute(Qt::WA_SetCursor) && page.cursor().shape() == Qt::BusyCursor &&
         QGuiApplication::overrideCursor() == nullptr;
}

// A provider that notes the thread of each lookup, to show that none blocked the UI thread.
class CursorWatchingProvider : public FakeMarketDataProvider {
 public:
  std::vector<std::thread::id> lookup_threads;

  PriceQuote get_latest_price(const QString& symbol) override {
    note_thread();
    return FakeMarketDataProvider::get_latest_price(symbol);
  }
  std::optional<QString> detect_asset_type(const QString& symbol) override {
    note_thread();
    return FakeMarketDataProvider::detect_asset_type(symbol);
  }

  // Every lookup so far ran away from the calling (UI) thread.
  bool all_lookups_off(std::thread::id ui_thread) const {
    for (const std::thread::id& thread : lookup_threads) {
      if (thread == ui_thread) {
        return false;
      }
    }
    return true;
  }

 private:
  void note_thread() { lookup_threads.push_back(std::this_thread::get_id()); }
};

}  // namespace tallyvane
