// Targets another tool wrote that are no number: the Allocation page still builds, says which
// target it could not read and repairs it on saving; the AI insights are still written and say
// which target their figures leave out.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableWidget>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>

#include "app/services/settings_service.h"
#include "app/services/target_allocation_service.h"
#include "app/ui/views/ai_insights_view.h"
#include "app/ui/views/allocation_view.h"
#include "fakes/fake_conversion_service.h"
#include "support/core/case_name.h"
#include "support/core/hostile_rows.h"
#include "support/core/scoped_env.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

// The table is read by position: row 0 is expected to show 800.00, which is 40 % of 2000, and row
// 2 is Bond. A change to the page's row or column order breaks these checks first.
constexpr int BOND_ROW = 2;
constexpr int TARGET_VALUE_COLUMN = 5;

class HostileTargetsViewTest : public ::testing::TestWithParam<HostileTarget> {
 protected:
  HostileTargetsViewTest() {
    // Cleared before a view is built, so a key set on the machine that runs the test cannot change
    // how the insights report is written.
    env.unset(OPENAI_API_KEY_ENV_VAR);
    // Stock 1200, ETF 800: a total of 2000.
    store(make_transaction("AAPL", "Stock", 10, 100));
    store(make_transaction("VTI", "ETF", 5, 100));
    // 10 x 120 gives 1200 and 5 x 160 gives 800; the market value comes from these prices and not
    // from the 100 in the transactions.
    provider->set_price("AAPL", 120.0);
    provider->set_price("VTI", 160.0);
    // The unreadable target is in the database before a test opens its page, so the very first
    // load meets it.
    write_hostile_target(GetParam());
  }

  std::shared_ptr<const AppContext> context() const { return make_test_context(database.path(), provider, conversion); }

  // Both pages must show this same sentence, with the stored text quoted unchanged.
  QString expected_warning() const {
    return QStringLiteral("Skipped target for Bond: '") + GetParam().raw_text +
           QStringLiteral("' is not a number; it counts as 0% until the targets are saved.");
  }

  ScopedEnv env;
  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
};

TEST_P(HostileTargetsViewTest, AllocationBuildsNamesTheTargetAndSavingRepairsIt) {
  AllocationView view(context());
  finish_page_loads();
  // A bad target is reported on the page itself and must not open a message box. This check also
  // ties the single box counted further down to the save.
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_TRUE(view.current_summary().has_value());
  EXPECT_TRUE(view.reporting_currency_label()->text().endsWith(QStringLiteral("Total Market Value: 2000.00")))
      << view.reporting_currency_label()->text().toStdString();
  EXPECT_FALSE(view.unreadable_targets_label()->isHidden());
  EXPECT_EQ(view.unreadable_targets_label()->objectName(), QStringLiteral("statusWarning"));
  EXPECT_EQ(view.unreadable_targets_label()->text(), expected_warning());
  // Left out: Bond has no target, the others are read as stored.
  EXPECT_EQ(view.target_input(QStringLiteral("Bond"))->value(), 0.0);
  EXPECT_EQ(view.target_input(QStringLiteral("Stock"))->value(), 40.0);
  EXPECT_EQ(view.table_widget()->item(BOND_ROW, TARGET_VALUE_COLUMN)->text(), QStringLiteral("0.00"));
  EXPECT_EQ(view.table_widget()->item(0, TARGET_VALUE_COLUMN)->text(), QStringLiteral("800.00"));

  // 20 % of 2000 is 400, the value expected in the Bond row once the save has gone through.
  view.target_input(QStringLiteral("Bond"))->setValue(20.0);
  view.save_targets();
  finish_page_loads();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Targets Saved"));
  EXPECT_TRUE(view.unreadable_targets_label()->isHidden());
  // Reads the database again instead of the page, so a warning that was merely hidden would not
  // pass.
  EXPECT_TRUE(load_checked_target_allocations(test_database()).unreadable.empty());
  EXPECT_EQ(view.target_input(QStringLiteral("Bond"))->value(), 20.0);
  EXPECT_EQ(view.table_widget()->item(BOND_ROW, TARGET_VALUE_COLUMN)->text(), QStringLiteral("400.00"));
}

TEST_P(HostileTargetsViewTest, AIInsightsAreStillGeneratedAndNameTheTarget) {
  AIInsightsView view(context());
  view.generate_insights();
  // The figures are gathered first, then the report is written: one background call each.
  for (int round = 0; round < 4 && view.is_generating(); ++round) {
    // Four rounds leave room beyond the two calls expected, and the bound turns a report that
    // never finishes into a failed check instead of an endless loop.
    wait_for_background_tasks();
  }
  ASSERT_FALSE(view.is_generating());
  EXPECT_TRUE(view.error_label()->isHidden()) << view.error_label()->text().toStdString();
  EXPECT_FALSE(view.skipped_label()->isHidden());
  EXPECT_EQ(view.skipped_label()->text(), expected_warning());
  EXPECT_TRUE(view.output_text()->toPlainText().startsWith(QStringLiteral("Portfolio Summary")))
      << view.output_text()->toPlainText().toStdString();
  EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(StoredValues, HostileTargetsViewTest, ::testing::ValuesIn(hostile_targets()), CaseName());

}  // namespace
}  // namespace tallyvane
