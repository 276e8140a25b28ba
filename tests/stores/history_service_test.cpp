/*
 * Tests the history service against a temporary SQLite database: saving portfolio snapshots,
 * reading them back, and working out which stretch of time a history range covers. Local times
 * written as text and small dashboard summaries go in; returned snapshots, row counts and window
 * bounds are checked. Saving has a guard that returns the newest row of the same currency when it
 * is less than a set time old, so the gaps between capture times matter in the setups. Faults are
 * injected with triggers, a dropped table or refused commits, to show that errors reach the
 * caller. The last test joins the parts: it seeds example data, finds the first transaction,
 * computes windows and reads the snapshots inside them.
 */
#include "app/services/history_service.h"

#include "app/db/database.h"
#include "app/db/transaction_store.h"
#include "app/db/database_error.h"
#include "fakes/fake_clock.h"
#include "support/core/sql.h"
#include "support/core/sqlite_faults.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <gtest/gtest.h>
#include <ostream>

namespace tallyvane {
namespace {

// Text without an offset is read as local time, and the fraction may be left out. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value; a mistyped time is
// reported with its text and the test runs on.
QDateTime at(const char* text) {
  const QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
  EXPECT_TRUE(value.isValid()) << text;
  return value;
}

// A figure passed as nullopt stays absent in the summary instead of becoming zero, which lets a
// test see what saving does with missing figures.
DashboardSummary summary(const char* currency, std::optional<double> value, std::optional<double> invested = 100.0,
                         std::optional<double> pl = 5.0) {
  DashboardSummary result;
  result.reporting_currency = QString::fromLatin1(currency);
  auto to_decimal = [](std::optional<double> v) -> std::optional<Decimal> {
    return v ? std::optional<Decimal>(Decimal::from_double(*v)) : std::nullopt;
  };
  result.current_market_value = to_decimal(value);
  result.total_invested_capital = to_decimal(invested);
  result.total_unrealized_pl = to_decimal(pl);
  return result;
}

std::vector<double> values_of(const std::vector<PortfolioSnapshot>& snapshots) {
  std::vector<double> values;
  for (const auto& snapshot : snapshots) {
    values.push_back(snapshot.total_value);
  }
  return values;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  TempDatabase database;
};

// --- saving ---------------------------------------------------------------------------------------

struct DedupeCase {
  // Names the case in the test output, so it has to be unique within the suite and use only
  // letters, digits and underscores.
  const char* name;
  const char* second_at;  // the first save is at 2024-05-10T12:00:00.000
  // 1 means the guard returned the first row, 2 means the second save was stored. The test picks
  // its other checks by this number.
  int expected_rows;
};

// GoogleTest finds this overload through the parameter's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const DedupeCase& c, std::ostream* os) { *os << c.name; }

class SnapshotDedupeTest : public HistoryStoreTest, public ::testing::WithParamInterface<DedupeCase> {};

// The second save carries a different value, 2000 against 1000, so the returned figures show
// whether the old row came back untouched or a new one was written.
TEST_P(SnapshotDedupeTest, SameCurrencyWithinTheGuardReturnsTheOldRow) {
  const PortfolioSnapshot first =
      save_portfolio_snapshot_summary(test_database(), summary("USD", 1000.0), at("2024-05-10T12:00:00.000"));
  const PortfolioSnapshot second =
      save_portfolio_snapshot_summary(test_database(), summary("USD", 2000.0), at(GetParam().second_at));
  EXPECT_EQ(count_rows("portfolio_snapshot"), GetParam().expected_rows);
  if (GetParam().expected_rows == 1) {
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.total_value, 1000.0);  // old figures, not updated
    EXPECT_EQ(second.timestamp, first.timestamp);
  } else {
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(second.total_value, 2000.0);
    EXPECT_EQ(second.timestamp, at(GetParam().second_at));
  }
}

// The guard is measured in milliseconds and its end is open: a gap of 59.999 seconds still returns
// the old row, while exactly 60 seconds saves a new one. The next_day case is only 30 seconds
// later by time of day, but 86430 seconds later in fact, so the date has to count as well.
INSTANTIATE_TEST_SUITE_P(Gaps, SnapshotDedupeTest,
                         ::testing::Values(DedupeCase{"same_moment", "2024-05-10T12:00:00.000", 1},
                                           DedupeCase{"after_59_9_seconds", "2024-05-10T12:00:59.900", 1},
                                           DedupeCase{"after_59_999_seconds", "2024-05-10T12:00:59.999", 1},
                                           DedupeCase{"after_60_seconds", "2024-05-10T12:01:00.000", 2},
                                           DedupeCase{"next_day", "2024-05-11T12:00:30.000", 2},
                                           // The clock was set back: a newer stored row never blocks a save.
                                           DedupeCase{"clock_set_back_10_seconds", "2024-05-10T11:59:50.000", 2},
                                           DedupeCase{"clock_set_back_a_day", "2024-05-09T12:00:00.000", 2}),
                         CaseName{});

TEST_F(HistoryStoreTest, GuardLooksOnlyAtTheSameCurrency) {
  save_portfolio_snapshot_summary(test_database(), summary("USD", 1000.0), at("2024-05-10T12:00:00"));
  // Ten seconds after the USD row, yet it is saved, because that row is in another currency. The
  // code is trimmed and put in upper case before it is stored, so later saves under EUR match this
  // row.
  const PortfolioSnapshot eur =
      save_portfolio_snapshot_summary(test_database(), summary(" eur ", 900.0), at("2024-05-10T12:00:10"));
  EXPECT_EQ(eur.reporting_currency, "EUR");
  EXPECT_EQ(count_rows("portfolio_snapshot"), 2);
  // The guard compares with the newest row of that currency.
  const PortfolioSnapshot again =
      save_portfolio_snapshot_summary(test_database(), summary("EUR", 950.0), at("2024-05-10T12:00:30"));
  // The EUR row is 20 seconds old at this point, so the guard returns it and the value 950 is not
  // stored.
  EXPECT_EQ(again.id, eur.id);
}

TEST_F(HistoryStoreTest, GuardLengthCanBeChosen) {
  // With a length of 0 even two saves at the same moment both make a row.
  save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0), at("2024-05-10T12:00:00"), 0);
  save_portfolio_snapshot_summary(test_database(), summary("USD", 2.0), at("2024-05-10T12:00:00"), 0);
  EXPECT_EQ(count_rows("portfolio_snapshot"), 2);
  // Four minutes are 240 seconds, which is inside the chosen 300 but would be well past the
  // default of 60, so the row count stays at 2.
  save_portfolio_snapshot_summary(test_database(), summary("USD", 3.0), at("2024-05-10T12:04:00"), 300);
  EXPECT_EQ(count_rows("portfolio_snapshot"), 2);
}

