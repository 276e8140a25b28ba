#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/domain/market_records.h"

namespace spdlog {
class logger;
}

namespace tallyvane {

class YahooTicker;

// Where one step of a latest-price lookup reads.
enum class PriceSource {
  QuickQuote,        // the quick quote snapshot
  QuoteInformation,  // quoteSummary and v7 quote merged
  FiveDayHistory,    // the newest finite cell of the five-day daily history
};

struct PriceStep {
  PriceSource source;
  QStringList price_keys;         // tried in order; the first finite value is the price (unused for history)
  bool read_when_priced = false;  // read even when an earlier step found the price (for the name)
};

// How a quick quote's keys are read.
enum class SnapshotReading {
  Whole,     // the price keys and "currency", each once, before any is used; a failing key is left out
  AsNeeded,  // the price keys one after another until one gives a price
};

// The ordered fallbacks of one caller: a step runs while there is no price yet (or always, when
// it says so); the first price found wins.
struct PriceChain {
  std::vector<PriceStep> steps;
  SnapshotReading snapshot_reading = SnapshotReading::AsNeeded;
};

// What the chain found.
struct PriceChainOutcome {
  std::optional<double> price;
  std::optional<QString> currency;               // "currency" of the first read source that names one, major unit
  std::optional<QString> name;                   // from the quote information
  std::vector<MarketDataFailure> read_failures;  // one per failed read, in order
  bool implausible_price = false;                // a source gave a figure no market quotes
};

// The provider's chain: the whole quick quote (last, regular-market, previous close), then the
// quote information (always read: the name comes only from it), then the five-day history.
const PriceChain& instrument_price_chain();

// The exchange-rate chain: the quick quote's last and previous close, then the quote
// information, then the five-day history; nothing is read once a price is found.
const PriceChain& rate_price_chain();

// Runs the chain on one handle; the price it settles on counts only when plausible
// (yahoo_plausible_price). A failed read is logged at debug level on `log` and recorded; only
// exceptions not derived from std::exception pass through.
PriceChainOutcome run_price_chain(YahooTicker& ticker, const QString& symbol, const PriceChain& chain,
                                  spdlog::logger& log);

}  // namespace tallyvane
