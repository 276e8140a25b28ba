/*
 * Computes the tick times of a local-time axis and the short texts that label them.
 * compute_date_ticks converts the range to local time and then either steps by hours or days, or
 * tries calendar placements from coarse to fine until the count fits. The generators walk
 * wall-clock dates and hand each time to a TickCollector, which enforces order, range and cap in
 * one place. concise_date_labels needs just the finished ticks: it picks one level of detail, a
 * format for each tick and a shared offset text.
 */
#include "app/ui/widgets/date_ticks.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>

namespace tallyvane {

// The interval is raised to at least 1, because the generators advance by it and a step of 0 would
// never end. The tick counts play no part for this kind; they keep their defaults so that equal
// rules compare equal.
DateTickRule DateTickRule::every_hours(int hours) { return DateTickRule{Kind::EveryNHours, std::max(1, hours), 3, 6}; }

DateTickRule DateTickRule::every_days(int days) { return DateTickRule{Kind::EveryNDays, std::max(1, days), 3, 6}; }

DateTickRule DateTickRule::automatic_ticks(int min_ticks, int max_ticks) {
  return DateTickRule{Kind::Automatic, 1, min_ticks, max_ticks};
}

double date_time_to_key(const QDateTime& value) { return static_cast<double>(value.toMSecsSinceEpoch()) / 1000.0; }

QDateTime key_to_date_time(double key) {
  // Rounds instead of truncating, so a key whose product comes out as 1000.9999 still returns to
  // 1001 ms.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(key * 1000.0)));
}

namespace {

QDateTime local_at(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::LocalTime); }

// Collects ticks in time order, dropping out-of-range times and the duplicates a daylight
// saving gap produces (a missing 02:00 is dropped or moved to 03:00, depending on the Qt
// version). Returns false once the cap is reached.
class TickCollector {
 public:
  TickCollector(const QDateTime& start, const QDateTime& end, int cap) : start_(start), end_(end), cap_(cap) {}

  bool add(const QDateTime& tick) {
    // A dropped tick still returns true: the generators start at or before the range, and those
    // early times must not end the walk.
    if (!tick.isValid() || tick < start_ || tick > end_) {
      return true;
    }
    if (!ticks_.empty() && tick <= ticks_.back()) {
      return true;
    }
    ticks_.push_back(tick);
    // The tick that reaches the cap is stored first; with a cap of 3 the third accepted tick
    // returns false and the caller stops with exactly 3.
    return static_cast<int>(ticks_.size()) < cap_;
  }

  // Moves the ticks out, so this is the last call on a collector.
  std::vector<QDateTime> take() { return std::move(ticks_); }

