#pragma once

#include "support/core/scoped_env.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <optional>

namespace tallyvane {

// A local wall-clock time (in an autumn's repeated hour Qt picks one of the two).
QDateTime local_wall_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The instant hour:minute UTC on the given day.
QDateTime utc_instant(int year, int month, int day, int hour = 0, int minute = 0);

// Each test runs with TZ=Europe/Berlin, whose clocks in 2026 go forward at 2026-03-29 02:00 (to 03:00)
// and back at 2026-10-25 03:00 (to 02:00). SetUp fails the test when Qt's local time does not follow
// the zone, so a passing date test cannot have run in UTC unnoticed.
class BerlinTimeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<ScopedTimeZone> zone_;
};

}  // namespace tallyvane
