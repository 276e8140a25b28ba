#pragma once

#include <exception>
#include <vector>

#include "app/domain/market_records.h"

namespace tallyvane {

// The one mapping from a market-data client failure to the reason a lookup shows: no reply, a
// time-out, a 5xx or a rate limit is Unreachable; the service saying it does not know the symbol
// (404, "Not Found", no result for it) is UnknownSymbol; anything else is Other.
MarketDataFailure market_data_failure_of(const std::exception& error);

// Why a price lookup that read all it could found no price, from the failures of its reads: an
// unknown symbol outweighs an unreachable service, which outweighs any other failure; with no
// failed read the symbol is known but has no price.
MarketDataFailure no_price_failure(const std::vector<MarketDataFailure>& read_failures);

}  // namespace tallyvane