TEST_F(HistoryStoreTest, NewRowCarriesTheSummaryAndAbsentFiguresAsZero) {
  // A blank currency falls back to USD. The quarter second in the capture time checks that
  // milliseconds survive the save.
  const PortfolioSnapshot full = save_portfolio_snapshot_summary(test_database(), summary("", 1234.56, 1000.01, 234.55),
                                                                 at("2024-05-10T12:00:00.250"));
  ASSERT_TRUE(full.id.has_value());
  EXPECT_EQ(full.reporting_currency, "USD");
  EXPECT_EQ(full.timestamp, at("2024-05-10T12:00:00.250"));
  EXPECT_EQ(full.total_value, 1234.56);
  EXPECT_EQ(full.total_invested, 1000.01);
  EXPECT_EQ(full.total_unrealized_pl, 234.55);

  const PortfolioSnapshot empty = save_portfolio_snapshot_summary(
      test_database(), summary("BTC", std::nullopt, std::nullopt, std::nullopt), at("2024-05-10T12:00:00"));
  EXPECT_EQ(empty.total_value, 0.0);
  EXPECT_EQ(empty.total_invested, std::optional<double>(0.0));
  EXPECT_EQ(empty.total_unrealized_pl, std::optional<double>(0.0));
  // Reads the row again through the history query, so the zeros are checked as stored values and
  // not just in the object that the save returned.
  const auto stored = get_portfolio_history(test_database(), std::nullopt, QStringLiteral("BTC"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].total_invested, std::optional<double>(0.0));  // 0, never empty
}

