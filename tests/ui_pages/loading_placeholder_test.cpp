/*
 * Checks what the Positions, Exposure and Allocation pages say in place of their figures while a
 * load runs, after it succeeds and after it fails. A table gives each page a way to be opened and
 * a way to reach its placeholder label, and a parameterized fixture runs the same tests over that
 * table. Opening a page starts its load, so a test stores transactions, sets prices or damages the
 * database first. finish_page_loads then ends the load and applies its result, while message boxes
 * are recorded instead of shown.
 */
#include <QLabel>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "app/ui/page.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/views/exposure_view.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/widgets/chart_widget.h"
#include "fakes/fake_conversion_service.h"
#include "page_test_support.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// Texts that say the portfolio has nothing to show: untrue while its figures are still loading.
const QStringList EMPTINESS_TEXTS = {QStringLiteral("No positions available yet."),
                                     QStringLiteral("Not enough data to display chart")};

// The two functions of one entry must agree on the view class: `placeholder` casts the page made
// by `open` with static_cast, which checks nothing at run time.
struct LoadingPage {
  const char* name;
  std::function<std::unique_ptr<Page>(std::shared_ptr<AppContext>)> open;
  // The line that stands where the figures go until they are in.
  std::function<QLabel*(Page&)> placeholder;
  // What it says once an empty portfolio has loaded; empty when the figures replace it.
  QString empty_text;
};

// GoogleTest finds this overload through the parameter's namespace and prints the page name in
// failures instead of the raw bytes of the struct.
void PrintTo(const LoadingPage& page, std::ostream* out) { *out << page.name; }

// The list is a function-local static, so it is built on the first call, which comes when the
// suite below is instantiated.
const std::vector<LoadingPage>& loading_pages() {
  static const std::vector<LoadingPage> pages = {
      {"Positions", [](auto context) { return std::make_unique<PositionsView>(context); },
       [](Page& page) { return static_cast<PositionsView&>(page).empty_state_label(); },
       QStringLiteral("No positions available yet.")},
      {"Exposure", [](auto context) { return std::make_unique<ExposureView>(context); },
       [](Page& page) { return static_cast<ExposureView&>(page).sector_chart()->placeholder_label(); },
       QStringLiteral("Not enough data to display chart")},
      {"Allocation", [](auto context) { return std::make_unique<AllocationView>(context); },
       [](Page& page) { return static_cast<AllocationView&>(page).allocation_chart()->placeholder_label(); },
       QString()},
  };
  return pages;
}

// The tests never show the page as a window, so isVisible() would be false for each label.
// isVisibleTo asks instead whether the label would appear if the page did, which also leaves out
// labels inside hidden containers.
QStringList shown_texts(const QWidget& page) {
  QStringList texts;
  for (const QLabel* label : page.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&page)) {
      texts << label->text();
    }
  }
  return texts;
}

class LoadingPlaceholderTest : public ::testing::TestWithParam<LoadingPage> {
 protected:
  std::unique_ptr<Page> open_page() {
    return GetParam().open(make_test_context(database.path(), provider, conversion));
  }

  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
};

TEST_P(LoadingPlaceholderTest, SaysLoadingWhileTheFiguresLoadAndNeverThatThereAreNone) {
  store(make_transaction("AAPL", "Stock", 2, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  std::unique_ptr<Page> page = open_page();
  // Stops here if no load is running, since the checks on the loading text would then mean
  // nothing.
  ASSERT_TRUE(page->property("loading").toBool());
  QLabel* placeholder = GetParam().placeholder(*page);
  EXPECT_TRUE(placeholder->isVisibleTo(page.get()));
  EXPECT_EQ(placeholder->text(), QString::fromUtf8("Loading\u2026"));
  for (const QString& text : shown_texts(*page)) {
    EXPECT_FALSE(EMPTINESS_TEXTS.contains(text)) << text.toStdString();
  }

  finish_page_loads();
  EXPECT_FALSE(placeholder->isVisibleTo(page.get()));  // the figures stand there now
  EXPECT_FALSE(shown_texts(*page).contains(QString::fromUtf8("Loading\u2026")));

  // Coming back reloads: the figures already shown stay in place meanwhile.
  page->refresh();
  // Checked before the second load is finished, so a page that put its placeholder back on each
  // refresh would fail here.
  EXPECT_FALSE(placeholder->isVisibleTo(page.get()));
  finish_page_loads();
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(LoadingPlaceholderTest, AnEmptyPortfolioSaysSoOnceLoaded) {
  std::unique_ptr<Page> page = open_page();
  EXPECT_EQ(GetParam().placeholder(*page)->text(), QString::fromUtf8("Loading\u2026"));
  finish_page_loads();
  QLabel* placeholder = GetParam().placeholder(*page);
  // Allocation has no text of its own for an empty portfolio, so there the placeholder must be
  // gone; the other two pages keep the label and change its words.
  if (GetParam().empty_text.isEmpty()) {
    EXPECT_FALSE(placeholder->isVisibleTo(page.get()));
  } else {
    EXPECT_TRUE(placeholder->isVisibleTo(page.get()));
    EXPECT_EQ(placeholder->text(), GetParam().empty_text);
  }
}

TEST_P(LoadingPlaceholderTest, AFailedLoadSaysTheFiguresCouldNotBeLoaded) {
  // The file has to be spoiled before the page is opened, because the load begins with the page.
  spoil_database_file(database.path());
  std::unique_ptr<Page> page = open_page();
  finish_page_loads();
  ASSERT_FALSE(boxes.boxes.empty());  // the reason is in the box
  QLabel* placeholder = GetParam().placeholder(*page);
  EXPECT_TRUE(placeholder->isVisibleTo(page.get()));
  EXPECT_EQ(placeholder->text(), "The figures could not be loaded.");
  for (const QString& text : shown_texts(*page)) {
    EXPECT_FALSE(EMPTINESS_TEXTS.contains(text)) << text.toStdString();
  }
}

// Three tests over three pages give nine cases; a new entry in loading_pages() adds three more.
INSTANTIATE_TEST_SUITE_P(Pages, LoadingPlaceholderTest, ::testing::ValuesIn(loading_pages()), CaseName{});

}  // namespace
}  // namespace tallyvane
