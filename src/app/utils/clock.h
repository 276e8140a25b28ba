#pragma once

#include <QDate>
#include <QDateTime>

namespace tallyvane {

// Where "now" comes from. Everything that compares with the current time (the snapshot
// dedupe window, the market-data handshake back-off, the history date ranges) asks a Clock, so
// tests can move time instead of sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual QDateTime now() const = 0;
  QDate today() const { return now().date(); }
  qint64 seconds_since_epoch() const { return now().toSecsSinceEpoch(); }
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The process's real clock, for callers that are not handed one.
inline const Clock& system_clock() {
  static const SystemClock instance;
  return instance;
}

}  // namespace tallyvane
