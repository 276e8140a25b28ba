#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "app/utils/decimal.h"

namespace tallyvane {

// The records market data arrives in. Plain values: the provider interface returns them and the
// analytics read them, so they live here rather than next to the provider.

// Why a lookup gave no value, as far as the source lets us tell.
enum class MarketDataFailure {
  Unreachable,    // transport failure, time-out, 5xx or rate limit: the service could not be asked
  UnknownSymbol,  // the service answered that it does not know the symbol
  NoPrice,        // the symbol is known but no usable price came back
  Other,          // anything else (unreadable reply, unexpected status)
};

// Result of a latest-price lookup. success is true exactly when price is present.
struct PriceQuote {
  QString symbol;                   // trimmed, upper-cased; empty when no symbol was given
  std::optional<Decimal> price;     // in the instrument's quote currency
  std::optional<QString> currency;  // as the source reports it, pence ("GBp") given as pounds ("GBP")
  std::optional<QString> name;
  bool success = false;
  std::optional<QString> error_message;
  std::optional<MarketDataFailure> failure;  // set exactly when success is false and a cause is known
  // Set when the service could not be reached and this is the last quote stored instead: when it
  // was fetched (UTC). A live quote has none.
  std::optional<QDateTime> stored_at;
  // Set when the market has no price and this is the one the user entered (source "manual"): the
  // day it was entered for.
  std::optional<QDate> manual_price_on;
};

// One top holding of a fund; weight is a fraction of 1.
struct HoldingExposure {
  std::optional<QString> symbol;
  std::optional<QString> name;
  std::optional<Decimal> weight;
};

// Ordered label -> fraction map (insertion order is the source's order).
using WeightMap = std::vector<std::pair<QString, Decimal>>;

struct ETFLookthroughData {
  QString symbol;
  bool success = false;
  std::optional<QString> error_message;
  WeightMap sector_weightings;
  std::vector<HoldingExposure> top_holdings;
  std::optional<WeightMap> asset_classes;
  std::optional<QString> source_note;
  std::optional<MarketDataFailure> failure;  // set when the lookup itself failed, next to error_message
};

// A split the market-data service reports for a symbol: `numerator` new shares for
// `denominator` old ones (4:1 is 4 and 1, a 1:10 reverse split 1 and 10), both above 0, dated by
// the exchange's own calendar day.
struct SplitEvent {
  QDate date;
  Decimal numerator;
  Decimal denominator;

  friend bool operator==(const SplitEvent&, const SplitEvent&) = default;
};

// One day's close as the market-data service reports it: split-adjusted (a day before a split is
// priced in the shares after it), in the major unit of its currency.
struct DailyClose {
  QDate day;
  double close = 0;

  friend bool operator==(const DailyClose&, const DailyClose&) = default;
};

// A dividend the market-data service reports: the amount per share in the major unit of
// `currency` (absent when the reply names none), dated by the exchange's calendar day.
struct DividendEvent {
  QDate date;
  double amount = 0;
  std::optional<QString> currency;

  friend bool operator==(const DividendEvent&, const DividendEvent&) = default;
};

// The daily closes of one symbol over the days asked for, with the splits and dividends dated in
// them. Only days that are over at the exchange have a close here: `complete_through` is the last
// such day of the range (before `first_day` when none is over yet), and every day up to it without
// a close had no trading.
struct DailyHistory {
  std::vector<DailyClose> closes;   // oldest first, one a day
  std::optional<QString> currency;  // major unit
  std::vector<SplitEvent> splits;
  std::vector<DividendEvent> dividends;
  QDate complete_through;
};

// The days [first_day, last_day] of one symbol's daily history.
struct DailyHistoryRequest {
  QString symbol;
  QDate first_day;
  QDate last_day;

  // A symbol that is not blank and days that are dates, the first not after the last.
  bool is_valid() const {
    return !symbol.trimmed().isEmpty() && first_day.isValid() && last_day.isValid() && first_day <= last_day;
  }

  friend bool operator==(const DailyHistoryRequest&, const DailyHistoryRequest&) = default;
};

// What came back for one request: the history, or why there is none.
struct DailyHistoryOutcome {
  std::optional<DailyHistory> history;
  std::optional<MarketDataFailure> failure;  // set exactly when history is absent
};

// A day's rate from one currency into another.
struct DatedRate {
  QDate day;
  Decimal rate;

  bool operator==(const DatedRate&) const = default;
};

// A price the user entered for a day, for a symbol the market does not know (source "manual").
struct ManualPrice {
  QString symbol;
  QDate day;
  Decimal price;
  QString currency;

  bool operator==(const ManualPrice&) const = default;
};

// A daily close as the local store holds it (a DailyClose and the day it was fetched), in the
// major unit of its currency.
struct StoredClose {
  QDate day;  // the exchange's calendar day of the bar
  double close = 0.0;
  // The day it was fetched: Yahoo's close is adjusted for the splits known then, not for later
  // ones. Absent: adjusted for every split the market reports.
  std::optional<QDate> fetched_on;
  bool operator==(const StoredClose&) const = default;
};

}  // namespace tallyvane
