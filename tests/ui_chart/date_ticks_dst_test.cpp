// The chart's date ticks and labels where local days are 23 and 25 hours long.
#include "app/ui/widgets/date_ticks.h"
#include "support/core/berlin_time.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

std::vector<std::string> local_texts(const std::vector<QDateTime>& ticks) {
  std::vector<std::string> texts;
  for (const QDateTime& tick : ticks) {
    texts.push_back(tick.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString());
  }
  return texts;
}

bool strictly_increasing(const std::vector<QDateTime>& ticks) {
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    if (!(ticks[i - 1] < ticks[i])) {
      return false;
    }
  }
  return true;
}

struct DstTickCase {
  const char* name;
  DateTickRule rule;
  QDateTime start;
  QDateTime end;
  std::vector<std::string> local_ticks;
  std::vector<std::string> labels;
  // A tick for a wall-clock time that does not exist may be dropped or moved past the gap,
  // depending on how the Qt version resolves such a time; this is where it may appear.
  std::optional<std::string> gap_tick = std::nullopt;
};

class DateTicksAcrossDst : public BerlinTimeTest {};

// The cases are built inside the zone (their local times depend on it).
std::vector<DstTickCase> dst_cases() {
  return {
      {"daily_over_spring_switch",
       DateTickRule::every_days(1),
       local_wall_time(2026, 3, 27),
       local_wall_time(2026, 4, 1),
       {"2026-03-27 00:00", "2026-03-28 00:00", "2026-03-29 00:00", "2026-03-30 00:00", "2026-03-31 00:00",
        "2026-04-01 00:00"},
       {"27", "28", "29", "30", "31", "Apr"}},
      {"daily_over_autumn_switch",
       DateTickRule::every_days(1),
       local_wall_time(2026, 10, 23),
       local_wall_time(2026, 10, 28),
       {"2026-10-23 00:00", "2026-10-24 00:00", "2026-10-25 00:00", "2026-10-26 00:00", "2026-10-27 00:00",
        "2026-10-28 00:00"},
       {"23", "24", "25", "26", "27", "28"}},
      // Window given in UTC, as the dashboard's clock hands it over: ticks still sit at Berlin midnights.
      {"daily_window_in_utc",
       DateTickRule::every_days(1),
       utc_instant(2026, 3, 28, 12),
       utc_instant(2026, 3, 31, 12),
       {"2026-03-29 00:00", "2026-03-30 00:00", "2026-03-31 00:00"},
       {"29", "30", "31"}},
      // 02:00 does not exist on 2026-03-29: no tick claims it, nothing repeats.
      {"two_hourly_over_spring_gap",
       DateTickRule::every_hours(2),
       local_wall_time(2026, 3, 28, 22),
       local_wall_time(2026, 3, 29, 8),
       {"2026-03-28 22:00", "2026-03-29 00:00", "2026-03-29 04:00", "2026-03-29 06:00", "2026-03-29 08:00"},
       {"22:00", "Mar-29", "04:00", "06:00", "08:00"},
       "2026-03-29 03:00"},
      // 02:00 happens twice on 2026-10-25: one tick for it.
      {"hourly_over_autumn_repeat",
       DateTickRule::every_hours(1),
       local_wall_time(2026, 10, 25, 0),
       local_wall_time(2026, 10, 25, 4),
       {"2026-10-25 00:00", "2026-10-25 01:00", "2026-10-25 02:00", "2026-10-25 03:00", "2026-10-25 04:00"},
       {"Oct-25", "01:00", "02:00", "03:00", "04:00"}},
  };
}

TEST_F(DateTicksAcrossDst, TicksSitAtLocalTimesWithoutGapsOrRepeats) {
  for (const DstTickCase& c : dst_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<QDateTime> ticks = compute_date_ticks(c.rule, c.start, c.end);
    EXPECT_TRUE(strictly_increasing(ticks));
    if (c.gap_tick) {
      std::erase_if(ticks, [&](const QDateTime& tick) { return local_texts({tick}).front() == *c.gap_tick; });
    }
    EXPECT_EQ(local_texts(ticks), c.local_ticks);
    QStringList expected_labels;
    for (const std::string& label : c.labels) {
      expected_labels << QString::fromStdString(label);
    }
    EXPECT_EQ(concise_date_labels(ticks).labels, expected_labels);
  }
}

TEST_F(DateTicksAcrossDst, AutomaticDayTicksCoverEachDayOnce) {
  // A week around each switch: whatever step the automatic rule picks, its ticks are local
  // midnights of distinct days, so no day label is shifted into its neighbour or doubled.
  for (const auto& [start, end] : {std::pair{local_wall_time(2026, 3, 26), local_wall_time(2026, 4, 2)},
                                   std::pair{local_wall_time(2026, 10, 22), local_wall_time(2026, 10, 29)}}) {
    SCOPED_TRACE(start.toString(Qt::ISODate).toStdString());
    const std::vector<QDateTime> ticks = compute_date_ticks(DateTickRule::automatic_ticks(), start, end);
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_TRUE(strictly_increasing(ticks));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const QDateTime local = ticks[i].toLocalTime();
      EXPECT_EQ(local.time(), QTime(0, 0)) << local.toString(Qt::ISODate).toStdString();
      if (i > 0) {
        EXPECT_LT(ticks[i - 1].toLocalTime().date(), local.date()) << local.toString(Qt::ISODate).toStdString();
      }
    }
  }
}

TEST_F(DateTicksAcrossDst, AxisKeysRoundTripThroughTheSwitches) {
  // The chart stores ticks as seconds since the epoch; the way back must land on the same instant
  // and the same local wall-clock time, on both sides of each switch.
  for (const QDateTime& local : {local_wall_time(2026, 3, 29, 1, 30), local_wall_time(2026, 3, 29, 3, 30),
                                 local_wall_time(2026, 10, 25, 1, 30), local_wall_time(2026, 10, 25, 3, 30)}) {
    const QDateTime back = key_to_date_time(date_time_to_key(local));
    EXPECT_EQ(back, local);
    EXPECT_EQ(back.toLocalTime().time(), local.time());
  }
  EXPECT_EQ(date_time_to_key(local_wall_time(2026, 3, 29, 3)) - date_time_to_key(local_wall_time(2026, 3, 29, 1)),
            3600.0);
  EXPECT_EQ(date_time_to_key(local_wall_time(2026, 10, 25, 3)) - date_time_to_key(local_wall_time(2026, 10, 25, 1)),
            3 * 3600.0);
}

}  // namespace
}  // namespace tallyvane
