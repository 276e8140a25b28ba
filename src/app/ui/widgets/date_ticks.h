#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace tallyvane {

// How major ticks are placed on a date-time axis. All times are local wall-clock times.
struct DateTickRule {
  enum class Kind {
    EveryNHours,  // at local times whose hour is a multiple of `interval` (00:00, 02:00, ...)
    EveryNDays,   // at local midnights, every `interval` days from the first midnight in range
    Automatic,    // round calendar multiples, between min_ticks and max_ticks ticks
  };

  Kind kind = Kind::Automatic;
  int interval = 1;
  int min_ticks = 3;
  int max_ticks = 6;

  static DateTickRule every_hours(int hours);
  static DateTickRule every_days(int days);
  static DateTickRule automatic_ticks(int min_ticks = 3, int max_ticks = 6);

  bool operator==(const DateTickRule&) const = default;
};

// Upper bound on generated ticks, so a fine rule over a huge span stays cheap.
inline constexpr int MAX_DATE_TICKS = 1000;

// The tick times of `rule` that lie within [start, end] (both inclusive), oldest first.
std::vector<QDateTime> compute_date_ticks(const DateTickRule& rule, const QDateTime& start, const QDateTime& end);

// Concise tick labels: each label shows only the finest unit that changes across the ticks
// (years, months, days or hours:minutes); a tick that starts the next coarser unit shows that
// unit instead ("Feb" for the 1st of February among days, "2025" for January among months).
// `offset` is the coarser part that all ticks share, written once beside the axis ("2024-Mar",
// "2024"); empty when the ticks share none or the labels already carry it.
struct ConciseDateLabels {
  QStringList labels;
  QString offset;
};
ConciseDateLabels concise_date_labels(const std::vector<QDateTime>& ticks);

// Axis coordinate of a date-time: seconds since the epoch.
double date_time_to_key(const QDateTime& value);
QDateTime key_to_date_time(double key);

}  // namespace tallyvane
