#pragma once

#include <memory>

#include "app/providers/daily_history_source.h"
#include "app/utils/clock.h"

namespace tallyvane {

class DatabaseEngine;

// Daily histories kept in the database: a request is answered from the stored closes of its days,
// and only the days never asked before (before the symbol's stored range, or after it) go to
// `inner`; what comes back is stored, in one short unit of work per symbol, before it is answered.
// A past day is so fetched once and read locally ever after. A range that would leave a gap beside
// the stored one is widened to reach it (the stored days stay one interval).
//
// When the database cannot be read or written (a read-only or damaged file) the source logs it and
// answers with what `inner` gives, as if nothing were stored. When the missing days before the
// stored range cannot be fetched the request fails as its fetch did; when only the days after it
// cannot, the answer ends where the stored days end (complete_through).
class StoredDailyHistorySource final : public DailyHistorySource {
 public:
  // Throws std::invalid_argument for a null argument.
  StoredDailyHistorySource(std::shared_ptr<DatabaseEngine> database, std::shared_ptr<DailyHistorySource> inner,
                           std::shared_ptr<const Clock> clock);

  std::vector<DailyHistoryOutcome> fetch_daily_histories(const std::vector<DailyHistoryRequest>& requests) override;

 private:
  std::shared_ptr<DatabaseEngine> database_;
  std::shared_ptr<DailyHistorySource> inner_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace tallyvane
