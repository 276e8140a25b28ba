#include "app/domain/transaction_rules.h"

#include "analytics/transaction_builder.h"
#include "support/core/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

namespace tallyvane {
namespace {

struct RuleCase {
  const char* name;
  std::function<void(Transaction&)> change;  // applied to a valid buy
  const char* message;                       // nullptr: the record may be stored
};

std::ostream& operator<<(std::ostream& out, const RuleCase& rule_case) { return out << rule_case.name; }

class TransactionRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TransactionRuleTest, FirstBrokenRuleGivesItsExactMessage) {
  Transaction values = buy(QStringLiteral("VWCE.DE"), QStringLiteral("ETF"), 0.0001, 0.0001);
  GetParam().change(values);
  const std::optional<QString> message = broken_transaction_rule(values);
  if (GetParam().message == nullptr) {
    EXPECT_FALSE(message.has_value()) << message->toStdString();
  } else {
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->toStdString(), GetParam().message);
  }
}

const RuleCase RULE_CASES[] = {
    {"smallest_amounts", [](Transaction&) {}, nullptr},
    {"symbol_of_32", [](Transaction& t) { t.symbol = QString(32, QLatin1Char('A')); }, nullptr},
    {"crypto", [](Transaction& t) { t.asset_type = QStringLiteral("Crypto"); }, nullptr},
    {"no_symbol", [](Transaction& t) { t.symbol.clear(); }, "Symbol is required."},
    {"symbol_of_33", [](Transaction& t) { t.symbol = QString(33, QLatin1Char('A')); },
     "Symbol must be at most 32 characters."},
    {"no_asset_type", [](Transaction& t) { t.asset_type.clear(); }, "Asset type is required."},
    {"unlisted_asset_type", [](Transaction& t) { t.asset_type = QStringLiteral("Fund"); },
     "Asset type must be one of: Stock, ETF, Bond, or Crypto."},
    {"asset_type_in_other_case", [](Transaction& t) { t.asset_type = QStringLiteral("etf"); },
     "Asset type must be one of: Stock, ETF, Bond, or Crypto."},
    {"zero_quantity", [](Transaction& t) { t.quantity = Decimal::from_double(0.0); },
     "Quantity must be greater than 0."},
    {"negative_quantity", [](Transaction& t) { t.quantity = Decimal::from_double(-1.0); },
     "Quantity must be greater than 0."},
    {"zero_unit_price", [](Transaction& t) { t.unit_price = Decimal::from_double(0.0); },
     "Unit price must be greater than 0."},
    {"negative_unit_price", [](Transaction& t) { t.unit_price = Decimal::from_double(-5.0); },
     "Unit price must be greater than 0."},
    // Several broken at once: the user hears of the first field in the form's order.
    {"everything_broken",
     [](Transaction& t) {
       t.symbol.clear();
       t.asset_type.clear();
       t.quantity = Decimal::from_double(0.0);
       t.unit_price = Decimal::from_double(0.0);
     },
     "Symbol is required."},
    {"type_and_amounts_broken",
     [](Transaction& t) {
       t.asset_type = QStringLiteral("Fund");
       t.quantity = Decimal::from_double(0.0);
       t.unit_price = Decimal::from_double(0.0);
     },
     "Asset type must be one of: Stock, ETF, Bond, or Crypto."},
    {"both_amounts_broken",
     [](Transaction& t) {
       t.quantity = Decimal::from_double(0.0);
       t.unit_price = Decimal::from_double(-1.0);
     },
     "Quantity must be greater than 0."},
};

INSTANTIATE_TEST_SUITE_P(Rules, TransactionRuleTest, ::testing::ValuesIn(RULE_CASES), CaseName());

// Every field a save writes.
void expect_same_values(const Transaction& actual, const Transaction& expected) {
  EXPECT_EQ(actual.symbol, expected.symbol);
  EXPECT_EQ(actual.asset_type, expected.asset_type);
  EXPECT_EQ(actual.quantity, expected.quantity);
  EXPECT_EQ(actual.unit_price, expected.unit_price);
  EXPECT_EQ(actual.transaction_date, expected.transaction_date);
  EXPECT_EQ(actual.fees, expected.fees);
  EXPECT_EQ(actual.currency, expected.currency);
  EXPECT_EQ(actual.notes, expected.notes);
}

