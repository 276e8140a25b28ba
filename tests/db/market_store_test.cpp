/*
 * Checks the storing and reading of market data: daily closes with the range of days they cover,
 * manual prices, quotes, and splits and dividends. The fixture tests write through the save
 * functions on one session, then read back through the load functions and, where the stored form
 * matters, through plain SQL. Three tables of cases drive parameterized suites for joined ranges,
 * refused ranges and unreadable rows, while single tests cover the other rules. Expected values
 * are built with the same small date and close helpers as the input, so a case reads as days in,
 * days out. The last test works without the fixture, on a copied file opened read-only.
 */
#include "app/db/market_store.h"

#include "app/db/database.h"
#include "app/db/database_error.h"
#include "support/core/case_name.h"
#include "support/core/log_capture.h"
#include "support/core/matchers.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyvane {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so this overload has to stay in tallyvane itself. A close prints as 2026-03-02=102.
void PrintTo(const DailyClose& close, std::ostream* os) {
  *os << close.day.toString(Qt::ISODate).toStdString() << "=" << close.close;
}

// A range prints as 2026-03-02..2026-03-06 USD; one without a currency shows "-" in its place.
void PrintTo(const HistoryRange& range, std::ostream* os) {
  *os << range.first_day.toString(Qt::ISODate).toStdString() << ".."
      << range.last_day.toString(Qt::ISODate).toStdString() << " "
      << range.currency.value_or(QStringLiteral("-")).toStdString();
}

namespace {

QDate day(const char* text) {
  const QDate value = QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
  // EXPECT and not ASSERT, because an ASSERT can only stand in a function returning void. A
  // mistyped date therefore reports its text and the invalid QDate is still returned.
  EXPECT_TRUE(value.isValid()) << text;
  return value;
}

// Late on the last day of the week the tests store: every day of it is over.
const QDateTime FETCHED = QDateTime(QDate(2026, 3, 20), QTime(23, 0), Qt::UTC);

// The currency is passed on exactly as written, so a test can hand in " gbp" to see how it is
// stored.
HistoryRange range(const char* first, const char* last, const char* currency = "USD") {
  return {day(first), day(last), QString::fromLatin1(currency)};
}

// A close for each day given, its value the day of the month plus `base`.
std::vector<DailyClose> closes(std::initializer_list<const char*> days, double base = 100.0) {
  std::vector<DailyClose> rows;
  for (const char* text : days) {
    // The 5th of a month gives 105, or 205 with a base of 200, so a different base tells the rows
    // of a second answer from those of the first. The order given is kept and nothing is sorted,
    // which lets tests save days out of order.
    rows.push_back({day(text), base + day(text).day()});
  }
  return rows;
}

// The days and closes of a bulk read, without the days they were fetched on.
std::vector<DailyClose> plain(const std::vector<StoredClose>& stored) {
  std::vector<DailyClose> rows;
  for (const StoredClose& close : stored) {
    // Dropping fetched_on lets a bulk read be compared directly with what closes() builds.
    rows.push_back({close.day, close.close});
  }
  return rows;
}

// GoogleTest constructs a new fixture object for each test, so no test uses the db_ or session_
// object of another.
class MarketStoreTest : public ::testing::Test {
 protected:
  std::vector<DailyClose> all_closes(const char* symbol) {
    // The bounds lie far outside the days used here, so a row that should have been removed, or
    // that landed on a wrong day, shows up in the comparison.
    return load_closes(session_, QString::fromLatin1(symbol), QDate(1900, 1, 1), QDate(2100, 1, 1));
  }

