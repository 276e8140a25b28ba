/*
 * Checks how odd stored values come out of the transaction table: text or infinity where a number
 * belongs, impossible dates, and unusual symbols. Rows are written with raw SQL or
 * write_hostile_rows and read back through the store, which must return each row with the
 * unreadable field kept as raw text instead of failing. The last test calls classify_stored_number
 * directly, without a database.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <optional>
#include <string>

#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "support/core/case_name.h"
#include "support/core/hostile_rows.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"

namespace tallyvane {
namespace {

// What the store makes of one stored value of the quantity column.
struct StoredQuantityCase {
  const char* name;
  // Pasted into the INSERT as it stands, so the quotes are part of the case: 'abc' is text while
  // -3 is a number.
  std::string sql_value;
  std::optional<double> number;     // the value read, when it is one
  std::optional<QString> raw_text;  // the raw text kept, when it is not
};

class StoredQuantityTest : public ::testing::TestWithParam<StoredQuantityCase> {
 protected:
  TempDatabase database;
};

TEST_P(StoredQuantityTest, EveryReaderGivesTheSameAnswer) {
  const StoredQuantityCase& c = GetParam();
  exec_sql(R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
VALUES ('X', 'Stock', )" +
           c.sql_value + ", 10, '2024-03-15', 0, 'USD')");
  auto session = test_database().open_session();
  const std::vector<Transaction> listed = list_transactions(*session);
  ASSERT_EQ(listed.size(), 1u);
  const std::optional<Transaction> single = get_transaction(*session, *listed[0].id);
  // The same row is read in three ways: from the full list, by its id, and in a batch of ids. A
  // difference between them would show as a failure in the loop below.
  const std::vector<Transaction> batch = get_transactions(*session, {*listed[0].id});
  ASSERT_TRUE(single);
  ASSERT_EQ(batch.size(), 1u);
  for (const Transaction& read : {listed[0], *single, batch[0]}) {
    if (c.number) {
      EXPECT_TRUE(is_valuable(read));
      EXPECT_EQ(read.quantity, Decimal::from_double(*c.number));
    } else {
      EXPECT_FALSE(is_valuable(read));
      EXPECT_EQ(read.quantity, Decimal::from_double(0.0));  // never an infinity or NaN for a careless reader
      EXPECT_EQ(unreadable_raw_text(read, TransactionField::Quantity), c.raw_text);
    }
    // The fault is recorded per field, so a bad quantity must not mark the price or the date as
    // unreadable.
    EXPECT_FALSE(unreadable_raw_text(read, TransactionField::UnitPrice));
    EXPECT_FALSE(unreadable_raw_text(read, TransactionField::TransactionDate));
  }
}

// 9e999 is beyond the range of a double, so SQLite stores infinity. An empty text still counts as
// unreadable and keeps an empty raw text, which differs from having none. The forty digits do not
// fit a 64-bit integer, so the value is held as a double of about 1.23e39, which is finite and
// therefore usable.
INSTANTIATE_TEST_SUITE_P(
    Stored, StoredQuantityTest,
    ::testing::Values(StoredQuantityCase{"Text", "'abc'", std::nullopt, QStringLiteral("abc")},
                      StoredQuantityCase{"EmptyText", "''", std::nullopt, QString()},
                      StoredQuantityCase{"NanText", "'nan'", std::nullopt, QStringLiteral("nan")},
                      StoredQuantityCase{"Infinite", "9e999", std::nullopt, QStringLiteral("Inf")},
                      StoredQuantityCase{"NegativeInfinite", "-9e999", std::nullopt, QStringLiteral("-Inf")},
                      StoredQuantityCase{"NumericText", "'12.5'", 12.5, std::nullopt},
                      StoredQuantityCase{"Negative", "-3", -3.0, std::nullopt},
                      StoredQuantityCase{"Zero", "0", 0.0, std::nullopt},
                      StoredQuantityCase{"FortyDigits", "1234567890123456789012345678901234567890",
                                         1234567890123456789012345678901234567890.0, std::nullopt}),
    CaseName());

TEST(StoredDates, ImpossibleAndTextDatesAreKeptAsRawText) {
  TempDatabase database;
  const HostileRows rows = write_hostile_rows();
  auto session = test_database().open_session();
  // Counted because the checks inside the loop would pass without running if no date were found
  // unreadable.
  int unreadable_dates = 0;
  for (const Transaction& read : list_transactions(*session)) {
    if (const auto raw = unreadable_raw_text(read, TransactionField::TransactionDate)) {
      ++unreadable_dates;
      EXPECT_FALSE(read.transaction_date);
      // February has no 30th day, so the first text has the form of a date but names none; the
      // second is no date at all.
      EXPECT_TRUE(*raw == "2026-02-30" || *raw == "someday") << raw->toStdString();
    }
  }
  EXPECT_EQ(unreadable_dates, 2);
}

TEST(StoredTexts, HugeNonAsciiAndPathLikeSymbolsReadBackExactly) {
  TempDatabase database;
  const HostileRows rows = write_hostile_rows();
  auto session = test_database().open_session();
  for (const HostileRow& odd : rows.odd) {
    // Looked up by id, so the symbol itself is not needed to find the row and its comparison stays
    // a real check.
    const std::optional<Transaction> read = get_transaction(*session, odd.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->symbol, odd.symbol);
    // A strange symbol does not make a row unusable. The message is cut to 40 characters because a
    // symbol can be huge.
    EXPECT_TRUE(is_valuable(*read)) << odd.symbol.left(40).toStdString();
  }
}

TEST(StoredNumbers, ClassificationOfRawValues) {
  EXPECT_EQ(classify_stored_number(2.5, QString(), false).value, 2.5);
  // Without a number the text is parsed, and spaces around it are ignored.
  EXPECT_EQ(classify_stored_number(std::nullopt, QStringLiteral(" 7 "), false).value, 7.0);
  const StoredNumber null_value = classify_stored_number(std::nullopt, QString(), true);
  EXPECT_FALSE(null_value.value);
  // A stored NULL has no text of its own, so it is reported by this word, which sets it apart from
  // an empty text.
  EXPECT_EQ(null_value.raw_text, "NULL");
  // The text must be a finite number from end to end: 1e999 overflows, 1,5 has a comma for the
  // decimal point, and 12abc has letters after the digits.
  for (const char* text : {"inf", "-infinity", "NaN", "1e999", "1,5", "12abc"}) {
    const StoredNumber read = classify_stored_number(std::nullopt, QString::fromUtf8(text), false);
    EXPECT_FALSE(read.value) << text;
    EXPECT_EQ(read.raw_text, QString::fromUtf8(text));
  }
  // HUGE_VAL is positive infinity here. A number is given, but it is not finite, so it is refused
  // and the text is kept in its place.
  const StoredNumber infinite = classify_stored_number(HUGE_VAL, QStringLiteral("Inf"), false);
  EXPECT_FALSE(infinite.value);
  EXPECT_EQ(infinite.raw_text, "Inf");
}

}  // namespace
}  // namespace tallyvane