// The clock is used only because the capture time is nullopt. The second nullopt leaves the guard
// at its default length and is needed to reach the clock parameter behind it.
TEST_F(HistoryStoreTest, SavingWithoutCaptureTimeUsesTheClock) {
  FakeClock clock(at("2024-05-10T12:00:00.250"));
  const PortfolioSnapshot saved =
      save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0), std::nullopt, std::nullopt, clock);
  EXPECT_EQ(saved.timestamp, at("2024-05-10T12:00:00.250"));
}

TEST_F(HistoryStoreTest, GuardFollowsTheClockWithoutCaptureTimes) {
  FakeClock clock(at("2024-05-10T12:00:00"));
  auto save = [&](double value) {
    return save_portfolio_snapshot_summary(test_database(), summary("USD", value), std::nullopt, std::nullopt, clock);
  };
  const PortfolioSnapshot first = save(1.0);
  clock.advance_seconds(59);
  // This save returns the first row and must not refresh its timestamp. Otherwise the save one
  // second later would see a gap of 1 second instead of 60 and would be refused too.
  EXPECT_EQ(save(2.0).id, first.id);
  clock.advance_seconds(1);  // exactly 60 seconds after the first
  const PortfolioSnapshot second = save(3.0);
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second.timestamp, at("2024-05-10T12:01:00"));
  EXPECT_EQ(second.total_value, 3.0);
  EXPECT_EQ(count_rows("portfolio_snapshot"), 2);
}

// The system time cannot be known in advance, so it is read before and after the calls, and both
// the snapshot's timestamp and the window's end must fall between the two readings. Moving either
// reading inside the calls would make the comparison fail or prove nothing.
TEST_F(HistoryStoreTest, WithoutAClockTheSystemClockIsUsed) {
  const QDateTime before = QDateTime::currentDateTime();
  const PortfolioSnapshot saved = save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0));
  const auto window =
      calculate_effective_history_window(HISTORY_RANGE_SINCE_FIRST_TRANSACTION, at("2020-01-01T00:00:00"));
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_LE(before, saved.timestamp);
  EXPECT_LE(saved.timestamp, after);
  ASSERT_TRUE(window.has_value());
  EXPECT_LE(before, window->second);
  EXPECT_LE(window->second, after);
}

TEST_F(HistoryStoreTest, DatabaseFailureOnSaveRollsBackAndReachesTheCaller) {
  // RAISE(ABORT) makes SQLite reject the insert with this text, and the test looks for the same
  // text in the DatabaseError to show that the cause is not lost on the way.
  exec_sql(
      "CREATE TRIGGER refuse_snapshot BEFORE INSERT ON portfolio_snapshot "
      "BEGIN SELECT RAISE(ABORT, 'snapshot refused'); END");
  EXPECT_THAT([&] { save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0), at("2024-05-10T12:00:00")); },
              throws_with_text<DatabaseError>("snapshot refused"));
  EXPECT_EQ(count_rows("portfolio_snapshot"), 0);
}

// A failure between the insert and the commit: the new row is gone when it is read back (a
// trigger moves it to another id), or the commit itself is refused.
struct AfterInsertFault {
  const char* name;
  // Sets up the fault once the test database exists. A fault that lives in the schema returns
  // nullopt; one that is tied to an object's lifetime returns that object, and the caller has to
  // keep it.
  std::optional<ScopedSqliteFault> (*inject)();
  const char* error;
};

void PrintTo(const AfterInsertFault& c, std::ostream* os) { *os << c.name; }