  // Declared before session_, so it is constructed first and destroyed last: the session ends
  // while db_ still exists.
  TempDatabase db_;
  TestSession session_;
};

// Saves one after the other on one symbol, and what is stored after the last.
struct Save {
  HistoryRange range;
  // May hold fewer days than the range, since a day in the range without a close is a valid
  // answer.
  std::vector<DailyClose> closes;
};

struct RangeCase {
  const char* name;
  std::vector<Save> saves;
  // The union of the saved ranges, with the currency of the last save.
  HistoryRange stored_range;
  std::vector<DailyClose> stored_closes;
};

// Prints the case by its name alone; without this overload GoogleTest would fall back to dumping
// the bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// In inside_keeps_the_range the first save covers the 2nd to the 13th with closes on the 2nd, 5th
// and 13th. The second asks for the 4th to the 6th and brings only the 4th, at base 300. The 5th
// goes because it was asked again and had no close, the 4th arrives as 304, and the 2nd and 13th
// stay at 102 and 113. The range still ends on the 13th.
const RangeCase RANGE_CASES[] = {
    {"first_fetch",
     {{range("2026-03-02", "2026-03-08"), closes({"2026-03-02", "2026-03-03", "2026-03-06"})}},
     range("2026-03-02", "2026-03-08"),
     closes({"2026-03-02", "2026-03-03", "2026-03-06"})},
    // The day after the stored range adjoins it: one interval, no gap.
    {"later_days_adjoin",
     {{range("2026-03-02", "2026-03-06"), closes({"2026-03-02", "2026-03-06"})},
      {range("2026-03-07", "2026-03-13"), closes({"2026-03-09", "2026-03-13"})}},
     range("2026-03-02", "2026-03-13"),
     closes({"2026-03-02", "2026-03-06", "2026-03-09", "2026-03-13"})},
    {"earlier_days_adjoin",
     {{range("2026-03-09", "2026-03-13"), closes({"2026-03-09"})},
      {range("2026-03-02", "2026-03-08"), closes({"2026-03-02"})}},
     range("2026-03-02", "2026-03-13"),
     closes({"2026-03-02", "2026-03-09"})},
    // The days asked again hold what the last answer said: a changed close, a day without one.
    {"overlap_replaces_the_days_asked_again",
     {{range("2026-03-02", "2026-03-06"), closes({"2026-03-02", "2026-03-05", "2026-03-06"})},
      {range("2026-03-05", "2026-03-13"), closes({"2026-03-05", "2026-03-10"}, 200.0)}},
     range("2026-03-02", "2026-03-13"),
     {{day("2026-03-02"), 102.0}, {day("2026-03-05"), 205.0}, {day("2026-03-10"), 210.0}}},
    {"inside_keeps_the_range",
     {{range("2026-03-02", "2026-03-13"), closes({"2026-03-02", "2026-03-05", "2026-03-13"})},
      {range("2026-03-04", "2026-03-06"), closes({"2026-03-04"}, 300.0)}},
     range("2026-03-02", "2026-03-13"),
     {{day("2026-03-02"), 102.0}, {day("2026-03-04"), 304.0}, {day("2026-03-13"), 113.0}}},
    // Both sides at once, and the currency of the last chart.
    {"around_widens_both_ends",
     {{range("2026-03-05", "2026-03-06"), closes({"2026-03-05"})},
      {range("2026-03-02", "2026-03-13", "GBP"), closes({"2026-03-02", "2026-03-13"})}},
     range("2026-03-02", "2026-03-13", "GBP"),
     closes({"2026-03-02", "2026-03-13"})},
    // A day given twice keeps the later close.
    {"a_day_twice",
     {{range("2026-03-02", "2026-03-02"), {{day("2026-03-02"), 1.0}, {day("2026-03-02"), 2.0}}}},
     range("2026-03-02", "2026-03-02"),
     {{day("2026-03-02"), 2.0}}},
};

// The parameter comes in through WithParamInterface because MarketStoreTest already derives from
// ::testing::Test; TestWithParam would add a second Test base.
class ClosesRangeTest : public MarketStoreTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ClosesRangeTest, TheRangeIsTheUnionAndTheClosesThoseOfTheLastAnswer) {
  const RangeCase& c = GetParam();
  for (const Save& save : c.saves) {
    // The saves run in the order listed on one symbol, so each one meets the range and closes left
    // by those before it.
    save_closes(session_, QStringLiteral("VTI"), save.range, save.closes, FETCHED);
  }
  session_.commit();
  EXPECT_EQ(load_history_range(session_, QStringLiteral("VTI")), c.stored_range);
  EXPECT_EQ(all_closes("VTI"), c.stored_closes);
  // The time is kept as UTC text to the second, without a zone, so 23:00 UTC can be compared as a
  // plain string.
  EXPECT_EQ(query_text(session_, "SELECT fetched_at FROM market_history_range WHERE symbol = 'VTI'"),
            "2026-03-20 23:00:00");
}

INSTANTIATE_TEST_SUITE_P(Saves, ClosesRangeTest, ::testing::ValuesIn(RANGE_CASES), CaseName());

