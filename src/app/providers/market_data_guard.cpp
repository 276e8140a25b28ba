/*
 * Reduces a caught exception to a kind and a text, then words that text for a record or for the
 * log.
 */
#include "app/providers/market_data_guard.h"

#include "app/providers/yahoo_failures.h"

namespace tallyvane {

MarketDataFault MarketDataFault::of(const std::exception& error) {
  return MarketDataFault{market_data_failure_of(error), std::string(error.what())};
}

// An empty exception text counts as none, so the fallback is used for it too.
QString MarketDataFault::message(const QString& fallback) const {
  if (!what || what->empty()) {
    return fallback;
  }
  return QString::fromStdString(*what);
}

void log_market_data_fault(spdlog::logger& log, spdlog::level::level_enum level, const std::string& what_failed,
                           const MarketDataFault& fault) {
  if (fault.what) {
    // The text goes in as an argument, so braces in it are not read as format fields.
    log.log(level, "{}: {}", what_failed, *fault.what);
  } else {
    log.log(level, "{}", what_failed);
  }
}

}  // namespace tallyvane
