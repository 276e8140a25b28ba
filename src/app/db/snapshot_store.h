#pragma once

#include "app/db/records.h"
#include "app/db/session.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace tallyvane {

// Bound-parameter reads and writes of the portfolio_snapshot table, inside a caller's unit of work.
// Currencies are compared exactly as given; callers normalise them. Each throws DatabaseError on any
// SQLite failure. A row whose value is no finite number (text or an infinity another tool wrote) is
// read by none of them; an unreadable invested amount or P/L reads as absent.

// Inserts the snapshot (its id is ignored; absent figures become NULL); returns the new id.
std::int64_t insert_snapshot(Session& session, const PortfolioSnapshot& snapshot);
std::optional<PortfolioSnapshot> get_snapshot(Session& session, std::int64_t id);
// The snapshot of `reporting_currency` with the greatest timestamp (the greatest id among equal
// ones), or absent.
std::optional<PortfolioSnapshot> latest_snapshot(Session& session, const QString& reporting_currency);
// Snapshots by timestamp ascending (ties by id): only of `reporting_currency` when given, only with
// start <= timestamp <= end for the bounds given. With `newest_count`, only that many of the newest
// matching rows (still oldest first).
std::vector<PortfolioSnapshot> list_snapshots_between(Session& session,
                                                      const std::optional<QString>& reporting_currency,
                                                      const std::optional<QDateTime>& start,
                                                      const std::optional<QDateTime>& end,
                                                      std::optional<int> newest_count = std::nullopt);

}  // namespace tallyvane
