/*
 * Checks the banner on the positions page that names stock splits the provider reports but the
 * stored transactions lack, and its buttons that record them. The fixture stores two holdings in a
 * temporary database and gives a fake provider their prices and splits; a test then opens the
 * page, lets its loads finish and compares the banner, the table and the stored rows. A click
 * travels from the button to the database and back through a page reload, so finish_page_loads has
 * to run before the outcome is read. Message boxes are recorded, which lets a failed write be
 * checked without a dialog.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/ui/formats.h"
#include "app/ui/main_window.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/split_banner.h"
#include "fakes/fake_conversion_service.h"
#include "page_test_support.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// The numerator is the new share count and the denominator the old one: 1 and 10 mean a 1:10
// split, which turns 50 shares into 5.
SplitEvent split_on(const QDate& date, double numerator, double denominator) {
  // As the provider hands them on: through the double the reply held.
  return SplitEvent{date, Decimal::from_double(numerator), Decimal::from_double(denominator)};
}

// Filters the transactions as they are at the moment of the call, so a test calls it again after a
// click to see a new row.
std::vector<Transaction> split_rows() {
  std::vector<Transaction> rows;
  for (const Transaction& row : all_transactions()) {
    if (row.type == TransactionType::Split) {
      rows.push_back(row);
    }
  }
  return rows;
}

QStringList line_texts(const SplitBanner& banner) {
  QStringList texts;
  for (const QLabel* label : banner.line_labels()) {
    texts << label->text();
  }
  return texts;
}

// Matches the symbol in column 0 and returns the text of column 2. A symbol without a row gives an
// empty string, so the comparison in the test fails instead of the process crashing.
QString quantity_cell(const PositionsView& view, const QString& symbol) {
  const QTableWidget* table = view.table_widget();
  for (int row = 0; row < table->rowCount(); ++row) {
    if (table->item(row, 0)->text() == symbol) {
      return table->item(row, 2)->text();
    }
  }
  return {};
}

// Trailing zeros must go, so 3.000 and 2.0 read 3:2, while a true fraction such as 1.5 stays.
TEST(SplitBannerText, RatioAsPlainNumbersAndTheDateInIsoForm) {
  const std::vector<std::pair<SplitEvent, QString>> cases = {
      {split_on({2020, 8, 31}, 4.0, 1.0), "AAPL had a 4:1 split on 2020-08-31 that is not recorded"},
      {split_on({2022, 2, 1}, 1.0, 10.0), "AAPL had a 1:10 split on 2022-02-01 that is not recorded"},
      {split_on({2010, 1, 21}, 1.5, 1.0), "AAPL had a 1.5:1 split on 2010-01-21 that is not recorded"},
      {SplitEvent{{2001, 1, 2}, Decimal::from_string("3.000"), Decimal::from_string("2.0")},
       "AAPL had a 3:2 split on 2001-01-02 that is not recorded"},
  };
  for (const auto& [split, expected] : cases) {
    EXPECT_EQ(SplitBanner::split_text(UnrecordedSplit{"AAPL", split, "Stock", "USD"}), expected);
  }
}

class SplitBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held since before both splits; the clock of the test context stands at 2024-06-14.
    store(make_transaction("AAPL", "Stock", 10, 300, QDate(2020, 1, 2)));
    // Bought in EUR so that a recorded split shows whether it took the holding's currency or a USD
    // default.
    store(make_transaction("KO", "Stock", 50, 40, QDate(2019, 1, 2), 0.0, QStringLiteral("EUR")));
    provider->set_price("AAPL", 120.0);
    provider->set_price("KO", 600.0);
    // Only the middle split is to be offered: the one of 2014 came before the purchase of
    // 2020-01-02, and the one of 2024-07-01 lies after the context's clock.
    provider->set_splits("AAPL", std::vector<SplitEvent>{split_on({2014, 6, 9}, 7, 1), split_on({2020, 8, 31}, 4, 1),
                                                         split_on({2024, 7, 1}, 2, 1)});
    provider->set_splits("KO", std::vector<SplitEvent>{split_on({2022, 2, 1}, 1, 10)});
  }

  // The banner is filled by the page's loads, so they are finished before the view is handed out.
  PositionsView& open_view() {
    view = std::make_unique<PositionsView>(make_test_context(database.path(), provider, conversion));
    finish_page_loads();
    return *view;
  }

  // Members are destroyed in reverse order, so the view goes first and the database it reads goes
  // last.
  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
  std::unique_ptr<PositionsView> view;
};

TEST_F(SplitBannerTest, NamesEachUnrecordedSplitAndRecordsNothingUntilClicked) {
  open_view();
  SplitBanner* banner = view->split_banner();
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(line_texts(*banner), (QStringList{"AAPL had a 4:1 split on 2020-08-31 that is not recorded",
                                              "KO had a 1:10 split on 2022-02-01 that is not recorded"}));
  for (const QPushButton* button : banner->record_buttons()) {
    EXPECT_EQ(button->text(), "Record Split");
  }
  // A second load must not record anything either: the two purchases stay the only rows and AAPL
  // still shows 10 shares.
  view->refresh_data();
  finish_page_loads();
  EXPECT_TRUE(split_rows().empty());
  EXPECT_EQ(all_transactions().size(), 2u);
  EXPECT_EQ(quantity_cell(*view, "AAPL"), quantity_text(Decimal(10)));
}

TEST_F(SplitBannerTest, ClickWritesOneSplitRowAndThePageReloads) {
  open_view();
  const int price_lookups = provider->calls_of("get_latest_price").size();
  // Connected before the click, since a spy counts only the signals emitted after its creation.
  QSignalSpy replaced(view.get(), &Page::stored_data_replaced);
  // Buttons stand in the order of the lines, so index 1 belongs to KO.
  QTest::mouseClick(view->split_banner()->record_buttons().at(1), Qt::LeftButton);
  finish_page_loads();

  const std::vector<Transaction> splits = split_rows();
  ASSERT_EQ(splits.size(), 1u);
  const Transaction& row = splits[0];
  EXPECT_EQ(row.symbol, "KO");
  EXPECT_EQ(row.transaction_date, QDate(2022, 2, 1));
  EXPECT_EQ(row.split_ratio_new, Decimal(1));
  EXPECT_EQ(row.split_ratio_old, Decimal(10));
  EXPECT_EQ(row.asset_type, "Stock");
  EXPECT_EQ(row.currency, "EUR");
  EXPECT_TRUE(row.quantity.is_zero() && row.unit_price.is_zero() && row.fees.is_zero());
  EXPECT_FALSE(row.notes);
  EXPECT_EQ(all_transactions().size(), 3u);

  // Reloaded: the recorded split is in the holding and gone from the banner; the other pages hear of it.
  EXPECT_GT(provider->calls_of("get_latest_price").size(), price_lookups);
  // 50 shares at 1:10 leave 5.
  EXPECT_EQ(quantity_cell(*view, "KO"), quantity_text(Decimal(5)));
  EXPECT_EQ(line_texts(*view->split_banner()), QStringList{"AAPL had a 4:1 split on 2020-08-31 that is not recorded"});
  EXPECT_EQ(replaced.count(), 1);
  EXPECT_TRUE(boxes.boxes.empty());

  // After the reload AAPL's line is the only one left, so its button is now at index 0.
  view->split_banner()->record_buttons().at(0)->click();
  finish_page_loads();
  EXPECT_EQ(split_rows().size(), 2u);
  EXPECT_TRUE(view->split_banner()->isHidden());
  // 10 shares at 4:1 make 40.
  EXPECT_EQ(quantity_cell(*view, "AAPL"), quantity_text(Decimal(40)));
}

TEST_F(SplitBannerTest, SplitRecordedMeanwhileIsNotWrittenAgain) {
  open_view();
  // Another window records it after the banner was filled.
  store(TransactionBuilder("AAPL").date(QDate(2020, 8, 31)).split(4, 1));

  // The page was not reloaded, so the banner still offers AAPL's split. The click has to notice
  // the stored row: one split row remains and the line disappears.
  view->split_banner()->record_buttons().at(0)->click();
  finish_page_loads();
  EXPECT_EQ(split_rows().size(), 1u);
  EXPECT_EQ(line_texts(*view->split_banner()), QStringList{"KO had a 1:10 split on 2022-02-01 that is not recorded"});
}

TEST_F(SplitBannerTest, FailedWriteSaysSoAndKeepsTheLine) {
  open_view();
  // Created after the page is open because the trigger aborts every insert, the fixture's own
  // purchases included.
  execute_sql(QStringLiteral(R"(CREATE TRIGGER refuse BEFORE INSERT ON "transaction" BEGIN )"
                             R"(SELECT RAISE(ABORT, 'no room'); END)"));
  QSignalSpy replaced(view.get(), &Page::stored_data_replaced);
  view->split_banner()->record_buttons().at(0)->click();
  finish_page_loads();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Database Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not record the split.")) << boxes.boxes[0].text.toStdString();
  EXPECT_TRUE(split_rows().empty());
  EXPECT_EQ(line_texts(*view->split_banner()).size(), 2);
  // Nothing was stored, so the other pages must not be told to reload.
  EXPECT_EQ(replaced.count(), 0);
}

TEST_F(SplitBannerTest, LongLinesWrapInsideTheSmallestWindow) {
  const QString long_symbol(32, QLatin1Char('W'));
  for (int i = 0; i < 4; ++i) {
    // 31 letters plus a digit give four distinct symbols of 32 characters, each without a space to
    // break at.
    const QString symbol = long_symbol.left(31) + QString::number(i);
    store(make_transaction(symbol, "Stock", 1, 10, QDate(2020, 1, 2)));
    provider->set_price(symbol, 11.0);
    provider->set_splits(symbol, std::vector<SplitEvent>{split_on({2021, 3, 1}, 123456789, 1000)});
  }
  MainWindow window(
      DatabaseInitStatus{true, database.path(), "ok"},
      std::vector<PageEntry>{{PageId::Positions, "Positions", [this] {
                                return new PositionsView(make_test_context(database.path(), provider, conversion));
                              }}});
  window.resize(MainWindow::MINIMUM_WIDTH, MainWindow::MINIMUM_HEIGHT);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.on_navigation_changed(0);
  finish_page_loads();
  QCoreApplication::processEvents();
  auto* positions = qobject_cast<PositionsView*>(window.view_at(0));
  ASSERT_NE(positions, nullptr);
  SplitBanner* banner = positions->split_banner();
  // Four long symbols plus the fixture's AAPL and KO.
  ASSERT_EQ(banner->line_labels().size(), 6);
  for (QLabel* line : banner->line_labels()) {
    SCOPED_TRACE(line->text().toStdString());
    // heightForWidth is the height the wrapped text needs at the label's present width; a lower
    // label would cut lines off.
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    const QRect label_in_window(line->mapTo(&window, QPoint(0, 0)), line->size());
    EXPECT_LE(label_in_window.right(), window.rect().right());
  }
  for (QPushButton* button : banner->record_buttons()) {
    const QRect in_window(button->mapTo(&window, QPoint(0, 0)), button->size());
    EXPECT_LE(in_window.right(), window.rect().right());
  }
  // The lines beyond the few shown scroll inside the banner, which stays in the window and leaves
  // the table its rows.
  EXPECT_TRUE(window.rect().contains(QRect(banner->mapTo(&window, QPoint(0, 0)), banner->size())));
  QTableWidget* table = positions->table_widget();
  // At least three table rows must stay visible below the banner.
  EXPECT_GE(table->viewport()->height(), 3 * table->rowHeight(0));
}

}  // namespace
}  // namespace tallyvane
