#pragma once

#include "app/utils/clock.h"

#include <QDateTime>

namespace tallyvane {

// A clock that stands still until a test moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 6, 14), QTime(12, 0, 0))) : now_(std::move(start)) {}
  QDateTime now() const override { return now_; }
  void set(const QDateTime& value) { now_ = value; }
  void advance_seconds(qint64 seconds) { now_ = now_.addSecs(seconds); }
  void advance_days(qint64 days) { now_ = now_.addDays(days); }

 private:
  QDateTime now_;
};

}  // namespace tallyvane
