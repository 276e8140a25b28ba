/*
 * Tests how page loads run on worker threads and hand their results back to the UI thread, first
 * on PageLoad alone and then through the Positions page. Work passed to start() runs on a worker
 * and returns a continuation, which is applied later unless the load was superseded, cancelled or
 * lost its page. Gates make the order of events certain: a test waits until a worker is held,
 * changes something, then opens the gate. finish_page_loads ends what is still running, so a gate
 * must be open before it is called.
 */
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QVBoxLayout>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/ui/page_load.h"
#include "app/ui/views/positions_view.h"
#include "fakes/fake_conversion_service.h"
#include "page_test_support.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// Prices that may change between loads; the first price lookup waits at `first_call_gate`. Safe
// to call from two loads at once.
class GatedProvider : public MarketDataProvider {
 public:
  Gate first_call_gate;

  void set_price(double price) {
    const std::lock_guard lock(mutex_);
    price_ = price;
  }
  int lookups() const {
    const std::lock_guard lock(mutex_);
    return lookups_;
  }

  // The price is read before the wait, so a held lookup answers with the price of the time it was
  // asked: 150 stays 150 even if set_price(170) comes meanwhile. The wait itself is outside the
  // lock; holding mutex_ there would block set_price, lookups and the newer load's lookup until
  // the gate opened.
  PriceQuote get_latest_price(const QString& symbol) override {
    double price = 0.0;
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      price = price_;
      // The old count is compared, so exactly one caller sees 0 and is held, even when two loads
      // ask at once.
      first = lookups_++ == 0;
    }
    if (first) {
      first_call_gate.wait();
    }
    PriceQuote quote;
    quote.symbol = symbol.trimmed().toUpper();
    quote.price = Decimal::from_double(price);
    quote.currency = QStringLiteral("USD");
    quote.success = true;
    return quote;
  }
  std::optional<QString> detect_asset_type(const QString&) override { return std::nullopt; }
  std::optional<QString> get_sector(const QString&) override { return std::nullopt; }
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString&) override { return std::nullopt; }
  std::optional<std::vector<SplitEvent>> get_splits(const QString&) override { return std::vector<SplitEvent>(); }

 private:
  // Mutable so that the const lookups() can lock it.
  mutable std::mutex mutex_;
  double price_ = 0.0;
  int lookups_ = 0;
};

class PageLoadTest : public ::testing::Test {
 protected:
  // Runs before the members below are destroyed, so no worker is left using the database or the
  // provider.
  void TearDown() override { finish_page_loads(); }

  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  // Declared last because its initializer uses `database` and `provider`, and members are
  // initialized in declaration order.
  std::shared_ptr<AppContext> context = make_test_context(database.path(), provider);
};

TEST_F(PageLoadTest, BusyStateCoversThePageAloneUntilTheResultIsApplied) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* sidebar = new QWidget();
  auto* page = new QWidget();
  layout->addWidget(sidebar);
  layout->addWidget(page);
  auto* load = new PageLoad(page, context);
  auto* page_layout = new QVBoxLayout(page);
  page_layout->addWidget(load->loading_label());
  window.show();
  EXPECT_TRUE(load->loading_label()->isHidden());
  EXPECT_EQ(load->loading_label()->text(), QString::fromUtf8("Loading market data\u2026"));
  EXPECT_EQ(load->loading_label()->objectName(), "statusInfo");

  QSignalSpy finished(load, &PageLoad::load_finished);
  std::thread::id worker;
  // Starts as true so that the test also fails if the second continuation is never applied.
  bool applied_while_busy = true;
  load->start([&worker](PageLoadInputs&) -> UiContinuation {
    worker = std::this_thread::get_id();
    return {};
  });
  EXPECT_TRUE(load->is_loading());
  EXPECT_TRUE(shows_busy_cursor(*page));
  EXPECT_TRUE(page->property("loading").toBool());
  EXPECT_FALSE(load->loading_label()->isHidden());
  // The rest of the window keeps its own cursor.
  EXPECT_FALSE(window.testAttribute(Qt::WA_SetCursor));
  EXPECT_FALSE(sidebar->testAttribute(Qt::WA_SetCursor));

  // Starting again while the first load is running supersedes it. The continuation samples the
  // cursor at the moment it is applied, which shows that the busy state is taken down before the
  // result goes on the page.
  load->start(
      [&](PageLoadInputs&) -> UiContinuation { return [&] { applied_while_busy = shows_busy_cursor(*page); }; });
  finish_page_loads();
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(applied_while_busy);
  EXPECT_FALSE(load->is_loading());
  EXPECT_FALSE(shows_busy_cursor(*page));
  EXPECT_FALSE(page->property("loading").toBool());
  EXPECT_TRUE(load->loading_label()->isHidden());
  EXPECT_EQ(finished.count(), 1);  // the superseded load reports nothing
}

