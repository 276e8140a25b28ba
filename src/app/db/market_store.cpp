/*
 * Keeps market data in the session's SQLite file: daily closes, the range of days fetched for each
 * symbol, the latest quotes, and splits and dividends. Prices entered by hand share the table of
 * the closes and are told apart by their source. Saves normalise the symbol and replace what they
 * cover, for closes and events a whole span of days at a time. Loads return nothing when the
 * tables are absent, and leave out rows they cannot read, with one log line per table read. Work
 * on the file runs inside session.guarded, and no commit is issued here.
 */
#include "app/db/market_store.h"

#include "app/config/logging.h"
#include "app/db/database_error.h"
#include "app/db/stored_number.h"
#include "app/utils/market_codes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyvane {

namespace {

// The logger is fetched on first use and kept, so later calls cost no lookup.
std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.db.market_store");
  return instance;
}

// The source belongs to the key of market_close (symbol, source, day), so a fetched close and a
// manual price of the same day exist side by side. These words are stored in users' files: with a
// changed word, rows already written would no longer be found.
constexpr const char* MARKET_SOURCE = "yahoo";
constexpr const char* MANUAL_SOURCE = "manual";
constexpr const char* SPLIT_KIND = "split";
constexpr const char* DIVIDEND_KIND = "dividend";

