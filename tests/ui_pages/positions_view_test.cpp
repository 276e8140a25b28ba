#include <QFile>
#include <QGuiApplication>
#include <functional>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "app/services/settings_service.h"
#include "app/ui/main_window.h"
#include "app/ui/page_factories.h"
#include "app/ui/page_load.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/transactions_view.h"
#include "fakes/fake_conversion_service.h"
#include "page_test_support.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

using namespace testing_pages;

Decimal dec(const char* text) { return Decimal::from_string(text); }

TEST(PositionsFormats, QuantityHasAtMostFourDecimalsWithoutTrailingZeros) {
  const std::pair<const char*, const char*> cases[] = {
      {"10", "10"},         {"10.0000", "10"},    {"0.08", "0.08"},     {"1.23456", "1.2346"},
      {"0.00004", "0"},     {"0.00005", "0"},     {"0.00015", "0.0002"}, {"0", "0"},
      {"100", "100"},       {"1234567.5", "1234567.5"}, {"2.50", "2.5"}, {"-3.25", "-3.25"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(PositionsView::_format_quantity(dec(input)), QString::fromUtf8(expected)) << input;
  }
}

TEST(PositionsFormats, MoneyAndPercentRoundHalfToEven) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.125", "0.12"},   {"0.135", "0.14"},       {"0.1250000001", "0.13"}, {"-12.5", "-12.50"},
      {"-0.135", "-0.14"}, {"1234567.891", "1234567.89"}, {"0", "0.00"},    {"43250", "43250.00"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(PositionsView::_format_optional_money(dec(input)), QString::fromUtf8(expected)) << input;
    EXPECT_EQ(PositionsView::_format_optional_percent(dec(input)), QString::fromUtf8(expected) + "%") << input;
  }
  EXPECT_EQ(PositionsView::_format_optional_money(std::nullopt), "N/A");
  EXPECT_EQ(PositionsView::_format_optional_percent(std::nullopt), "N/A");
}

struct ScreenState {
  QString currency_line;
  QStringList headers;
  std::vector<QStringList> rows;
  bool empty_hidden = false;
  bool table_hidden = false;
  bool operator==(const ScreenState&) const = default;
};

class PositionsViewTest : public ::testing::Test {
 protected:
  // Builds the page; unless told otherwise, waits for its first load to be applied.
  PositionsView& open_view(bool wait_for_load = true) {
    view = std::make_unique<PositionsView>(make_test_context(database.path(), provider, conversion));
    if (wait_for_load) {
      finish_page_loads();
    }
    return *view;
  }

  void refresh_and_wait() {
    view->refresh_data();
    finish_page_loads();
  }

  ScreenState screen() const {
    ScreenState state;
    state.currency_line = view->reporting_currency_label()->text();
    const QTableWidget* table = view->table_widget();
    for (int c = 0; c < table->columnCount(); ++c) state.headers << table->horizontalHeaderItem(c)->text();
    for (int r = 0; r < table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
      state.rows.push_back(cells);
    }
    state.empty_hidden = view->empty_state_label()->isHidden();
    state.table_hidden = table->isHidden();
    return state;
  }

  static QStringList headers_for(const QString& code) {
    return {"Symbol",
            "Asset Type",
            "Total Quantity",
            "Average Cost (" + code + ")",
            "Total Invested (" + code + ")",
            "Latest Price (" + code + ")",
            "Market Value (" + code + ")",
            "Unrealized P/L (" + code + ")",
            "Unrealized P/L %"};
  }

  void expect_single_box(const QString& text_start) {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
    EXPECT_EQ(boxes.boxes[0].title, "Load Error");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(text_start + "\n\n")) << boxes.boxes[0].text.toStdString();
    EXPECT_GT(boxes.boxes[0].text.size(), text_start.size() + 2);
  }

  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<CursorWatchingProvider> provider = std::make_shared<CursorWatchingProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
  std::unique_ptr<PositionsView> view;
};

