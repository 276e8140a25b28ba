/*
 * Runs the allocation and exposure pages over a database holding readable and unreadable
 * transactions. Each test records the tables with the bad rows present, deletes those rows,
 * refreshes, and expects the same tables with the warning label gone. The good rows thus serve as
 * their own reference, and few figures need to be written out here.
 */
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>

#include "app/ui/views/allocation_view.h"
#include "app/ui/views/exposure_view.h"
#include "fakes/fake_conversion_service.h"
#include "support/core/hostile_rows.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

std::vector<QStringList> table_rows(const QTableWidget* table) {
  std::vector<QStringList> result;
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
      const QTableWidgetItem* item = table->item(r, c);  // some cells hold widgets, not items
      cells << (item != nullptr ? item->text() : QString());
    }
    result.push_back(cells);
  }
  return result;
}

// Both pages over a file with hostile rows: they open, show the figures the good rows give on their
// own, and name every row they left out.
class HostileRowsViewTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so the provider already exists. Prices and
  // sectors are set before a test builds its view, whose first load needs them.
  HostileRowsViewTest() {
    provider->set_price("AAPL", 120.0);
    provider->set_price("MSFT", 250.0);
    provider->set_sector("AAPL", QStringLiteral("Technology"));
    provider->set_sector("MSFT", QStringLiteral("Technology"));
  }

  std::shared_ptr<const AppContext> context() const { return make_test_context(database.path(), provider, conversion); }

  void keep_only_good_rows() {
    // Deletes by exclusion, so whatever else was written goes too, and the next refresh sees the
    // two good transactions alone.
    execute_sql(QStringLiteral(R"(DELETE FROM "transaction" WHERE id NOT IN (%1, %2))")
                    .arg(rows.good_ids[0])
                    .arg(rows.good_ids[1]));
  }

  // Expects one line per unreadable row, in the order of rows.unreadable. The size assertion
  // guards the indexing below, but a failure there returns from this helper only, and the calling
  // test carries on.
  void expect_names_every_unreadable_row(const QLabel* label) const {
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->objectName(), "statusWarning");
    const QStringList lines = label->text().split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.unreadable.size()));
    for (std::size_t i = 0; i < rows.unreadable.size(); ++i) {
      EXPECT_TRUE(lines[static_cast<qsizetype>(i)].startsWith(rows.unreadable[i].warning_start))
          << lines[static_cast<qsizetype>(i)].toStdString();
    }
  }

  TempDatabase database;
  RecordingBoxes boxes;
  // Must stay below the database member: initializers run in declaration order, so the database is
  // set up before the rows are written.
  HostileRows rows = write_hostile_rows();
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
};

TEST_F(HostileRowsViewTest, AllocationLeavesTheRowsOutAndNamesThem) {
  AllocationView view(context());
  finish_page_loads();
  EXPECT_TRUE(boxes.boxes.empty());
  expect_names_every_unreadable_row(view.skipped_label());
  EXPECT_TRUE(view.reporting_currency_label()->text().endsWith("Total Market Value: 2450.00"))
      << view.reporting_currency_label()->text().toStdString();
  // Taken while the bad rows are still stored, for comparison with the table after they are
  // deleted.
  const std::vector<QStringList> hostile = table_rows(view.table_widget());

  keep_only_good_rows();
  view.refresh_data();
  finish_page_loads();
  EXPECT_EQ(table_rows(view.table_widget()), hostile);
  EXPECT_TRUE(view.skipped_label()->isHidden());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(HostileRowsViewTest, ExposureLeavesTheRowsOutAndNamesThem) {
  ExposureView view(context());
  finish_page_loads();
  EXPECT_TRUE(boxes.boxes.empty());
  expect_names_every_unreadable_row(view.skipped_label());
  const std::vector<QStringList> sectors = table_rows(view.sector_table());
  const std::vector<QStringList> holdings = table_rows(view.holdings_table());
  // Two empty tables would compare equal, so without this check the comparison after the refresh
  // could pass with nothing shown.
  ASSERT_FALSE(holdings.empty());

  keep_only_good_rows();
  view.refresh_data();
  finish_page_loads();
  EXPECT_EQ(table_rows(view.sector_table()), sectors);
  EXPECT_EQ(table_rows(view.holdings_table()), holdings);
  EXPECT_TRUE(view.skipped_label()->isHidden());
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
