#include "support/core/berlin_time.h"

namespace tallyvane {

void BerlinTimeTest::SetUp() {
  zone_.emplace("Europe/Berlin");
  // Wall-clock offsets on both sides of each switch.
  ASSERT_EQ(local_wall_time(2026, 3, 29, 1, 59).offsetFromUtc(), 3600);
  ASSERT_EQ(local_wall_time(2026, 3, 29, 3, 0).offsetFromUtc(), 7200);
  ASSERT_EQ(local_wall_time(2026, 10, 25, 1, 59).offsetFromUtc(), 7200);
  ASSERT_EQ(local_wall_time(2026, 10, 25, 3, 0).offsetFromUtc(), 3600);
  // Instants shown in local time: the hour that is skipped and the hour that is repeated.
  ASSERT_EQ(utc_instant(2026, 3, 29, 1, 0).toLocalTime().time(), QTime(3, 0));
  ASSERT_EQ(utc_instant(2026, 10, 25, 0, 30).toLocalTime().time(), QTime(2, 30));
  ASSERT_EQ(utc_instant(2026, 10, 25, 1, 30).toLocalTime().time(), QTime(2, 30));
}

void BerlinTimeTest::TearDown() { zone_.reset(); }

QDateTime local_wall_time(int year, int month, int day, int hour, int minute, int second) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

QDateTime utc_instant(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

}  // namespace tallyvane