 private:
  QDateTime start_;
  QDateTime end_;
  int cap_;
  std::vector<QDateTime> ticks_;
};

std::vector<QDateTime> year_ticks(int step, const QDateTime& start, const QDateTime& end, int cap) {
  TickCollector out(start, end, cap);
  int year = start.date().year();
  // Rounds the first year up to a multiple of the step: 2023 with step 5 gives 2027 / 5 = 405, so
  // 2025. Integer division cuts towards zero, which already rounds negative years up: -7 gives -5.
  year = (year >= 0 ? (year + step - 1) / step : year / step) * step;
  for (; year <= end.date().year(); year += step) {
    // There is no year 0 in Qt's calendar, so it is passed over without ending the loop.
    if (year != 0 && !out.add(local_at(QDate(year, 1, 1), QTime(0, 0)))) {
      break;
    }
  }
  return out.take();
}

std::vector<QDateTime> month_ticks(int step, const QDateTime& start, const QDateTime& end, int cap) {
  TickCollector out(start, end, cap);
  // The first of the starting month may lie before the range; the collector drops it then.
  QDate month(start.date().year(), start.date().month(), 1);
  const QDate last = end.date();
  for (; month <= last; month = month.addMonths(1)) {
    // Months are counted from January, so step 3 gives January, April, July and October in
    // whichever month the range starts.
    if ((month.month() - 1) % step == 0 && !out.add(local_at(month, QTime(0, 0)))) {
      break;
    }
  }
  return out.take();
}

std::vector<QDateTime> day_ticks(const std::set<int>& month_days, const QDateTime& start, const QDateTime& end,
                                 int cap) {
  TickCollector out(start, end, cap);
  for (QDate day = start.date(); day <= end.date(); day = day.addDays(1)) {
    // An empty set stands for every day of the month.
    if ((month_days.empty() || month_days.count(day.day()) > 0) && !out.add(local_at(day, QTime(0, 0)))) {
      break;
    }
  }
  return out.take();
}

std::vector<QDateTime> hour_ticks(int step, const QDateTime& start, const QDateTime& end, int cap) {
  TickCollector out(start, end, cap);
  for (QDate day = start.date(); day <= end.date(); day = day.addDays(1)) {
    for (int hour = 0; hour < 24; hour += step) {
      if (!out.add(local_at(day, QTime(hour, 0)))) {
        return out.take();
      }
    }
  }
  return out.take();
}

std::vector<QDateTime> minute_ticks(int step, const QDateTime& start, const QDateTime& end, int cap) {
  TickCollector out(start, end, cap);
  // The walk begins in the hour that holds the time one hour before the start. For a start at
  // 00:30 that is 23:00 on the previous day; only that first day begins at a later hour, the
  // others at 0.
  const QDateTime first = start.addSecs(-3600);
  for (QDate day = first.date(); day <= end.date(); day = day.addDays(1)) {
    const int first_hour = day == first.date() ? first.time().hour() : 0;
    for (int hour = first_hour; hour < 24; ++hour) {
      // Times past the end are dropped without counting towards the cap, so without this exit the
      // loop would go on through the rest of the last day.
      if (local_at(day, QTime(hour, 0)) > end) {
        return out.take();
      }
      for (int minute = 0; minute < 60; minute += step) {
        if (!out.add(local_at(day, QTime(hour, minute)))) {
          return out.take();
        }
      }
    }
  }
  return out.take();
}

std::set<int> month_days_every(int step) {
  std::set<int> days;
  // Counting restarts on the 1st of each month: step 3 gives 1, 4, ... 28, 31, so the 31st and the
  // following 1st can be neighbouring ticks.
  for (int day = 1; day <= 31; day += step) {
    days.insert(day);
  }
  return days;
}

// Candidate tick placements for automatic ticks, coarsest first; every one sits at round
// multiples of its unit.
std::vector<std::function<std::vector<QDateTime>(const QDateTime&, const QDateTime&, int)>> automatic_candidates() {
  using Generator = std::function<std::vector<QDateTime>(const QDateTime&, const QDateTime&, int)>;
  // The order decides the result, because automatic_ticks takes the first placement that fits. A
  // new entry has to go in by coarseness.
  std::vector<Generator> candidates;
  for (int step : {1000, 500, 200, 100, 50, 40, 20, 10, 5, 4, 2, 1}) {
    candidates.push_back(
        [step](const QDateTime& s, const QDateTime& e, int cap) { return year_ticks(step, s, e, cap); });
  }
  for (int step : {6, 4, 3, 2, 1}) {
    candidates.push_back(
        [step](const QDateTime& s, const QDateTime& e, int cap) { return month_ticks(step, s, e, cap); });
  }
  // These sets all include the 1st, so a month's start keeps its tick at each density. The lambda
  // copies the set, since the list is gone once the loop ends.
  for (const std::set<int>& days : {std::set<int>{1, 22}, std::set<int>{1, 15}, std::set<int>{1, 8, 15, 22},
                                    month_days_every(3), month_days_every(2), std::set<int>{}}) {
    candidates.push_back(
        [days](const QDateTime& s, const QDateTime& e, int cap) { return day_ticks(days, s, e, cap); });
  }
  for (int step : {12, 6, 4, 3, 2, 1}) {
    candidates.push_back(
        [step](const QDateTime& s, const QDateTime& e, int cap) { return hour_ticks(step, s, e, cap); });
  }
  for (int step : {30, 20, 15, 10, 5, 2, 1}) {
    candidates.push_back(
        [step](const QDateTime& s, const QDateTime& e, int cap) { return minute_ticks(step, s, e, cap); });
  }
  return candidates;
}

std::vector<QDateTime> automatic_ticks(int min_ticks, int max_ticks, const QDateTime& start, const QDateTime& end) {
  // The bounds are forced to 1 <= min <= max, so there is a count that can fit.
  min_ticks = std::max(1, min_ticks);
  max_ticks = std::max(min_ticks, max_ticks);
  // The coarsest placement inside [min, max] wins. Otherwise the coarsest one with too many
  // ticks, and failing that the finest one with too few.
  std::optional<std::vector<QDateTime>> too_many;
  std::vector<QDateTime> too_few;
  for (const auto& candidate : automatic_candidates()) {
    // From 3 March 00:00 to 13 March 00:00 with 3 to 6 ticks, years and months give none and the
    // days 1, 8, 15, 22 give one. Every third day gives the 4th, 7th, 10th and 13th, so that
    // placement is returned.
    std::vector<QDateTime> ticks = candidate(start, end, MAX_DATE_TICKS);
    const int count = static_cast<int>(ticks.size());
    if (count >= min_ticks && count <= max_ticks) {
      return ticks;
    }
    if (count > max_ticks) {
      if (!too_many) {
        too_many = std::move(ticks);
      }
    } else if (count >= static_cast<int>(too_few.size())) {
      // On equal counts the later, finer placement replaces the earlier one.
      too_few = std::move(ticks);
    }
  }
  return too_many ? *too_many : too_few;
}

}  // namespace

