/*
 * Checks how target percentages per asset type are inserted, upserted and listed. A list call
 * without types uses a default set, and rows of other types stay in the table without showing up,
 * so several tests ask for such a type by name to see that it is still there. The last part feeds
 * in values another tool may have stored and checks that they are reported as unreadable until a
 * write replaces them.
 */
#include "app/db/target_store.h"
#include "app/db/database_error.h"
#include "support/core/case_name.h"
#include "support/core/hostile_rows.h"
#include "support/core/temp_database.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// Leaves the id unset; the tests use the id that the insert returns.
TargetAllocation target(const char* asset_type, double percent) {
  TargetAllocation row;
  row.asset_type = QString::fromUtf8(asset_type);
  row.target_percent = Decimal::from_double(percent);
  return row;
}

// "Bond=20 Stock=35" in the order given.
std::string describe(const std::vector<TargetAllocation>& rows) {
  // Puts a blank before each row but the first. std::to_string writes six decimals, so 7 appears
  // as "Cash=7.000000".
  std::string text;
  for (const TargetAllocation& row : rows) {
    text +=
        (text.empty() ? "" : " ") + row.asset_type.toStdString() + "=" + std::to_string(row.target_percent.to_double());
  }
  return text;
}

class TargetStoreTest : public ::testing::Test {
 protected:
  TempDatabase db_;
  TestSession session_;
};

TEST_F(TargetStoreTest, InsertedRowsReadBackByIdAndOnlyForTheGivenTypes) {
  const std::int64_t bond = insert_target_allocation(session_, target("Bond", 20.0));
  insert_target_allocation(session_, target("Cash", 7.0));
  insert_target_allocation(session_, target("stock", 1.0));  // not "Stock": types are case-sensitive
  const std::int64_t stock = insert_target_allocation(session_, target("Stock", 33.33));

  // Of the four rows only Bond and Stock are in the default set. "Cash" and the lower-case "stock"
  // are left out.
  const auto rows = list_target_allocations(session_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, bond);
  EXPECT_EQ(rows[0].asset_type, QStringLiteral("Bond"));
  EXPECT_EQ(rows[0].target_percent, Decimal::from_double(20.0));
  EXPECT_EQ(rows[1].id, stock);
  EXPECT_EQ(rows[1].target_percent, Decimal::from_double(33.33));

  EXPECT_EQ(describe(list_target_allocations(session_, {QStringLiteral("Cash")})), "Cash=7.000000");
  // An empty list of types asks for nothing; it does not fall back to the default set.
  EXPECT_TRUE(list_target_allocations(session_, {}).empty());
}

TEST_F(TargetStoreTest, UpsertUpdatesTheRowOfItsTypeOrAddsOne) {
  const std::int64_t stock = insert_target_allocation(session_, target("Stock", 35.0));
  insert_target_allocation(session_, target("Cash", 7.0));

  upsert_target_allocation(session_, QStringLiteral("Stock"), Decimal::from_double(50.0));
  // A target of 0 is a value like others: it adds a row and does not remove or skip the type.
  upsert_target_allocation(session_, QStringLiteral("Crypto"), Decimal::from_double(0.0));
  const auto rows = list_target_allocations(session_);
  ASSERT_EQ(rows.size(), 2u);
  // The same id as at the insert shows that the row was updated in place and not replaced.
  EXPECT_EQ(rows[0].id, stock);
  EXPECT_EQ(rows[0].target_percent, Decimal::from_double(50.0));
  EXPECT_EQ(rows[1].asset_type, QStringLiteral("Crypto"));
  EXPECT_EQ(rows[1].target_percent, Decimal::from_double(0.0));
  EXPECT_EQ(describe(list_target_allocations(session_, {QStringLiteral("Cash")})), "Cash=7.000000");
}

TEST_F(TargetStoreTest, HostileTypeTextIsPlainText) {
  const QString hostile = QStringLiteral("Stock') OR 1=1; DROP TABLE target_allocation; --");
  upsert_target_allocation(session_, hostile, Decimal::from_double(12.5));
  const auto rows = list_target_allocations(session_, {hostile});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].asset_type, hostile);
  // The odd type is not in the default set, so the list is empty. That the call works at all shows
  // the DROP TABLE in the text did not run.
  EXPECT_TRUE(list_target_allocations(session_).empty());
}

TEST_F(TargetStoreTest, SQLiteFailuresAreDatabaseErrors) {
  insert_target_allocation(session_, target("ETF", 35.0));
  EXPECT_THROW(insert_target_allocation(session_, target("ETF", 1.0)), DatabaseError);  // one row per type

  session_.connection().exec("DROP TABLE target_allocation");
  EXPECT_THROW(list_target_allocations(session_), DatabaseError);
  EXPECT_THROW(insert_target_allocation(session_, target("ETF", 1.0)), DatabaseError);
  EXPECT_THROW(upsert_target_allocation(session_, QStringLiteral("ETF"), Decimal::from_double(1.0)), DatabaseError);
}

// "Bond=0.000000 'Inf'" for a row whose value could not be read.
std::string describe_checked(const std::vector<TargetAllocation>& rows) {
  std::string text;
  for (const TargetAllocation& row : rows) {
    text +=
        (text.empty() ? "" : " ") + row.asset_type.toStdString() + "=" + std::to_string(row.target_percent.to_double());
    if (row.unreadable_text) {
      text += " '" + row.unreadable_text->toStdString() + "'";
    }
  }
  return text;
}

// Joins the store fixture with one hostile value per run; each run starts on its own new database.
class HostileTargetStoreTest : public TargetStoreTest, public ::testing::WithParamInterface<HostileTarget> {};

// A value another tool wrote reads as 0 with its raw text kept (never as a number it is not), the
// other rows read as stored, and writing the type replaces the value.
TEST_P(HostileTargetStoreTest, ReadsAsUnreadableAndAWriteReplacesIt) {
  write_hostile_target(session_, GetParam());
  // Bond is the damaged row. It keeps its place in the order, and its neighbours keep their
  // values.
  EXPECT_EQ(describe_checked(list_target_allocations(session_)),
            "Stock=40.000000 ETF=30.000000 Bond=0.000000 '" + GetParam().raw_text.toStdString() + "' Crypto=10.000000");

  upsert_target_allocation(session_, QStringLiteral("Bond"), Decimal::from_double(20.0));
  // No quoted text follows Bond any more, so the write has replaced the raw value along with the
  // number. The other three rows are unchanged.
  EXPECT_EQ(describe_checked(list_target_allocations(session_)),
            "Stock=40.000000 ETF=30.000000 Bond=20.000000 Crypto=10.000000");
}

INSTANTIATE_TEST_SUITE_P(StoredValues, HostileTargetStoreTest, ::testing::ValuesIn(hostile_targets()), CaseName());

}  // namespace
}  // namespace tallyvane
