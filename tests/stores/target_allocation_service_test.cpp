/*
 * Checks how the target percentages of four asset types are loaded from and saved to the database.
 * Loading also writes, since it adds a zero row for a type that has none, and saving covers all
 * four types in one step that either succeeds as a whole or changes nothing. Most checks therefore
 * look twice: at the returned set, turned into text by describe(), and at the table itself, read
 * with plain SQL by stored_rows(). The parameterised tests at the end put unreadable values into
 * the Bond row and follow them through load, report and repair.
 */
#include "app/services/target_allocation_service.h"

#include "app/db/session.h"
#include "app/db/database_error.h"
#include "support/core/case_name.h"
#include "support/core/hostile_rows.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <gtest/gtest.h>
#include <map>

namespace tallyvane {
namespace {

// The stored target_percent per asset type, read without the store.
std::map<QString, double> stored_rows() {
  // Keyed by asset type, so comparisons with it say nothing about row order. Values come back as
  // doubles, the form the column holds them in.
  std::map<QString, double> rows;
  TestSession session;
  SQLite::Statement query(session.connection(), "SELECT asset_type, target_percent FROM target_allocation");
  while (query.executeStep()) {
    rows[QString::fromStdString(query.getColumn(0).getString())] = query.getColumn(1).getDouble();
  }
  return rows;
}

// "Stock=35.0 ETF=0.0 ..." in the set's order, with the decimals' own text.
std::string describe(const TargetAllocationSet& targets) {
  // Keeping the order and the decimals' own text makes the comparison strict: a set in another
  // order fails, and so does "0" where "0.0" is expected.
  std::string text;
  for (const auto& [asset_type, percent] : targets) {
    text += (text.empty() ? "" : " ") + asset_type.toStdString() + "=" + percent.to_string();
  }
  return text;
}

// Percentages as doubles, each through Decimal::from_double as the allocation page reads its fields.
TargetAllocationSet percents(const std::vector<std::pair<QString, double>>& given) {
  // Keeps the given order and any type outside the four, which the tests on validation order and
  // on ignored types rely on.
  TargetAllocationSet targets;
  for (const auto& [asset_type, percent] : given) {
    targets.emplace_back(asset_type, Decimal::from_double(percent));
  }
  return targets;
}

class TargetAllocationStoreTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so no rows carry over from one to the next.
  TempDatabase database;
};

TEST_F(TargetAllocationStoreTest, FirstLoadAddsFourZeroRows) {
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=0.0 ETF=0.0 Bond=0.0 Crypto=0.0");
  const std::map<QString, double> expected = {{"Stock", 0.0}, {"ETF", 0.0}, {"Bond", 0.0}, {"Crypto", 0.0}};
  // The load has to leave the zero rows in the table, not just fill them into the set it returns.
  EXPECT_EQ(stored_rows(), expected);
}

TEST_F(TargetAllocationStoreTest, LoadKeepsExistingRowsAndAddsOnlyMissingOnes) {
  exec_sql("INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Stock', 42.5)");
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=42.5 ETF=0.0 Bond=0.0 Crypto=0.0");
  EXPECT_EQ(stored_rows().size(), 4u);
}

// No load comes first, so the save has to create the rows itself. A type absent from the given set
// is stored as 0.
TEST_F(TargetAllocationStoreTest, SavingAPartialMapStoresZeroForTheOthers) {
  const TargetAllocationSet saved = save_target_allocations(test_database(), percents({{"Stock", 50.0}}));
  EXPECT_EQ(describe(saved), "Stock=50.0 ETF=0.0 Bond=0.0 Crypto=0.0");
  const std::map<QString, double> expected = {{"Stock", 50.0}, {"ETF", 0.0}, {"Bond", 0.0}, {"Crypto", 0.0}};
  EXPECT_EQ(stored_rows(), expected);
}

TEST_F(TargetAllocationStoreTest, SavedDecimalsLoadBackExactly) {
  load_target_allocations(test_database());  // rows exist: the save updates them
  // Given in another order than the set's, to show that the result follows the fixed order Stock,
  // ETF, Bond, Crypto and not the caller's.
  const TargetAllocationSet given = {{"Crypto", Decimal(0)},
                                     {"Bond", Decimal::from_string("33.34")},
                                     {"Stock", Decimal::from_string("33.33")},
                                     {"ETF", Decimal::from_string("33.33")}};
  // The save returns the decimals it was given, so Decimal(0) still reads "0". After the trip
  // through the column the same zero reads "0.0", while 33.33 and 33.34 keep their text.
  EXPECT_EQ(describe(save_target_allocations(test_database(), given)), "Stock=33.33 ETF=33.33 Bond=33.34 Crypto=0");
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=33.33 ETF=33.33 Bond=33.34 Crypto=0.0");
}

// The sum here is 150 and is accepted; only negative values are refused.
TEST_F(TargetAllocationStoreTest, TargetsNeedNotAddUpToHundred) {
  const TargetAllocationSet saved = save_target_allocations(
      test_database(), percents({{"Stock", 60.0}, {"ETF", 50.0}, {"Bond", 40.0}, {"Crypto", 0.0}}));
  EXPECT_EQ(describe(saved), "Stock=60.0 ETF=50.0 Bond=40.0 Crypto=0.0");
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=60.0 ETF=50.0 Bond=40.0 Crypto=0.0");
}

// Bond comes before ETF in the given set, yet the message names ETF. Validation goes through the
// types in the fixed order, in which ETF precedes Bond.
TEST_F(TargetAllocationStoreTest, NegativeTargetIsReportedForTheFirstTypeBeforeAnyWrite) {
  save_target_allocations(test_database(), percents({{"Stock", 10.0}}));
  const auto before = stored_rows();
  EXPECT_THAT(
      [&] {
        save_target_allocations(test_database(),
                                percents({{"Stock", 70.0}, {"Bond", -1.0}, {"ETF", -5.0}, {"Crypto", 5.0}}));
      },
      ::testing::ThrowsMessage<TargetAllocationValidationError>(
          ::testing::StrEq("Target allocation cannot be negative for ETF.")));
  // Stock=70 was valid but must not be written either, so the row still holds the 10 saved at the
  // start.
  EXPECT_EQ(stored_rows(), before);

  // Crypto is the last type in the order and the only one given, so the check must reach the end
  // of the list and catch even a hundredth below zero.
  EXPECT_THROW(save_target_allocations(test_database(), TargetAllocationSet{{"Crypto", Decimal::from_string("-0.01")}}),
               TargetAllocationValidationError);
  EXPECT_EQ(stored_rows(), before);
}

TEST_F(TargetAllocationStoreTest, OtherAssetTypesAreIgnoredAndSurvive) {
  exec_sql("INSERT INTO target_allocation (asset_type, target_percent) VALUES ('Cash', 7.0)");
  load_target_allocations(test_database());
  // A negative value for a type outside the four is not validated either.
  save_target_allocations(test_database(), percents({{"Cash", -3.0}, {"stock", 99.0}, {"Stock", 20.0}}));
  // Type names are compared with case, so "stock" neither changes Stock nor gets a row. The five
  // rows are the four types and the untouched Cash.
  const auto rows = stored_rows();
  EXPECT_EQ(rows.at("Cash"), 7.0);
  EXPECT_EQ(rows.at("Stock"), 20.0);
  EXPECT_EQ(rows.count("stock"), 0u);
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=20.0 ETF=0.0 Bond=0.0 Crypto=0.0");
}

TEST_F(TargetAllocationStoreTest, DatabaseFailureDuringSaveRollsBackAllFour) {
  // Must run before the trigger is created: it gives the rows their values, so that the next save
  // has something to update and the BEFORE UPDATE trigger fires.
  save_target_allocations(test_database(),
                          percents({{"Stock", 25.0}, {"ETF", 25.0}, {"Bond", 25.0}, {"Crypto", 25.0}}));
  // In SQLite RAISE(ABORT) undoes only the failing statement. Rows updated earlier in the same
  // transaction would stay changed if the save did not roll back, and the final check would show
  // 40 for them instead of 25.
  exec_sql(
      "CREATE TRIGGER refuse_bond BEFORE UPDATE ON target_allocation "
      "WHEN NEW.asset_type = 'Bond' BEGIN SELECT RAISE(ABORT, 'bond row locked'); END");
  EXPECT_THAT(
      [&] {
        save_target_allocations(test_database(),
                                percents({{"Stock", 40.0}, {"ETF", 40.0}, {"Bond", 10.0}, {"Crypto", 10.0}}));
      },
      throws_with_text<DatabaseError>("bond row locked"));
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=25.0 ETF=25.0 Bond=25.0 Crypto=25.0");
}

TEST_F(TargetAllocationStoreTest, DatabaseFailureWhileAddingMissingRowsRollsBack) {
  exec_sql(
      "CREATE TRIGGER refuse_crypto BEFORE INSERT ON target_allocation "
      "WHEN NEW.asset_type = 'Crypto' BEGIN SELECT RAISE(ABORT, 'no crypto'); END");
  EXPECT_THROW(load_target_allocations(test_database()), DatabaseError);
  // One refused insert must take the other new rows with it; a load never leaves some of the four
  // types behind.
  EXPECT_TRUE(stored_rows().empty());
}

TEST_F(TargetAllocationStoreTest, MissingTableIsADatabaseError) {
  exec_sql("DROP TABLE target_allocation");
  EXPECT_THROW(load_target_allocations(test_database()), DatabaseError);
  // Even an empty set has to reach the table, because the four types missing from it are saved as
  // 0.
  EXPECT_THROW(save_target_allocations(test_database(), TargetAllocationSet{}), DatabaseError);
}

class HostileTargetLoadTest : public TargetAllocationStoreTest, public ::testing::WithParamInterface<HostileTarget> {};

// A stored value that is no number: the load names it and counts it as 0 (adding no row for the
// type), and saving the targets replaces it.
TEST_P(HostileTargetLoadTest, IsNamedCountsAsZeroAndASaveReplacesIt) {
  // Puts the unreadable value into the Bond row; Stock 40, ETF 30 and Crypto 10 are good and must
  // load unchanged.
  write_hostile_target(GetParam());
  EXPECT_EQ(describe(load_target_allocations(test_database())), "Stock=40.0 ETF=30.0 Bond=0.0 Crypto=10.0");
  // The plain load above gives the same numbers but no hint of the bad value. That this second
  // load still reports it shows that the first one did not overwrite it with 0.
  const CheckedTargetAllocations checked = load_checked_target_allocations(test_database());
  EXPECT_EQ(describe(checked.targets), "Stock=40.0 ETF=30.0 Bond=0.0 Crypto=10.0");
  ASSERT_EQ(checked.unreadable.size(), 1u);
  EXPECT_EQ(checked.unreadable[0].asset_type, QStringLiteral("Bond"));
  EXPECT_EQ(checked.unreadable[0].raw_text, GetParam().raw_text);
  EXPECT_EQ(count_rows("target_allocation"), 4);

  save_target_allocations(test_database(),
                          percents({{"Stock", 40.0}, {"ETF", 30.0}, {"Bond", 20.0}, {"Crypto", 10.0}}));
  const CheckedTargetAllocations repaired = load_checked_target_allocations(test_database());
  EXPECT_EQ(describe(repaired.targets), "Stock=40.0 ETF=30.0 Bond=20.0 Crypto=10.0");
  EXPECT_TRUE(repaired.unreadable.empty());
}

// CaseName takes the test name from the name field of each case, for example "minus_inf", so the
// order of the list does not affect the names.
INSTANTIATE_TEST_SUITE_P(StoredValues, HostileTargetLoadTest, ::testing::ValuesIn(hostile_targets()), CaseName());

}  // namespace
}  // namespace tallyvane
