/*
 * Writes portfolio snapshots and reads them back by id, as the latest of a currency, or as a
 * time-ordered list. Reads share one column list and one filter on total_value, and a common
 * function turns the current row into a PortfolioSnapshot. Timestamps are stored as local-time
 * text whose fixed-width form sorts by time, so range and order work on plain text comparison.
 * Statements run inside the caller's transaction: an insert lasts only once the caller commits the
 * session.
 */
#include "app/db/snapshot_store.h"

#include "app/db/stored_number.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

namespace tallyvane {

namespace {

// read_snapshot picks columns by position, so a change of order here must be made there too.
constexpr const char* SELECT_COLUMNS =
    "SELECT id, timestamp, total_value, reporting_currency, total_invested, total_unrealized_pl "
    "FROM portfolio_snapshot";
// Another tool may have written text or an infinity as a value: such a row is no point of the
// history, and leaving it out in SQL keeps "latest" and "newest n" about the rows that are.
constexpr const char* READABLE_VALUE =
    "typeof(total_value) IN ('integer', 'real') "
    "AND total_value BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";

// Unlike total_value, an absent figure does not drop the row: the snapshot is returned with this
// field empty.
std::optional<double> optional_figure(const SQLite::Column& column) { return read_stored_number(column).value; }

// Expects a statement built on SELECT_COLUMNS that already stands on a row.
PortfolioSnapshot read_snapshot(SQLite::Statement& query) {
  PortfolioSnapshot snapshot;
  snapshot.id = query.getColumn(0).getInt64();
  snapshot.timestamp = parse_db_datetime(QString::fromStdString(query.getColumn(1).getString()));
  // Read without a check, because READABLE_VALUE has already kept out rows whose total is text or
  // infinite.
  snapshot.total_value = query.getColumn(2).getDouble();
  snapshot.reporting_currency = QString::fromStdString(query.getColumn(3).getString());
  snapshot.total_invested = optional_figure(query.getColumn(4));
  snapshot.total_unrealized_pl = optional_figure(query.getColumn(5));
  return snapshot;
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<double>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    // Binding an index without a value stores NULL.
    statement.bind(index);
  }
}

// A lower bound on a whole second also matches rows the database wrote without a fraction.
std::string lower_bound_text(const QDateTime& start) {
  // A start of 10:00:00 formats as "10:00:00.000000", which sorts after a stored "10:00:00"; cut
  // to "10:00:00" it matches both forms. A start with a real fraction stays whole.
  QString text = format_db_datetime(start);
  if (text.endsWith(QStringLiteral(".000000"))) {
    text.chop(7);
  }
  return text.toStdString();
}

}  // namespace

// Ignores snapshot.id and returns the id SQLite assigned.
std::int64_t insert_snapshot(Session& session, const PortfolioSnapshot& snapshot) {
  return session.guarded([&] {
    SQLite::Statement insert(session.connection(),
                             "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency, "
                             "total_invested, total_unrealized_pl) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, format_db_datetime(snapshot.timestamp).toStdString());
    insert.bind(2, snapshot.total_value);
    insert.bind(3, snapshot.reporting_currency.toStdString());
    bind_optional(insert, 4, snapshot.total_invested);
    bind_optional(insert, 5, snapshot.total_unrealized_pl);
    insert.exec();
    return static_cast<std::int64_t>(session.connection().getLastInsertRowid());
  });
}

// Absent both for an unknown id and for a row whose total is unreadable.
std::optional<PortfolioSnapshot> get_snapshot(Session& session, std::int64_t id) {
  return session.guarded([&]() -> std::optional<PortfolioSnapshot> {
    SQLite::Statement query(session.connection(), std::string(SELECT_COLUMNS) + " WHERE id = ? AND " + READABLE_VALUE);
    query.bind(1, static_cast<int64_t>(id));
    if (!query.executeStep()) {
      return std::nullopt;
    }
    return read_snapshot(query);
  });
}

std::optional<PortfolioSnapshot> latest_snapshot(Session& session, const QString& reporting_currency) {
  return session.guarded([&]() -> std::optional<PortfolioSnapshot> {
    // The higher id wins when two snapshots share a timestamp.
    SQLite::Statement query(session.connection(), std::string(SELECT_COLUMNS) + " WHERE reporting_currency = ? AND " +
                                                      READABLE_VALUE + " ORDER BY timestamp DESC, id DESC LIMIT 1");
    query.bind(1, reporting_currency.toStdString());
    if (!query.executeStep()) {
      return std::nullopt;
    }
    return read_snapshot(query);
  });
}

std::vector<PortfolioSnapshot> list_snapshots_between(Session& session,
                                                      const std::optional<QString>& reporting_currency,
                                                      const std::optional<QDateTime>& start,
                                                      const std::optional<QDateTime>& end,
                                                      std::optional<int> newest_count) {
  // Only fixed fragments go into the SQL text; every value is bound.
  std::string conditions = std::string(" WHERE ") + READABLE_VALUE;
  std::vector<std::string> values;
  // Adds condition and value together, so the placeholders and the later binding keep the same
  // order.
  auto add_condition = [&](const char* condition, std::string value) {
    conditions += " AND ";
    conditions += condition;
    values.push_back(std::move(value));
  };
  if (reporting_currency) {
    add_condition("reporting_currency = ?", reporting_currency->toStdString());
  }
  if (start) {
    add_condition("timestamp >= ?", lower_bound_text(*start));
  }
  if (end) {
    // Inclusive, and needs no trimming: text without a fraction sorts before the same second with
    // one.
    add_condition("timestamp <= ?", format_db_datetime(*end).toStdString());
  }
  std::string sql = SELECT_COLUMNS + conditions;
  // LIMIT keeps the first rows, so the newest n must be read newest first.
  sql += newest_count ? " ORDER BY timestamp DESC, id DESC LIMIT ?" : " ORDER BY timestamp, id";

  return session.guarded([&] {
    SQLite::Statement query(session.connection(), sql);
    int index = 1;
    for (const std::string& value : values) {
      query.bind(index++, value);
    }
    if (newest_count) {
      // SQLite takes a negative LIMIT as no limit; clamped to 0 it gives an empty list.
      query.bind(index, std::max(*newest_count, 0));
    }
    std::vector<PortfolioSnapshot> snapshots;
    while (query.executeStep()) {
      snapshots.push_back(read_snapshot(query));
    }
    if (newest_count) {
      // Both forms return oldest first: with days 1, 2, 3 and a count of 2, the query yields 3, 2
      // and the caller gets 2, 3.
      std::reverse(snapshots.begin(), snapshots.end());
    }
    return snapshots;
  });
}

}  // namespace tallyvane
