/*
 * Checks how portfolio snapshots are inserted, read by id, looked up as the latest of a currency,
 * and listed by currency, time range and count. Rows are built by small helpers and go through one
 * uncommitted session per test; raw SQL adds rows the store would not write itself, such as
 * infinite or non-numeric values. Lists are compared by their total values alone, so the rows of a
 * list test carry different totals that identify them.
 */
#include "app/db/snapshot_store.h"
#include "app/db/database_error.h"
#include "support/core/sql.h"
#include "support/core/case_name.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// Reads ISO text with or without milliseconds. There is no zone in the text, so the result is
// local time.
QDateTime at(const char* text) {
  const QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
  EXPECT_TRUE(value.isValid()) << text;
  return value;
}

// Leaves the id, the invested amount and the P/L as they are by default; a test that needs them
// sets them on the returned row.
PortfolioSnapshot snapshot(const char* timestamp, double value, const char* currency = "USD") {
  PortfolioSnapshot row;
  row.timestamp = at(timestamp);
  row.total_value = value;
  row.reporting_currency = QString::fromUtf8(currency);
  return row;
}

// Keeps the order of the rows, so one comparison checks both which rows came back and how they
// were sorted.
std::vector<double> values_of(const std::vector<PortfolioSnapshot>& rows) {
  std::vector<double> values;
  for (const auto& row : rows) {
    values.push_back(row.total_value);
  }
  return values;
}

class SnapshotStoreTest : public ::testing::Test {
 protected:
  TempDatabase db_;
  TestSession session_;
};

TEST_F(SnapshotStoreTest, InsertedRowReadsBackWithAllFields) {
  PortfolioSnapshot full = snapshot("2024-05-10T12:00:00.250", 1234.56, "EUR");
  full.id = 999;  // ignored: the database chooses
  full.total_invested = 1000.01;
  full.total_unrealized_pl = -0.5;
  const std::int64_t id = insert_snapshot(session_, full);
  EXPECT_NE(id, 999);

  const auto row = get_snapshot(session_, id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->id, id);
  EXPECT_EQ(row->timestamp, at("2024-05-10T12:00:00.250"));
  // Exact comparison of doubles is right here: SQLite stores a REAL as the same 8-byte number, so
  // nothing is rounded on the way.
  EXPECT_EQ(row->total_value, 1234.56);
  EXPECT_EQ(row->reporting_currency, QStringLiteral("EUR"));
  EXPECT_EQ(row->total_invested, 1000.01);
  EXPECT_EQ(row->total_unrealized_pl, -0.5);

  // Looks at the stored text itself: 250 ms must be written as ".250000", since the time filters
  // depend on one fixed format.
  EXPECT_EQ(query_text(session_, "SELECT timestamp FROM portfolio_snapshot WHERE id = ?", {std::int64_t{id}}),
            "2024-05-10 12:00:00.250000");

  EXPECT_EQ(get_snapshot(session_, id + 1), std::nullopt);
}

TEST_F(SnapshotStoreTest, AbsentFiguresStayAbsent) {
  // The total of 0.0 is a real figure, while the two unset figures must come back as absent and
  // not as 0.
  const std::int64_t id = insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 0.0));
  const auto row = get_snapshot(session_, id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->total_invested, std::nullopt);
  EXPECT_EQ(row->total_unrealized_pl, std::nullopt);
}

TEST_F(SnapshotStoreTest, LatestIsTheGreatestTimestampOfThatExactCurrency) {
  EXPECT_EQ(latest_snapshot(session_, QStringLiteral("USD")), std::nullopt);
  insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 2.0));
  insert_snapshot(session_, snapshot("2024-05-09T12:00:00", 1.0));  // newer id, older time
  insert_snapshot(session_, snapshot("2024-05-11T12:00:00", 9.0, "EUR"));
  EXPECT_EQ(latest_snapshot(session_, QStringLiteral("USD"))->total_value, 2.0);
  EXPECT_EQ(latest_snapshot(session_, QStringLiteral("EUR"))->total_value, 9.0);
  EXPECT_EQ(latest_snapshot(session_, QStringLiteral("usd")), std::nullopt);

  // Equal timestamps: the row written last.
  const std::int64_t tie = insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 3.0));
  // Two USD rows now share the greatest time, 12:00:00 on May 10; the one with the higher id wins.
  EXPECT_EQ(latest_snapshot(session_, QStringLiteral("USD"))->id, tie);
}

