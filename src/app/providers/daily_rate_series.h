#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "app/domain/market_records.h"
#include "app/providers/daily_history_source.h"

namespace tallyvane {

// The daily rates of one pair of currency codes over [first_day, last_day].
struct DailyRateRequest {
  QString from_currency;
  QString to_currency;
  QDate first_day;
  QDate last_day;
};

// Each pair's rates on the days its rate symbols have a close, oldest first, found the way the
// conversion service finds one day's rate (rate_hop_symbols): the pair's symbol, its inverse, and
// when neither has a close the product of the two legs through USD on each day both have one
// (a leg's rate carried at most 7 days). The closes are asked from a week before first_day, so the
// first day can take the last rate before it. A pair nothing answers for, or of unusable codes,
// gives absent; a pair of equal codes an empty series (its rate is 1 every day). Symbols are asked
// in at most four batches of `source`, each symbol once over the days all its pairs need.
std::vector<std::optional<std::vector<DatedRate>>> daily_rate_series(const std::vector<DailyRateRequest>& requests,
                                                                     DailyHistorySource& source);

}  // namespace tallyvane
