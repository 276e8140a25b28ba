// History windows and snapshot range cuts on the days the local clock skips or repeats an hour.
#include "app/services/history_service.h"

#include "support/core/berlin_time.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

// Expected starts are compared as local clock text, so a start that is an hour off shows up as a
// different reading.
std::string local_text(const QDateTime& value) {
  return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

DashboardSummary usd_summary(double value) {
  DashboardSummary summary;
  summary.reporting_currency = QStringLiteral("USD");
  summary.current_market_value = Decimal::from_double(value);
  summary.total_invested_capital = Decimal::from_double(100.0);
  summary.total_unrealized_pl = Decimal::from_double(0.0);
  return summary;
}

std::vector<double> values_between(const QDateTime& start, const QDateTime& end) {
  std::vector<double> values;
  for (const PortfolioSnapshot& snapshot :
       get_portfolio_history(test_database(), std::nullopt, QStringLiteral("USD"), start, end)) {
    values.push_back(snapshot.total_value);
  }
  return values;
}

// The dates used here are switches of Berlin time: on 29 March 2026 the clock jumps from 02:00 to
// 03:00, and on 25 October 2026 the hour from 02:00 to 03:00 runs twice.
class HistoryAcrossDst : public BerlinTimeTest {
 protected:
  // Snapshots valued 1, 2, ... in the order given.
  void save_all(const std::vector<QDateTime>& times) {
    double value = 1.0;
    for (const QDateTime& time : times) {
      // The last argument turns the duplicate guard off. Some snapshots lie one second apart, such
      // as 23:59:59 and 00:00:00, and the default guard would return the earlier row instead of
      // saving, which would shift the expected list.
      save_portfolio_snapshot_summary(test_database(), usd_summary(value), time, 0);
      value += 1.0;
    }
  }

  TempDatabase database_;
};

TEST_F(HistoryAcrossDst, WindowsKeepTheLocalWallClockAcrossASwitch) {
  struct Case {
    const char* range;
    QDateTime now;
    std::string expected_start;
  };
  // Earlier than every expected start below, so the first trade never moves a window's start and
  // the range arithmetic alone is tested.
  const QDateTime first_trade = QDateTime(QDate(2025, 1, 2), QTime(0, 0), Qt::LocalTime);
  // Ranges count calendar days or months, not blocks of 24 hours. From 10 April 12:00 summer time,
  // 30 times 24 hours back would land on 11 March at 11:00, because that day is still on winter
  // time; the window has to start at 12:00. In autumn the error would go the other way, to 01:30
  // instead of 00:30.
  const Case cases[] = {
      {"last_30_days", local_wall_time(2026, 4, 10, 12), "2026-03-11 12:00:00"},
      {"last_30_days", local_wall_time(2026, 11, 10, 0, 30), "2026-10-11 00:30:00"},
      {"last_90_days", local_wall_time(2026, 6, 1, 0), "2026-03-03 00:00:00"},
      {"last_6_months", local_wall_time(2026, 10, 30, 9), "2026-04-30 09:00:00"},
      {"last_12_months", local_wall_time(2026, 3, 29, 4), "2025-03-29 04:00:00"},
      {"year_to_date", local_wall_time(2026, 10, 26, 8), "2026-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " at " + local_text(c.now));
    const auto window = calculate_effective_history_window(QString::fromLatin1(c.range), first_trade, c.now);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(local_text(window->first), c.expected_start);
    EXPECT_EQ(window->second, c.now);
  }
}

TEST_F(HistoryAcrossDst, SinceFirstTransactionStartsAtThatDaysLocalMidnight) {
  // On both switch days midnight has a different UTC offset from the following noon, so an offset
  // taken from later in the day would miss midnight by an hour. The earlier trade is second in the
  // list, which shows that the date decides and not the position.
  for (const QDate& day : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
    const auto first = get_first_transaction_datetime(
        {make_transaction(QStringLiteral("VTI"), QStringLiteral("ETF"), 1, 100, day.addDays(3)),
         make_transaction(QStringLiteral("BND"), QStringLiteral("Bond"), 1, 100, day)});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(local_text(*first), day.toString(Qt::ISODate).toStdString() + " 00:00:00");
    const auto window = calculate_effective_history_window(HISTORY_RANGE_SINCE_FIRST_TRANSACTION, first,
                                                           QDateTime(day.addDays(10), QTime(12, 0), Qt::LocalTime));
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->first, *first);
  }
}

// The day has 23 hours, from 23:00 UTC on the 28th to 22:00 UTC on the 29th. Snapshot 2 sits
// exactly on the inclusive start; 1 and 6 lie one second outside either end.
TEST_F(HistoryAcrossDst, RangeCutAtLocalMidnightsTakesTheWholeShortDay) {
  save_all({local_wall_time(2026, 3, 28, 23, 59, 59), local_wall_time(2026, 3, 29, 0, 0, 0),
            local_wall_time(2026, 3, 29, 1, 59), utc_instant(2026, 3, 29, 1, 0) /* 03:00 local */,
            local_wall_time(2026, 3, 29, 23, 59, 59), local_wall_time(2026, 3, 30, 0, 0, 1)});
  EXPECT_EQ(values_between(local_wall_time(2026, 3, 29), local_wall_time(2026, 3, 30)),
            (std::vector<double>{2, 3, 4, 5}));
  // The same cut handed over as UTC instants.
  EXPECT_EQ(values_between(utc_instant(2026, 3, 28, 23), utc_instant(2026, 3, 29, 22)),
            (std::vector<double>{2, 3, 4, 5}));
}

// This day has 25 hours, from 22:00 UTC on the 24th to 23:00 UTC on the 25th. Snapshots 3 and 4
// read 02:30 on the local clock but are an hour apart, so both must be found.
TEST_F(HistoryAcrossDst, RangeCutAtLocalMidnightsTakesBothRepeatedHours) {
  save_all({local_wall_time(2026, 10, 24, 23, 59, 59), local_wall_time(2026, 10, 25, 0, 0, 0),
            utc_instant(2026, 10, 25, 0, 30) /* 02:30 summer time */,
            utc_instant(2026, 10, 25, 1, 30) /* 02:30 again */, local_wall_time(2026, 10, 25, 23, 59, 59),
            local_wall_time(2026, 10, 26, 0, 0, 1)});
  EXPECT_EQ(values_between(local_wall_time(2026, 10, 25), local_wall_time(2026, 10, 26)),
            (std::vector<double>{2, 3, 4, 5}));
  EXPECT_EQ(values_between(utc_instant(2026, 10, 24, 22), utc_instant(2026, 10, 25, 23)),
            (std::vector<double>{2, 3, 4, 5}));
  // The day before and the day after keep their own snapshots.
  EXPECT_EQ(values_between(local_wall_time(2026, 10, 24), local_wall_time(2026, 10, 24, 23, 59, 59)),
            (std::vector<double>{1}));
  EXPECT_EQ(values_between(local_wall_time(2026, 10, 26), local_wall_time(2026, 10, 27)), (std::vector<double>{6}));
}

}  // namespace
}  // namespace tallyvane
