// The Positions page with the real provider against fake_services on 127.0.0.1: with every answer
// two seconds late the window keeps answering while the page loads, and the page then shows what
// it shows with a fast server.
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "app/platform/yahoo_http_client.h"
#include "app/providers/yahoo_finance_provider.h"
#include "app/providers/yahoo_conversion_service.h"
#include "app/ui/main_window.h"
#include "app/ui/page_load.h"
#include "app/ui/views/positions_view.h"
#include "app/utils/clock.h"
#include "page_test_support.h"
#include "support/core/fake_services_process.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "support/core/tool_run.h"

namespace tallyvane {
namespace {

// fake_services with the given latency, and a context whose market data comes from it through
// the program's own Yahoo client and provider.
class MarketServer {
 public:
  MarketServer(const QString& database_path, int latency_ms, const QDate& today)
      : process_({QStringLiteral("--latency"), QString::number(latency_ms), QStringLiteral("--today"),
                  today.toString(Qt::ISODate)}) {
    context = make_test_context(database_path);
    auto handshakes = std::make_shared<YahooHandshakePool>();
    auto clock = std::make_shared<SystemClock>();
    const std::string base_url = process_.base_url().toStdString();
    const QString cache = cache_.path();
    auto make_client = [handshakes, clock, base_url, cache] {
      YahooHttpClientOptions options;
      options.base_url = base_url;
      options.handshakes = handshakes;
      options.clock = clock;
      auto client = std::make_shared<YahooHttpClient>(options);
      client->set_cache_location(cache);
      return client;
    };
    context->make_market_data_provider = [make_client, cache]() -> std::shared_ptr<MarketDataProvider> {
      return std::make_shared<YahooFinanceProvider>(make_client(), cache);
    };
    context->make_conversion_service = [make_client, cache] {
      return std::make_shared<YahooConversionService>(make_client(), cache);
    };
  }

  std::shared_ptr<AppContext> context;

 private:
  FakeServicesProcess process_;
  QTemporaryDir cache_;
};

std::vector<QStringList> table_rows(const QTableWidget& table) {
  std::vector<QStringList> rows;
  for (int r = 0; r < table.rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table.columnCount(); ++c) {
      cells << (table.item(r, c) != nullptr ? table.item(r, c)->text() : QString());
    }
    rows.push_back(cells);
  }
  return rows;
}

// Runs the event loop (as the window does) until the page's load has ended.
bool process_until_loaded(const PositionsView& view, int timeout_ms) {
  return process_until([&view] { return !view.page_load()->is_loading(); }, timeout_ms);
}

class PositionsSlowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(FakeServicesProcess::executable_path()).isExecutable())
        << "build fake_services first (the default target does)";
    store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2)));
    store(make_transaction("MSFT", "Stock", 2, 300, QDate(2024, 1, 5), 1.0));
  }
  void TearDown() override { finish_page_loads(); }

  const QDate today = QDate::currentDate();
  TempDatabase database;
  RecordingBoxes boxes;
};

TEST_F(PositionsSlowServerTest, WindowKeepsAnsweringWhilePositionsLoadsAndThenShowsTheSameFigures) {
  // What the page shows with a server that answers at once.
  std::vector<QStringList> fast_rows;
  QString fast_currency_line;
  {
    MarketServer fast(database.path(), 0, today);
    PositionsView view(fast.context);
    ASSERT_TRUE(process_until_loaded(view, 60000));
    fast_rows = table_rows(*view.table_widget());
    fast_currency_line = view.reporting_currency_label()->text();
  }
  ASSERT_EQ(fast_rows.size(), 2u);
  for (const QStringList& row : fast_rows) {
    EXPECT_NE(row[5], "N/A") << row.join(' ').toStdString();  // priced
  }

  MarketServer slow(database.path(), 2000, today);
  PositionsView* positions = nullptr;
  MainWindow window(DatabaseInitStatus{true, database.path(), "ok"},
                    std::vector<PageEntry>{{PageId::Dashboard, "Other",
                                            [] {
                                              auto* page = new Page();
                                              new QLabel(QStringLiteral("Other page"), page);
                                              return page;
                                            }},
                                           {PageId::Positions, "Positions", [&] {
                                              positions = new PositionsView(slow.context);
                                              return positions;
                                            }}});
  window.resize(1000, 700);
  window.show();
  // The window builds its first page shortly after it is shown; then the user picks Positions.
  ASSERT_TRUE(process_until([&] { return window.view_at(0) != nullptr; }, 10000));
  window.navigation()->setCurrentRow(1);
  ASSERT_NE(positions, nullptr);
  ASSERT_TRUE(positions->page_load()->is_loading());
  // Meanwhile the page shows its empty state and the loading line, with the busy cursor on it alone.
  EXPECT_FALSE(positions->empty_state_label()->isHidden());
  EXPECT_TRUE(positions->page_load()->loading_label()->isVisible());
  EXPECT_TRUE(shows_busy_cursor(*positions));
  EXPECT_FALSE(window.testAttribute(Qt::WA_SetCursor));
  EXPECT_FALSE(window.navigation()->testAttribute(Qt::WA_SetCursor));

  // A timer keeps firing and the sidebar switches pages while the lookups wait for the server.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(20);
  bool switched_while_loading = false;
  QTimer::singleShot(100, &window, [&] {
    window.navigation()->setCurrentRow(0);
    switched_while_loading = window.content_stack()->currentIndex() == 0 && positions->page_load()->is_loading();
  });
  ASSERT_TRUE(process_until_loaded(*positions, 120000));
  ticker.stop();
  EXPECT_TRUE(switched_while_loading);
  EXPECT_GT(ticks, 1);
  EXPECT_EQ(window.content_stack()->currentIndex(), 0);

  // The figures arrived on the hidden page, exactly as with the fast server.
  EXPECT_EQ(table_rows(*positions->table_widget()), fast_rows);
  EXPECT_EQ(positions->reporting_currency_label()->text(), fast_currency_line);
  EXPECT_FALSE(shows_busy_cursor(*positions));
  EXPECT_TRUE(positions->page_load()->loading_label()->isHidden());
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