// A file of an older layout open read-only has none of the tables: it holds no market data.
bool has_market_tables(Session& session) {
  // One table answers for all four, since layout version 3 brings them together.
  SQLite::Statement query(session.connection(),
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'market_close'");
  return query.executeStep();
}

// A write to such a file fails as any write to a read-only file does, not for want of a table.
void check_writable(Session& session) {
  // Both conditions are needed. A read-only file that has the tables passes here and gets SQLite's
  // own refusal at the write; a writable file without them fails on the missing table.
  if (!has_market_tables(session) && sqlite3_db_readonly(session.connection().getHandle(), "main") == 1) {
    throw DatabaseError("attempt to write a readonly database", SQLITE_READONLY);
  }
}

std::string utf8(const QString& text) { return text.toStdString(); }

// ISO days sort as text in calendar order, which BETWEEN and ORDER BY in the statements below rely
// on.
std::string day_text(const QDate& day) { return day.toString(Qt::ISODate).toStdString(); }

// The same form as SQLite's CURRENT_TIMESTAMP, which save_manual_price writes into the same
// column. A time of 00:30 on 2 March at +02:00 becomes 22:30:00 on 1 March, so the day may differ
// from the local one.
std::string utc_text(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// A NULL column gives an empty string; optional_text is for columns where NULL must stay distinct.
QString text_column(const SQLite::Column& column) { return QString::fromUtf8(column.getText(), column.getBytes()); }

std::optional<QString> optional_text(const SQLite::Column& column) {
  return column.isNull() ? std::nullopt : std::optional<QString>(text_column(column));
}

// A time that cannot be parsed is treated like NULL. The caller decides what that means:
// load_quotes drops a row without a fetch time but keeps one without a market time.
std::optional<QDateTime> utc_column(const SQLite::Column& column) {
  if (column.isNull()) {
    return std::nullopt;
  }
  const QDateTime time = parse_db_datetime(text_column(column), Qt::UTC);
  return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<QString>& text) {
  if (text) {
    statement.bind(index, utf8(*text));
  } else {
    // bind with an index alone binds NULL. It cannot be skipped in a reused statement, because
    // reset() keeps the bindings and the previous row's text would be written again.
    statement.bind(index);
  }
}

std::optional<QString> normalized_currency(const std::optional<QString>& code) {
  return code ? std::optional<QString>(normalize_currency_code(*code)) : std::nullopt;
}

// Rows another tool left unreadable: counted while reading, named in one line afterwards.
class UnreadableRows {
 public:
  explicit UnreadableRows(const char* table) : table_(table) {}
  // A copy would log the same rows a second time from its own destructor.
  UnreadableRows(const UnreadableRows&) = delete;
  UnreadableRows& operator=(const UnreadableRows&) = delete;
  // Logging in the destructor covers every way out of the reading function, early returns and
  // exceptions included. Nothing is logged when no row was skipped.
  ~UnreadableRows() {
    if (count_ > 0) {
      logger()->warn("Left out {} unreadable row(s) of {}, the first of symbol {}", count_, table_, first_symbol_);
    }
  }

  // The symbol is copied at once, as the column's text does not outlive the next step of the
  // query.
  void skipped(const SQLite::Column& symbol) {
    if (count_++ == 0) {
      first_symbol_ = symbol.getString();
    }
  }

 private:
  // The pointer is kept without copying the text, so the name must outlive the object; the callers
  // here pass string literals.
  const char* table_;
  int count_ = 0;
  std::string first_symbol_;
};

// The symbols as one bound JSON array, normalised: one statement for any number of them.
std::string symbols_parameter(const std::vector<QString>& symbols) {
  // The symbols must be normalised as the saves do it, or the IN test would miss stored rows. A
  // symbol given twice does no harm, since IN tests membership only.
  QJsonArray array;
  for (const QString& symbol : symbols) {
    array.append(normalize_symbol(symbol));
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// The stored range of a symbol, absent when there is none or its days cannot be read.
std::optional<HistoryRange> read_range(SQLite::Statement& query, int first_column, UnreadableRows& unreadable,
                                       const SQLite::Column& symbol) {
  // Three columns are read in a row from first_column: first day, last day, currency. The query
  // must already be on a row; the symbol is used for the log alone.
  const std::optional<QDate> first = read_stored_date(query.getColumn(first_column));
  const std::optional<QDate> last = read_stored_date(query.getColumn(first_column + 1));
  if (!first || !last || *first > *last) {
    unreadable.skipped(symbol);
    return std::nullopt;
  }
  return HistoryRange{*first, *last, optional_text(query.getColumn(first_column + 2))};
}

// Wrong arguments raise std::invalid_argument, so a caller can tell them from a DatabaseError.
void refuse(const std::string& what) { throw std::invalid_argument(what); }

// A price as a finite number. A stored number is asked its type once (each question to SQLite
// takes the connection's lock: the bulk read asks for every row); text goes the common way.
std::optional<double> price_column(const SQLite::Column& column) {
  const int type = column.getType();
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
    const double value = column.getDouble();
    // SQLite can hold an infinite REAL, and one such close would spoil every sum it enters.
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
  }
  return read_stored_number(column).value;
}

// A positive finite number, for a split's ratio.
std::optional<double> positive(const SQLite::Column& column) {
  const std::optional<double> value = read_stored_number(column).value;
  // Zero is refused as well as negative numbers, since a ratio is divided by its denominator; NaN
  // fails the comparison too.
  return value && *value > 0.0 ? value : std::nullopt;
}

}  // namespace

// Replaces the fetched closes within the range and widens the symbol's stored range to match. All
// checks of the arguments alone come before the first statement, and the check against the stored
// range comes before the first write, so a refused call has changed nothing.
void save_closes(Session& session, const QString& symbol, const HistoryRange& range,
                 const std::vector<DailyClose>& closes, const QDateTime& fetched_at) {
  if (!range.first_day.isValid() || !range.last_day.isValid() || range.first_day > range.last_day) {
    refuse("history range ends before it starts");
  }
  // The end is compared with the UTC day of the fetch, not the local one. A fetch at 00:30 on 2
  // March at +02:00 counts as 1 March, so a range ending on 2 March is refused.
  if (range.last_day > fetched_at.toUTC().date()) {
    refuse("history range ends on " + day_text(range.last_day) + ", a day not over at " + utc_text(fetched_at));
  }
  // A close outside the range would lie beyond the days deleted below and might not be covered by
  // the range row.
  for (const DailyClose& close : closes) {
    if (!close.day.isValid() || close.day < range.first_day || close.day > range.last_day) {
      refuse("close of " + day_text(close.day) + " outside its history range");
    }
  }
  const std::string key = utf8(normalize_symbol(symbol));
  session.guarded([&] {
    check_writable(session);
    SQLite::Database& db = session.connection();
    // With no stored range, the new range is written as it is.
    HistoryRange stored_union = range;
    {
      // The inner block ends this SELECT before the statements that write begin.
      SQLite::Statement query(db,
                              "SELECT symbol, first_day, last_day, currency FROM market_history_range "
                              "WHERE symbol = ?");
      query.bind(1, key);
      if (query.executeStep()) {
        UnreadableRows unreadable("market_history_range");
        // An unreadable stored range counts as none, and the upsert below overwrites it with the
        // new range alone.
        if (const std::optional<HistoryRange> stored = read_range(query, 1, unreadable, query.getColumn(0))) {
          // One first and one last day cannot express a hole, so the ranges must overlap or be
          // neighbours. With 1 to 10 March stored, a range starting on 11 March is accepted; one
          // starting on 12 March would leave the 11th claimed but never fetched.
          if (range.first_day > stored->last_day.addDays(1) || range.last_day < stored->first_day.addDays(-1)) {
            refuse("history range " + day_text(range.first_day) + ".." + day_text(range.last_day) +
                   " leaves a gap beside the stored " + day_text(stored->first_day) + ".." +
                   day_text(stored->last_day));
          }
          // Stored 1 to 10 March and new 8 to 15 March give 1 to 15 March.
          stored_union.first_day = std::min(range.first_day, stored->first_day);
          stored_union.last_day = std::max(range.last_day, stored->last_day);
        }
      }
    }
    const std::string fetched = utc_text(fetched_at);
    // Deleting first removes days that the new list no longer contains, which an insert alone
    // would leave behind. The source condition keeps the manual prices of these days.
    SQLite::Statement remove(db, "DELETE FROM market_close WHERE symbol = ? AND source = ? AND day BETWEEN ? AND ?");
    remove.bind(1, key);
    remove.bind(2, MARKET_SOURCE);
    remove.bind(3, day_text(range.first_day));
    remove.bind(4, day_text(range.last_day));
    remove.exec();
    // A day given twice keeps the later close.
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO market_close (symbol, day, close, source, currency, "
                             "fetched_at) VALUES (?, ?, ?, ?, NULL, ?)");
    // Symbol, source and fetch time are bound once and survive reset(), so the loop binds only day
    // and close. The currency of fetched closes is kept in the range row and is NULL here.
    insert.bind(1, key);
    insert.bind(4, MARKET_SOURCE);
    insert.bind(5, fetched);
    for (const DailyClose& close : closes) {
      insert.bind(2, day_text(close.day));
      insert.bind(3, close.close);
      insert.exec();
      insert.reset();
    }
    // The days are those of the union, but currency and fetch time come from the new range alone:
    // a range without a currency clears the stored one.
    SQLite::Statement upsert(db, R"(INSERT INTO market_history_range (symbol, first_day, last_day, currency, fetched_at)
VALUES (?, ?, ?, ?, ?) ON CONFLICT (symbol) DO UPDATE SET first_day = excluded.first_day,
last_day = excluded.last_day, currency = excluded.currency, fetched_at = excluded.fetched_at)");
    upsert.bind(1, key);
    upsert.bind(2, day_text(stored_union.first_day));
    upsert.bind(3, day_text(stored_union.last_day));
    bind_optional(upsert, 4, normalized_currency(range.currency));
    upsert.bind(5, fetched);
    upsert.exec();
  });
}

// Absent has three causes the caller cannot tell apart: no tables, no row for the symbol, or a row
// whose days cannot be read. The last one is also logged.
std::optional<HistoryRange> load_history_range(Session& session, const QString& symbol) {
  return session.guarded([&]() -> std::optional<HistoryRange> {
    if (!has_market_tables(session)) {
      return std::nullopt;
    }
    SQLite::Statement query(session.connection(),
                            "SELECT symbol, first_day, last_day, currency FROM market_history_range WHERE symbol = ?");
    query.bind(1, utf8(normalize_symbol(symbol)));
    if (!query.executeStep()) {
      return std::nullopt;
    }
    UnreadableRows unreadable("market_history_range");
    return read_range(query, 1, unreadable, query.getColumn(0));
  });
}

std::vector<SymbolHistoryRange> load_history_ranges(Session& session) {
  return session.guarded([&] {
    std::vector<SymbolHistoryRange> ranges;
    if (!has_market_tables(session)) {
      return ranges;
    }
    SQLite::Statement query(session.connection(),
                            "SELECT symbol, first_day, last_day, currency FROM market_history_range ORDER BY symbol");
    UnreadableRows unreadable("market_history_range");
    while (query.executeStep()) {
      // One unreadable range does not end the list; the other symbols still follow.
      if (std::optional<HistoryRange> range = read_range(query, 1, unreadable, query.getColumn(0))) {
        ranges.push_back({text_column(query.getColumn(0)), std::move(*range)});
      }
    }
    return ranges;
  });
}

// Both ends are included, and a from later than to gives an empty list. Manual prices are left out
// by the source condition.
std::vector<DailyClose> load_closes(Session& session, const QString& symbol, const QDate& from, const QDate& to) {
  return session.guarded([&] {
    std::vector<DailyClose> closes;
    if (!has_market_tables(session)) {
      return closes;
    }
    SQLite::Statement query(session.connection(),
                            "SELECT symbol, day, close FROM market_close WHERE symbol = ? AND source = ? "
                            "AND day BETWEEN ? AND ? ORDER BY day");
    query.bind(1, utf8(normalize_symbol(symbol)));
    query.bind(2, MARKET_SOURCE);
    query.bind(3, day_text(from));
    query.bind(4, day_text(to));
    UnreadableRows unreadable("market_close");
    while (query.executeStep()) {
      const std::optional<QDate> day = read_stored_date(query.getColumn(1));
      const std::optional<double> close = price_column(query.getColumn(2));
      // A skipped row leaves a missing day in the result, so callers cannot count on one entry per
      // stored row.
      if (!day || !close) {
        unreadable.skipped(query.getColumn(0));
        continue;
      }
      closes.push_back({*day, *close});
    }
    return closes;
  });
}

// Reads all symbols in one pass and starts a new group when the symbol changes, which works
// because the rows are ordered by symbol. A symbol without readable closes has no entry, so
// results must be matched by symbol, not by position in the argument.
std::vector<SymbolCloses> load_closes_of_symbols(Session& session, const std::vector<QString>& symbols) {
  return session.guarded([&] {
    std::vector<SymbolCloses> result;
    if (symbols.empty() || !has_market_tables(session)) {
      return result;
    }
    // substr cuts the fetch time to its first ten characters, the UTC day, which read_stored_date
    // can take.
    SQLite::Statement query(
        session.connection(),
        "SELECT symbol, day, close, substr(fetched_at, 1, 10) FROM market_close WHERE source = ? AND "
        "symbol IN (SELECT value FROM json_each(?)) ORDER BY symbol, day");
    query.bind(1, MARKET_SOURCE);
    query.bind(2, symbols_parameter(symbols));
    UnreadableRows unreadable("market_close");
    // Compared in SQLite's buffer: a QString is made once per symbol, not per row.
    std::string current;
    while (query.executeStep()) {
      const SQLite::Column symbol = query.getColumn(0);
      // The view points into SQLite's memory and is valid for this row only; current holds a copy
      // to compare with the next row.
      const std::string_view bytes(symbol.getText(), static_cast<std::size_t>(symbol.getBytes()));
      const std::optional<QDate> day = read_stored_date(query.getColumn(1));
      const std::optional<double> close = price_column(query.getColumn(2));
      if (!day || !close) {
        unreadable.skipped(symbol);
        continue;
      }
      // The empty() test is needed for the first row: current starts empty, so an empty stored
      // symbol would otherwise match it and back() would be called on an empty list.
      if (result.empty() || bytes != current) {
        current.assign(bytes);
        result.push_back({QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())), {}});
      }
      // An unreadable fetch time counts as "adjusted for every split", as a close of unknown age.
      result.back().closes.push_back({*day, *close, read_stored_date(query.getColumn(3))});
    }
    return result;
  });
}