TEST_F(PositionsViewTest, NoTransactionsShowsEmptyStateButStillCurrencyAndHeaders) {
  open_view();
  const ScreenState state = screen();
  EXPECT_EQ(state.currency_line, "Reporting Currency: USD");
  EXPECT_EQ(state.headers, headers_for("USD"));
  EXPECT_TRUE(state.rows.empty());
  EXPECT_FALSE(state.empty_hidden);
  EXPECT_TRUE(state.table_hidden);
  EXPECT_EQ(view->empty_state_label()->text(), "No positions available yet.");
  EXPECT_EQ(view->empty_state_label()->objectName(), "statusInfo");
  EXPECT_EQ(view->reporting_currency_label()->objectName(), "statusInfo");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PositionsViewTest, RowsShowPricedAndUnpricedPositionsLargestInvestedFirst) {
  store(make_transaction("MSFT", "Stock", 2, 300, QDate(2024, 1, 5), 1.0));
  store(make_transaction("AAPL", "Stock", 4, 100, QDate(2024, 1, 2)));
  store(make_transaction("AAPL", "Stock", 6, 100, QDate(2024, 2, 2)));
  store(make_transaction("BTC-USD", "Crypto", 0.08, 43250, QDate(2024, 3, 2), 2.5));
  provider->set_price("AAPL", 150.0);
  provider->set_price("BTC-USD", 40000.0);
  provider->throw_for("MSFT");  // a failing lookup is only a missing price

  open_view(false);
  // While the prices load the page keeps its empty state, with the busy cursor over it alone.
  EXPECT_TRUE(shows_busy_cursor(*view));
  EXPECT_TRUE(view->property("loading").toBool());
  EXPECT_EQ(view->table_widget()->rowCount(), 0);
  EXPECT_TRUE(view->reporting_currency_label()->isHidden());  // no text to show yet
  EXPECT_FALSE(view->page_load()->loading_label()->isHidden());
  finish_page_loads();
  EXPECT_FALSE(view->reporting_currency_label()->isHidden());
  EXPECT_TRUE(view->page_load()->loading_label()->isHidden());
  const ScreenState state = screen();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(state.empty_hidden);
  EXPECT_FALSE(state.table_hidden);
  ASSERT_EQ(state.rows.size(), 3u);
  EXPECT_EQ(state.rows[0], (QStringList{"BTC-USD", "Crypto", "0.08", "43281.25", "3462.50", "40000.00", "3200.00",
                                        "-262.50", "-7.58%"}));
  EXPECT_EQ(state.rows[1],
            (QStringList{"AAPL", "Stock", "10", "100.00", "1000.00", "150.00", "1500.00", "500.00", "50.00%"}));
  EXPECT_EQ(state.rows[2], (QStringList{"MSFT", "Stock", "2", "300.50", "601.00", "N/A", "N/A", "N/A", "N/A"}));

  for (int r = 0; r < view->table_widget()->rowCount(); ++r) {
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(view->table_widget()->item(r, c)->textAlignment(), int(Qt::AlignCenter));
    }
  }
  // Every price lookup ran off the UI thread; the busy cursor is gone afterwards.
  ASSERT_EQ(provider->lookup_threads.size(), 3u);
  EXPECT_TRUE(provider->all_lookups_off(std::this_thread::get_id()));
  EXPECT_FALSE(shows_busy_cursor(*view));
  EXPECT_FALSE(view->property("loading").toBool());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PositionsViewTest, UnconvertibleInvestedAmountShowsOnlyPriceAndValue) {
  store(make_transaction("SAP.DE", "Stock", 4, 50, QDate(2024, 1, 5), 0.0, "EUR"));
  provider->set_price("SAP.DE", 50.0, QStringLiteral("EUR"));
  conversion->set_latest_rate("EUR", "USD", 1.1);  // no rate for the trade date
  open_view();
  ASSERT_EQ(screen().rows.size(), 1u);
  EXPECT_EQ(screen().rows[0],
            (QStringList{"SAP.DE", "Stock", "4", "N/A", "N/A", "55.00", "220.00", "N/A", "N/A"}));
}

TEST_F(PositionsViewTest, ReportingCurrencyChangeShowsOnTheNextRefresh) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  conversion->set_rate("USD", "EUR", 0.9);
  save_reporting_currency("EUR");
  open_view();
  EXPECT_EQ(screen().currency_line, "Reporting Currency: EUR");
  EXPECT_EQ(screen().headers, headers_for("EUR"));
  EXPECT_EQ(screen().rows[0],
            (QStringList{"AAPL", "Stock", "10", "90.00", "900.00", "135.00", "1350.00", "450.00", "50.00%"}));

  save_reporting_currency("USD");
  provider->clear_calls();
  refresh_and_wait();
  EXPECT_EQ(screen().currency_line, "Reporting Currency: USD");
  EXPECT_EQ(screen().headers, headers_for("USD"));
  EXPECT_EQ(screen().rows[0][4], "1000.00");
  // Nothing is cached: every refresh asks again.
  EXPECT_EQ(provider->calls_of("get_latest_price"), QStringList{"AAPL"});
}