const AfterInsertFault AFTER_INSERT_FAULTS[] = {
    {"row_gone_at_read_back",
     []() -> std::optional<ScopedSqliteFault> {
       // The trigger changes the id within the same statement: a row inserted as 1 becomes 1001,
       // so reading it back under 1 finds nothing although the insert itself succeeded.
       exec_sql(
           "CREATE TRIGGER move_snapshot AFTER INSERT ON portfolio_snapshot "
           "BEGIN UPDATE portfolio_snapshot SET id = NEW.id + 1000 WHERE id = NEW.id; END");
       return std::nullopt;
     },
     "could not be read back"},
    {"commit_refused", []() -> std::optional<ScopedSqliteFault> { return ScopedSqliteFault::refuse_commits(); },
     "constraint failed"},
};

class SnapshotAfterInsertFaultTest : public HistoryStoreTest, public ::testing::WithParamInterface<AfterInsertFault> {};

TEST_P(SnapshotAfterInsertFaultTest, LeavesNoSnapshotAndReachesTheCaller) {
  // Held in a local variable so that the fault is still in force during the save below. Dropping
  // the return value would end a scoped fault before the save starts.
  const std::optional<ScopedSqliteFault> fault = GetParam().inject();
  EXPECT_THAT([&] { save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0), at("2024-05-10T12:00:00")); },
              throws_with_text<DatabaseError>(GetParam().error));
  // By the time of the failure the insert has already run, so an empty table shows that the
  // transaction was rolled back.
  EXPECT_EQ(count_rows("portfolio_snapshot"), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SnapshotAfterInsertFaultTest, ::testing::ValuesIn(AFTER_INSERT_FAULTS), CaseName());

// --- reading --------------------------------------------------------------------------------------

class HistoryReadTest : public HistoryStoreTest {
 protected:
  // Rows are saved out of time order on purpose, so an ascending result cannot come from insertion
  // order. The older USD rows get in after the March one because a newer row does not block a
  // save. On 1 February the EUR and USD rows are half a second apart, and both stay because the
  // guard works per currency.
  void SetUp() override {
    save_portfolio_snapshot_summary(test_database(), summary("USD", 3.0), at("2024-03-01T10:00:00"));
    save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0), at("2024-01-01T10:00:00"));
    save_portfolio_snapshot_summary(test_database(), summary("EUR", 10.0), at("2024-02-01T10:00:00"));
    save_portfolio_snapshot_summary(test_database(), summary("USD", 2.0), at("2024-02-01T10:00:00.500"));
  }
};

// A limit of 0 or below means no limit, not an empty result. The order is by time across
// currencies: EUR 10.0 comes before USD 2.0, which is 500 milliseconds younger.
TEST_F(HistoryReadTest, AllRowsOldestFirstWithoutOrWithZeroLimit) {
  EXPECT_EQ(values_of(get_portfolio_history(test_database())), (std::vector<double>{1.0, 10.0, 2.0, 3.0}));
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), 0)), (std::vector<double>{1.0, 10.0, 2.0, 3.0}));
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), -1)), (std::vector<double>{1.0, 10.0, 2.0, 3.0}));
}

// The limit is applied from the newest end and the rows kept are then returned oldest first. With
// a limit of 2 the USD rows 1, 2, 3 give 2, 3, neither 1, 2 nor 3, 2. A limit above the number of
// rows returns them all.
TEST_F(HistoryReadTest, LimitTakesTheNewestRowsInAscendingOrder) {
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), 1)), (std::vector<double>{3.0}));
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), 2, QStringLiteral("USD"))),
            (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), 10, QStringLiteral("USD"))),
            (std::vector<double>{1.0, 2.0, 3.0}));
}

// The filter goes through the same trimming and upper-casing as a saved currency. A filter of
// blanks counts as no filter and finds all 4 rows, whereas a currency without rows gives an empty
// list and no error.
TEST_F(HistoryReadTest, CurrencyFilterIsNormalisedAndBlankMeansAll) {
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), std::nullopt, QStringLiteral(" eur "))),
            (std::vector<double>{10.0}));
  EXPECT_EQ(get_portfolio_history(test_database(), std::nullopt, QStringLiteral("  ")).size(), 4u);
  EXPECT_TRUE(get_portfolio_history(test_database(), std::nullopt, QStringLiteral("BTC")).empty());
}

