#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>

#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/ui/app_style.h"
#include "app/ui/main_window.h"
#include "app/ui/message_box.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "settle.h"
#include "support/core/transaction_builder.h"

namespace tallyvane {
namespace {

// The controls a user works with: buttons, text and number fields, lists to pick from.
bool is_control(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr;
}

// The line edit inside a spin or combo box belongs to its box.
bool inside_another_control(const QWidget* widget) {
  for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (is_control(parent)) {
      return true;
    }
  }
  return false;
}

QScrollArea* enclosing_scroll_area(QWidget* widget) {
  for (QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(parent)) {
      return area;
    }
  }
  return nullptr;
}

// Scrolls the area as a reader would, just far enough for the whole control. (The area's own
// ensureWidgetVisible only brings an input field's text cursor into view.)
void scroll_into_view(QScrollArea* area, const QWidget* control) {
  const QRect rect(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
  const QSize viewport = area->viewport()->size();
  QScrollBar* down = area->verticalScrollBar();
  if (rect.bottom() >= down->value() + viewport.height())
    down->setValue(rect.bottom() - viewport.height() + 1);
  if (rect.top() < down->value())
    down->setValue(rect.top());
  QScrollBar* across = area->horizontalScrollBar();
  if (rect.right() >= across->value() + viewport.width())
    across->setValue(rect.right() - viewport.width() + 1);
  if (rect.left() < across->value())
    across->setValue(rect.left());
  QCoreApplication::processEvents();
}

struct WindowSize {
  int width;
  int height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// At every common window size, each control of each page, once its page has scrolled it into view
// (where the page scrolls), lies wholly inside the visible page, is cut off by nothing and is not
// squeezed below its least width.
class ReachableControls : public ::testing::TestWithParam<WindowSize> {
 protected:
  void SetUp() override {
    previous_style_ = qApp->styleSheet();
    apply_app_style(*qApp);
    previous_boxes_ = set_message_box_handler([](const MessageBoxRequest& request) {
      return request.default_button != QMessageBox::NoButton ? request.default_button : QMessageBox::Ok;
    });
    auto session = test_database().open_session();
    for (const char* symbol : {"AAPL", "VTI", "BTC-USD"}) {
      add_transaction(*session,
                      TransactionBuilder(QString::fromLatin1(symbol)).quantity(2).date(QDate(2024, 1, 2)).build());
    }
    session->commit();
    provider_->set_price("AAPL", 150.0);
  }
  void TearDown() override {
    set_message_box_handler(previous_boxes_);
    qApp->setStyleSheet(previous_style_);
  }

  TempDatabase database_;
  std::shared_ptr<FakeMarketDataProvider> provider_ = std::make_shared<FakeMarketDataProvider>();
  QString previous_style_;
  MessageBoxHandler previous_boxes_;
};

TEST_P(ReachableControls, EveryControlOfEveryPageCanBeBroughtIntoViewWhole) {
  const WindowSize size = GetParam();
  MainWindow window(make_test_context(database_.path(), provider_),
                    DatabaseInitStatus{true, database_.path(), QStringLiteral("ok")});
  window.resize(size.width, size.height);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(window.size(), QSize(size.width, size.height));

  for (int row = 0; row < window.entry_count(); ++row) {
    const QString page_name = window.navigation()->item(row)->text();
    SCOPED_TRACE(page_name.toStdString());
    window.navigation()->setCurrentRow(row);
    if (window.view_at(row) == nullptr) {
      window.on_navigation_changed(row);  // the first page is otherwise built after a delay
    }
    Page* page = window.view_at(row);
    ASSERT_NE(page, nullptr);
    settle(page);

    int checked = 0;
    for (QWidget* control : page->findChildren<QWidget*>()) {
      if (!is_control(control) || inside_another_control(control) || !control->isVisible()) {
        continue;
      }
      ++checked;
      QScrollArea* area = enclosing_scroll_area(control);
      if (area != nullptr) {
        scroll_into_view(area, control);
      }
      const QString name = QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ') +
                           (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                                    : control->objectName());
      SCOPED_TRACE(name.toStdString());
      const QRect in_window(control->mapTo(&window, QPoint(0, 0)), control->size());
      const QWidget* visible_area = area != nullptr ? area->viewport() : static_cast<QWidget*>(page);
      const QRect visible(visible_area->mapTo(&window, QPoint(0, 0)), visible_area->size());
      EXPECT_TRUE(visible.contains(in_window))
          << "at " << in_window.x() << "," << in_window.y() << " " << in_window.width() << "x" << in_window.height();
      EXPECT_TRUE(window.rect().contains(in_window));
      EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect());
      EXPECT_GE(control->width(), control->minimumSizeHint().width());
    }
    if (page_name == QStringLiteral("Transactions")) {
      EXPECT_GE(checked, 11);  // the form's nine fields, Detect, the form's and the table's buttons
    }
  }
}

// The Transactions page has nothing that needs more width than the window leaves it: it never
// scrolls sideways (its table scrolls inside its own box).
TEST_P(ReachableControls, TransactionsPageNeedsNoSidewaysScroll) {
  const WindowSize size = GetParam();
  MainWindow window(make_test_context(database_.path(), provider_),
                    DatabaseInitStatus{true, database_.path(), QStringLiteral("ok")});
  window.resize(size.width, size.height);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int row = 0; row < window.entry_count(); ++row) {
    if (window.navigation()->item(row)->text() != QStringLiteral("Transactions")) {
      continue;
    }
    window.navigation()->setCurrentRow(row);
    if (window.view_at(row) == nullptr) {
      window.on_navigation_changed(row);
    }
    Page* page = window.view_at(row);
    ASSERT_NE(page, nullptr);
    settle(page);
    auto* area = page->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
        << "content " << area->widget()->width() << " in " << area->viewport()->width();
    return;
  }
  FAIL() << "no Transactions page";
}

