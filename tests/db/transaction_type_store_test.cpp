/*
 * Checks how the store keeps the transaction type and the figures that belong to it, with two
 * tables of cases that GoogleTest runs one entry at a time. The first table goes through the store
 * both ways: add, read back, then update into another type. The second spoils one column by plain
 * SQL and expects the row to be listed still, but marked as not valuable and with the stored text
 * at hand.
 */
#include "app/db/transaction_store.h"
#include "support/core/case_name.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tallyvane {
namespace {

// One row of each type as the stored form describes it.
struct TypedRow {
  const char* name;
  TransactionType type;
  // An empty optional here and below stands for a column without a value, which is not the same as
  // zero: the dividend stores a tax of 0.0.
  std::optional<double> amount;
  std::optional<double> tax_withheld;
  std::optional<double> split_ratio_new;
  std::optional<double> split_ratio_old;
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the
// bytes of the struct.
void PrintTo(const TypedRow& c, std::ostream* os) { *os << c.name; }

// The update step indexes this table with the numeric value of a type plus one, so the rows have
// to stand in the order of the enum for it to reach the next entry. After the last it wraps: (3 +
// 1) % 4 = 0.
const TypedRow TYPED_ROWS[] = {
    {"buy", TransactionType::Buy, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"sell", TransactionType::Sell, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"dividend", TransactionType::Dividend, 12.34, 0.0, std::nullopt, std::nullopt},
    {"split", TransactionType::Split, std::nullopt, std::nullopt, 1.0, 10.0},
};

std::optional<Decimal> decimal_of(std::optional<double> value) {
  return value ? std::optional(Decimal::from_double(*value)) : std::nullopt;
}

Transaction typed_row(const TypedRow& c) {
  // The type and all four figures are assigned afterwards, empty ones included, so nothing the
  // builder may have set for them remains.
  Transaction row = TransactionBuilder(QStringLiteral("AAPL"));
  row.type = c.type;
  row.amount = decimal_of(c.amount);
  row.tax_withheld = decimal_of(c.tax_withheld);
  row.split_ratio_new = decimal_of(c.split_ratio_new);
  row.split_ratio_old = decimal_of(c.split_ratio_old);
  return row;
}

class TransactionTypeStoreTest : public ::testing::TestWithParam<TypedRow> {
 protected:
  TempDatabase db_;
};

void expect_type_fields(const Transaction& row, const TypedRow& c) {
  EXPECT_EQ(row.type, c.type);
  EXPECT_EQ(row.amount, decimal_of(c.amount));
  EXPECT_EQ(row.tax_withheld, decimal_of(c.tax_withheld));
  EXPECT_EQ(row.split_ratio_new, decimal_of(c.split_ratio_new));
  EXPECT_EQ(row.split_ratio_old, decimal_of(c.split_ratio_old));
  // An empty field may also mean a value that could not be read; this tells the two apart.
  EXPECT_TRUE(row.unreadable_values.empty());
}

TEST_P(TransactionTypeStoreTest, TypeAndItsFiguresAreWrittenAndReadBack) {
  const TypedRow& c = GetParam();
  std::int64_t id = 0;
  {
    TestSession session;
    id = add_transaction(session, typed_row(c));
    session.commit();
  }
  // Looks at the stored text itself, since a wrong text that is written and read by the same rule
  // would pass the round trip.
  EXPECT_EQ(query_text(R"(SELECT type FROM "transaction" WHERE id = ?)", {id}),
            transaction_type_text(c.type).toStdString());
  {
    TestSession session;
    const std::optional<Transaction> row = get_transaction(session, id);
    ASSERT_TRUE(row);
    expect_type_fields(*row, c);
  }
  // An update writes them as well: the row changes into the next type of the table.
  const TypedRow& next = TYPED_ROWS[(static_cast<std::size_t>(c.type) + 1) % std::size(TYPED_ROWS)];
  {
    TestSession session;
    // Built afresh from the next entry, so figures of the old type have to be cleared: a dividend
    // turned into the split loses its 12.34 and gains the ratio 1 and 10.
    Transaction changed = typed_row(next);
    changed.id = id;
    ASSERT_TRUE(update_transaction(session, changed));
    session.commit();
  }
  TestSession session;
  const std::vector<Transaction> rows = list_transactions(session);
  ASSERT_EQ(rows.size(), 1u);
  expect_type_fields(rows[0], next);
}

INSTANTIATE_TEST_SUITE_P(Types, TransactionTypeStoreTest, ::testing::ValuesIn(TYPED_ROWS), CaseName());

// What another tool may leave in the new columns: the row is then unreadable, its text kept.
struct HostileTypeValue {
  const char* name;
  const char* column;
  // An SQL literal with its own quotes, so a case can store a number as well as a text.
  const char* sql_value;
  TransactionField field;
  const char* raw_text;
};

void PrintTo(const HostileTypeValue& c, std::ostream* os) { *os << c.name; }

// 9e999 is beyond the range of a double, so SQLite stores infinity, whose text is "Inf". Types are
// matched exactly: neither another case nor a leading blank is accepted.
const HostileTypeValue HOSTILE_TYPE_VALUES[] = {
    {"lower_case_type", "type", "'buy'", TransactionField::Type, "buy"},
    {"padded_type", "type", "' BUY'", TransactionField::Type, " BUY"},
    {"empty_type", "type", "''", TransactionField::Type, ""},
    {"numeric_type", "type", "1", TransactionField::Type, "1"},
    {"text_amount", "amount", "'ten'", TransactionField::Amount, "ten"},
    {"infinite_tax", "tax_withheld", "9e999", TransactionField::TaxWithheld, "Inf"},
    {"text_split_ratio", "split_ratio_old", "'one'", TransactionField::SplitRatio, "one"},
};

class HostileTypeValueTest : public ::testing::TestWithParam<HostileTypeValue> {
 protected:
  TempDatabase db_;
};

TEST_P(HostileTypeValueTest, RowIsUnreadableWithTheStoredText) {
  const HostileTypeValue& c = GetParam();
  // Names none of the columns under test, so they take the table's defaults and only the one
  // changed next is odd.
  exec_sql(R"(INSERT INTO "transaction" (symbol, asset_type, quantity, unit_price, transaction_date, fees, currency)
VALUES ('AAPL', 'Stock', 1, 100, '2024-03-15', 0, 'USD'))");
  // A column name cannot be bound as a parameter, so the statement is put together from the case.
  // It needs no WHERE, as the table holds one row.
  exec_sql(std::string(R"(UPDATE "transaction" SET )") + c.column + " = " + c.sql_value);
  TestSession session;
  const std::vector<Transaction> rows = list_transactions(session);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(is_valuable(rows[0]));
  EXPECT_EQ(unreadable_raw_text(rows[0], c.field), QString::fromUtf8(c.raw_text));
}

INSTANTIATE_TEST_SUITE_P(Values, HostileTypeValueTest, ::testing::ValuesIn(HOSTILE_TYPE_VALUES), CaseName());

}  // namespace
}  // namespace tallyvane