std::vector<QDateTime> compute_date_ticks(const DateTickRule& rule, const QDateTime& start, const QDateTime& end) {
  // A range of zero length passes and yields a tick if its one instant falls on one.
  if (!start.isValid() || !end.isValid() || end < start) {
    return {};
  }
  const QDateTime local_start = start.toLocalTime();
  const QDateTime local_end = end.toLocalTime();
  switch (rule.kind) {
    case DateTickRule::Kind::EveryNHours:
      // The interval is bounded again because a rule can also be built by setting its public
      // fields.
      return hour_ticks(std::max(1, rule.interval), local_start, local_end, MAX_DATE_TICKS);
    case DateTickRule::Kind::EveryNDays: {
      const int step = std::max(1, rule.interval);
      TickCollector out(local_start, local_end, MAX_DATE_TICKS);
      QDate day = local_start.date();
      // If the starting day's midnight is already past, counting begins on the next day. From 1
      // March 10:00 with step 3 the ticks are the 2nd, 5th and 8th; counting from the dropped 1st
      // would give the 4th first.
      if (local_at(day, QTime(0, 0)) < local_start) {
        day = day.addDays(1);
      }
      for (; day <= local_end.date(); day = day.addDays(step)) {
        if (!out.add(local_at(day, QTime(0, 0)))) {
          break;
        }
      }
      return out.take();
    }
    case DateTickRule::Kind::Automatic:
      return automatic_ticks(rule.min_ticks, rule.max_ticks, local_start, local_end);
  }
  return {};
}

ConciseDateLabels concise_date_labels(const std::vector<QDateTime>& ticks) {
  ConciseDateLabels result;
  // The code below reads the first tick, so an empty list must leave here.
  if (ticks.empty()) {
    return result;
  }
  // Levels: 0 years, 1 months, 2 days, 3 hours, 4 minutes, 5 seconds.
  std::vector<std::array<int, 6>> parts;
  parts.reserve(ticks.size());
  for (const QDateTime& tick : ticks) {
    const QDateTime local = tick.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    parts.push_back({date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()});
  }

  // The finest level whose value changes across the ticks; a single tick is labelled by time.
  int level = 3;
  // Searching from the fine end gives 22:00, 00:00 and 02:00 the hour level, although their day
  // changes too; the midnight tick then shows the date.
  for (int candidate = 5; candidate >= 0; --candidate) {
    const bool changes = std::any_of(parts.begin(), parts.end(),
                                     [&](const auto& p) { return p[candidate] != parts.front()[candidate]; });
    if (changes) {
      level = candidate;
      break;
    }
  }

  static const std::array<QString, 6> formats = {QStringLiteral("yyyy"),  QStringLiteral("MMM"),
                                                 QStringLiteral("dd"),    QStringLiteral("HH:mm"),
                                                 QStringLiteral("HH:mm"), QStringLiteral("ss")};
  // Used when a tick starts the next coarser unit: the coarser unit is the better label.
  static const std::array<QString, 6> zero_formats = {QString(),
                                                      QStringLiteral("yyyy"),
                                                      QStringLiteral("MMM"),
                                                      QStringLiteral("MMM-dd"),
                                                      QStringLiteral("HH:mm"),
                                                      QStringLiteral("HH:mm")};
  // The offset names the coarser units every tick shares, up to the unit above the labels':
  // years, then months, then days (hours:minutes for second labels). Only a complete prefix counts.
  static const std::array<int, 6> offset_depth_limit = {0, 1, 2, 3, 3, 5};
  // Indexed by the number of leading units shared, unlike the two format tables above, which are
  // indexed by level.
  static const std::array<QString, 6> offset_formats = {QString(),
                                                        QStringLiteral("yyyy"),
                                                        QStringLiteral("yyyy-MMM"),
                                                        QStringLiteral("yyyy-MMM-dd"),
                                                        QStringLiteral("yyyy-MMM-dd"),
                                                        QStringLiteral("yyyy-MMM-dd HH:mm")};
  // The value at which each level starts over: months and days count from 1, the others from 0.
  static const std::array<int, 6> zero_values = {0, 1, 1, 0, 0, 0};

  bool show_offset = true;
  if (level == 1) {
    // January ticks are labelled with their year, so the year needs no offset.
    show_offset = std::none_of(parts.begin(), parts.end(), [](const auto& p) { return p[1] == 1; });
  }

  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const bool at_zero =
        parts[i][level] == zero_values[level] && (level != 3 || parts[i][4] == 0);  // midnight, not 00:30
    // Years have no coarser unit and their entry in the second table is empty, so level 0 always
    // uses the plain format.
    const QString& format = at_zero && level > 0 ? zero_formats[level] : formats[level];
    result.labels.append(ticks[i].toLocalTime().toString(format));
  }
  if (show_offset) {
    int depth = 0;
    // Counts shared units from the year down and stops at the first that differs. Ticks at 22:00
    // on 1 March 2024 and 00:00 on 2 March share year and month, so depth is 2 and the offset
    // "2024-Mar".
    while (depth < offset_depth_limit[level] &&
           std::all_of(parts.begin(), parts.end(), [&](const auto& p) { return p[depth] == parts.front()[depth]; })) {
      ++depth;
    }
    // Hours without their minutes say nothing on their own.
    if (depth == 4) {
      // Arises with second labels, when ticks such as 10:15:58 and 10:16:02 share the hour but not
      // the minute; the offset is then the date alone.
      depth = 3;
    }
    if (depth > 0) {
      // The first tick can speak for all of them, since the format holds nothing but units they
      // share.
      result.offset = ticks.front().toLocalTime().toString(offset_formats[depth]);
    }
  }
  return result;
}

}  // namespace tallyvane