// Keeps one quote per symbol. The new one replaces the stored one without comparing times, so an
// older quote saved later wins.
void save_quote(Session& session, const StoredQuote& quote) {
  session.guarded([&] {
    check_writable(session);
    SQLite::Statement upsert(session.connection(),
                             R"(INSERT INTO market_quote (symbol, price, currency, market_time, fetched_at)
VALUES (?, ?, ?, ?, ?) ON CONFLICT (symbol) DO UPDATE SET price = excluded.price, currency = excluded.currency,
market_time = excluded.market_time, fetched_at = excluded.fetched_at)");
    upsert.bind(1, utf8(normalize_symbol(quote.symbol)));
    upsert.bind(2, quote.price.to_double());
    bind_optional(upsert, 3, normalized_currency(quote.currency));
    // An invalid time is stored as NULL, the same as no time at all.
    if (quote.market_time && quote.market_time->isValid()) {
      upsert.bind(4, utc_text(*quote.market_time));
    } else {
      upsert.bind(4);
    }
    upsert.bind(5, utc_text(quote.fetched_at));
    upsert.exec();
  });
}

std::vector<StoredQuote> load_quotes(Session& session) {
  return session.guarded([&] {
    std::vector<StoredQuote> quotes;
    if (!has_market_tables(session)) {
      return quotes;
    }
    SQLite::Statement query(
        session.connection(),
        "SELECT symbol, price, currency, market_time, fetched_at FROM market_quote ORDER BY symbol");
    UnreadableRows unreadable("market_quote");
    while (query.executeStep()) {
      const std::optional<double> price = read_stored_number(query.getColumn(1)).value;
      const std::optional<QDateTime> fetched = utc_column(query.getColumn(4));
      // Price and fetch time are required. A missing currency or market time keeps the row, with
      // that field absent.
      if (!price || !fetched) {
        unreadable.skipped(query.getColumn(0));
        continue;
      }
      quotes.push_back({text_column(query.getColumn(0)), Decimal::from_double(*price),
                        optional_text(query.getColumn(2)), utc_column(query.getColumn(3)), *fetched});
    }
    return quotes;
  });
}