// What save_closes refuses, beside a stored range of 2026-03-09..2026-03-13; nothing is written then.
struct RefusalCase {
  const char* name;
  HistoryRange range;
  std::vector<DailyClose> closes;
  // Varies because one rule depends on it: the range may not end after the UTC day of the fetch.
  QDateTime fetched_at;
  // The text expected in the std::invalid_argument; it tells which rule refused the save, so a
  // case cannot pass on the wrong one.
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// One hour ahead of UTC on the March days used here. It has to stay above REFUSAL_CASES, which
// uses it: objects like these are initialized in the order they are defined in the file.
const QTimeZone BERLIN("Europe/Berlin");

// Beside a stored 9th to 13th, a new range may start as late as the 14th or end as early as the
// 8th. Starting on the 15th would leave the 14th uncovered, and ending on the 7th would leave the
// 8th. The reversed range, 12th to 10th, lies within the stored days, so no gap can be the reason
// for its refusal. The 14th to 15th adjoins correctly and is refused only for its close on the
// 16th.
const RefusalCase REFUSAL_CASES[] = {
    {"gap_after", range("2026-03-15", "2026-03-20"), {}, FETCHED, "leaves a gap"},
    {"gap_before", range("2026-03-01", "2026-03-07"), {}, FETCHED, "leaves a gap"},
    {"ends_before_it_starts", range("2026-03-12", "2026-03-10"), {}, FETCHED, "ends before it starts"},
    {"close_outside", range("2026-03-14", "2026-03-15"), closes({"2026-03-16"}), FETCHED, "outside its history range"},
    // 00:30 in Berlin on the 17th is still the 16th in UTC: the 17th is not over anywhere.
    {"ends_on_a_day_not_over",
     range("2026-03-14", "2026-03-17"),
     {},
     QDateTime(QDate(2026, 3, 17), QTime(0, 30), BERLIN),
     "a day not over"},
};

class ClosesRefusalTest : public MarketStoreTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ClosesRefusalTest, RefusesAndWritesNothing) {
  const RefusalCase& c = GetParam();
  // Gives the refused save something to damage: a range that could be widened and a close that
  // could be replaced.
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-09", "2026-03-13"), closes({"2026-03-10"}), FETCHED);
  EXPECT_THAT([&] { save_closes(session_, QStringLiteral("VTI"), c.range, c.closes, c.fetched_at); },
              throws_with_text<std::invalid_argument>(c.message));
  // The test rolls nothing back before reading, so a range widened or a close written ahead of the
  // exception would show here.
  EXPECT_EQ(load_history_range(session_, QStringLiteral("VTI")), range("2026-03-09", "2026-03-13"));
  EXPECT_EQ(all_closes("VTI"), closes({"2026-03-10"}));
}

INSTANTIATE_TEST_SUITE_P(Ranges, ClosesRefusalTest, ::testing::ValuesIn(REFUSAL_CASES), CaseName());

// The accepting side of the rule that ends_on_a_day_not_over refuses. Here the last day, the 16th,
// equals the UTC date of the fetch; there the 17th is one day past a UTC date of the 16th.
TEST_F(MarketStoreTest, TheLastDayMayBeTheUtcDayOfTheFetch) {
  // 23:30 in Berlin on the 16th is 22:30 UTC: the 16th is over in Asia and may be stored.
  save_closes(session_, QStringLiteral("7203.T"), range("2026-03-16", "2026-03-16", "JPY"), closes({"2026-03-16"}),
              QDateTime(QDate(2026, 3, 16), QTime(23, 30), BERLIN));
  EXPECT_EQ(load_history_range(session_, QStringLiteral("7203.T")), range("2026-03-16", "2026-03-16", "JPY"));
  EXPECT_EQ(query_text(session_, "SELECT fetched_at FROM market_history_range"), "2026-03-16 22:30:00");
}

TEST_F(MarketStoreTest, SymbolsAndCurrenciesAreKeptInTheirOneForm) {
  // Blanks around the symbol and the currency are trimmed and letters raised to capitals on
  // saving, giving VOD.L and GBP.
  save_closes(session_, QStringLiteral(" vod.l "), range("2026-03-02", "2026-03-03", " gbp"), closes({"2026-03-02"}),
              FETCHED);
  save_manual_price(session_, QStringLiteral("fund x"), day("2026-03-02"), Decimal::from_string("10.5"),
                    QStringLiteral("eur "));
  EXPECT_EQ(query_text(session_, "SELECT symbol || ' ' || currency FROM market_history_range"), "VOD.L GBP");
  // Manual prices share the market_close table with fetched closes, so both symbols appear. The
  // inner SELECT sorts because group_concat promises no order of its own.
  EXPECT_EQ(
      query_text(session_, "SELECT group_concat(symbol, ',') FROM (SELECT symbol FROM market_close ORDER BY symbol)"),
      "FUND X,VOD.L");
  // Readers bring the symbol they are asked for into the same form, so a different spelling still
  // finds the rows.
  EXPECT_EQ(all_closes("Vod.L"), closes({"2026-03-02"}));
  EXPECT_EQ(load_closes_of_symbols(session_, {QStringLiteral("vod.l")}).size(), 1u);
  EXPECT_EQ(list_manual_prices(session_, QStringLiteral("Fund X")),
            (std::vector<ManualPrice>{
                {QStringLiteral("FUND X"), day("2026-03-02"), Decimal::from_string("10.5"), QStringLiteral("EUR")}}));
}

