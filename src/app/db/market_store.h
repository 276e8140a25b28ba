#pragma once

#include "app/db/session.h"
#include "app/domain/market_records.h"
#include "app/utils/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace tallyvane {

// Market data kept locally, in the market_* tables: daily closes per symbol (market and exchange-rate
// symbols alike), the range of days asked for each, the latest quote, the splits and dividends the
// chart reports, and prices the user entered. Bound-parameter reads and writes inside a caller's unit
// of work; each throws DatabaseError on any SQLite failure. Symbols and currency codes are stored in
// their normalised form (normalize_symbol, normalize_currency_code) whatever form is passed in.
// Stored days are the exchange's calendar days, "YYYY-MM-DD"; times are UTC "YYYY-MM-DD HH:MM:SS".
//
// A row another tool left unreadable (a day that is no date, a price or amount that is no finite
// number, a split ratio not above 0, an event of an unknown kind) is read by none of the functions;
// one warning line per read names how many were left out. A file of an older layout, open
// read-only, has none of the tables and reads as holding nothing.

// The days a symbol's closes were asked for: every day from first_day to last_day, a day without a
// stored close having had none (a weekend, a holiday). Always one interval.
struct HistoryRange {
  QDate first_day;
  QDate last_day;
  std::optional<QString> currency;  // the chart's currency, major unit

  bool operator==(const HistoryRange&) const = default;
};

struct SymbolHistoryRange {
  QString symbol;
  HistoryRange range;
};

struct SymbolCloses {
  QString symbol;
  std::vector<StoredClose> closes;  // oldest first
};

// Closes are kept as the chart sent them (DailyClose: split-adjusted, in the major unit of the range's
// currency, a double: the value history reads hundreds of thousands at once).
//
// Replaces the market ("yahoo") closes of `symbol` on the days of `range` with `closes` and makes
// the symbol's range the union of the stored one and `range`, with its currency. Refuses with
// std::invalid_argument, writing nothing: a range that ends before it starts, that would leave a gap
// beside the stored range (the caller widens the fetch instead), or that ends after the UTC day of
// `fetched_at` (a day not over anywhere yet); a close outside the range. A day given twice keeps the
// later close. A close of a day that is not over at the exchange is the caller's to leave out.
void save_closes(Session& session, const QString& symbol, const HistoryRange& range,
                 const std::vector<DailyClose>& closes, const QDateTime& fetched_at);

std::optional<HistoryRange> load_history_range(Session& session, const QString& symbol);
// Every symbol's range, by symbol.
std::vector<SymbolHistoryRange> load_history_ranges(Session& session);

// The market closes of `symbol` with from <= day <= to, oldest first.
std::vector<DailyClose> load_closes(Session& session, const QString& symbol, const QDate& from, const QDate& to);
// Every market close of each of `symbols` (one statement for all), by symbol and then day, with the
// UTC day it was fetched on (a close is adjusted for the splits known then); a symbol without closes
// is left out.
std::vector<SymbolCloses> load_closes_of_symbols(Session& session, const std::vector<QString>& symbols);

struct StoredQuote {
  QString symbol;
  Decimal price;
  std::optional<QString> currency;
  std::optional<QDateTime> market_time;  // UTC, when the quote carried one
  QDateTime fetched_at;                  // UTC

  bool operator==(const StoredQuote&) const = default;
};

// Replaces the symbol's quote.
void save_quote(Session& session, const StoredQuote& quote);
// Every stored quote, by symbol.
std::vector<StoredQuote> load_quotes(Session& session);

// The splits and dividends the chart reported for a symbol.
struct MarketEvents {
  std::vector<SplitEvent> splits;        // oldest first
  std::vector<DividendEvent> dividends;  // oldest first

  bool operator==(const MarketEvents&) const = default;
};

struct SymbolEvents {
  QString symbol;
  MarketEvents events;
};

// Replaces the events of `symbol` dated first_day..last_day (the days a chart request covered)
// with `events`. Refuses an event outside those days with std::invalid_argument, writing nothing.
void save_events(Session& session, const QString& symbol, const QDate& first_day, const QDate& last_day,
                 const MarketEvents& events);
MarketEvents load_events(Session& session, const QString& symbol);
// The events of each of `symbols`, by symbol; a symbol without any is left out.
std::vector<SymbolEvents> load_events_of_symbols(Session& session, const std::vector<QString>& symbols);

// Manual prices (ManualPrice): stored apart from the market's closes of the same symbol and day
// (source "manual").
// Replaces the manual price of that symbol and day.
void save_manual_price(Session& session, const QString& symbol, const QDate& day, const Decimal& price,
                       const QString& currency);
// The manual prices of `symbol`, or of every symbol when none is given, by symbol and day.
std::vector<ManualPrice> list_manual_prices(Session& session, const std::optional<QString>& symbol = std::nullopt);
// false when there was none.
bool delete_manual_price(Session& session, const QString& symbol, const QDate& day);

}  // namespace tallyvane
