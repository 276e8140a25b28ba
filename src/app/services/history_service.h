#pragma once

#include "app/db/records.h"
#include "app/domain/positions.h"
#include "app/utils/clock.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace tallyvane {

class DatabaseEngine;

// A new snapshot is skipped while one of the same currency is younger than this.
inline constexpr int SNAPSHOT_DEDUPE_SECONDS = 60;

inline const QString HISTORY_RANGE_SINCE_FIRST_TRANSACTION = QStringLiteral("since_first_transaction");
inline const QString HISTORY_RANGE_LAST_30_DAYS = QStringLiteral("last_30_days");
inline const QString HISTORY_RANGE_LAST_90_DAYS = QStringLiteral("last_90_days");
inline const QString HISTORY_RANGE_LAST_6_MONTHS = QStringLiteral("last_6_months");
inline const QString HISTORY_RANGE_LAST_12_MONTHS = QStringLiteral("last_12_months");
inline const QString HISTORY_RANGE_YEAR_TO_DATE = QStringLiteral("year_to_date");

struct HistoryRangeOption {
  QString label;  // shown by the range selector
  QString key;    // one of the HISTORY_RANGE_* keys
};

// The selector's entries, in display order.
inline const std::vector<HistoryRangeOption> HISTORY_RANGE_OPTIONS = {
    {QStringLiteral("Since first transaction"), HISTORY_RANGE_SINCE_FIRST_TRANSACTION},
    {QStringLiteral("Last 30 days"), HISTORY_RANGE_LAST_30_DAYS},
    {QStringLiteral("Last 90 days"), HISTORY_RANGE_LAST_90_DAYS},
    {QStringLiteral("Last 6 months"), HISTORY_RANGE_LAST_6_MONTHS},
    {QStringLiteral("Last 12 months"), HISTORY_RANGE_LAST_12_MONTHS},
    {QStringLiteral("Year to date"), HISTORY_RANGE_YEAR_TO_DATE},
};

// Stores `summary` in `database` as a snapshot taken at `captured_at` (default: the clock's now) and returns
// the new row; when a snapshot of the same currency is less than `dedupe_seconds` (default
// SNAPSHOT_DEDUPE_SECONDS) older, writes nothing and returns that one unchanged. Absent figures
// are stored as 0. Throws DatabaseError after rolling back.
PortfolioSnapshot save_portfolio_snapshot_summary(const DatabaseEngine& database, const DashboardSummary& summary,
                                                  std::optional<QDateTime> captured_at = std::nullopt,
                                                  std::optional<int> dedupe_seconds = std::nullopt,
                                                  const Clock& clock = system_clock());

// Snapshots of `database` by timestamp ascending: of one currency (when given and not blank), within the
// inclusive bounds; with limit > 0 only the `limit` newest. Throws DatabaseError.
std::vector<PortfolioSnapshot> get_portfolio_history(const DatabaseEngine& database,
                                                     std::optional<int> limit = std::nullopt,
                                                     std::optional<QString> reporting_currency = std::nullopt,
                                                     std::optional<QDateTime> start = std::nullopt,
                                                     std::optional<QDateTime> end = std::nullopt);

// (start, end) of the chart window for `range_key`, never starting before the first
// transaction; absent when there is none. `current_time` defaults to the clock's now.
std::optional<std::pair<QDateTime, QDateTime>> calculate_effective_history_window(
    const QString& range_key, std::optional<QDateTime> first_transaction_at,
    std::optional<QDateTime> current_time = std::nullopt, const Clock& clock = system_clock());

// Midnight of the earliest trade day, or absent when no transaction has a date.
std::optional<QDateTime> get_first_transaction_datetime(const std::vector<Transaction>& transactions);

// Start of the range `range_key` ending at `effective_end`; year 1 for "since_first_transaction"
// and unknown keys.
QDateTime calculate_selected_range_start(const QString& range_key, const QDateTime& effective_end);

// `reference` moved `months` calendar months back (forward when negative), the day clamped to
// the length of the target month; the time of day is kept.
QDateTime shift_months(const QDateTime& reference, int months);

}  // namespace tallyvane