// Replaces all events of the symbol between the two days, both included. Empty lists are
// meaningful: they clear the stored events of those days.
void save_events(Session& session, const QString& symbol, const QDate& first_day, const QDate& last_day,
                 const MarketEvents& events) {
  // Events are checked before the file is touched. One outside the days would not be removed by
  // the DELETE when the same days are saved again.
  const auto check = [&](const QDate& day) {
    if (!day.isValid() || day < first_day || day > last_day) {
      refuse("event of " + day_text(day) + " outside the days " + day_text(first_day) + ".." + day_text(last_day));
    }
  };
  for (const SplitEvent& split : events.splits) {
    check(split.date);
  }
  for (const DividendEvent& dividend : events.dividends) {
    check(dividend.date);
  }
  const std::string key = utf8(normalize_symbol(symbol));
  session.guarded([&] {
    check_writable(session);
    SQLite::Database& db = session.connection();
    SQLite::Statement remove(db, "DELETE FROM market_event WHERE symbol = ? AND day BETWEEN ? AND ?");
    remove.bind(1, key);
    remove.bind(2, day_text(first_day));
    remove.bind(3, day_text(last_day));
    remove.exec();
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO market_event (symbol, day, kind, numerator, denominator, "
                             "amount, currency) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, key);
    for (const SplitEvent& split : events.splits) {
      insert.bind(2, day_text(split.date));
      insert.bind(3, SPLIT_KIND);
      insert.bind(4, split.numerator.to_double());
      insert.bind(5, split.denominator.to_double());
      insert.bind(6);
      insert.bind(7);
      insert.exec();
      insert.reset();
    }
    for (const DividendEvent& dividend : events.dividends) {
      insert.bind(2, day_text(dividend.date));
      insert.bind(3, DIVIDEND_KIND);
      // Splits and dividends share this statement, and reset() keeps bindings: without these two
      // NULLs a dividend would be stored with the ratio of the last split.
      insert.bind(4);
      insert.bind(5);
      insert.bind(6, dividend.amount);
      bind_optional(insert, 7, normalized_currency(dividend.currency));
      insert.exec();
      insert.reset();
    }
  });
}

namespace {

// Reads rows of (symbol, day, kind, numerator, denominator, amount, currency) ordered by symbol,
// kind, day into `add(symbol column, events)`; a row of an unknown kind or without its figures is
// left out.
template <class Add>
void read_events(SQLite::Statement& query, Add&& add) {
  UnreadableRows unreadable("market_event");
  while (query.executeStep()) {
    const SQLite::Column symbol = query.getColumn(0);
    const std::optional<QDate> day = read_stored_date(query.getColumn(1));
    const std::string kind = query.getColumn(2).getString();
    // Stays false for an unreadable day, an unknown kind or missing figures, so all of these end
    // in the single count below.
    bool read = false;
    if (day && kind == SPLIT_KIND) {
      const std::optional<double> numerator = positive(query.getColumn(3));
      const std::optional<double> denominator = positive(query.getColumn(4));
      // add is called only once the figures are known to be good, so a symbol with nothing but bad
      // rows gets no entry in load_events_of_symbols.
      if (numerator && denominator) {
        add(symbol).splits.push_back({*day, Decimal::from_double(*numerator), Decimal::from_double(*denominator)});
        read = true;
      }
    } else if (day && kind == DIVIDEND_KIND) {
      // Unlike a split's ratio, the amount need not be positive.
      if (const std::optional<double> amount = read_stored_number(query.getColumn(5)).value) {
        add(symbol).dividends.push_back({*day, *amount, optional_text(query.getColumn(6))});
        read = true;
      }
    }
    if (!read) {
      unreadable.skipped(symbol);
    }
  }
}

// read_events takes these columns by position, so their order and its indexes must change
// together.
constexpr const char* EVENT_COLUMNS =
    "SELECT symbol, day, kind, numerator, denominator, amount, currency FROM market_event";

}  // namespace

MarketEvents load_events(Session& session, const QString& symbol) {
  return session.guarded([&] {
    MarketEvents events;
    if (!has_market_tables(session)) {
      return events;
    }
    // Ordering by kind and then day leaves each of the two lists in day order.
    SQLite::Statement query(session.connection(), std::string(EVENT_COLUMNS) + " WHERE symbol = ? ORDER BY kind, day");
    query.bind(1, utf8(normalize_symbol(symbol)));
    read_events(query, [&](const SQLite::Column&) -> MarketEvents& { return events; });
    return events;
  });
}

std::vector<SymbolEvents> load_events_of_symbols(Session& session, const std::vector<QString>& symbols) {
  return session.guarded([&] {
    std::vector<SymbolEvents> result;
    if (symbols.empty() || !has_market_tables(session)) {
      return result;
    }
    SQLite::Statement query(session.connection(), std::string(EVENT_COLUMNS) +
                                                      " WHERE symbol IN (SELECT value FROM json_each(?)) "
                                                      "ORDER BY symbol, kind, day");
    query.bind(1, symbols_parameter(symbols));
    // Finds the group for a row by looking at the last one only, which relies on ORDER BY symbol.
    // The returned reference must be used at once, since a later push_back may move the groups.
    read_events(query, [&](const SQLite::Column& symbol) -> MarketEvents& {
      const QString name = text_column(symbol);
      if (result.empty() || result.back().symbol != name) {
        result.push_back({name, {}});
      }
      return result.back().events;
    });
    return result;
  });
}

// One manual price exists per symbol and day; saving again overwrites price, currency and time.
// Fetched closes have another source and do not conflict, and the history range is left alone.
void save_manual_price(Session& session, const QString& symbol, const QDate& day, const Decimal& price,
                       const QString& currency) {
  session.guarded([&] {
    check_writable(session);
    SQLite::Statement upsert(session.connection(),
                             R"(INSERT INTO market_close (symbol, day, close, source, currency, fetched_at)
VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT (symbol, source, day) DO UPDATE SET close = excluded.close,
currency = excluded.currency, fetched_at = excluded.fetched_at)");
    upsert.bind(1, utf8(normalize_symbol(symbol)));
    upsert.bind(2, day_text(day));
    upsert.bind(3, price.to_double());
    upsert.bind(4, MANUAL_SOURCE);
    upsert.bind(5, utf8(normalize_currency_code(currency)));
    upsert.exec();
  });
}

// Without a symbol, the prices of all symbols are listed. The word 'manual' in the statement must
// stay equal to MANUAL_SOURCE, which the save and the delete use.
std::vector<ManualPrice> list_manual_prices(Session& session, const std::optional<QString>& symbol) {
  return session.guarded([&] {
    std::vector<ManualPrice> prices;
    if (!has_market_tables(session)) {
      return prices;
    }
    // The source written out, so that the index of the manual rows serves the list of all of them.
    SQLite::Statement query(
        session.connection(),
        std::string("SELECT symbol, day, close, currency FROM market_close WHERE source = 'manual'") +
            (symbol ? " AND symbol = ?" : "") + " ORDER BY symbol, day");
    // The placeholder is in the statement only when a symbol is given; binding it otherwise would
    // throw.
    if (symbol) {
      query.bind(1, utf8(normalize_symbol(*symbol)));
    }
    UnreadableRows unreadable("market_close");
    while (query.executeStep()) {
      const std::optional<QDate> day = read_stored_date(query.getColumn(1));
      const std::optional<double> price = read_stored_number(query.getColumn(2)).value;
      if (!day || !price) {
        unreadable.skipped(query.getColumn(0));
        continue;
      }
      // A NULL currency comes out as an empty string here, not as a skipped row.
      prices.push_back(
          {text_column(query.getColumn(0)), *day, Decimal::from_double(*price), text_column(query.getColumn(3))});
    }
    return prices;
  });
}

// True when a row was deleted. A day that holds only a fetched close gives false and keeps that
// close, and so does a second delete of the same price.
bool delete_manual_price(Session& session, const QString& symbol, const QDate& day) {
  return session.guarded([&] {
    check_writable(session);
    SQLite::Statement remove(session.connection(),
                             "DELETE FROM market_close WHERE symbol = ? AND source = ? AND day = ?");
    remove.bind(1, utf8(normalize_symbol(symbol)));
    remove.bind(2, MANUAL_SOURCE);
    remove.bind(3, day_text(day));
    return remove.exec() > 0;
  });
}

}  // namespace tallyvane
