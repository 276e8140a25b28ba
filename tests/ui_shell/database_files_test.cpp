#include <QComboBox>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "app/db/database.h"
#include "support/core/temp_database.h"

#include <optional>
#include "app/db/session.h"
#include "app/ui/background_task.h"
#include "app/ui/main_window.h"
#include "app/ui/message_box.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/settings_view.h"
#include "app/ui/views/transactions_view.h"
#include "app/ui/widgets/transaction_form_widget.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/case_name.h"
#include "support/core/permission_checks.h"
#include "support/core/sql.h"
#include "support/core/test_context.h"
#include "settle.h"

namespace tallyvane {
namespace {

void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // An empty array still leaves a file of length zero, because opening for writing has already
  // created it.
  file.write(bytes);
}

// Seeds the file (the test database) as a first start would, and closes it.
void seeded(const QString&) { ASSERT_TRUE(initialize_database(test_database()).success); }

// A file a later version wrote: more columns in every table, one table more.
void from_a_future_version(const QString& path) {
  // seeded ignores its argument and works on the process-wide path. The fixture has set that to
  // the same file, so the connection below opens what this call made.
  seeded(path);
  // Without the create flag a missing file throws here and is not replaced by an empty database.
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
  db.exec(R"(ALTER TABLE "transaction" ADD COLUMN account TEXT DEFAULT 'main';
             ALTER TABLE target_allocation ADD COLUMN band FLOAT DEFAULT 5.0;
             ALTER TABLE app_setting ADD COLUMN scope TEXT;
             ALTER TABLE portfolio_snapshot ADD COLUMN source TEXT DEFAULT 'live';
             CREATE TABLE watch_list (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL);)");
}

// A file whose layout version is above this program's.
void from_a_newer_layout(const QString& path) {
  seeded(path);
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA user_version = 4");
}

enum class Expect { Success, Seeded, ReadOnly, NewerLayout, Failure };

// `prepare` runs while file and folder are still writable, and the modes are applied after it.
// `failure` is read only when Failure is expected.
struct FileCase {
  const char* name;
  void (*prepare)(const QString& path);
  mode_t file_mode;    // 0: left as made
  mode_t folder_mode;  // 0: left as made
  Expect expect;
  const char* failure;  // the status text after "Initialization failed: "
};

const FileCase FILE_CASES[] = {
    {"corrupt", [](const QString& path) { write_bytes(path, QByteArray(4096, 'j')); }, 0, 0, Expect::Failure,
     "file is not a database"},
    {"zero_length", [](const QString& path) { write_bytes(path, {}); }, 0, 0, Expect::Seeded, ""},
    {"future_version_with_extra_columns", from_a_future_version, 0, 0, Expect::Success, ""},
    {"read_only_file", seeded, 0444, 0, Expect::ReadOnly, ""},
    {"read_only_folder", seeded, 0, 0555, Expect::ReadOnly, ""},
    {"newer_layout_version", from_a_newer_layout, 0, 0, Expect::NewerLayout, ""},
};

// A window over the database file in a temporary home; boxes are recorded and answered.
class WindowOverFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    folder_ = home_.filePath(QStringLiteral("data"));
    path_ = folder_ + QStringLiteral("/portfolio_app.db");
    ASSERT_TRUE(QDir().mkpath(folder_));
    scope_.emplace(path_);
    previous_boxes_ = set_message_box_handler([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      return request.default_button != QMessageBox::NoButton ? request.default_button : QMessageBox::Ok;
    });
    for (const char* symbol : {"VTI", "VXUS", "AAPL", "MSFT", "BND", "BTC-USD", "NVDA", "IEF", "ETH-USD", "KO"}) {
      provider_->set_price(QString::fromLatin1(symbol), 100.0);
    }
  }

  void TearDown() override {
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    ::chmod(QFile::encodeName(path_).constData(), 0600);
    set_message_box_handler(previous_boxes_);
    test_database().set_access(DatabaseAccess::ReadWrite);
    scope_.reset();
  }

  // Selects the page, builds it if the selection did not, and lets it settle. The result is null
  // when the page is not a View, so callers check it before use.
  template <typename View>
  View* show_page(MainWindow& window, PageId id) {
    const int row = window.index_of(id);
    window.navigation()->setCurrentRow(row);
    if (window.view_at(row) == nullptr) {
      window.on_navigation_changed(row);
    }
    settle(window.view_at(row));
    return qobject_cast<View*>(window.view_at(row));
  }

  QStringList box_titles() const {
    QStringList titles;
    for (const MessageBoxRequest& box : boxes_) {
      titles << box.title;
    }
    return titles;
  }

  QTemporaryDir home_;
  QString folder_;
  QString path_;
  std::optional<TestDatabaseScope> scope_;
  MessageBoxHandler previous_boxes_;
  std::vector<MessageBoxRequest> boxes_;
  std::shared_ptr<FakeMarketDataProvider> provider_ = std::make_shared<FakeMarketDataProvider>();
};

