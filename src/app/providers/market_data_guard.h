#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/domain/market_records.h"

namespace tallyvane {

// A failure caught where a market-data lookup turns into a record: its kind and its text.
struct MarketDataFault {
  MarketDataFailure kind = MarketDataFailure::Other;
  std::optional<std::string> what;  // the exception's text; absent for one not derived from std::exception

  static MarketDataFault of(const std::exception& error);
  static MarketDataFault unknown() { return {}; }

  // The text a record shows: the exception's text, or `fallback` when it has none.
  QString message(const QString& fallback) const;
};

// Logs "<what_failed>: <exception text>", or just "<what_failed>" for an exception without text.
void log_market_data_fault(spdlog::logger& log, spdlog::level::level_enum level, const std::string& what_failed,
                           const MarketDataFault& fault);

// Runs `body` and returns its value; any exception becomes `on_fault(MarketDataFault)`, whose
// value (converted to the body's type) is returned instead. The one catch-all of the lookups.
template <typename Body, typename OnFault>
std::invoke_result_t<Body&> guarded(Body&& body, OnFault&& on_fault) {
  try {
    return body();
  } catch (const std::exception& error) {
    return on_fault(MarketDataFault::of(error));
  } catch (...) {
    return on_fault(MarketDataFault::unknown());
  }
}

}  // namespace tallyvane