TEST_F(HistoryReadTest, BoundsAreInclusive) {
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), std::nullopt, QStringLiteral("USD"),
                                            at("2024-01-01T10:00:00"), at("2024-02-01T10:00:00.500"))),
            (std::vector<double>{1.0, 2.0}));
  // Both bounds are moved inwards by one millisecond, which is enough to lose both rows found
  // above.
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), std::nullopt, QStringLiteral("USD"),
                                            at("2024-01-01T10:00:00.001"), at("2024-02-01T10:00:00.499"))),
            (std::vector<double>{}));
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), std::nullopt, std::nullopt, at("2024-02-01T10:00:00"))),
            (std::vector<double>{10.0, 2.0, 3.0}));
  // With only an end given, the bound at 10:00:00 sharp keeps the EUR row of that instant and
  // leaves out the USD row at 10:00:00.500.
  EXPECT_EQ(values_of(get_portfolio_history(test_database(), std::nullopt, std::nullopt, std::nullopt,
                                            at("2024-02-01T10:00:00"))),
            (std::vector<double>{1.0, 10.0}));
}

// The row is written by SQL with a plain "08:00:00". As text that sorts before "08:00:00.000", so
// a bare string comparison against a start with a fraction would drop it; here both bounds equal
// the row's second and it must still be found.
TEST_F(HistoryStoreTest, BoundsAlsoMatchRowsWrittenWithoutFraction) {
  exec_sql(
      "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency) "
      "VALUES ('2024-04-01 08:00:00', 7.0, 'USD')");
  const auto rows = get_portfolio_history(test_database(), std::nullopt, QStringLiteral("USD"),
                                          at("2024-04-01T08:00:00"), at("2024-04-01T08:00:00"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].timestamp, at("2024-04-01T08:00:00"));
  // The insert left this column NULL, which reads back as nullopt. It differs from a snapshot
  // saved with absent figures, which holds 0.
  EXPECT_EQ(rows[0].total_invested, std::nullopt);
}

// With the table gone, both reading and saving have to throw; an empty history would look like a
// portfolio without snapshots.
TEST_F(HistoryStoreTest, DatabaseFailureOnReadReachesTheCaller) {
  exec_sql("DROP TABLE portfolio_snapshot");
  EXPECT_THROW(get_portfolio_history(test_database()), DatabaseError);
  EXPECT_THROW(save_portfolio_snapshot_summary(test_database(), summary("USD", 1.0)), DatabaseError);
}

// --- ranges and windows ---------------------------------------------------------------------------

TEST(HistoryRangeOptionsTest, SixRangesInSelectorOrder) {
  // An ASSERT, since the loop below indexes the options by the length of the expected list and
  // would run past the end of a shorter one.
  ASSERT_EQ(HISTORY_RANGE_OPTIONS.size(), 6u);
  const std::vector<std::pair<QString, QString>> expected = {{"Since first transaction", "since_first_transaction"},
                                                             {"Last 30 days", "last_30_days"},
                                                             {"Last 90 days", "last_90_days"},
                                                             {"Last 6 months", "last_6_months"},
                                                             {"Last 12 months", "last_12_months"},
                                                             {"Year to date", "year_to_date"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(HISTORY_RANGE_OPTIONS[i].label, expected[i].first);
    EXPECT_EQ(HISTORY_RANGE_OPTIONS[i].key, expected[i].second);
  }
}

struct ShiftCase {
  const char* reference;
  // Counted backwards: 6 goes half a year into the past, and a negative number goes forward.
  int months;
  const char* expected;
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.reference << "_minus_" << c.months; }

class ShiftMonthsTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftMonthsTest, ClampsTheDayAndKeepsTheTime) {
  EXPECT_EQ(shift_months(at(GetParam().reference), GetParam().months), at(GetParam().expected));
}

