/*
 * Stores portfolio snapshots, reads them back and works out the time span a history view covers. A
 * save looks up the newest snapshot of the currency and adds a row only when that one is old
 * enough; lookup, insert and read-back share one session that is committed last. The window
 * functions need no database: they take the later of the chosen range's start and the first
 * transaction. Times are handled as plain wall-clock values throughout.
 */
#include "app/services/history_service.h"

#include "app/db/session.h"
#include "app/db/snapshot_store.h"
#include "app/utils/constants.h"
#include "app/db/database_error.h"
#include "app/utils/market_codes.h"

#include <QDate>
#include <QTime>
#include <algorithm>

namespace tallyvane {

namespace {

// Stored times are wall-clock times without a zone, so differences and comparisons are taken on
// the calendar fields, unaffected by daylight-saving changes between them.
QDateTime as_naive(const QDateTime& value) { return QDateTime(value.date(), value.time(), Qt::UTC); }

// Positive when `to` is later. From 01:30 to 03:30 is 7,200,000 ms, even on a night when the
// clocks skip an hour in between.
qint64 naive_msecs_between(const QDateTime& from, const QDateTime& to) { return as_naive(from).msecsTo(as_naive(to)); }

// Compares date, then time of day, because QDateTime's own comparison goes by the instant and so
// takes the zone into account.
bool naive_before(const QDateTime& a, const QDateTime& b) {
  if (a.date() != b.date()) {
    return a.date() < b.date();
  }
  return a.time() < b.time();
}

// An absent figure is stored as 0.0, so a saved row does not show whether the amount was zero or
// unknown.
double stored_amount(const std::optional<Decimal>& value) { return value ? value->to_double() : 0.0; }

}  // namespace

// Returns the row as the database holds it: the existing one when the save falls within the dedupe
// time, else the new one. Only snapshots of the same reporting currency count as duplicates.
PortfolioSnapshot save_portfolio_snapshot_summary(const DatabaseEngine& database, const DashboardSummary& summary,
                                                  std::optional<QDateTime> captured_at,
                                                  std::optional<int> dedupe_seconds, const Clock& clock) {
  const QDateTime snapshot_time = captured_at.value_or(clock.now());
  const QString currency = normalize_reporting_currency(summary.reporting_currency);
  // Widened before the multiplication, so a large number of seconds cannot overflow an int.
  const qint64 dedupe_msecs = static_cast<qint64>(dedupe_seconds.value_or(SNAPSHOT_DEDUPE_SECONDS)) * 1000;

  // An uncommitted session rolls back when it is destroyed, also on the error path.
  auto session = database.open_session();
  if (std::optional<PortfolioSnapshot> latest = latest_snapshot(*session, currency)) {
    // A newest row in the future (clock set back) never blocks a save.
    const qint64 elapsed = naive_msecs_between(latest->timestamp, snapshot_time);
    // With 60 seconds, a row 59,999 ms old is returned and nothing is written, while at 60,000 ms
    // a new row is added. With 0 seconds the condition can't hold, so each call saves.
    if (latest->timestamp.isValid() && elapsed >= 0 && elapsed < dedupe_msecs) {
      return *latest;
    }
  }

  PortfolioSnapshot snapshot;
  snapshot.timestamp = snapshot_time;
  snapshot.total_value = stored_amount(summary.current_market_value);
  snapshot.reporting_currency = currency;
  snapshot.total_invested = stored_amount(summary.total_invested_capital);
  snapshot.total_unrealized_pl = stored_amount(summary.total_unrealized_pl);
  const std::int64_t id = insert_snapshot(*session, snapshot);
  // Read on the same session, which sees its own uncommitted insert. Throwing here comes before
  // the commit, so the new row is not kept.
  std::optional<PortfolioSnapshot> stored = get_snapshot(*session, id);
  if (!stored) {
    throw DatabaseError("The new portfolio snapshot could not be read back.");
  }
  session->commit();
  return *stored;
}

std::vector<PortfolioSnapshot> get_portfolio_history(const DatabaseEngine& database, std::optional<int> limit,
                                                     std::optional<QString> reporting_currency,
                                                     std::optional<QDateTime> start, std::optional<QDateTime> end) {
  std::optional<QString> currency;
  // A missing or blank currency means no currency filter, not an empty result.
  if (reporting_currency && !reporting_currency->trimmed().isEmpty()) {
    currency = normalize_currency_code(*reporting_currency);
  }
  // Zero and negative limits count as no limit.
  const std::optional<int> newest_count = limit && *limit > 0 ? limit : std::nullopt;
  auto session = database.open_session();
  return list_snapshots_between(*session, currency, start, end, newest_count);
}

// Without a first transaction there is no window. For the last 30 days ending on 30 June, a first
// transaction on 10 June moves the start from 31 May to 10 June; one from March leaves it at 31
// May.
std::optional<std::pair<QDateTime, QDateTime>> calculate_effective_history_window(
    const QString& range_key, std::optional<QDateTime> first_transaction_at, std::optional<QDateTime> current_time,
    const Clock& clock) {
  if (!first_transaction_at) {
    return std::nullopt;
  }
  const QDateTime end = current_time.value_or(clock.now());
  // A first transaction dated after the end is pulled back to the end, so the start never lies
  // behind it and the window is just empty.
  const QDateTime first_available = naive_before(end, *first_transaction_at) ? end : *first_transaction_at;
  const QDateTime selected_start = calculate_selected_range_start(range_key, end);
  const QDateTime start = naive_before(first_available, selected_start) ? selected_start : first_available;
  return std::make_pair(start, end);
}

QDateTime calculate_selected_range_start(const QString& range_key, const QDateTime& effective_end) {
  if (range_key == HISTORY_RANGE_LAST_30_DAYS) {
    return effective_end.addDays(-30);
  }
  if (range_key == HISTORY_RANGE_LAST_90_DAYS) {
    return effective_end.addDays(-90);
  }
  if (range_key == HISTORY_RANGE_LAST_6_MONTHS) {
    return shift_months(effective_end, 6);
  }
  if (range_key == HISTORY_RANGE_LAST_12_MONTHS) {
    return shift_months(effective_end, 12);
  }
  if (range_key == HISTORY_RANGE_YEAR_TO_DATE) {
    return QDateTime(QDate(effective_end.date().year(), 1, 1), QTime(0, 0));
  }
  // Any other key gets a start in the year 1, so in the window calculation the first transaction
  // decides.
  return QDateTime(QDate(1, 1, 1), QTime(0, 0));
}

// Goes back by `months`, keeping the time of day. Six months before 15 February: 2 - 6 = -4, plus
// 12 is 8, so 15 August of the previous year.
QDateTime shift_months(const QDateTime& reference, int months) {
  const QDate date = reference.date();
  int month = date.month() - months;
  int year = date.year();
  while (month <= 0) {
    month += 12;
    year -= 1;
  }
  // Reached with a negative `months`, which moves forward: November with -3 gives 14, thus
  // February of the next year.
  while (month > 12) {
    month -= 12;
    year += 1;
  }
  // Shortens the day to the target month's length, as 31 August less six months would otherwise be
  // an invalid 31 February; it becomes the 28th or 29th.
  const int day = std::min(date.day(), QDate(year, month, 1).daysInMonth());
  return QDateTime(QDate(year, month, day), reference.time());
}

// The list may be in any order. Transactions with a missing or invalid date are ignored, and the
// result is midnight at the start of the earliest day.
std::optional<QDateTime> get_first_transaction_datetime(const std::vector<Transaction>& transactions) {
  std::optional<QDate> earliest;
  for (const Transaction& transaction : transactions) {
    if (transaction.transaction_date && transaction.transaction_date->isValid() &&
        (!earliest || *transaction.transaction_date < *earliest)) {
      earliest = transaction.transaction_date;
    }
  }
  if (!earliest) {
    return std::nullopt;
  }
  return QDateTime(*earliest, QTime(0, 0));
}

}  // namespace tallyvane
