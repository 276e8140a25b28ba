/*
 * Gives the Dashboard tests their shared ground: a fixture with a temporary database, a clock
 * standing at a known time and fakes for quotes and rates, plus helpers that read the cards and
 * the stored snapshots. A test stores rows and scripts the fakes first, then calls open_view(),
 * which shows what the database holds. settle() then runs the event loop until the live refresh
 * has been applied. The snapshot helpers go through test_database(), so they see what the view
 * itself has stored.
 */
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "app/db/session.h"
#include "app/services/history_service.h"
#include "app/ui/background_task.h"
#include "app/ui/views/dashboard_view.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "../ui_pages/page_test_support.h"

namespace tallyvane {

// Builds a local time, as QDateTime does when no time zone is given, so it compares directly with
// the times printed in the status lines.
inline QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

inline std::optional<Decimal> dec(const char* text) { return Decimal::from_string(text); }

// Stores a snapshot at `when` without the one-minute guard.
inline PortfolioSnapshot add_snapshot(const QDateTime& when, double value, const QString& currency = "USD",
                                      std::optional<double> invested = std::nullopt,
                                      std::optional<double> pl = std::nullopt) {
  DashboardSummary summary;
  summary.reporting_currency = currency;
  summary.current_market_value = Decimal::from_double(value);
  // Left out, the figure keeps the summary's default, so a test can store a snapshot with a value
  // alone.
  if (invested)
    summary.total_invested_capital = Decimal::from_double(*invested);
  if (pl)
    summary.total_unrealized_pl = Decimal::from_double(*pl);
  return save_portfolio_snapshot_summary(test_database(), summary, when, 0);
}

inline std::vector<PortfolioSnapshot> all_snapshots() { return get_portfolio_history(test_database()); }

// The seven figures in grid order.
struct Figures {
  QString invested, market_value, pl, pl_percent, transactions, positions, symbols;
  bool operator==(const Figures&) const = default;
  // GoogleTest prints both sides through this operator when a comparison fails, so one line shows
  // which of the seven figures differs.
  friend std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << f.invested.toStdString() << " | " << f.market_value.toStdString() << " | " << f.pl.toStdString()
               << " | " << f.pl_percent.toStdString() << " | " << f.transactions.toStdString() << " | "
               << f.positions.toStdString() << " | " << f.symbols.toStdString();
  }
};

inline Figures figures(const DashboardView& view) {
  return {view.total_invested_label()->text(),     view.market_value_label()->text(),
          view.unrealized_pl_label()->text(),      view.unrealized_pl_percent_label()->text(),
          view.total_transactions_label()->text(), view.total_positions_label()->text(),
          view.distinct_symbols_label()->text()};
}

// The metric cards not hidden, in creation order.
// A metric card expected at (row, column) of the cards' grid, with its title and value label.
using MetricCell = std::tuple<int, int, QString, QLabel*>;
// An ASSERT_ here ends only this helper, not the calling test, and needs the void return type.
// Checking that the card is an ancestor of the value label ties the view's accessor to the card
// under that title.
inline void expect_metric_cards_at(const QGridLayout& grid, const std::vector<MetricCell>& cells) {
  for (const auto& [row, column, title, value] : cells) {
    QLayoutItem* item = grid.itemAtPosition(row, column);
    ASSERT_NE(item, nullptr) << title.toStdString();
    QWidget* card = item->widget();
    EXPECT_EQ(card->objectName(), "metricCard");
    EXPECT_EQ(card->findChild<QLabel*>("metricTitle")->text(), title);
    EXPECT_TRUE(card->isAncestorOf(value));
    EXPECT_EQ(value->objectName(), "metricValue");
  }
}

inline std::vector<QFrame*> shown_metric_cards(const QWidget& view) {
  std::vector<QFrame*> shown;
  for (QFrame* card : view.findChildren<QFrame*>(QStringLiteral("metricCard"))) {
    // isHidden() is true only for a widget hidden explicitly, so the cards are counted correctly
    // even while the view has not been shown; isVisible() would be false for all of them then.
    if (!card->isHidden()) {
      shown.push_back(card);
    }
  }
  return shown;
}

class DashboardFixture : public ::testing::Test {
 protected:
  // No refresh outlives the test's database.
  void TearDown() override {
    // The view goes first, so that a result still on its way has no view to be applied to; only
    // then are the workers waited for, while the database still exists.
    view.reset();
    finish_background_tasks();
  }

  DashboardView& open_view() {
    context = make_test_context(database.path(), provider, conversion, nullptr, clock);
    view = std::make_unique<DashboardView>(context);
    return *view;
  }

  // Runs the event loop until no refresh is running (its result applied and its thread joined).
  bool settle(int timeout_ms = 10000) {
    // The time limit turns a refresh that hangs into a false return, which the callers assert on,
    // instead of a test run that stops here.
    const QDeadlineTimer deadline(timeout_ms);
    // Let a zero-delay start happen first.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (!deadline.hasExpired()) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (!view->refresh_in_progress()) {
        // processEvents() called outside a running event loop leaves deleteLater() objects alive,
        // so their deletion is requested by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
      }
    }
    return false;
  }

  QString status() const { return view->live_status_label()->text(); }

  // Members are destroyed in reverse order: declared first, the database outlives the view and the
  // context that use its path.
  TempDatabase database;
  RecordingBoxes boxes;
  // The source of the "2024-06-14 12:00:00" in the expected status lines; time moves only when a
  // test moves it.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(2024, 6, 14, 12, 0, 0));
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
  std::shared_ptr<AppContext> context;
  std::unique_ptr<DashboardView> view;
};

}  // namespace tallyvane