TEST_F(MarketStoreTest, LoadClosesReadsTheDaysAskedOldestFirst) {
  // Saved out of order on purpose: ascending days in the result cannot come from the order of
  // insertion.
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-02", "2026-03-13"),
              closes({"2026-03-13", "2026-03-02", "2026-03-09", "2026-03-05"}), FETCHED);
  // Both bounds are inclusive, so the 5th and the 9th are returned themselves.
  EXPECT_EQ(load_closes(session_, QStringLiteral("VTI"), day("2026-03-05"), day("2026-03-09")),
            closes({"2026-03-05", "2026-03-09"}));
  // Days inside the stored range but without a close give an empty result and no error, whereas a
  // symbol that was not saved has no range at all.
  EXPECT_TRUE(load_closes(session_, QStringLiteral("VTI"), day("2026-03-10"), day("2026-03-12")).empty());
  EXPECT_FALSE(load_history_range(session_, QStringLiteral("BND")).has_value());
}

TEST_F(MarketStoreTest, BulkReadGroupsTheSymbolsAskedInKeyOrder) {
  // Stored out of order, with a symbol nobody asks for and a manual price among them.
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-02", "2026-03-06"), closes({"2026-03-06", "2026-03-02"}),
              FETCHED);
  // Written out instead of built by closes(), to carry fractional rates, with the later day first.
  save_closes(session_, QStringLiteral("EURUSD=X"), range("2026-03-02", "2026-03-06"),
              {{day("2026-03-03"), 1.0825}, {day("2026-03-02"), 1.0811}}, FETCHED);
  save_closes(session_, QStringLiteral("AAPL"), range("2026-03-05", "2026-03-05"), closes({"2026-03-05"}), FETCHED);
  save_closes(session_, QStringLiteral("KO"), range("2026-03-02", "2026-03-02"), closes({"2026-03-02"}), FETCHED);
  // Falls between the two VTI closes, on the 4th; the bulk read must still give only the 2nd and
  // the 6th.
  save_manual_price(session_, QStringLiteral("VTI"), day("2026-03-04"), Decimal(1), QStringLiteral("USD"));

  // NONE has no rows and gets no group, VTI asked twice in two spellings gets one, and KO is
  // stored but not asked for. Three groups remain, sorted by symbol whatever the order of the
  // request.
  const std::vector<SymbolCloses> read =
      load_closes_of_symbols(session_, {QStringLiteral("VTI"), QStringLiteral("NONE"), QStringLiteral("EURUSD=X"),
                                        QStringLiteral("vti"), QStringLiteral("AAPL")});
  std::vector<std::string> symbols;
  for (const SymbolCloses& group : read) {
    symbols.push_back(group.symbol.toStdString());
  }
  EXPECT_EQ(symbols, (std::vector<std::string>{"AAPL", "EURUSD=X", "VTI"}));
  // Stops the test here if a group is missing, as the lines below index up to read[2].
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(plain(read[0].closes), closes({"2026-03-05"}));
  EXPECT_EQ(plain(read[1].closes), (std::vector<DailyClose>{{day("2026-03-02"), 1.0811}, {day("2026-03-03"), 1.0825}}));
  EXPECT_EQ(plain(read[2].closes), closes({"2026-03-02", "2026-03-06"}));
  // Each close with the UTC day it was fetched on: it is adjusted for the splits known then.
  EXPECT_EQ(read[0].closes.front().fetched_on, FETCHED.toUTC().date());
  // An empty list means no symbols, not all of them.
  EXPECT_TRUE(load_closes_of_symbols(session_, {}).empty());

  std::vector<std::string> ranges;
  // This reader takes no list of symbols, so KO appears here although the bulk read left it out.
  for (const SymbolHistoryRange& stored : load_history_ranges(session_)) {
    ranges.push_back(stored.symbol.toStdString());
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"AAPL", "EURUSD=X", "KO", "VTI"}));
}

