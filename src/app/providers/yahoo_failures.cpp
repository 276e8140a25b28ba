/*
 * Reduces the errors of a lookup to one reason in two stages: each caught exception is sorted by
 * its type and kind, and the collected reasons are then ranked to leave a single one.
 */
#include "app/providers/yahoo_failures.h"

#include "app/platform/yahoo_http_client.h"

namespace tallyvane {

MarketDataFailure market_data_failure_of(const std::exception& error) {
  const auto* yahoo = dynamic_cast<const YahooHttpError*>(&error);
  if (yahoo == nullptr) {
    return MarketDataFailure::Other;
  }
  // Tested before the failure kind, so a reply without a result counts as an unknown symbol
  // whatever kind the error carries.
  if (yahoo->empty_result()) {
    return MarketDataFailure::UnknownSymbol;
  }
  switch (yahoo->failure()) {
    case YahooFailure::Timeout:
    case YahooFailure::Connection:
    case YahooFailure::Tls:
    case YahooFailure::Transport:
    case YahooFailure::ServerError:
    case YahooFailure::RateLimited:
      return MarketDataFailure::Unreachable;
    case YahooFailure::NotFound:
      return MarketDataFailure::UnknownSymbol;
    default:
      return MarketDataFailure::Other;
  }
}

MarketDataFailure no_price_failure(const std::vector<MarketDataFailure>& read_failures) {
  // The outer loop walks the ranks, not the reads, so {Other, Unreachable} gives Unreachable
  // although Other came first.
  for (const MarketDataFailure wanted :
       {MarketDataFailure::UnknownSymbol, MarketDataFailure::Unreachable, MarketDataFailure::Other}) {
    for (const MarketDataFailure failure : read_failures) {
      if (failure == wanted) {
        return failure;
      }
    }
  }
  return MarketDataFailure::NoPrice;
}

}  // namespace tallyvane
