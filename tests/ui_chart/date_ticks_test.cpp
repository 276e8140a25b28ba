/*
 * Checks the chain that turns a time window into axis labels: compute_date_ticks() places ticks by
 * a DateTickRule, and concise_date_labels() turns a list of ticks into short texts plus one offset
 * text for what they share. The two steps are tested apart, so the label cases use hand-written
 * ticks. A last test covers the conversion between date-times and numeric axis keys. Times are
 * built as local wall-clock times, so the same expected texts hold in different time zones.
 */
#include "app/ui/widgets/date_ticks.h"
#include "support/core/case_name.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

namespace tallyvane {
namespace {

// Local wall-clock time; the dates avoid daylight-saving changes in common time zones.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// Formats each tick in its own time specification without converting it, so a tick returned in UTC
// would fail wherever local time differs from UTC. Comparing texts also makes a failed case
// readable.
std::vector<QString> as_text(const std::vector<QDateTime>& ticks) {
  std::vector<QString> texts;
  for (const QDateTime& tick : ticks) {
    texts.push_back(tick.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  }
  return texts;
}

// Both ends of the window belong to it: a tick exactly at start or end is expected in the result.
struct TickCase {
  const char* name;
  DateTickRule rule;
  QDateTime start;
  QDateTime end;
  std::vector<QString> expected;
};

class DateTickRuleTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(DateTickRuleTest, PlacesTicksAtTheExpectedTimes) {
  const TickCase& c = GetParam();
  // Compares the whole list, so an extra, missing or misplaced tick fails the case.
  EXPECT_EQ(as_text(compute_date_ticks(c.rule, c.start, c.end)), c.expected);
}

// Hour rules follow the clock, not the window start: every two hours from 08:15 begins at 10:00.
// Day rules count from the first midnight inside the window, so five-day steps from 1 January
// 10:00 give the 2nd, 7th, 12th and so on. Automatic ticks follow the calendar: forty days from 1
// January give the 1st and 22nd, then start again on 1 February, leaving gaps of 21 and 10 days.
// One year gives every fourth month counted from January, and ten years give the years divisible
// by four.
INSTANTIATE_TEST_SUITE_P(
    Rules, DateTickRuleTest,
    ::testing::Values(
        // every 2 hours over a 10-hour window: even hours only, both ends inclusive
        TickCase{"EveryTwoHours",
                 DateTickRule::every_hours(2),
                 at(2024, 1, 10, 8, 15),
                 at(2024, 1, 10, 18, 15),
                 {"2024-01-10 10:00", "2024-01-10 12:00", "2024-01-10 14:00", "2024-01-10 16:00", "2024-01-10 18:00"}},
        TickCase{"EveryTwoHoursInclusiveEnds",
                 DateTickRule::every_hours(2),
                 at(2024, 1, 10, 8),
                 at(2024, 1, 10, 12),
                 {"2024-01-10 08:00", "2024-01-10 10:00", "2024-01-10 12:00"}},
        // a 30-minute window has no even hour inside it
        TickCase{"HalfHourWindow",
                 DateTickRule::every_hours(2),
                 at(2024, 1, 1, 0, 0),
                 at(2024, 1, 1, 0, 30),
                 {"2024-01-01 00:00"}},
        TickCase{"EveryFourHours",
                 DateTickRule::every_hours(4),
                 at(2024, 1, 10, 3),
                 at(2024, 1, 10, 23),
                 {"2024-01-10 04:00", "2024-01-10 08:00", "2024-01-10 12:00", "2024-01-10 16:00", "2024-01-10 20:00"}},
        TickCase{"EveryTwelveHoursAcrossMidnight",
                 DateTickRule::every_hours(12),
                 at(2024, 1, 10, 9, 30),
                 at(2024, 1, 12, 9, 30),
                 {"2024-01-10 12:00", "2024-01-11 00:00", "2024-01-11 12:00", "2024-01-12 00:00"}},
        // every n days runs from the first midnight of the window
        TickCase{"EveryFiveDaysFromMidnight",
                 DateTickRule::every_days(5),
                 at(2024, 1, 1),
                 at(2024, 1, 31),
                 {"2024-01-01 00:00", "2024-01-06 00:00", "2024-01-11 00:00", "2024-01-16 00:00", "2024-01-21 00:00",
                  "2024-01-26 00:00", "2024-01-31 00:00"}},
        TickCase{"EveryFiveDaysFromMidDay",
                 DateTickRule::every_days(5),
                 at(2024, 1, 1, 10, 0),
                 at(2024, 2, 2, 9, 0),
                 {"2024-01-02 00:00", "2024-01-07 00:00", "2024-01-12 00:00", "2024-01-17 00:00", "2024-01-22 00:00",
                  "2024-01-27 00:00", "2024-02-01 00:00"}},
        TickCase{"Daily",
                 DateTickRule::every_days(1),
                 at(2024, 6, 1, 12),
                 at(2024, 6, 5, 12),
                 {"2024-06-02 00:00", "2024-06-03 00:00", "2024-06-04 00:00", "2024-06-05 00:00"}},
        TickCase{"NonPositiveIntervalCountsAsOne",
                 DateTickRule::every_days(0),
                 at(2024, 6, 1),
                 at(2024, 6, 3),
                 {"2024-06-01 00:00", "2024-06-02 00:00", "2024-06-03 00:00"}},
        // automatic: the coarsest round placement giving 3 to 6 ticks
        TickCase{"AutomaticFortyDays",
                 DateTickRule::automatic_ticks(),
                 at(2024, 1, 1),
                 at(2024, 2, 10),
                 {"2024-01-01 00:00", "2024-01-22 00:00", "2024-02-01 00:00"}},
        TickCase{"AutomaticOneYear",
                 DateTickRule::automatic_ticks(),
                 at(2023, 1, 15),
                 at(2024, 1, 15),
                 {"2023-05-01 00:00", "2023-09-01 00:00", "2024-01-01 00:00"}},
        TickCase{"AutomaticTenYears",
                 DateTickRule::automatic_ticks(),
                 at(2014, 6, 1),
                 at(2024, 6, 1),
                 {"2016-01-01 00:00", "2020-01-01 00:00", "2024-01-01 00:00"}},
        TickCase{"AutomaticHundredDays",
                 DateTickRule::automatic_ticks(),
                 at(2024, 1, 5),
                 at(2024, 4, 14),
                 {"2024-02-01 00:00", "2024-03-01 00:00", "2024-04-01 00:00"}},
        TickCase{"EmptyWhenEndBeforeStart", DateTickRule::every_hours(2), at(2024, 1, 2), at(2024, 1, 1), {}}),
    CaseName{});

// Tries spans from about a month to over 24 years, where the automatic rule has to move from days
// through months to years without leaving the range of 3 to 6 ticks.
TEST(DateTickRuleTest, AutomaticTicksStayWithinTheirBoundsOverManySpans) {
  // Starting at 13:20 means the window's first moment is not a midnight, so a tick placed at the
  // start itself would fail the time check below.
  const QDateTime start = at(2021, 1, 7, 13, 20);
  for (int days : {32, 45, 60, 75, 90, 120, 200, 365, 500, 800, 1200, 2000, 4000, 9000}) {
    const QDateTime end = start.addDays(days);
    const std::vector<QDateTime> ticks = compute_date_ticks(DateTickRule::automatic_ticks(), start, end);
    EXPECT_GE(ticks.size(), 3u) << days << " days";
    EXPECT_LE(ticks.size(), 6u) << days << " days";
    for (const QDateTime& tick : ticks) {
      // Rounding to a calendar date must not push a tick outside the window. A month rule, for
      // example, has to skip 1 January here because the window opens on the 7th.
      EXPECT_GE(tick, start);
      EXPECT_LE(tick, end);
      EXPECT_EQ(tick.time(), QTime(0, 0)) << "calendar ticks sit on midnights for spans of days";
    }
  }
}

// Twenty years hold 7305 days, or about 175,000 hourly ticks. The result must stop at exactly
// MAX_DATE_TICKS rather than grow with the span.
TEST(DateTickRuleTest, HugeSpansWithFineRulesAreCapped) {
  const auto ticks = compute_date_ticks(DateTickRule::every_hours(1), at(2000, 1, 1), at(2020, 1, 1));
  EXPECT_EQ(static_cast<int>(ticks.size()), MAX_DATE_TICKS);
  // The first tick is still the window start, so the limit cuts off later ticks and not the
  // earliest ones.
  EXPECT_EQ(ticks.front(), at(2000, 1, 1));
}

// Holds one label per tick, in the same order, and the offset text that stands beside the axis for
// the whole list.
struct LabelCase {
  const char* name;
  std::vector<QDateTime> ticks;
  QStringList labels;
  QString offset;
};

class ConciseLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ConciseLabelTest, ShowsOnlyTheFinestChangingUnit) {
  const LabelCase& c = GetParam();
  // Labels and offset come from one call and belong together: what the offset states is left out
  // of the labels, so both are checked for each list.
  const ConciseDateLabels labels = concise_date_labels(c.ticks);
  EXPECT_EQ(labels.labels, c.labels);
  EXPECT_EQ(labels.offset, c.offset);
}

// A tick that opens a larger unit is named after that unit: midnight among hours shows "Jan-11",
// the 1st among days shows "Feb", and January among months shows the year. The offset keeps only
// what the ticks have in common. Hours on 10 and 11 January share "2024-Jan", hours from 31
// January to 1 February share just "2024", and ticks on both sides of New Year share nothing, so
// the offset is empty.
INSTANTIATE_TEST_SUITE_P(
    Levels, ConciseLabelTest,
    ::testing::Values(
        LabelCase{"HoursWithinADay",
                  {at(2024, 1, 10, 10), at(2024, 1, 10, 12), at(2024, 1, 10, 14)},
                  {"10:00", "12:00", "14:00"},
                  "2024-Jan-10"},
        // midnight names the new day; beside the axis only what both days share
        LabelCase{"HoursAcrossMidnight",
                  {at(2024, 1, 10, 12), at(2024, 1, 11, 0), at(2024, 1, 11, 12)},
                  {"12:00", "Jan-11", "12:00"},
                  "2024-Jan"},
        LabelCase{"TwelveHourlyOverThreeDays",
                  {at(2024, 1, 10, 12), at(2024, 1, 11, 0), at(2024, 1, 11, 12), at(2024, 1, 12, 0)},
                  {"12:00", "Jan-11", "12:00", "Jan-12"},
                  "2024-Jan"},
        LabelCase{"HoursAcrossMonthEnd",
                  {at(2024, 1, 31, 12), at(2024, 2, 1, 0), at(2024, 2, 1, 12)},
                  {"12:00", "Feb-01", "12:00"},
                  "2024"},
        LabelCase{"HoursAcrossNewYear",
                  {at(2023, 12, 31, 12), at(2024, 1, 1, 0), at(2024, 1, 1, 12)},
                  {"12:00", "Jan-01", "12:00"},
                  ""},
        // the first of a month names the month
        LabelCase{"Days",
                  {at(2024, 1, 21), at(2024, 1, 26), at(2024, 1, 31), at(2024, 2, 1), at(2024, 2, 5)},
                  {"21", "26", "31", "Feb", "05"},
                  "2024"},
        LabelCase{"DaysAcrossAMonthWithoutItsFirst",
                  {at(2024, 1, 20), at(2024, 1, 25), at(2024, 1, 30), at(2024, 2, 4)},
                  {"20", "25", "30", "04"},
                  "2024"},
        LabelCase{"DaysWithinAMonth",
                  {at(2024, 3, 5), at(2024, 3, 10), at(2024, 3, 15)},
                  {"05", "10", "15"},
                  "2024-Mar"},
        LabelCase{"DaysAcrossNewYear",
                  {at(2023, 12, 21), at(2023, 12, 26), at(2023, 12, 31), at(2024, 1, 5)},
                  {"21", "26", "31", "05"},
                  ""},
        LabelCase{"MonthsWithinAYear", {at(2023, 3, 1), at(2023, 5, 1), at(2023, 7, 1)}, {"Mar", "May", "Jul"}, "2023"},
        // January carries the year, so no offset is needed
        LabelCase{"MonthsAcrossNewYear", {at(2023, 9, 1), at(2024, 1, 1), at(2024, 5, 1)}, {"Sep", "2024", "May"}, ""},
        LabelCase{"Years", {at(2016, 1, 1), at(2020, 1, 1), at(2024, 1, 1)}, {"2016", "2020", "2024"}, ""},
        LabelCase{"NoTicks", {}, {}, ""}),
    CaseName{});

TEST(DateKeyTest, KeysAreSecondsSinceTheEpoch) {
  const QDateTime moment = at(2024, 1, 10, 10, 30);
  // The chosen moment falls on a whole minute, so counting in full seconds loses nothing, and a
  // double holds a number of this size exactly.
  EXPECT_DOUBLE_EQ(date_time_to_key(moment), moment.toSecsSinceEpoch());
  // Date-times compare as instants, so this proves that the same moment comes back, not that it
  // has the same time specification.
  EXPECT_EQ(key_to_date_time(date_time_to_key(moment)), moment);
}

}  // namespace
}  // namespace tallyvane