TEST_F(MarketStoreTest, ManualPricesAndMarketClosesOfOneDayAreKeptApart) {
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-02", "2026-03-06"), closes({"2026-03-03"}), FETCHED);
  // The same symbol and day as the close above: the two rows must exist side by side, neither
  // replacing the other.
  save_manual_price(session_, QStringLiteral("VTI"), day("2026-03-03"), Decimal::from_string("99.5"),
                    QStringLiteral("USD"));
  // Asking the market for those days again leaves the user's price alone.
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-02", "2026-03-06"), closes({"2026-03-03"}, 200.0),
              FETCHED);
  EXPECT_EQ(all_closes("VTI"), closes({"2026-03-03"}, 200.0));
  // Uses at() so that a missing group throws instead of reading past the end of the vector.
  EXPECT_EQ(plain(load_closes_of_symbols(session_, {QStringLiteral("VTI")}).at(0).closes),
            closes({"2026-03-03"}, 200.0));
  const std::vector<ManualPrice> manual = {
      {QStringLiteral("VTI"), day("2026-03-03"), Decimal::from_string("99.5"), QStringLiteral("USD")}};
  EXPECT_EQ(list_manual_prices(session_, QStringLiteral("VTI")), manual);

  EXPECT_TRUE(delete_manual_price(session_, QStringLiteral("VTI"), day("2026-03-03")));
  // The result tells whether a row was removed, so deleting the same price again returns false and
  // is no error.
  EXPECT_FALSE(delete_manual_price(session_, QStringLiteral("VTI"), day("2026-03-03")));
  EXPECT_TRUE(list_manual_prices(session_).empty());
  // The fetched close of that same day survives the deletion of the manual price.
  EXPECT_EQ(all_closes("VTI"), closes({"2026-03-03"}, 200.0));
}