class SnapshotListTest : public SnapshotStoreTest {
 protected:
  // Inserts the rows out of time order, so sorting by id would give 4, 1, 10, 2, 3 and fail. The
  // rows 2.0 and 3.0 share one timestamp to test the tie.
  void SetUp() override {
    insert_snapshot(session_, snapshot("2024-03-01T10:00:00", 4.0));
    insert_snapshot(session_, snapshot("2024-01-01T10:00:00", 1.0));
    insert_snapshot(session_, snapshot("2024-02-01T10:00:00", 10.0, "EUR"));
    insert_snapshot(session_, snapshot("2024-02-01T10:00:00.500", 2.0));
    insert_snapshot(session_, snapshot("2024-02-01T10:00:00.500", 3.0));  // same time, later id
  }
};

TEST_F(SnapshotListTest, OldestFirstWithTiesById) {
  EXPECT_EQ(values_of(list_snapshots_between(session_, std::nullopt, std::nullopt, std::nullopt)),
            (std::vector<double>{1.0, 10.0, 2.0, 3.0, 4.0}));
}

// One filter combination and the totals it must return, oldest first. An empty currency or
// newest_count means that filter is not applied.
struct ListCase {
  const char* name;
  std::optional<QString> currency;
  const char* start;  // nullptr: no bound
  const char* end;
  std::optional<int> newest_count;
  std::vector<double> expected;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the existing fixture, so SetUp inserts the same five rows afresh for each
// case.
class SnapshotFilterTest : public SnapshotListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SnapshotFilterTest, FiltersCombineAndKeepTheOrder) {
  const ListCase& c = GetParam();
  // Turns a null pointer into "no bound" before at() can see it, as at() needs a text.
  const auto bound = [](const char* text) { return text ? std::optional<QDateTime>(at(text)) : std::nullopt; };
  EXPECT_EQ(values_of(list_snapshots_between(session_, c.currency, bound(c.start), bound(c.end), c.newest_count)),
            c.expected);
}

// Both bounds are inclusive: starting at .001 drops 1.0 and ending at .499 drops 2.0 and 3.0,
// which leaves 10.0. The count takes the newest rows after the other filters but returns them
// oldest first: the last two of 1, 10, 2, 3 are 2, 3. A count of zero means no rows, not no limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotFilterTest,
    ::testing::Values(
        ListCase{"currency", QStringLiteral("USD"), nullptr, nullptr, std::nullopt, {1.0, 2.0, 3.0, 4.0}},
        ListCase{"currency_is_exact", QStringLiteral(" eur"), nullptr, nullptr, std::nullopt, {}},
        ListCase{"inclusive_bounds",
                 QStringLiteral("USD"),
                 "2024-01-01T10:00:00",
                 "2024-02-01T10:00:00.500",
                 std::nullopt,
                 {1.0, 2.0, 3.0}},
        ListCase{"bounds_just_inside",
                 std::nullopt,
                 "2024-01-01T10:00:00.001",
                 "2024-02-01T10:00:00.499",
                 std::nullopt,
                 {10.0}},
        ListCase{"start_only", std::nullopt, "2024-02-01T10:00:00.500", nullptr, std::nullopt, {2.0, 3.0, 4.0}},
        ListCase{"end_only", std::nullopt, nullptr, "2024-02-01T10:00:00", std::nullopt, {1.0, 10.0}},
        ListCase{"newest_two", QStringLiteral("USD"), nullptr, nullptr, 2, {3.0, 4.0}},
        ListCase{"newest_within_bounds", std::nullopt, nullptr, "2024-02-01T10:00:00.500", 2, {2.0, 3.0}},
        ListCase{"newest_more_than_there_are", QStringLiteral("EUR"), nullptr, nullptr, 5, {10.0}},
        ListCase{"newest_zero", std::nullopt, nullptr, nullptr, 0, {}}),
    CaseName{});

TEST_F(SnapshotStoreTest, WholeSecondStartAlsoMatchesRowsWrittenWithoutFraction) {
  // As text, "08:00:00" sorts before "08:00:00.000000", so comparing it with a start bound in the
  // usual six-digit form would lose this row.
  session_.connection().exec(
      "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency) "
      "VALUES ('2024-04-01 08:00:00', 7.0, 'USD')");
  const auto rows =
      list_snapshots_between(session_, QStringLiteral("USD"), at("2024-04-01T08:00:00"), at("2024-04-01T08:00:00"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].timestamp, at("2024-04-01T08:00:00"));
}

