#pragma once

#include <memory>

#include "app/platform/yahoo_client.h"
#include "app/providers/daily_history_source.h"
#include "app/utils/clock.h"

namespace tallyvane {

// Daily histories from Yahoo's chart: one range request per entry, all fetched in one batch
// through the client (so its response cache, handshake and deadline apply). Closes come from the
// "Close" column (split-adjusted, not dividend-adjusted), in the major unit (pence become pounds,
// dividends too); a day is kept only once it is over at the exchange, by the clock's time in the
// exchange's zone (a reply naming no zone counts in the last zone on earth, UTC-12).
class YahooDailyHistorySource final : public DailyHistorySource {
 public:
  // Throws std::invalid_argument for a null client or clock. A client without a cache folder is
  // pointed at `market_data_cache_dir` (made when missing) before its first request.
  YahooDailyHistorySource(std::shared_ptr<YahooClient> client, std::shared_ptr<const Clock> clock,
                          QString market_data_cache_dir);

  std::vector<DailyHistoryOutcome> fetch_daily_histories(const std::vector<DailyHistoryRequest>& requests) override;

 private:
  std::shared_ptr<YahooClient> client_;
  std::shared_ptr<const Clock> clock_;
  QString market_data_cache_dir_;
};

}  // namespace tallyvane
