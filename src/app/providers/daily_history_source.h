#pragma once

#include <vector>

#include "app/domain/market_records.h"

namespace tallyvane {

// Where past daily closes come from. One call asks for every request at once; the answers are in
// the order of the requests. Never throws for a failed request: its outcome says why.
class DailyHistorySource {
 public:
  virtual ~DailyHistorySource() = default;
  virtual std::vector<DailyHistoryOutcome> fetch_daily_histories(const std::vector<DailyHistoryRequest>& requests) = 0;
};

}  // namespace tallyvane