// A day that the target month lacks becomes that month's last day: 31 August less 6 months is 29
// February in 2024 but 28 February in 2023. The year 2000 is a leap year and 2100 is not, which
// covers the century rule. Thirty months back from July 2024 crosses two year ends to January
// 2022, and minus 2 from 31 December 2024 gives 28 February 2025.
INSTANTIATE_TEST_SUITE_P(MonthEnds, ShiftMonthsTest,
                         ::testing::Values(ShiftCase{"2024-08-31T10:15:30.123", 6, "2024-02-29T10:15:30.123"},
                                           ShiftCase{"2023-08-31T10:15:30.123", 6, "2023-02-28T10:15:30.123"},
                                           ShiftCase{"2024-02-29T23:59:59.999", 12, "2023-02-28T23:59:59.999"},
                                           ShiftCase{"2024-03-15T08:00:00", 6, "2023-09-15T08:00:00"},
                                           ShiftCase{"2024-01-31T00:00:00", 1, "2023-12-31T00:00:00"},
                                           ShiftCase{"2024-05-31T12:00:00", 1, "2024-04-30T12:00:00"},
                                           ShiftCase{"2024-06-30T12:00:00", 12, "2023-06-30T12:00:00"},
                                           ShiftCase{"2000-08-31T12:00:00", 6, "2000-02-29T12:00:00"},
                                           ShiftCase{"2100-08-31T12:00:00", 6, "2100-02-28T12:00:00"},
                                           ShiftCase{"2024-07-15T12:00:00", 30, "2022-01-15T12:00:00"},
                                           ShiftCase{"2024-12-31T12:00:00", -2, "2025-02-28T12:00:00"}),
                         CaseName{});

struct WindowCase {
  const char* name;
  QString range_key;
  const char* first_transaction_at;
  const char* now;
  const char* expected_start;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class HistoryWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The start is the later of the two dates but is also held back to now, so a window never begins
// after its end. The end is the given now, unchanged.
TEST_P(HistoryWindowTest, StartsAtTheLaterOfRangeStartAndFirstTransaction) {
  const auto window =
      calculate_effective_history_window(GetParam().range_key, at(GetParam().first_transaction_at), at(GetParam().now));
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->first, at(GetParam().expected_start));
  EXPECT_EQ(window->second, at(GetParam().now));
}

// An unknown key acts like since_first_transaction. For first_transaction_inside_range, 90 days
// before 10 May is 10 February, so the first trade on 1 May wins. For first_transaction_in_future
// the start of 1 June is cut to 10 May 12:00, which gives a window of zero length.
INSTANTIATE_TEST_SUITE_P(
    Ranges, HistoryWindowTest,
    ::testing::Values(WindowCase{"since_first", HISTORY_RANGE_SINCE_FIRST_TRANSACTION, "2023-06-01T00:00:00",
                                 "2024-05-10T12:00:00", "2023-06-01T00:00:00"},
                      WindowCase{"unknown_key", "last_century", "2023-06-01T00:00:00", "2024-05-10T12:00:00",
                                 "2023-06-01T00:00:00"},
                      WindowCase{"last_30_days", HISTORY_RANGE_LAST_30_DAYS, "2023-06-01T00:00:00",
                                 "2024-05-10T12:34:56.789", "2024-04-10T12:34:56.789"},
                      WindowCase{"last_90_days", HISTORY_RANGE_LAST_90_DAYS, "2023-06-01T00:00:00",
                                 "2024-05-10T12:00:00", "2024-02-10T12:00:00"},
                      WindowCase{"last_6_months_clamped", HISTORY_RANGE_LAST_6_MONTHS, "2023-06-01T00:00:00",
                                 "2024-08-31T18:00:00", "2024-02-29T18:00:00"},
                      WindowCase{"last_12_months", HISTORY_RANGE_LAST_12_MONTHS, "2020-01-01T00:00:00",
                                 "2024-05-10T12:00:00", "2023-05-10T12:00:00"},
                      WindowCase{"year_to_date_on_new_year", HISTORY_RANGE_YEAR_TO_DATE, "2020-01-01T00:00:00",
                                 "2024-01-01T09:00:00", "2024-01-01T00:00:00"},
                      WindowCase{"first_transaction_inside_range", HISTORY_RANGE_LAST_90_DAYS, "2024-05-01T00:00:00",
                                 "2024-05-10T12:00:00", "2024-05-01T00:00:00"},
                      WindowCase{"first_transaction_in_future", HISTORY_RANGE_LAST_30_DAYS, "2024-06-01T00:00:00",
                                 "2024-05-10T12:00:00", "2024-05-10T12:00:00"}),
    CaseName{});