TEST_F(MarketStoreTest, AManualPriceReplacesThatDaysAndTheListGoesBySymbolAndDay) {
  const auto save = [&](const char* symbol, const char* on, const char* price, const char* currency) {
    save_manual_price(session_, QString::fromLatin1(symbol), day(on), Decimal::from_string(price),
                      QString::fromLatin1(currency));
  };
  save("PRIVATE FUND", "2026-03-10", "101.25", "EUR");
  save("BOND 2031", "2026-03-12", "98.40", "CHF");
  save("PRIVATE FUND", "2026-01-31", "99", "EUR");
  save("PRIVATE FUND", "2026-03-10", "102.5", "GBP");  // the same day again
  // Four saves leave three rows: the second save for 10 March replaced both price and currency,
  // 101.25 EUR becoming 102.5 GBP. The order is by symbol, then by day, so the January price comes
  // first although it was saved later.
  const std::vector<ManualPrice> expected = {
      {QStringLiteral("BOND 2031"), day("2026-03-12"), Decimal::from_string("98.4"), QStringLiteral("CHF")},
      {QStringLiteral("PRIVATE FUND"), day("2026-01-31"), Decimal::from_string("99"), QStringLiteral("EUR")},
      {QStringLiteral("PRIVATE FUND"), day("2026-03-10"), Decimal::from_string("102.5"), QStringLiteral("GBP")},
  };
  EXPECT_EQ(list_manual_prices(session_), expected);
  EXPECT_EQ(list_manual_prices(session_, QStringLiteral("BOND 2031")),
            std::vector<ManualPrice>(expected.begin(), expected.begin() + 1));
  // save_manual_price takes no time from the caller, so the exact value cannot be known here. The
  // GLOB checks the shape instead, the same date and time text that fetched closes carry, and the
  // count shows that all three rows have it.
  EXPECT_EQ(query_text(session_,
                       "SELECT COUNT(*) FROM market_close WHERE source = 'manual' AND fetched_at GLOB "
                       "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            "3");
}

TEST_F(MarketStoreTest, AQuoteReplacesTheSymbolsAndItsTimesReadBackAsTheSameInstants) {
  const QDateTime berlin_noon(QDate(2026, 3, 16), QTime(12, 0), BERLIN);
  save_quote(session_, {QStringLiteral("VTI"), Decimal::from_string("301.5"), QStringLiteral("USD"), std::nullopt,
                        QDateTime(QDate(2026, 3, 15), QTime(9, 0), Qt::UTC)});
  // Replaces the quote above as a whole, although the symbol is in small letters: the price, the
  // currency, the fetch time and the market time that was absent before.
  save_quote(session_, {QStringLiteral("vti"), Decimal::from_string("302.25"), QStringLiteral("usd"),
                        QDateTime(QDate(2026, 3, 13), QTime(20, 0), Qt::UTC), berlin_noon});
  // Without a currency or market time; both must read back as absent.
  save_quote(session_,
             {QStringLiteral("BTC-USD"), Decimal::from_string("70123.45"), std::nullopt, std::nullopt, berlin_noon});

  const std::vector<StoredQuote> quotes = load_quotes(session_);
  // Two and not three, as the second VTI quote took the place of the first. The assertion also
  // guards the indexing below.
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(quotes[0].symbol, QStringLiteral("BTC-USD"));
  EXPECT_EQ(quotes[0].currency, std::nullopt);
  EXPECT_EQ(quotes[0].market_time, std::nullopt);
  EXPECT_EQ(quotes[1].symbol, QStringLiteral("VTI"));
  EXPECT_EQ(quotes[1].price, Decimal::from_string("302.25"));
  EXPECT_EQ(quotes[1].currency, QStringLiteral("USD"));
  ASSERT_TRUE(quotes[1].market_time.has_value());
  // Comparing seconds since the epoch checks the instant and leaves aside which zone the QDateTime
  // is expressed in. Noon in Berlin is likewise stored as 11:00 UTC.
  EXPECT_EQ(quotes[1].market_time->toSecsSinceEpoch(),
            QDateTime(QDate(2026, 3, 13), QTime(20, 0), Qt::UTC).toSecsSinceEpoch());
  EXPECT_EQ(quotes[1].fetched_at.toSecsSinceEpoch(), berlin_noon.toSecsSinceEpoch());
  EXPECT_EQ(query_text(session_, "SELECT fetched_at FROM market_quote WHERE symbol = 'VTI'"), "2026-03-16 11:00:00");
}

TEST_F(MarketStoreTest, EventsOfTheDaysAskedAreReplacedAndThoseOfOtherDaysKept) {
  // The first list holds splits as day, numerator and denominator; the second holds dividends as
  // day, amount and currency.
  const MarketEvents first = {
      {{day("2024-06-10"), Decimal(10), Decimal(1)}},
      {{day("2024-03-05"), 0.04, QStringLiteral("usd")}, {day("2025-03-05"), 0.25, QStringLiteral("USD")}},
  };
  save_events(session_, QStringLiteral("NVDA"), day("2024-01-01"), day("2025-12-31"), first);
  save_events(session_, QStringLiteral("KO"), day("2025-01-01"), day("2025-12-31"),
              {{}, {{day("2025-06-13"), 0.51, std::nullopt}}});
  // A later chart over 2025 only: its dividend changed, the 2024 events stay.
  save_events(session_, QStringLiteral("NVDA"), day("2025-01-01"), day("2025-12-31"),
              {{{day("2025-11-20"), Decimal(1), Decimal(4)}}, {{day("2025-03-05"), 0.01, QStringLiteral("USD")}}});

  // The second NVDA save asked for 2025 only. The dividend of 5 March 2025 went from 0.25 to 0.01
  // and the November split was added, while the split and dividend of 2024 lie outside those days
  // and stay. The currency given as "usd" reads back as "USD".
  const MarketEvents expected = {
      {{day("2024-06-10"), Decimal::from_string("10"), Decimal::from_string("1")},
       {day("2025-11-20"), Decimal::from_string("1"), Decimal::from_string("4")}},
      {{day("2024-03-05"), 0.04, QStringLiteral("USD")}, {day("2025-03-05"), 0.01, QStringLiteral("USD")}},
  };
  EXPECT_EQ(load_events(session_, QStringLiteral("nvda")), expected);
  const std::vector<SymbolEvents> both =
      load_events_of_symbols(session_, {QStringLiteral("NVDA"), QStringLiteral("KO"), QStringLiteral("VTI")});
  // VTI has no events and so gets no group, and KO comes before NVDA although it was asked for
  // second.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].symbol, QStringLiteral("KO"));
  EXPECT_EQ(both[0].events.dividends.size(), 1u);
  EXPECT_EQ(both[1].symbol, QStringLiteral("NVDA"));
  EXPECT_EQ(both[1].events, expected);

  EXPECT_THAT(
      [&] {
        // The split is dated 1 February, one day past the end of the days asked, so the save is
        // refused and the stored events stay as they were.
        save_events(session_, QStringLiteral("NVDA"), day("2026-01-01"), day("2026-01-31"),
                    {{{day("2026-02-01"), Decimal(2), Decimal(1)}}, {}});
      },
      throws_with_text<std::invalid_argument>("outside the days"));
  EXPECT_EQ(load_events(session_, QStringLiteral("NVDA")), expected);
}

// A row another tool wrote that a reader cannot use: left out, the rest read, one warning line.
struct UnreadableCase {
  const char* name;
  // Run as plain SQL, past the save functions, which take typed values and could not be handed
  // most of these.
  std::string insert;
  // Expected in the warning, and also decides whether VTI's own range row must make way first.
  const char* table;
  // Reads what the row's table holds for VTI (or every range); the count of items read.
  std::function<std::size_t(Session&)> read;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

std::size_t bulk_closes(Session& session) {
  const std::vector<SymbolCloses> read = load_closes_of_symbols(session, {QStringLiteral("VTI")});
  // A symbol without readable rows may have no group at all, so front() is called only after the
  // check.
  return read.empty() ? 0 : read.front().closes.size();
}

std::size_t closes_between(Session& session) {
  // Compared as text, 2026-13-04 falls between these bounds, while 'last week' sorts after both.
  // That second row is therefore used with bulk_closes, which sets no bounds on the day.
  return load_closes(session, QStringLiteral("VTI"), QDate(2000, 1, 1), QDate(2100, 1, 1)).size();
}

std::size_t manual_prices(Session& session) { return list_manual_prices(session, QStringLiteral("VTI")).size(); }

std::size_t quotes(Session& session) { return load_quotes(session).size(); }

std::size_t event_count(Session& session) {
  const MarketEvents events = load_events(session, QStringLiteral("VTI"));
  // Counting both kinds together lets the split and the dividend cases share one reader.
  return events.splits.size() + events.dividends.size();
}

std::size_t ranges(Session& session) { return load_history_ranges(session).size(); }

// Takes the whole parenthesized tuple, its six values in the order of the columns named here.
std::string close_row(const char* values) {
  return std::string("INSERT INTO market_close (symbol, day, close, source, currency, fetched_at) VALUES ") + values;
}

// The added closes and events are dated 4 March or carry an unusable day, so they do not collide
// with the readable rows of 2 March. The source column decides the reader: 'manual' rows go to
// manual_prices, the others to the readers of closes. SQLite reads 9e999, too large for a double,
// as infinity, which gives a value that is numeric but still no price.
const UnreadableCase UNREADABLE_CASES[] = {
    {"close_text_bulk", close_row("('VTI', '2026-03-04', 'n/a', 'yahoo', NULL, '2026-03-20')"), "market_close",
     bulk_closes},
    {"close_infinite_bulk", close_row("('VTI', '2026-03-04', 9e999, 'yahoo', NULL, '2026-03-20')"), "market_close",
     bulk_closes},
    {"close_blob_bulk", close_row("('VTI', '2026-03-04', x'00ff', 'yahoo', NULL, '2026-03-20')"), "market_close",
     bulk_closes},
    {"day_text_bulk", close_row("('VTI', 'last week', 5.0, 'yahoo', NULL, '2026-03-20')"), "market_close", bulk_closes},
    {"close_text", close_row("('VTI', '2026-03-04', 'n/a', 'yahoo', NULL, '2026-03-20')"), "market_close",
     closes_between},
    {"day_month_13", close_row("('VTI', '2026-13-04', 5.0, 'yahoo', NULL, '2026-03-20')"), "market_close",
     closes_between},
    {"manual_price_text", close_row("('VTI', '2026-03-04', 'ten', 'manual', 'USD', '2026-03-20')"), "market_close",
     manual_prices},
    {"manual_price_minus_infinity", close_row("('VTI', '2026-03-04', -9e999, 'manual', 'USD', '2026-03-20')"),
     "market_close", manual_prices},
    {"quote_price_text", "INSERT INTO market_quote (symbol, price, fetched_at) VALUES ('VTI', 'abc', '2026-03-20')",
     "market_quote", quotes},
    {"quote_fetched_at_text", "INSERT INTO market_quote (symbol, price, fetched_at) VALUES ('VTI', 1.0, 'yesterday')",
     "market_quote", quotes},
    {"split_ratio_zero",
     "INSERT INTO market_event (symbol, day, kind, numerator, denominator) VALUES ('VTI', '2026-03-04', 'split', 2, 0)",
     "market_event", event_count},
    {"split_ratio_text",
     "INSERT INTO market_event (symbol, day, kind, numerator, denominator) "
     "VALUES ('VTI', '2026-03-04', 'split', 'two', 1)",
     "market_event", event_count},
    {"dividend_amount_null",
     "INSERT INTO market_event (symbol, day, kind, amount) VALUES ('VTI', '2026-03-04', 'dividend', NULL)",
     "market_event", event_count},
    {"event_kind_unknown",
     "INSERT INTO market_event (symbol, day, kind, amount) VALUES ('VTI', '2026-03-04', 'spinoff', 1.0)",
     "market_event", event_count},
    {"range_day_text",
     "INSERT INTO market_history_range (symbol, first_day, last_day, fetched_at) "
     "VALUES ('VTI', 'then', '2026-03-04', '2026-03-20')",
     "market_history_range", ranges},
};

class UnreadableRowTest : public MarketStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableRowTest, IsLeftOutWithOneWarningAndTheRestRead) {
  const UnreadableCase& c = GetParam();
  // One readable item of each kind, then the case's row.
  save_closes(session_, QStringLiteral("AAA"), range("2026-03-02", "2026-03-06"), {}, FETCHED);
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-02", "2026-03-02"), closes({"2026-03-02"}), FETCHED);
  save_manual_price(session_, QStringLiteral("VTI"), day("2026-03-02"), Decimal(1), QStringLiteral("USD"));
  // Stored for AAA, because a symbol has one quote and the cases insert theirs for VTI.
  save_quote(session_, {QStringLiteral("AAA"), Decimal(1), std::nullopt, std::nullopt, FETCHED});
  save_events(session_, QStringLiteral("VTI"), day("2026-03-02"), day("2026-03-02"),
              {{{day("2026-03-02"), Decimal(2), Decimal(1)}}, {}});
  if (std::string(c.table) == "market_history_range") {
    // A symbol has one range, so VTI's goes before the case inserts its own; the range of AAA
    // remains as the readable one.
    exec_sql(session_, "DELETE FROM market_history_range WHERE symbol = 'VTI'");
  }
  exec_sql(session_, c.insert);

  // Created after the setup, so that the log covers the read under test.
  const CapturedLog log("app.db.market_store");
  std::size_t read = 0;
  // Should the read throw, the count stays 0 and the next check fails as well.
  EXPECT_NO_THROW(read = c.read(session_));
  // One in every case: the unreadable row let through would make 2, and a reader giving up on the
  // whole table would make 0.
  EXPECT_EQ(read, 1u);
  EXPECT_NE(
      log.text().find(std::string("warning Left out 1 unreadable row(s) of ") + c.table + ", the first of symbol VTI"),
      std::string::npos)
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadableRowTest, ::testing::ValuesIn(UNREADABLE_CASES), CaseName());

TEST_F(MarketStoreTest, ReadableRowsLeaveNoWarning) {
  save_closes(session_, QStringLiteral("VTI"), range("2026-03-02", "2026-03-06"), closes({"2026-03-02"}), FETCHED);
  // Numeric text another tool wrote reads as the number, as the transactions' figures do.
  exec_sql(session_, close_row("('VTI', '2026-03-03', ' 101.5', 'yahoo', NULL, '2026-03-20')"));
  const CapturedLog log("app.db.market_store");
  EXPECT_EQ(plain(load_closes_of_symbols(session_, {QStringLiteral("VTI")}).at(0).closes),
            (std::vector<DailyClose>{{day("2026-03-02"), 102.0}, {day("2026-03-03"), 101.5}}));
  // Text that converts cleanly, even with a leading blank, counts as readable, so it must not be
  // reported.
  EXPECT_EQ(log.text(), "");
}

// A file of the release before opened read-only, as a start does when it cannot be upgraded: it has
// none of the tables and holds no market data; reading it is no error, and a save fails as on any
// file that may not be written.
TEST(MarketStoreOlderLayoutTest, ReadsNothingFromAFileWithoutTheTablesAndSavesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("portfolio_app.db"));
  // Works on a copy in a temporary folder, so the example file itself is not the one opened.
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(SECOND_LAYOUT_EXAMPLE_FILE), path));
  Session session(path, DatabaseAccess::ReadOnly);
  EXPECT_EQ(load_history_range(session, QStringLiteral("VTI")), std::nullopt);
  EXPECT_TRUE(load_history_ranges(session).empty());
  EXPECT_TRUE(load_closes(session, QStringLiteral("VTI"), QDate(2000, 1, 1), QDate(2100, 1, 1)).empty());
  EXPECT_TRUE(load_closes_of_symbols(session, {QStringLiteral("VTI")}).empty());
  EXPECT_TRUE(load_quotes(session).empty());
  EXPECT_EQ(load_events(session, QStringLiteral("VTI")), MarketEvents{});
  EXPECT_TRUE(load_events_of_symbols(session, {QStringLiteral("VTI")}).empty());
  EXPECT_TRUE(list_manual_prices(session).empty());

  // A save fails as on any file that may not be written.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"closes", [&] { save_closes(session, QStringLiteral("VTI"), range("2026-03-02", "2026-03-02"), {}, FETCHED); }},
      {"quote",
       [&] {
         save_quote(session, {QStringLiteral("VTI"), Decimal(1), std::nullopt, std::nullopt, FETCHED});
       }},
      {"events", [&] { save_events(session, QStringLiteral("VTI"), day("2026-03-02"), day("2026-03-02"), {}); }},
      {"manual_price",
       [&] {
         save_manual_price(session, QStringLiteral("VTI"), day("2026-03-02"), Decimal(1), QStringLiteral("USD"));
       }},
      {"delete_manual_price", [&] { delete_manual_price(session, QStringLiteral("VTI"), day("2026-03-02")); }},
  };
  // The deletion has to throw too, and not return false as it does when there is no such price.
  // The expected text is SQLite's for a database that may not be written, not a complaint about a
  // missing table. The name in the message tells which of the five writes failed.
  for (const auto& [name, write] : writes) {
    EXPECT_THAT(write, throws_with_text<DatabaseError>("attempt to write a readonly database")) << name;
  }
}

}  // namespace
}  // namespace tallyvane
