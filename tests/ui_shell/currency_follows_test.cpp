// A reporting currency saved on the Settings page is what every page shows next, without a restart.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "app/services/settings_service.h"
#include "app/ui/main_window.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/views/dashboard_view.h"
#include "app/ui/views/exposure_view.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/settings_view.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

struct CurrencyLine {
  const char* name;
  PageId page;
  std::function<QLabel*(Page&)> label;
};

const std::vector<CurrencyLine> CURRENCY_LINES = {
    {"dashboard", PageId::Dashboard,
     [](Page& page) { return static_cast<DashboardView&>(page).reporting_currency_label(); }},
    {"positions", PageId::Positions,
     [](Page& page) { return static_cast<PositionsView&>(page).reporting_currency_label(); }},
    {"exposure", PageId::Exposure,
     [](Page& page) { return static_cast<ExposureView&>(page).reporting_currency_label(); }},
    {"allocation", PageId::Allocation,
     [](Page& page) { return static_cast<AllocationView&>(page).reporting_currency_label(); }},
};

class CurrencyFollowsTest : public ::testing::Test {
 protected:
  ~CurrencyFollowsTest() override { finish_background_tasks(); }

  // Opens the page (built on first use, refreshed when it exists) and lets its load finish.
  Page& open(PageId id) {
    const int row = window_.index_of(id);
    window_.navigation()->setCurrentRow(row);
    if (window_.view_at(row) == nullptr) {
      window_.on_navigation_changed(row);
    }
    wait_for_background_tasks();
    QCoreApplication::processEvents();
    return *window_.view_at(row);
  }

  TempDatabase database_;
  RecordingBoxes boxes_;
  MainWindow window_{make_test_context(database_.path()),
                     DatabaseInitStatus{true, database_.path(), QStringLiteral("ok")}};
};

TEST_F(CurrencyFollowsTest, EveryPageShowsTheSavedCurrencyWhenOpenedAgain) {
  for (const CurrencyLine& line : CURRENCY_LINES) {
    SCOPED_TRACE(line.name);
    EXPECT_TRUE(line.label(open(line.page))->text().startsWith(QStringLiteral("Reporting Currency: USD")));
  }

  auto& settings = static_cast<SettingsView&>(open(PageId::Settings));
  settings.reporting_currency_input()->setCurrentText(QStringLiteral("EUR"));
  settings.save_button()->click();
  wait_for_background_tasks();
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text, QStringLiteral("Saved the reporting currency (EUR)."));
  EXPECT_EQ(load_reporting_currency(test_database()), QStringLiteral("EUR"));
  // The page itself shows what was saved, and has nothing left unsaved.
  EXPECT_EQ(settings.reporting_currency_input()->currentText(), QStringLiteral("EUR"));
  EXPECT_FALSE(settings.has_unsaved_edits());

  for (const CurrencyLine& line : CURRENCY_LINES) {
    SCOPED_TRACE(line.name);
    EXPECT_TRUE(line.label(open(line.page))->text().startsWith(QStringLiteral("Reporting Currency: EUR")))
        << line.label(open(line.page))->text().toStdString();
  }
}

// A widget shown before it is in a layout becomes a window of its own for a moment (a status line
// once did, taking the activation from the main window): building every page shows no other window.
class OtherWindowsShown : public QObject {
 public:
  explicit OtherWindowsShown(const QWidget* main) : main_(main) { qApp->installEventFilter(this); }
  ~OtherWindowsShown() override { qApp->removeEventFilter(this); }
  QStringList shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      const auto* widget = qobject_cast<QWidget*>(watched);
      if (widget != nullptr && widget != main_ && widget->isWindow()) {
        shown << QString::fromUtf8(widget->metaObject()->className());
      }
    }
    return false;
  }

 private:
  const QWidget* main_;
};

TEST_F(CurrencyFollowsTest, BuildingEveryPageShowsNoOtherWindow) {
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  OtherWindowsShown others(&window_);
  for (PageId id : {PageId::Dashboard, PageId::AIInsights, PageId::Transactions, PageId::Positions, PageId::Exposure,
                    PageId::Allocation, PageId::Settings}) {
    open(id);
    EXPECT_TRUE(others.shown.isEmpty()) << "page " << static_cast<int>(id) << ": "
                                        << others.shown.join(QLatin1Char(' ')).toStdString();
    others.shown.clear();
  }
}

}  // namespace
}  // namespace tallyvane