// The window opens over every kind of file, every page can be shown, and Settings says how the
// database started. A read-only file shows its data and every save answers with its error box.
class DatabaseFileWindowTest : public WindowOverFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DatabaseFileWindowTest, WindowOpensAndSettingsSaysHowTheDatabaseStarted) {
  const FileCase& file_case = GetParam();
  file_case.prepare(path_);
  test_database().set_access(DatabaseAccess::ReadWrite);
  if (file_case.file_mode != 0) {
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), file_case.file_mode), 0);
  }
  if (file_case.folder_mode != 0) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder_).constData(), file_case.folder_mode), 0);
  }
  ScopedPermissionChecks checks;
  if (!checks.effective()) {
    GTEST_SKIP() << "running as root without a way to give up the file-mode override";
  }

  const DatabaseInitStatus status = initialize_database(test_database());
  QString expected;
  switch (file_case.expect) {
    case Expect::Success:
      expected = QStringLiteral("Initialized successfully");
      break;
    case Expect::Seeded:
      expected = QStringLiteral("Initialized successfully with example data");
      break;
    case Expect::ReadOnly:
      expected = QStringLiteral("Initialized read-only: ") + path_ + QStringLiteral(" cannot be written");
      break;
    case Expect::NewerLayout:
      expected = QStringLiteral(
          "This database was made by a newer version of Tallyvane; it is open read-only and nothing is changed.");
      break;
    case Expect::Failure:
      expected = QStringLiteral("Initialization failed: ") + QString::fromLatin1(file_case.failure);
      break;
  }
  EXPECT_EQ(status.message, expected);

  MainWindow window(make_test_context(path_, provider_), status);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int row = 0; row < window.entry_count(); ++row) {
    SCOPED_TRACE(window.navigation()->item(row)->text().toStdString());
    window.navigation()->setCurrentRow(row);
    if (window.view_at(row) == nullptr) {
      window.on_navigation_changed(row);
    }
    ASSERT_NE(window.view_at(row), nullptr);
    settle(window.view_at(row));
  }
  // Coming back to the pages with a refresh reloads them once more.
  for (int row = 0; row < window.entry_count(); ++row) {
    window.navigation()->setCurrentRow(row);
    settle(window.view_at(row));
  }

  auto* settings = show_page<SettingsView>(window, PageId::Settings);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->database_status_label()->text(), QStringLiteral("Status: ") + expected);
  const bool usable = file_case.expect == Expect::Success || file_case.expect == Expect::Seeded;
  EXPECT_EQ(settings->database_status_label()->objectName(),
            usable ? QStringLiteral("statusInfo") : QStringLiteral("statusWarning"));
  if (usable) {
    EXPECT_TRUE(boxes_.empty()) << box_titles().join(QStringLiteral(", ")).toStdString();
  }
  if (file_case.expect != Expect::ReadOnly && file_case.expect != Expect::NewerLayout) {
    return;
  }

  // Read-only: the data shows, no box came while showing it (the dashboard's snapshot is skipped
  // quietly), and each save answers with its page's error box.
  EXPECT_TRUE(boxes_.empty()) << box_titles().join(QStringLiteral(", ")).toStdString();
  auto* transactions = show_page<TransactionsView>(window, PageId::Transactions);
  ASSERT_NE(transactions, nullptr);
  EXPECT_EQ(transactions->table_view()->model()->rowCount(), 10);

  TransactionFormWidget* form = transactions->form_widget();
  form->symbol_input()->setText(QStringLiteral("KO"));
  form->quantity_input()->setValue(1);
  form->unit_price_input()->setValue(10);
  form->submit_button()->click();
  settle(transactions);
  auto* allocation = show_page<AllocationView>(window, PageId::Allocation);
  ASSERT_NE(allocation, nullptr);
  allocation->target_input(QStringLiteral("Stock"))->setValue(40);
  allocation->target_input(QStringLiteral("ETF"))->setValue(30);
  allocation->save_targets();
  settle(allocation);
  settings = show_page<SettingsView>(window, PageId::Settings);
  // A save writes only what changed.
  settings->reporting_currency_input()->setCurrentText(QStringLiteral("EUR"));
  settings->save_button()->click();
  settle(settings);

  const QStringList expected_titles = {QStringLiteral("Database Error"), QStringLiteral("Save Error"),
                                       QStringLiteral("Settings Error")};
  EXPECT_EQ(box_titles(), expected_titles);
  for (const MessageBoxRequest& box : boxes_) {
    EXPECT_EQ(box.kind, MessageBoxKind::Critical);
    EXPECT_TRUE(box.text.contains(QStringLiteral("attempt to write a readonly database"))) << box.text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DatabaseFileWindowTest, ::testing::ValuesIn(FILE_CASES), CaseName());

