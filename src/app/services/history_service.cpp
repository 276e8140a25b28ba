#include "app/services/history_service.h"

#include "app/db/session.h"
#include "app/utils/constants.h"
#include "app/utils/errors.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <string>

namespace tallyvane {

namespace {

const char* const SNAPSHOT_COLUMNS =
    "id, timestamp, total_value, reporting_currency, total_invested, total_unrealized_pl";

QString normalize_currency(const QString& currency) {
  const QString normalized = currency.trimmed().toUpper();
  return normalized.isEmpty() ? DEFAULT_REPORTING_CURRENCY : normalized;
}

// Stored times are wall-clock times without a zone, so differences and comparisons are taken on
// the calendar fields, unaffected by daylight-saving changes between them.
QDateTime as_naive(const QDateTime& value) { return QDateTime(value.date(), value.time(), Qt::UTC); }

qint64 naive_msecs_between(const QDateTime& from, const QDateTime& to) {
  return as_naive(from).msecsTo(as_naive(to));
}

bool naive_before(const QDateTime& a, const QDateTime& b) {
  if (a.date() != b.date()) {
    return a.date() < b.date();
  }
  return a.time() < b.time();
}

PortfolioSnapshot read_snapshot(SQLite::Statement& query) {
  PortfolioSnapshot snapshot;
  snapshot.id = query.getColumn(0).getInt64();
  snapshot.timestamp = parse_db_datetime(QString::fromStdString(query.getColumn(1).getString()));
  snapshot.total_value = query.getColumn(2).getDouble();
  snapshot.reporting_currency = QString::fromStdString(query.getColumn(3).getString());
  if (!query.getColumn(4).isNull()) {
    snapshot.total_invested = query.getColumn(4).getDouble();
  }
  if (!query.getColumn(5).isNull()) {
    snapshot.total_unrealized_pl = query.getColumn(5).getDouble();
  }
  return snapshot;
}

double stored_amount(const std::optional<Decimal>& value) {
  return value ? value->to_double() : 0.0;
}

// A lower bound on a whole second also matches rows the database wrote without a fraction.
std::string lower_bound_text(const QDateTime& start) {
  QString text = format_db_datetime(start);
  if (text.endsWith(QStringLiteral(".000000"))) {
    text.chop(7);
  }
  return text.toStdString();
}

}  // namespace

PortfolioSnapshot save_portfolio_snapshot_summary(const DashboardSummary& summary,
                                                  std::optional<QDateTime> captured_at,
                                                  std::optional<int> dedupe_seconds) {
  const QDateTime snapshot_time = captured_at.value_or(QDateTime::currentDateTime());
  const QString currency = normalize_currency(summary.reporting_currency);
  const qint64 dedupe_msecs =
      static_cast<qint64>(dedupe_seconds.value_or(SNAPSHOT_DEDUPE_SECONDS)) * 1000;

  auto session = get_session();
  std::optional<PortfolioSnapshot> result;
  session->guarded([&] {
    SQLite::Statement newest(session->connection(),
                             std::string("SELECT ") + SNAPSHOT_COLUMNS +
                                 " FROM portfolio_snapshot WHERE reporting_currency = ?"
                                 " ORDER BY timestamp DESC, id DESC LIMIT 1");
    newest.bind(1, currency.toStdString());
    if (newest.executeStep()) {
      PortfolioSnapshot latest = read_snapshot(newest);
      // A newest row in the future (clock set back) never blocks a save.
      const qint64 elapsed = naive_msecs_between(latest.timestamp, snapshot_time);
      if (latest.timestamp.isValid() && elapsed >= 0 && elapsed < dedupe_msecs) {
        result = std::move(latest);
        return;
      }
    }
    newest.reset();

    SQLite::Statement insert(session->connection(),
                             "INSERT INTO portfolio_snapshot (timestamp, total_value, "
                             "reporting_currency, total_invested, total_unrealized_pl) "
                             "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, format_db_datetime(snapshot_time).toStdString());
    insert.bind(2, stored_amount(summary.current_market_value));
    insert.bind(3, currency.toStdString());
    insert.bind(4, stored_amount(summary.total_invested_capital));
    insert.bind(5, stored_amount(summary.total_unrealized_pl));
    insert.exec();
    const int64_t id = session->connection().getLastInsertRowid();

    SQLite::Statement stored(session->connection(), std::string("SELECT ") + SNAPSHOT_COLUMNS +
                                                        " FROM portfolio_snapshot WHERE id = ?");
    stored.bind(1, id);
    if (!stored.executeStep()) {
      throw DatabaseError("The new portfolio snapshot could not be read back.");
    }
    result = read_snapshot(stored);
  });
  if (session->is_active()) {
    session->commit();
  }
  return *result;
}

std::vector<PortfolioSnapshot> get_portfolio_history(std::optional<int> limit,
                                                     std::optional<QString> reporting_currency,
                                                     std::optional<QDateTime> start,
                                                     std::optional<QDateTime> end) {
  // Only fixed fragments go into the SQL text; every value is bound.
  std::string conditions;
  std::vector<std::string> values;
  auto add_condition = [&](const char* condition, std::string value) {
    conditions += conditions.empty() ? " WHERE " : " AND ";
    conditions += condition;
    values.push_back(std::move(value));
  };
  if (reporting_currency && !reporting_currency->trimmed().isEmpty()) {
    add_condition("reporting_currency = ?", reporting_currency->trimmed().toUpper().toStdString());
  }
  if (start) {
    add_condition("timestamp >= ?", lower_bound_text(*start));
  }
  if (end) {
    add_condition("timestamp <= ?", format_db_datetime(*end).toStdString());
  }
  const bool newest_only = limit && *limit > 0;
  std::string sql = std::string("SELECT ") + SNAPSHOT_COLUMNS + " FROM portfolio_snapshot" +
                    conditions;
  sql += newest_only ? " ORDER BY timestamp DESC, id DESC LIMIT ?" : " ORDER BY timestamp, id";

  auto session = get_session();
  std::vector<PortfolioSnapshot> snapshots;
  session->guarded([&] {
    SQLite::Statement query(session->connection(), sql);
    int index = 1;
    for (const std::string& value : values) {
      query.bind(index++, value);
    }
    if (newest_only) {
      query.bind(index, *limit);
    }
    while (query.executeStep()) {
      snapshots.push_back(read_snapshot(query));
    }
  });
  if (newest_only) {
    std::reverse(snapshots.begin(), snapshots.end());
  }
  return snapshots;
}

std::optional<std::pair<QDateTime, QDateTime>> calculate_effective_history_window(
    const QString& range_key, std::optional<QDateTime> first_transaction_at,
    std::optional<QDateTime> current_time) {
  if (!first_transaction_at) {
    return std::nullopt;
  }
  const QDateTime end = current_time.value_or(QDateTime::currentDateTime());
  const QDateTime first_available =
      naive_before(end, *first_transaction_at) ? end : *first_transaction_at;
  const QDateTime selected_start = _calculate_selected_range_start(range_key, end);
  const QDateTime start = naive_before(first_available, selected_start) ? selected_start
                                                                        : first_available;
  return std::make_pair(start, end);
}

QDateTime _calculate_selected_range_start(const QString& range_key,
                                          const QDateTime& effective_end) {
  if (range_key == HISTORY_RANGE_LAST_30_DAYS) {
    return effective_end.addDays(-30);
  }
  if (range_key == HISTORY_RANGE_LAST_90_DAYS) {
    return effective_end.addDays(-90);
  }
  if (range_key == HISTORY_RANGE_LAST_6_MONTHS) {
    return _shift_months(effective_end, 6);
  }
  if (range_key == HISTORY_RANGE_LAST_12_MONTHS) {
    return _shift_months(effective_end, 12);
  }
  if (range_key == HISTORY_RANGE_YEAR_TO_DATE) {
    return QDateTime(QDate(effective_end.date().year(), 1, 1), QTime(0, 0));
  }
  return QDateTime(QDate(1, 1, 1), QTime(0, 0));
}

QDateTime _shift_months(const QDateTime& reference, int months) {
  const QDate date = reference.date();
  int month = date.month() - months;
  int year = date.year();
  while (month <= 0) {
    month += 12;
    year -= 1;
  }
  while (month > 12) {
    month -= 12;
    year += 1;
  }
  const int day = std::min(date.day(), QDate(year, month, 1).daysInMonth());
  return QDateTime(QDate(year, month, day), reference.time());
}

std::optional<QDateTime> get_first_transaction_datetime(
    const std::vector<Transaction>& transactions) {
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