// Without a first transaction there is nothing to chart, so callers must check the optional before
// they use the bounds, even for a fixed range such as 30 days.
TEST(HistoryWindowNoTransactionsTest, NoFirstTransactionGivesNoWindow) {
  EXPECT_FALSE(calculate_effective_history_window(HISTORY_RANGE_LAST_30_DAYS, std::nullopt, at("2024-05-10T12:00:00"))
                   .has_value());
}

// The clock supplies the end, and the range is counted back from that same reading, so both bounds
// carry the same 12:34:56.789.
TEST(HistoryWindowNoTransactionsTest, EndDefaultsToTheClocksNow) {
  const FakeClock clock(at("2024-05-10T12:34:56.789"));
  const auto window =
      calculate_effective_history_window(HISTORY_RANGE_LAST_30_DAYS, at("2020-01-01T00:00:00"), std::nullopt, clock);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->first, at("2024-04-10T12:34:56.789"));
  EXPECT_EQ(window->second, at("2024-05-10T12:34:56.789"));
}

TEST(FirstTransactionTest, MidnightOfTheEarliestDatedTransaction) {
  EXPECT_FALSE(get_first_transaction_datetime({}).has_value());
  // Has no date set, and on its own it gives no result. In the mixed list below it is skipped, so
  // it neither hides the dated ones nor counts as the earliest.
  Transaction undated;
  EXPECT_FALSE(get_first_transaction_datetime({undated}).has_value());

  Transaction later;
  later.transaction_date = QDate(2024, 3, 5);
  Transaction earlier;
  earlier.transaction_date = QDate(2023, 11, 20);
  EXPECT_EQ(get_first_transaction_datetime({later, undated, earlier}), at("2023-11-20T00:00:00"));
}

TEST_F(HistoryStoreTest, FirstRunDataFitsTheRanges) {
  const FakeClock clock(at("2024-05-10T12:00:00"));
  {
    // The data must be committed before the block ends, because the transactions are read through
    // a second session and the snapshots through test_database().
    TestSession session;
    ASSERT_TRUE(seed_example_data(session, clock));
    session.commit();
  }
  std::vector<Transaction> transactions;
  {
    TestSession session;
    transactions = list_transactions(session);
  }
  const auto first = get_first_transaction_datetime(transactions);
  ASSERT_TRUE(first.has_value());
  // Seeding places its dates relative to the given clock: 330 days before 10 May 2024 is 15 June
  // 2023. The windows below use the same clock, so the counts do not depend on the day the test
  // runs.
  EXPECT_EQ(*first, QDateTime(QDate(2024, 5, 10).addDays(-330), QTime(0, 0)));

  const auto month = calculate_effective_history_window(HISTORY_RANGE_LAST_30_DAYS, first, std::nullopt, clock);
  ASSERT_TRUE(month.has_value());
  // The month window runs from 10 April 12:00 to 10 May 12:00 and holds 2 USD snapshots; the full
  // window ends at the same moment and holds 6, so the other 4 are older than the month.
  EXPECT_EQ(
      get_portfolio_history(test_database(), std::nullopt, QStringLiteral("USD"), month->first, month->second).size(),
      2u);

  const auto all =
      calculate_effective_history_window(HISTORY_RANGE_SINCE_FIRST_TRANSACTION, first, std::nullopt, clock);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->first, *first);
  EXPECT_EQ(get_portfolio_history(test_database(), std::nullopt, QStringLiteral("USD"), all->first, all->second).size(),
            6u);
}

}  // namespace
}  // namespace tallyvane