// Another program holding a write lock on the file (a backup tool, a second copy, the sqlite3
// shell): its own connection, which never waits itself.
class OtherWriter {
 public:
  OtherWriter(const QString& path, const char* journal_mode, const char* lock)
      : db_(path.toStdString(), SQLite::OPEN_READWRITE, 0), journal_mode_(journal_mode), lock_(lock) {}
  ~OtherWriter() { release(); }

  void take() {
    // Our sessions switch a released file back to WAL; each lock starts from the case's mode.
    db_.exec("PRAGMA journal_mode=" + journal_mode_);
    db_.exec(lock_);
    held_ = true;
  }
  void release() {
    if (held_) {
      db_.exec("ROLLBACK");
      held_ = false;
    }
  }

 private:
  SQLite::Database db_;
  std::string journal_mode_;
  std::string lock_;
  bool held_ = false;
};

std::string joined(const QStringList& titles) { return titles.join(QStringLiteral(" | ")).toStdString(); }

struct BusyCase {
  const char* name;
  const char* journal_mode;
  const char* lock;
  bool reads_while_locked;  // only an exclusive lock of a rollback-journal file keeps readers out
};

const BusyCase BUSY_CASES[] = {
    {"wal_immediate", "WAL", "BEGIN IMMEDIATE", true},
    {"rollback_exclusive", "DELETE", "BEGIN EXCLUSIVE", false},
};

// While another program holds the lock, a page's reads and saves on the UI thread wait only a
// moment, then say the database is busy and offer a retry; a retry after the lock is gone does
// what was asked. The busy box answers "Retry" twice: once still locked, once after the release.
class BusyDatabaseWindowTest : public WindowOverFileTest, public ::testing::WithParamInterface<BusyCase> {
 protected:
  void answer_busy_boxes(OtherWriter& other) {
    set_message_box_handler([this, &other](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      if (request.title != QStringLiteral("Database Busy")) {
        return request.default_button != QMessageBox::NoButton ? request.default_button : QMessageBox::Ok;
      }
      EXPECT_EQ(request.text, QStringLiteral("The database is busy: another program is writing to it"));
      EXPECT_TRUE(request.buttons.testFlag(QMessageBox::Retry));
      EXPECT_TRUE(request.buttons.testFlag(QMessageBox::Cancel));
      if (cancel_busy_) {
        return QMessageBox::Cancel;
      }
      if (++busy_answers_ % 2 == 0) {
        other.release();
      }
      return QMessageBox::Retry;
    });
  }