// A stored record whose values the form's editors cannot show exactly, and the fields as they
// showed it after loading: numbers rounded to 8 decimals, notes trimmed, a currency the list
// lacks shown as the default, an unlisted asset type shown as the first listed one.
class TransactionToSaveTest : public ::testing::Test {
 protected:
  TransactionToSaveTest() {
    stored = make_transaction(QStringLiteral("aapl"), QStringLiteral("Fund"), 0.123456789012, 182.351234567891,
                              QDate(2024, 1, 2), 1.000000004, QStringLiteral("GBX"), QStringLiteral("  keep  "));
    stored.id = 12;
    shown = make_transaction(QStringLiteral("AAPL"), QStringLiteral("Stock"), 0.12345679, 182.35123457,
                             QDate(2024, 1, 2), 1.0, QStringLiteral("USD"), QStringLiteral("keep"));
  }
  Transaction saved(const Transaction& entered) const {
    return transaction_to_save({entered, TransactionBeingEdited{stored, shown}});
  }
  // The stored values, with the asset type selected in the form.
  Transaction stored_as_selected() const {
    Transaction values = stored;
    values.asset_type = shown.asset_type;
    return values;
  }

  Transaction stored;
  Transaction shown;
};

TEST_F(TransactionToSaveTest, FieldsLeftAsLoadedKeepTheirStoredValuesExceptTheAssetType) {
  // A stored type outside the list is replaced by the one selected.
  expect_same_values(saved(shown), stored_as_selected());
}

TEST_F(TransactionToSaveTest, AChangedFieldIsSavedAsEnteredAndTheOthersStayStored) {
  struct Case {
    const char* name;
    std::function<void(Transaction&)> change;
  };
  const Case cases[] = {
      {"symbol", [](Transaction& t) { t.symbol = QStringLiteral("MSFT"); }},
      {"asset type", [](Transaction& t) { t.asset_type = QStringLiteral("Bond"); }},
      {"quantity", [](Transaction& t) { t.quantity = Decimal::from_double(2.5); }},
      {"unit price", [](Transaction& t) { t.unit_price = Decimal::from_double(99.0); }},
      {"date", [](Transaction& t) { t.transaction_date = QDate(2024, 2, 3); }},
      {"fees", [](Transaction& t) { t.fees = Decimal::from_double(0.0); }},
      {"currency", [](Transaction& t) { t.currency = QStringLiteral("EUR"); }},
      {"notes removed", [](Transaction& t) { t.notes.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction entered = shown;
    c.change(entered);
    Transaction expected = stored_as_selected();
    c.change(expected);
    expect_same_values(saved(entered), expected);
  }
}

TEST_F(TransactionToSaveTest, AnUnreadableStoredValueIsNeverKept) {
  // The store hands an unreadable date over as absent, and the form shows today's date instead.
  stored.transaction_date.reset();
  shown.transaction_date = QDate(2025, 6, 1);
  // Whatever number sits beside an unreadable mark is no value of the row either.
  stored.fees = Decimal::from_double(7.0);
  shown.fees = Decimal::from_double(0.0);
  stored.unreadable_values = {{TransactionField::TransactionDate, QStringLiteral("2026-02-30")},
                              {TransactionField::Fees, QStringLiteral("Inf")}};

  Transaction expected = stored_as_selected();
  expected.transaction_date = shown.transaction_date;
  expected.fees = shown.fees;
  expect_same_values(saved(shown), expected);
}

// The form shows no type: an edit of a row another tool stored as a sell, dividend or split keeps
// the type and its figures, where an unreadable stored type gives way to the form's buy.
TEST_F(TransactionToSaveTest, AnEditKeepsTheStoredTypeAndItsFigures) {
  stored.type = TransactionType::Dividend;
  stored.amount = Decimal::from_double(12.5);
  stored.tax_withheld = Decimal::from_double(0.0);
  stored.split_ratio_new = Decimal(4);
  stored.split_ratio_old = Decimal(1);
  Transaction entered = shown;
  entered.quantity = Decimal::from_double(2.5);
  const Transaction values = saved(entered);
  EXPECT_EQ(values.type, TransactionType::Dividend);
  EXPECT_EQ(values.amount, stored.amount);
  EXPECT_EQ(values.tax_withheld, stored.tax_withheld);
  EXPECT_EQ(values.split_ratio_new, stored.split_ratio_new);
  EXPECT_EQ(values.split_ratio_old, stored.split_ratio_old);
  EXPECT_EQ(values.quantity, entered.quantity);

  stored.unreadable_values = {{TransactionField::Type, QStringLiteral("dividend")},
                              {TransactionField::Amount, QStringLiteral("ten")}};
  const Transaction replaced = saved(entered);
  EXPECT_EQ(replaced.type, TransactionType::Buy);
  EXPECT_EQ(replaced.amount, std::nullopt);
}

TEST(TransactionToSave, ANewRecordIsSavedAsEntered) {
  const Transaction entered = make_transaction(QStringLiteral("KO"), QStringLiteral("Stock"), 3, 60, QDate(2024, 1, 2),
                                               1.0, QStringLiteral("EUR"), QStringLiteral("memo"));
  expect_same_values(transaction_to_save({entered, std::nullopt}), entered);
}

}  // namespace
}  // namespace tallyvane
