/*
 * Checks how a file that still holds just the seeded example is told apart from one whose buys the
 * user has changed, and that clearing removes the example completely or touches nothing. Each case
 * seeds a fresh database on a fixed day, applies one change in its own committed step, and then
 * asks find_untouched_example or delete_untouched_example. Only the buys decide the answer;
 * snapshots, settings and targets may differ.
 */
#include "app/db/database.h"
#include "app/db/example_portfolio.h"
#include "app/db/setting_store.h"
#include "app/db/snapshot_store.h"
#include "app/db/transaction_store.h"
#include "fakes/fake_clock.h"
#include "support/core/case_name.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <QDate>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tallyvane {
namespace {

// The day a file was filled with the example: long before the tests run, as for a file an
// earlier release filled.
const QDate SEEDING_DAY(2025, 11, 3);

// Commits, so that the sessions opened later by the cases and tests see the example. A failed
// ASSERT leaves this helper but not the test that called it.
void seed_example() {
  TestSession session;
  ASSERT_TRUE(seed_example_data(session, FakeClock(QDateTime(SEEDING_DAY, QTime(9, 0)))));
  session.commit();
}

// The id of the oldest buy. The list must not be empty, because front() and the dereference are
// unchecked, so this is for use after seeding.
std::int64_t first_id() {
  TestSession session;
  return *list_transactions(session).front().id;
}

// What happened to a seeded file after its first start.
struct FileCase {
  const char* name;
  // Runs after the seeding is committed and must store its own change, since the test reads
  // through a new session.
  std::function<void()> change;
  bool example_untouched;
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// A static inside the function is built on the first call, so it is ready when the suite below is
// registered during static initialisation.
const std::vector<FileCase>& file_cases() {
  static const std::vector<FileCase> cases = {
      {"AsSeeded", [] {}, true},
      {"LiveValuationsStoredSince",
       [] {
         TestSession session;
         PortfolioSnapshot live;
         // One minute after the seeding moment, so newer than the example's snapshots. It brings
         // them to seven, yet the example still counts as untouched.
         live.timestamp = QDateTime(SEEDING_DAY, QTime(9, 1));
         live.total_value = 12000.0;
         live.reporting_currency = QStringLiteral("EUR");
         insert_snapshot(session, live);
         session.commit();
       },
       true},
      {"SettingsAndTargetsChanged",
       [] {
         exec_sql(R"(UPDATE target_allocation SET target_percent = 50 WHERE asset_type = 'Stock')");
         exec_sql(R"(UPDATE app_setting SET value = 'EUR' WHERE "key" = 'reporting_currency')");
       },
       true},
      {"ABuyAdded",
       [] {
         TestSession session;
         add_transaction(session, make_transaction("SAP", "Stock", 1, 120, QDate(2025, 12, 1)));
         session.commit();
       },
       false},
      {"ABuyDeleted",
       [] {
         TestSession session;
         delete_transaction(session, first_id());
         session.commit();
       },
       false},
      {"AQuantityEdited",
       [] { exec_sql("UPDATE \"transaction\" SET quantity = quantity + 1 WHERE id = " + std::to_string(first_id())); },
       false},
      {"ABuyTurnedIntoASale", [] { exec_sql(R"(UPDATE "transaction" SET type = 'SELL' WHERE symbol = 'KO')"); }, false},
      {"ANoteEdited", [] { exec_sql(R"(UPDATE "transaction" SET notes = 'mine' WHERE symbol = 'KO')"); }, false},
      {"ADateMoved",
       [] { exec_sql(R"(UPDATE "transaction" SET transaction_date = '2020-01-01' WHERE symbol = 'KO')"); }, false},
      {"EverythingDeleted", [] { exec_sql(R"(DELETE FROM "transaction")"); }, false},
  };
  return cases;
}

class ExamplePortfolioTest : public ::testing::TestWithParam<FileCase> {
 protected:
  TempDatabase database;
};

TEST_P(ExamplePortfolioTest, IsRecognisedOnlyWhileItsBuysAreExactlyTheSeededOnes) {
  seed_example();
  GetParam().change();
  TestSession session;
  const std::optional<ExamplePortfolio> example = find_untouched_example(session);
  ASSERT_EQ(example.has_value(), GetParam().example_untouched);
  if (example) {
    EXPECT_EQ(example->transaction_count, 10);
    // Counts the stored snapshots of both kinds: 6 as seeded, 7 in the case with a live valuation.
    EXPECT_EQ(example->snapshot_count, count_rows("portfolio_snapshot"));
    // The newest seeded snapshot: the day after the last example buy, 15:30 local time.
    const std::vector<PortfolioSnapshot> seeded = build_example_snapshots(build_example_transactions(SEEDING_DAY));
    // The last example buy is from 2025-10-27, so this is 2025-10-28 15:30. The live valuation of
    // 2025-11-03 is newer but must not be taken for a seeded one.
    EXPECT_EQ(example->last_seeded_snapshot, seeded.back().timestamp);
  }
}

TEST_P(ExamplePortfolioTest, ClearingDeletesTheExampleWholeOrNothing) {
  seed_example();
  GetParam().change();
  // Taken after the change, so an added buy gives 11 and a deleted one 9. An example that was
  // touched must keep exactly these counts.
  const int transactions = count_rows("transaction");
  const int snapshots = count_rows("portfolio_snapshot");
  // Read before clearing because one case has already switched it to EUR; the later comparison
  // needs the value as the user left it.
  const std::optional<std::string> currency =
      query_text(R"(SELECT value FROM app_setting WHERE "key" = ?)", {std::string("reporting_currency")});
  {
    TestSession session;
    EXPECT_EQ(delete_untouched_example(session), GetParam().example_untouched);
    session.commit();
  }
  if (GetParam().example_untouched) {
    EXPECT_EQ(count_rows("transaction"), 0);
    EXPECT_EQ(count_rows("portfolio_snapshot"), 0);
  } else {
    EXPECT_EQ(count_rows("transaction"), transactions);
    EXPECT_EQ(count_rows("portfolio_snapshot"), snapshots);
  }
  // Settings and targets are the user's either way.
  EXPECT_EQ(count_rows("target_allocation"), 4);
  EXPECT_EQ(query_text(R"(SELECT value FROM app_setting WHERE "key" = ?)", {std::string("reporting_currency")}),
            currency);
}

INSTANTIATE_TEST_SUITE_P(SeededFiles, ExamplePortfolioTest, ::testing::ValuesIn(file_cases()), CaseName{});

TEST(ExamplePortfolioOwnRows, AFileNeverSeededHoldsNoExample) {
  TempDatabase database;
  {
    TestSession session;
    EXPECT_FALSE(find_untouched_example(session));
    // The user's own buys, as many as the example has.
    for (const Transaction& buy : build_example_transactions(SEEDING_DAY)) {
      Transaction own = buy;
      // The note is the only difference from the example. Ten buys with the same symbols, dates
      // and amounts are still the user's own.
      own.notes = QStringLiteral("bought it myself");
      add_transaction(session, own);
    }
    session.commit();
  }
  TestSession session;
  EXPECT_FALSE(find_untouched_example(session));
  EXPECT_FALSE(delete_untouched_example(session));
  // Committed even though nothing should have been deleted, so that a wrong deletion would show in
  // the count below.
  session.commit();
  EXPECT_EQ(count_rows("transaction"), 10);
}

}  // namespace
}  // namespace tallyvane