  bool cancel_busy_ = false;
  int busy_answers_ = 0;
};

TEST_P(BusyDatabaseWindowTest, PagesSayTheDatabaseIsBusyAndARetryGetsThrough) {
  const BusyCase& busy = GetParam();
  ASSERT_TRUE(initialize_database(test_database()).success);
  auto context = make_test_context(path_, provider_);
  MainWindow window(context, initialize_database(test_database()));
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  settle(window.view_at(window.index_of(PageId::Dashboard)));
  // The UI thread's sessions wait only a moment for the lock.
  EXPECT_EQ(context->open_session()->connection().execAndGet("PRAGMA busy_timeout").getInt(),
            DATABASE_UI_BUSY_TIMEOUT_MS);

  OtherWriter other(path_, busy.journal_mode, busy.lock);
  answer_busy_boxes(other);
  const QString busy_title = QStringLiteral("Database Busy");
  const QStringList retried_twice = {busy_title, busy_title};

  // A page load: only a file readers cannot read asks.
  other.take();
  auto* positions = show_page<PositionsView>(window, PageId::Positions);
  ASSERT_NE(positions, nullptr);
  EXPECT_EQ(joined(box_titles()), joined(busy.reads_while_locked ? QStringList() : retried_twice));
  EXPECT_EQ(positions->table_widget()->rowCount(), 10);
  other.release();

  // Saves: each asks twice, then saves and says so.
  auto* transactions = show_page<TransactionsView>(window, PageId::Transactions);
  ASSERT_NE(transactions, nullptr);
  TransactionFormWidget* form = transactions->form_widget();
  boxes_.clear();
  other.take();
  form->symbol_input()->setText(QStringLiteral("KO"));
  form->quantity_input()->setValue(1);
  form->unit_price_input()->setValue(10);
  form->submit_button()->click();
  settle(transactions);
  EXPECT_EQ(joined(box_titles()), joined(retried_twice + QStringList{QStringLiteral("Transaction Saved")}));
  EXPECT_EQ(count_rows("transaction", path_), 11);

  auto* allocation = show_page<AllocationView>(window, PageId::Allocation);
  ASSERT_NE(allocation, nullptr);
  boxes_.clear();
  other.take();
  allocation->target_input(QStringLiteral("Stock"))->setValue(40);
  allocation->target_input(QStringLiteral("ETF"))->setValue(30);
  allocation->save_targets();
  settle(allocation);
  EXPECT_EQ(joined(box_titles()), joined(retried_twice + QStringList{QStringLiteral("Targets Saved")}));

  auto* settings = show_page<SettingsView>(window, PageId::Settings);
  ASSERT_NE(settings, nullptr);
  boxes_.clear();
  other.take();
  settings->reporting_currency_input()->setCurrentText(QStringLiteral("EUR"));
  settings->save_button()->click();
  settle(settings);
  EXPECT_EQ(joined(box_titles()), joined(retried_twice + QStringList{QStringLiteral("Settings Saved")}));

  // Cancel gives up quietly: no error box after the busy one, nothing saved.
  show_page<TransactionsView>(window, PageId::Transactions);
  boxes_.clear();
  cancel_busy_ = true;
  other.take();
  form->symbol_input()->setText(QStringLiteral("KO"));
  form->quantity_input()->setValue(2);
  form->unit_price_input()->setValue(10);
  form->submit_button()->click();
  settle(transactions);
  EXPECT_EQ(joined(box_titles()), joined(QStringList{busy_title}));
  other.release();
  EXPECT_EQ(count_rows("transaction", path_), 11);
}

INSTANTIATE_TEST_SUITE_P(Locks, BusyDatabaseWindowTest, ::testing::ValuesIn(BUSY_CASES), CaseName());

}  // namespace
}  // namespace tallyvane