TEST_F(PageLoadTest, SupersededLoadIsDroppedAndItsLookupsStopAsking) {
  QWidget page;
  auto* load = new PageLoad(&page, context);
  provider->set_price("AAPL", 150.0);
  Gate gate;
  // Optional, so that work which never reached its lookup can be told from a lookup that returned
  // a quote without a price.
  std::optional<PriceQuote> late_quote;
  QStringList applied;
  load->start([&](PageLoadInputs& inputs) -> UiContinuation {
    gate.wait();
    late_quote = inputs.market_data_provider.get_latest_price("AAPL");
    return [&applied] { applied << "first"; };
  });
  // Makes sure the first load's work has begun before the second load supersedes it.
  gate.wait_for_waiter();
  load->start([&](PageLoadInputs& inputs) -> UiContinuation {
    const PriceQuote quote = inputs.market_data_provider.get_latest_price("AAPL");
    // The quote is captured by value because the continuation runs after the worker's lambda, and
    // its local variables, are gone.
    return [&applied, quote] { applied << "second " + QString::number(quote.price->to_double()); };
  });
  // Opened only after the second start, so the first load makes its lookup when it is already
  // superseded. Two lookups are made in all, but the provider records one.
  gate.open();
  finish_page_loads();

  EXPECT_EQ(applied, QStringList{"second 150"});
  EXPECT_FALSE(load->is_loading());
  // Once superseded, the older load's provider answered without asking.
  ASSERT_TRUE(late_quote.has_value());
  EXPECT_FALSE(late_quote->price.has_value());
  EXPECT_EQ(provider->calls_of("get_latest_price"), QStringList{"AAPL"});
}

TEST_F(PageLoadTest, DestroyingThePageDuringALoadDropsTheResult) {
  auto page = std::make_unique<QWidget>();
  auto* load = new PageLoad(page.get(), context);
  Gate gate;
  bool applied = false;
  load->start([&](PageLoadInputs&) -> UiContinuation {
    gate.wait();
    return [&applied] { applied = true; };
  });
  gate.wait_for_waiter();
  // The page goes while the worker is still held at the gate, so the work can only return its
  // continuation to a page that no longer exists.
  page.reset();
  gate.open();
  finish_page_loads();
  EXPECT_FALSE(applied);
  EXPECT_EQ(background_task_count(), 0);
}