// Every drop-down list of every page opens as a list under (or over) its box with all its items in
// view: no item behind a scroll arrow or a scroll bar.
TEST_P(ReachableControls, EveryDropDownListOpensTallEnoughForAllItsItems) {
  const WindowSize size = GetParam();
  MainWindow window(make_test_context(database_.path(), provider_),
                    DatabaseInitStatus{true, database_.path(), QStringLiteral("ok")});
  window.resize(size.width, size.height);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int opened = 0;
  for (int row = 0; row < window.entry_count(); ++row) {
    SCOPED_TRACE(window.navigation()->item(row)->text().toStdString());
    window.navigation()->setCurrentRow(row);
    if (window.view_at(row) == nullptr) {
      window.on_navigation_changed(row);
    }
    Page* page = window.view_at(row);
    ASSERT_NE(page, nullptr);
    settle(page);
    for (QComboBox* combo : page->findChildren<QComboBox*>()) {
      if (!combo->isVisible()) {
        continue;
      }
      SCOPED_TRACE(combo->currentText().toStdString());
      QScrollArea* area = enclosing_scroll_area(combo);
      if (area != nullptr) {
        scroll_into_view(area, combo);
      }
      QStyleOptionComboBox option;
      option.initFrom(combo);
      EXPECT_EQ(combo->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, combo), 0)
          << "a menu-like popup, which hides items behind scroll arrows";
      combo->showPopup();
      QCoreApplication::processEvents();
      ++opened;
      QAbstractItemView* list = combo->view();
      const QWidget* popup = list->window();
      ASSERT_TRUE(popup->isVisible());
      int rows_height = 0;
      for (int item = 0; item < combo->count(); ++item) {
        rows_height += list->sizeHintForRow(item);
      }
      // A list one may type into (any code, found by the completer) can be longer than a small
      // screen holds: it opens as tall as its items where there is room, and scrolls only past that.
      if (combo->isEditable() && rows_height > popup->screen()->availableGeometry().height() / 2) {
        EXPECT_GE(combo->maxVisibleItems(), combo->count());
        EXPECT_GE(list->viewport()->height(), popup->screen()->availableGeometry().height() / 3);
        combo->hidePopup();
        continue;
      }
      EXPECT_GE(list->viewport()->height(), rows_height);
      EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
      const QRect last = list->visualRect(list->model()->index(combo->count() - 1, 0));
      EXPECT_TRUE(list->viewport()->rect().contains(last));
      combo->hidePopup();
    }
  }
  EXPECT_GE(opened, 5);  // the history range, the form's type and currency, the settings' two lists
}

INSTANTIATE_TEST_SUITE_P(CommonWindowSizes, ReachableControls,
                         ::testing::Values(WindowSize{800, 600}, WindowSize{1024, 768}, WindowSize{1400, 900}),
                         CaseName{});

}  // namespace
}  // namespace tallyvane
