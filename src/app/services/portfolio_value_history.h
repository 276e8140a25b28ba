#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/db/records.h"
#include "app/domain/value_history.h"
#include "app/providers/daily_history_source.h"
#include "app/utils/clock.h"

namespace tallyvane {

class DatabaseEngine;

// The portfolio's daily values from the first transaction to today, from the market data kept in
// the database (see ValueHistory). update() first asks `histories` (a StoredDailyHistorySource:
// only days never asked go out) for every symbol's closes from its first dated row and for the
// rates of every currency into the reporting currency, then brings the kept history up to date:
// a new day, a changed transaction or new closes recompute only what they change; another
// reporting currency rebuilds. One per context; update() blocks on the network and reads the
// database, so it runs on a worker thread, one at a time (it waits for another).
class PortfolioValueHistory {
 public:
  // Throws std::invalid_argument for a null argument.
  PortfolioValueHistory(std::shared_ptr<DatabaseEngine> database, std::shared_ptr<DailyHistorySource> histories,
                        std::shared_ptr<const Clock> clock);
  ~PortfolioValueHistory();

  struct Result {
    std::vector<DailyValue> days;
    int undated_rows = 0;
    int refused_rows = 0;
    // Symbols with a valuable row and no close, manual price or currency of their own in the store.
    QStringList unpriced_symbols;
  };
  // Throws DatabaseError when the file cannot be read.
  Result update(const std::vector<Transaction>& transactions, const QString& reporting_currency);

 private:
  ValueHistoryInputs gather(const std::vector<Transaction>& transactions, const QString& reporting_currency);

  std::shared_ptr<DatabaseEngine> database_;
  std::shared_ptr<DailyHistorySource> histories_;
  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::optional<ValueHistory> history_;
};

}  // namespace tallyvane
