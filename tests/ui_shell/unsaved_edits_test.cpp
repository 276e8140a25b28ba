// Closing the window (or Ctrl+Q) with typed values not saved asks first, on the real pages.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

#include "app/ui/main_window.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/views/settings_view.h"
#include "app/ui/views/transactions_view.h"
#include "app/ui/widgets/transaction_form_widget.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

// SetUp opens these in order, so Settings is the current page when a test body begins.
const std::vector<PageId> EDITABLE_PAGES = {PageId::Transactions, PageId::Allocation, PageId::Settings};

// Types into each page the way a person would.
const std::map<PageId, std::function<void(Page&)>> EDITS = {
    {PageId::Transactions,
     [](Page& page) { QTest::keyClicks(static_cast<TransactionsView&>(page).form_widget()->symbol_input(), "AAPL"); }},
    {PageId::Allocation,
     [](Page& page) {
       QDoubleSpinBox* stock = static_cast<AllocationView&>(page).target_input(QStringLiteral("Stock"));
       // Selects the number already there, so that 55 replaces it instead of being typed into it.
       stock->selectAll();
       QTest::keyClicks(stock, "55");
     }},
    {PageId::Settings,
     [](Page& page) { QTest::keyClick(static_cast<SettingsView&>(page).reporting_currency_input(), Qt::Key_E); }},
};

// Shows a real MainWindow on a temporary database, opens the editable pages once and records the
// message boxes that closing brings up. One test calls TearDown and SetUp itself to get a new
// window per case, so the pair must stay repeatable.
class UnsavedEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quit_on_close_ = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);  // the test binary goes on
    window_ = std::make_unique<MainWindow>(make_test_context(database_.path()),
                                           DatabaseInitStatus{true, database_.path(), QStringLiteral("ok")});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    for (PageId id : EDITABLE_PAGES) {
      page(id);
    }
  }
  void TearDown() override {
    // The window goes first: with its pages gone they can start no more work, and what is still
    // running ends while database_ exists.
    window_.reset();
    finish_background_tasks();
    QApplication::setQuitOnLastWindowClosed(quit_on_close_);
  }

  // Opens the page and lets its first load finish (a late load would overwrite what is typed).
  Page& page(PageId id) {
    const int row = window_->index_of(id);
    window_->navigation()->setCurrentRow(row);
    wait_for_background_tasks();
    QCoreApplication::processEvents();
    // The reference dies with window_, which is why the loop over cases asks for the page again
    // after SetUp.
    return *window_->view_at(row);
  }

  void press_ctrl_q() { QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier); }

  // Declared before window_ and so destroyed after it. It also outlives the repeated TearDown and
  // SetUp, so the cases of one test open the same database.
  TempDatabase database_;
  RecordingBoxes boxes_;
  std::unique_ptr<MainWindow> window_;
  bool quit_on_close_ = true;
};

TEST_F(UnsavedEditsTest, ClosingWithTypedValuesAsksAndNoKeepsTheWindow) {
  struct Case {
    const char* name;
    std::vector<PageId> edited;
    QString question;
  };
  const Case cases[] = {
      {"transaction form",
       {PageId::Transactions},
       QStringLiteral("Unsaved changes on the Transactions page will be lost. Quit anyway?")},
      {"allocation targets",
       {PageId::Allocation},
       QStringLiteral("Unsaved changes on the Allocation page will be lost. Quit anyway?")},
      {"settings",
       {PageId::Settings},
       QStringLiteral("Unsaved changes on the Settings page will be lost. Quit anyway?")},
      {"all three", EDITABLE_PAGES,
       QStringLiteral("Unsaved changes on the Transactions, Allocation and Settings pages will be lost. Quit anyway?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp, so each pass first takes down the window it finds; the
    // framework's own TearDown deals with the last one.
    TearDown();
    SetUp();
    for (PageId id : c.edited) {
      // With several pages, opening the next one must leave the typed values of the one before in
      // place, or the question would name fewer pages.
      EDITS.at(id)(page(id));
    }
    boxes_.boxes.clear();

    boxes_.answers = {QMessageBox::No};
    press_ctrl_q();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].kind, MessageBoxKind::Question);
    EXPECT_EQ(boxes_.boxes[0].title, QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(boxes_.boxes[0].text.toStdString(), c.question.toStdString());  // readable when it fails
    EXPECT_EQ(boxes_.boxes[0].default_button, QMessageBox::No);
    EXPECT_TRUE(window_->isVisible());

    // Answering No has kept the edits, so a second close asks again: one box before, two now.
    boxes_.answers = {QMessageBox::Yes};
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_FALSE(window_->isVisible());
  }
}

TEST_F(UnsavedEditsTest, ClosingWithoutEditsAsksNothing) {
  // Typed and taken back again is no edit, and neither is a stored buy opened for editing.
  auto& transactions = static_cast<TransactionsView&>(page(PageId::Transactions));
  auto* symbol = transactions.form_widget()->symbol_input();
  QTest::keyClicks(symbol, "A");
  QTest::keyClick(symbol, Qt::Key_Backspace);
  // Stored after the page's first load, so the table is read again before the form is given the
  // id.
  const std::int64_t id = store(make_transaction(QStringLiteral("MSFT"), QStringLiteral("Stock"), 2.5, 310.25));
  transactions.load_transactions_table();
  transactions.load_transaction_into_form(id);
  // Without this check an empty form would pass the test just as well.
  ASSERT_TRUE(transactions.form_widget()->editing_transaction_id().has_value());
  boxes_.boxes.clear();
  press_ctrl_q();
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(UnsavedEditsTest, SavedValuesAreNoLongerUnsaved) {
  auto& settings = static_cast<SettingsView&>(page(PageId::Settings));
  EDITS.at(PageId::Settings)(settings);
  settings.save_button()->click();
  // Lets the save run to its end, so that the close below meets the saved state and not one still
  // being written.
  wait_for_background_tasks();
  auto& allocation = static_cast<AllocationView&>(page(PageId::Allocation));
  EDITS.at(PageId::Allocation)(allocation);
  allocation.save_button()->click();
  wait_for_background_tasks();
  QCoreApplication::processEvents();
  // Drops whatever the saves may have shown, leaving the close alone to be judged.
  boxes_.boxes.clear();
  EXPECT_TRUE(window_->close());
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