TEST_F(PageLoadTest, WorkThatThrowsEndsTheLoadWithNothingApplied) {
  QWidget page;
  auto* load = new PageLoad(&page, context);
  QSignalSpy finished(load, &PageLoad::load_finished);
  // The exception is thrown on the worker; the load must still leave the busy state and report its
  // end once.
  load->start([](PageLoadInputs&) -> UiContinuation { throw std::runtime_error("worker broke"); });
  finish_page_loads();
  EXPECT_FALSE(load->is_loading());
  EXPECT_FALSE(shows_busy_cursor(page));
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(PageLoadTest, IdleCallbacksWaitForTheLastLoadOrACancel) {
  QWidget page;
  auto* load = new PageLoad(&page, context);
  QStringList order;
  // Nothing is loading yet, so the callback runs within the call.
  load->when_idle([&] { order << "now"; });
  EXPECT_EQ(order, QStringList{"now"});

  load->start([&](PageLoadInputs&) -> UiContinuation { return [&] { order << "first"; }; });
  // Registered during the first load, yet it has to wait for the second, which starts before the
  // first has been applied. "first" is dropped, which leaves "now", "second", "after".
  load->when_idle([&] { order << "after"; });
  load->start([&](PageLoadInputs&) -> UiContinuation { return [&] { order << "second"; }; });
  EXPECT_EQ(order, QStringList{"now"});
  finish_page_loads();
  EXPECT_EQ(order, (QStringList{"now", "second", "after"}));

  order.clear();
  load->start([&](PageLoadInputs&) -> UiContinuation { return [&] { order << "cancelled"; }; });
  load->when_idle([&] { order << "after cancel"; });
  // Cancelling ends the busy state at once and drops the result, but the waiting idle callback
  // still runs.
  load->cancel();
  EXPECT_FALSE(load->is_loading());
  EXPECT_FALSE(shows_busy_cursor(page));
  finish_page_loads();
  EXPECT_EQ(order, QStringList{"after cancel"});
}

// The Positions page over a provider whose first lookup is held back.
class PositionsLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { store(make_transaction("AAPL", "Stock", 10, 100, QDate(2024, 1, 2))); }
  void TearDown() override {
    // Opened here too, because an ASSERT may leave a test before it opens the gate, and finishing
    // the loads would then wait forever for the held lookup.
    provider->first_call_gate.open();
    finish_page_loads();
  }

  // Reads column 6 of the first row; an empty string means that the cell has no item yet.
  QString market_value() const {
    const QTableWidgetItem* item = view->table_widget()->item(0, 6);
    return item != nullptr ? item->text() : QString();
  }

  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<GatedProvider> provider = std::make_shared<GatedProvider>();
  // Declared last and so destroyed first, while the provider and the database still exist.
  std::unique_ptr<PositionsView> view;
};

TEST_F(PositionsLoadTest, ANewerRefreshWinsOverAnOlderOneThatAnswersLater) {
  provider->set_price(150.0);
  view = std::make_unique<PositionsView>(make_test_context(database.path(), provider));
  // From here on the first load has already taken the price of 150 and is held with it.
  provider->first_call_gate.wait_for_waiter();

  provider->set_price(170.0);
  view->refresh_data();
  // The newer load ends first (only the first lookup is held back) and is shown.
  QSignalSpy finished(view->page_load(), &PageLoad::load_finished);
  // Waits for the signal with the event loop running, for up to ten seconds. finish_page_loads
  // would not do here, as it would also wait for the load that is still held.
  ASSERT_TRUE(finished.wait(10000));
  // 10 shares at 170 make 1700.00; the older load's price would give 1500.00.
  EXPECT_EQ(market_value(), "1700.00");

  // The older one answers afterwards with the old price; it is dropped.
  provider->first_call_gate.open();
  finish_page_loads();
  EXPECT_EQ(market_value(), "1700.00");
  // One symbol is held, so each of the two loads asks once.
  EXPECT_EQ(provider->lookups(), 2);
  EXPECT_FALSE(view->page_load()->is_loading());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PositionsLoadTest, ClosingThePageDuringALoadIsSafe) {
  view = std::make_unique<PositionsView>(make_test_context(database.path(), provider));
  provider->first_call_gate.wait_for_waiter();
  EXPECT_TRUE(view->page_load()->is_loading());
  EXPECT_FALSE(view->page_load()->loading_label()->isHidden());
  // The page is destroyed while its worker is inside the price lookup; the lookup returns only
  // after the gate is opened below.
  view.reset();
  provider->first_call_gate.open();
  finish_page_loads();
  EXPECT_EQ(background_task_count(), 0);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace tallyvane