TEST_F(PositionsViewTest, FailedRefreshesChangeNothingOnScreen) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  conversion->set_rate("USD", "EUR", 0.9);
  save_reporting_currency("EUR");
  open_view();
  const ScreenState before = screen();
  ASSERT_EQ(before.rows.size(), 1u);
  ASSERT_TRUE(boxes.boxes.empty());

  // The price moves, so a refresh that got through would show it.
  provider->set_price("AAPL", 170.0);
  struct Step {
    const char* name;
    std::function<void()> breakage;
    std::function<void()> repair;
    QString message;
  };
  // Each step breaks one stage; the earlier stages are repaired before the next one breaks.
  const Step steps[] = {
      {"settings", [] { execute_sql("ALTER TABLE app_setting RENAME TO moved_settings"); },
       [] { execute_sql("ALTER TABLE moved_settings RENAME TO app_setting"); }, "Could not load reporting currency."},
      {"transactions", [] { execute_sql(R"(ALTER TABLE "transaction" RENAME TO moved_away)"); },
       [] { execute_sql(R"(ALTER TABLE moved_away RENAME TO "transaction")"); }, "Could not load positions."},
      {"conversion", [&] { conversion->throw_on_lookup("rate service exploded"); }, [] {},
       "Could not compute positions."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    boxes.boxes.clear();
    step.breakage();
    refresh_and_wait();
    expect_single_box(step.message);
    EXPECT_EQ(screen(), before);
    EXPECT_FALSE(shows_busy_cursor(*view));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    step.repair();
  }
}

TEST_F(PositionsViewTest, ComputeErrorTextCarriesTheCause) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  save_reporting_currency("EUR");
  conversion->throw_on_lookup("rate service exploded");
  open_view();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Could not compute positions.\n\nrate service exploded");
}

TEST_F(PositionsViewTest, FirstRefreshFailingLeavesTheInitialScreen) {
  QFile garbage(database.folder() + "/garbage.db");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  set_database_path(garbage.fileName());

  open_view();
  expect_single_box("Could not load reporting currency.");
  const ScreenState state = screen();
  EXPECT_EQ(state.currency_line, "");
  EXPECT_TRUE(state.headers.isEmpty());
  EXPECT_FALSE(state.empty_hidden);
  EXPECT_FALSE(state.table_hidden);
  set_database_path(database.path());
}

TEST_F(PositionsViewTest, MainWindowRefreshesTheBuiltViewWhenItIsShownAgain) {
  store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
  provider->set_price("AAPL", 150.0);
  MainWindow window(DatabaseInitStatus{true, database.path(), "ok"},
                    std::vector<PageEntry>{{PageId::Dashboard, "Other", [] { return new Page(); }},
                                           {PageId::Positions, "Positions", [this] {
                                              return new PositionsView(make_test_context(database.path(), provider, conversion));
                                            }}});
  window.navigation()->setCurrentRow(1);
  finish_page_loads();
  EXPECT_EQ(provider->calls_of("get_latest_price").size(), 1);  // built, loaded once
  window.navigation()->setCurrentRow(0);
  window.navigation()->setCurrentRow(1);
  finish_page_loads();
  EXPECT_EQ(provider->calls_of("get_latest_price").size(), 2);  // refresh_data on return
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(PageFactories, TransactionsAndPositionsEntriesBuildTheirViews) {
  TempDatabase database;
  RecordingBoxes boxes;
  const auto entries = make_page_entries(make_test_context(database.path()), DatabaseInitStatus{true, database.path(), "ok"});
  for (const auto& entry : entries) {
    if (entry.label == "Transactions") {
      std::unique_ptr<QWidget> view(entry.factory());
      EXPECT_NE(qobject_cast<TransactionsView*>(view.get()), nullptr);
    } else if (entry.label == "Positions") {
      std::unique_ptr<QWidget> view(entry.factory());  // empty database: no lookups
      auto* positions = qobject_cast<PositionsView*>(view.get());
      ASSERT_NE(positions, nullptr);
      EXPECT_GE(positions->metaObject()->indexOfMethod("refresh_data()"), 0);
    }
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