TEST_F(SnapshotStoreTest, HostileCurrencyTextIsPlainText) {
  const QString hostile = QStringLiteral("USD' OR '1'='1");
  insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 1.0));
  // If the text were pasted into the SQL, the condition would be true for both rows; bound as a
  // value, it matches only this one.
  insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 2.0, "USD' OR '1'='1"));
  EXPECT_EQ(values_of(list_snapshots_between(session_, hostile, std::nullopt, std::nullopt)),
            (std::vector<double>{2.0}));
  EXPECT_EQ(latest_snapshot(session_, hostile)->reporting_currency, hostile);
}

// Rows another tool wrote: a value that is no finite number is no point of the history (it used to
// stop the Dashboard from opening); an unreadable invested amount or P/L is absent.
TEST_F(SnapshotStoreTest, RowsWithoutAFiniteValueAreLeftOutEverywhere) {
  insert_snapshot(session_, snapshot("2024-06-01T10:00:00", 5.0));
  // 9e999 is too large for a double and becomes infinity. The other totals are a text and a blob,
  // which SQLite stores as they are even in a numeric column. The last row has a good total but an
  // infinite invested amount and a P/L that is text.
  session_.connection().exec(
      "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency, total_invested, "
      "total_unrealized_pl) VALUES "
      "('2024-06-02 10:00:00', 9e999, 'USD', 1.0, 1.0), "
      "('2024-06-03 10:00:00', -9e999, 'USD', NULL, NULL), "
      "('2024-06-04 10:00:00', 'lots', 'USD', NULL, NULL), "
      "('2024-06-05 10:00:00', x'00ff', 'USD', NULL, NULL), "
      "('2024-06-06 10:00:00', 6.0, 'USD', 9e999, 'n/a')");
  // The first insert got id 1 in the new table, so 2 is the row of June 2 with the infinite total.
  const std::int64_t hostile_id = 2;

  EXPECT_EQ(values_of(list_snapshots_between(session_, QStringLiteral("USD"), std::nullopt, std::nullopt)),
            (std::vector<double>{5.0, 6.0}));
  // Unusable rows have to be dropped before the two newest are counted. Counting first would take
  // June 6 and June 5, and only 6.0 would be left.
  EXPECT_EQ(values_of(list_snapshots_between(session_, std::nullopt, std::nullopt, std::nullopt, 2)),
            (std::vector<double>{5.0, 6.0}));
  EXPECT_FALSE(get_snapshot(session_, hostile_id).has_value());

  // Makes the newest row an unusable one, so the lookup has to step back to June 6 instead of
  // returning this row or nothing.
  session_.connection().exec(
      "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency) "
      "VALUES ('2024-06-07 10:00:00', 9e999, 'USD')");
  const auto latest = latest_snapshot(session_, QStringLiteral("USD"));
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->total_value, 6.0);
  EXPECT_FALSE(latest->total_invested.has_value());
  EXPECT_FALSE(latest->total_unrealized_pl.has_value());
}

TEST_F(SnapshotStoreTest, SQLiteFailuresAreDatabaseErrors) {
  // The trigger makes a valid insert fail while it runs; the text it raises must arrive in the
  // DatabaseError.
  session_.connection().exec(
      "CREATE TRIGGER refuse_snapshot BEFORE INSERT ON portfolio_snapshot "
      "BEGIN SELECT RAISE(ABORT, 'snapshot refused'); END");
  EXPECT_THAT([&] { insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 1.0)); },
              throws_with_text<DatabaseError>("snapshot refused"));

  // With the table gone, the reading functions must fail as a DatabaseError as well and not pass
  // for an empty history.
  session_.connection().exec("DROP TABLE portfolio_snapshot");
  EXPECT_THROW(insert_snapshot(session_, snapshot("2024-05-10T12:00:00", 1.0)), DatabaseError);
  EXPECT_THROW(get_snapshot(session_, 1), DatabaseError);
  EXPECT_THROW(latest_snapshot(session_, QStringLiteral("USD")), DatabaseError);
  EXPECT_THROW(list_snapshots_between(session_, std::nullopt, std::nullopt, std::nullopt), DatabaseError);
}

}  // namespace
}  // namespace tallyvane
