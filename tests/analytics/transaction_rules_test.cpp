/*
 * Checks which records may be stored, which message the first broken rule gives, and what a save
 * writes. The two rule tables each start from a valid record, apply one case's change and pass the
 * result to broken_transaction_rule. The save tests hand transaction_to_save an entry, joined for
 * an edit by the record as stored and as the form showed it; a field still equal to the shown one
 * counts as untouched. The last test joins both halves: broken_entry_rule judges an entry, and one
 * that passes goes on to transaction_to_save.
 */
#include "app/domain/transaction_rules.h"

#include "analytics/transaction_builder.h"
#include "support/core/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

namespace tallyvane {
namespace {

// One row of the table: a single change to a valid buy and the outcome it must have. Messages are
// compared whole, so rewording one in the rules means rewording it here.
struct RuleCase {
  const char* name;
  std::function<void(Transaction&)> change;  // applied to a valid buy
  const char* message;                       // nullptr: the record may be stored
};

// GoogleTest prints a parameter through operator<< when it finds one and otherwise dumps the
// object's bytes. It has to sit in the namespace of RuleCase to be found.
std::ostream& operator<<(std::ostream& out, const RuleCase& rule_case) { return out << rule_case.name; }

// Holds no state: everything a test needs is in its parameter.
class TransactionRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TransactionRuleTest, FirstBrokenRuleGivesItsExactMessage) {
  // The starting buy already has very small amounts, so the row that changes nothing proves that
  // 0.0001 is enough: the limit is being above zero, not some smallest step.
  Transaction values = buy(QStringLiteral("VWCE.DE"), QStringLiteral("ETF"), 0.0001, 0.0001);
  // The change works on this test's own copy, so no row can affect another.
  GetParam().change(values);
  const std::optional<QString> message = broken_transaction_rule(values);
  if (GetParam().message == nullptr) {
    // The streamed part runs only when the expectation fails, which is exactly when there is a
    // message to read.
    EXPECT_FALSE(message.has_value()) << message->toStdString();
  } else {
    // An assertion, not an expectation: the next line reads the message, and reading an absent
    // optional is undefined.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->toStdString(), GetParam().message);
  }
}

// Limits are tested from both sides, such as a symbol of 32 characters that passes and one of 33
// that fails. Asset types must match in exact case ("etf" is refused), while currencies are
// matched after trimming and upper-casing (" chf " passes).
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
       // All four fields are wrong but just one message comes back, the symbol's. The next two
       // rows repair the fields from the front, which pins the whole order: symbol, asset type,
       // quantity, unit price.
       t.symbol.clear();
       t.asset_type.clear();
       t.quantity = Decimal::from_double(0.0);
       t.unit_price = Decimal::from_double(0.0);
     },
     "Symbol is required."},
    {"type_and_amounts_broken",
     [](Transaction& t) {
       // The symbol is valid here, so the asset type is the first fault found, ahead of both
       // amounts.
       t.asset_type = QStringLiteral("Fund");
       t.quantity = Decimal::from_double(0.0);
       t.unit_price = Decimal::from_double(0.0);
     },
     "Asset type must be one of: Stock, ETF, Bond, or Crypto."},
    {"both_amounts_broken",
     [](Transaction& t) {
       // With symbol and type valid, the quantity is reported before the price.
       t.quantity = Decimal::from_double(0.0);
       t.unit_price = Decimal::from_double(-1.0);
     },
     "Quantity must be greater than 0."},

    // Any code of ISO 4217's current list, in any case and with blanks around it.
    {"currency_not_among_the_common", [](Transaction& t) { t.currency = QStringLiteral("THB"); }, nullptr},
    {"currency_lower_case_with_blanks", [](Transaction& t) { t.currency = QStringLiteral(" chf "); }, nullptr},
    {"currency_btc", [](Transaction& t) { t.currency = QStringLiteral("btc"); }, nullptr},
    {"currency_with_no_minor_unit", [](Transaction& t) { t.currency = QStringLiteral("JPY"); }, nullptr},
    // Yahoo's "GBp" typed is the pound once upper-cased: it cannot be told from GBP.
    {"currency_pence_as_yahoo_writes_it", [](Transaction& t) { t.currency = QStringLiteral("GBp"); }, nullptr},
    {"no_currency", [](Transaction& t) { t.currency = QString(); }, "Currency is required."},
    {"blank_currency", [](Transaction& t) { t.currency = QStringLiteral("   "); }, "Currency is required."},
    {"absent_currency", [](Transaction& t) { t.currency.reset(); }, "Currency is required."},
    {"currency_typo", [](Transaction& t) { t.currency = QStringLiteral("UDS"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    {"currency_made_up", [](Transaction& t) { t.currency = QStringLiteral("XYZ"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    {"currency_of_two_letters", [](Transaction& t) { t.currency = QStringLiteral("US"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    {"currency_of_four_letters", [](Transaction& t) { t.currency = QStringLiteral("EURO"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    {"currency_withdrawn_from_the_list", [](Transaction& t) { t.currency = QStringLiteral("DEM"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    {"currency_code_in_digits", [](Transaction& t) { t.currency = QStringLiteral("840"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    // A quote page's minor units: the message names the currency the amounts belong in.
    {"currency_pence", [](Transaction& t) { t.currency = QStringLiteral("GBX"); },
     "GBX is pence: enter the amounts in GBP (pence \u00f7 100)."},
    {"currency_pence_lower_case", [](Transaction& t) { t.currency = QStringLiteral(" gbx"); },
     "GBX is pence: enter the amounts in GBP (pence \u00f7 100)."},
    {"currency_rand_cents", [](Transaction& t) { t.currency = QStringLiteral("ZAc"); },
     "ZAC is South African cents: enter the amounts in ZAR (cents \u00f7 100)."},
    {"currency_agorot", [](Transaction& t) { t.currency = QStringLiteral("ILA"); },
     "ILA is agorot: enter the amounts in ILS (agorot \u00f7 100)."},
    // The currency is the last of a trade's fields.
    {"price_and_currency_broken",
     [](Transaction& t) {
       // Completes the order: the price is reported although the currency is unknown too.
       t.unit_price = Decimal::from_double(0.0);
       t.currency = QStringLiteral("XYZ");
     },
     "Unit price must be greater than 0."},
};

// Each row becomes a test of its own, so one failing rule does not hide the result of the others.
INSTANTIATE_TEST_SUITE_P(Rules, TransactionRuleTest, ::testing::ValuesIn(RULE_CASES), CaseName());

// The other types' records as the form fills them: a valid one of each, then one field broken.
Transaction of_type(TransactionType type) {
  // A buy is the starting shape for every type. A sell needs nothing more than its type, so it
  // keeps 2 shares at 60.
  Transaction values = buy(QStringLiteral("KO"), QStringLiteral("Stock"), 2, 60);
  values.type = type;
  if (type == TransactionType::Dividend || type == TransactionType::Split) {
    // Dividends and splits carry zero quantity and price. Their unchanged rows must pass, which
    // shows that the rules on amounts above zero are not applied to them.
    values.quantity = Decimal();
    values.unit_price = Decimal();
  }
  if (type == TransactionType::Dividend) {
    // The rows about withheld tax are measured against this 12.5: 12.49999999 passes, while 12.5
    // and 13 are refused. The tax of 0 is itself the lowest value allowed.
    values.amount = dec("12.5");
    values.tax_withheld = dec("0");
  }
  if (type == TransactionType::Split) {
    // Four new shares for one old. The two numbers must differ for the record to be valid, so
    // setting the new side to 1 is enough to break it.
    values.split_ratio_new = Decimal(4);
    values.split_ratio_old = Decimal(1);
  }
  return values;
}

// Like RuleCase with a type added, because the type decides both the valid record a row starts
// from and the rules it is held to.
struct TypedRuleCase {
  const char* name;
  TransactionType type;
  std::function<void(Transaction&)> change;  // applied to a valid record of the type
  const char* message;                       // nullptr: the record may be stored
};

std::ostream& operator<<(std::ostream& out, const TypedRuleCase& rule_case) { return out << rule_case.name; }

class TypedTransactionRuleTest : public ::testing::TestWithParam<TypedRuleCase> {};

TEST_P(TypedTransactionRuleTest, EachTypeHasItsOwnRules) {
  // Built anew for each row, so a change that resets a field can't leak into the next one.
  Transaction values = of_type(GetParam().type);
  GetParam().change(values);
  const std::optional<QString> message = broken_transaction_rule(values);
  if (GetParam().message == nullptr) {
    EXPECT_FALSE(message.has_value()) << message->toStdString();
  } else {
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->toStdString(), GetParam().message);
  }
}

// Rows of one type break one field at a time, then a few break two to fix the order. The same
// field can have another name by type: a sell with a price of 0 hears of its "Sale price", a buy
// of its "Unit price". An absent amount or ratio gives the same message as a zero one, but absent
// tax is allowed.
const TypedRuleCase TYPED_RULE_CASES[] = {
    {"sell", TransactionType::Sell, [](Transaction&) {}, nullptr},
    {"sell_no_symbol", TransactionType::Sell, [](Transaction& t) { t.symbol.clear(); }, "Symbol is required."},
    {"sell_zero_quantity", TransactionType::Sell, [](Transaction& t) { t.quantity = Decimal(); },
     "Quantity must be greater than 0."},
    {"sell_zero_price", TransactionType::Sell, [](Transaction& t) { t.unit_price = Decimal(); },
     "Sale price must be greater than 0."},
    {"sell_negative_price", TransactionType::Sell, [](Transaction& t) { t.unit_price = dec("-1"); },
     "Sale price must be greater than 0."},
    {"sell_in_rand", TransactionType::Sell, [](Transaction& t) { t.currency = QStringLiteral("zar"); }, nullptr},
    {"sell_unknown_currency", TransactionType::Sell, [](Transaction& t) { t.currency = QStringLiteral("UDS"); },
     "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
    {"sell_no_currency", TransactionType::Sell, [](Transaction& t) { t.currency = QString(); },
     "Currency is required."},

    {"dividend", TransactionType::Dividend, [](Transaction&) {}, nullptr},
    {"dividend_tax_just_below_amount", TransactionType::Dividend,
     [](Transaction& t) { t.tax_withheld = dec("12.49999999"); }, nullptr},
    {"dividend_without_tax", TransactionType::Dividend, [](Transaction& t) { t.tax_withheld.reset(); }, nullptr},
    {"dividend_no_asset_type", TransactionType::Dividend, [](Transaction& t) { t.asset_type.clear(); },
     "Asset type is required."},
    {"dividend_zero_amount", TransactionType::Dividend, [](Transaction& t) { t.amount = dec("0"); },
     "Dividend amount must be greater than 0."},
    {"dividend_no_amount", TransactionType::Dividend, [](Transaction& t) { t.amount.reset(); },
     "Dividend amount must be greater than 0."},
    {"dividend_negative_tax", TransactionType::Dividend, [](Transaction& t) { t.tax_withheld = dec("-0.01"); },
     "Tax withheld cannot be negative."},
    {"dividend_all_withheld", TransactionType::Dividend, [](Transaction& t) { t.tax_withheld = dec("12.5"); },
     "Tax withheld must be less than the dividend amount."},
    {"dividend_more_withheld", TransactionType::Dividend, [](Transaction& t) { t.tax_withheld = dec("13"); },
     "Tax withheld must be less than the dividend amount."},
    {"dividend_no_date", TransactionType::Dividend, [](Transaction& t) { t.transaction_date.reset(); },
     "Transaction date is required."},
    {"dividend_in_kroner", TransactionType::Dividend, [](Transaction& t) { t.currency = QStringLiteral("NOK"); },
     nullptr},
    {"dividend_in_pence", TransactionType::Dividend, [](Transaction& t) { t.currency = QStringLiteral("GBX"); },
     "GBX is pence: enter the amounts in GBP (pence \u00f7 100)."},
    {"dividend_no_currency", TransactionType::Dividend, [](Transaction& t) { t.currency = QString(); },
     "Currency is required."},
    {"dividend_tax_and_currency_broken", TransactionType::Dividend,
     [](Transaction& t) {
       // Tax of 13 exceeds the amount of 12.5 and the currency is unknown; the tax is reported, so
       // the currency comes after a dividend's figures.
       t.tax_withheld = dec("13");
       t.currency = QStringLiteral("XYZ");
     },
     "Tax withheld must be less than the dividend amount."},
    {"dividend_invalid_date", TransactionType::Dividend, [](Transaction& t) { t.transaction_date = QDate(); },
     "Transaction date is required."},
    // A dividend stores no quantity or price: their zeros are no fault.
    {"dividend_amount_before_date", TransactionType::Dividend,
     [](Transaction& t) {
       // Both the amount and the date are wrong, and the amount is reported first.
       t.amount = dec("0");
       t.transaction_date.reset();
     },
     "Dividend amount must be greater than 0."},

    {"split", TransactionType::Split, [](Transaction&) {}, nullptr},
    {"reverse_split", TransactionType::Split,
     [](Transaction& t) {
       // One new share for ten old ones: a ratio below 1 is as valid as one above it.
       t.split_ratio_new = Decimal(1);
       t.split_ratio_old = Decimal(10);
     },
     nullptr},
    {"split_no_symbol", TransactionType::Split, [](Transaction& t) { t.symbol.clear(); }, "Symbol is required."},
    {"split_zero_new", TransactionType::Split, [](Transaction& t) { t.split_ratio_new = Decimal(); },
     "New shares must be greater than 0."},
    {"split_no_new", TransactionType::Split, [](Transaction& t) { t.split_ratio_new.reset(); },
     "New shares must be greater than 0."},
    {"split_negative_old", TransactionType::Split, [](Transaction& t) { t.split_ratio_old = dec("-1"); },
     "Old shares must be greater than 0."},
    {"split_one_to_one", TransactionType::Split, [](Transaction& t) { t.split_ratio_new = Decimal(1); },
     "New shares and old shares must differ: a 1:1 split changes nothing."},
    {"split_two_to_two", TransactionType::Split,
     [](Transaction& t) {
       // The sides are compared as numbers: 2 and "2.0" are equal although written differently,
       // and any equal pair counts as 1:1, not just 1 and 1.
       t.split_ratio_new = Decimal(2);
       t.split_ratio_old = dec("2.0");
     },
     "New shares and old shares must differ: a 1:1 split changes nothing."},
    {"split_no_date", TransactionType::Split, [](Transaction& t) { t.transaction_date.reset(); },
     "Transaction date is required."},
    // A split is stored in the currency of the symbol's trades, whatever its own field holds.
    {"split_unknown_currency", TransactionType::Split, [](Transaction& t) { t.currency = QStringLiteral("XYZ"); },
     nullptr},
    {"split_no_currency", TransactionType::Split, [](Transaction& t) { t.currency.reset(); }, nullptr},
};

// Runs the rows for sells, dividends and splits; the rules of a plain buy are covered by the first
// table.
INSTANTIATE_TEST_SUITE_P(Rules, TypedTransactionRuleTest, ::testing::ValuesIn(TYPED_RULE_CASES), CaseName());

// Every field a save writes.
void expect_same_values(const Transaction& actual, const Transaction& expected) {
  // Expectations rather than assertions, so one run reports each field that differs. Type,
  // dividend figures and split ratios are not compared here; tests that depend on them check them
  // on their own.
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
// showed it after loading: numbers rounded to 8 decimals, notes trimmed, a currency shown as
// another code, an unlisted asset type shown as the first listed one.
class TransactionToSaveTest : public ::testing::Test {
 protected:
  // Apart from the date, every value set here differs between stored and shown, so a field taken
  // from the wrong record is noticed. For example, the quantity 0.123456789012 is shown as
  // 0.12345679, and fees of 1.000000004 as 1.0.
  TransactionToSaveTest() {
    stored = make_transaction(QStringLiteral("aapl"), QStringLiteral("Fund"), 0.123456789012, 182.351234567891,
                              QDate(2024, 1, 2), 1.000000004, QStringLiteral("GBX"), QStringLiteral("  keep  "));
    stored.id = 12;
    shown = make_transaction(QStringLiteral("AAPL"), QStringLiteral("Stock"), 0.12345679, 182.35123457,
                             QDate(2024, 1, 2), 1.0, QStringLiteral("USD"), QStringLiteral("keep"));
  }
  // Saves an edit of the stored record. It reads stored and shown at the time of the call, so a
  // test may alter either one first.
  Transaction saved(const Transaction& entered) const {
    return transaction_to_save({entered, TransactionBeingEdited{stored, shown}});
  }
  // The stored values, with the asset type selected in the form.
  Transaction stored_as_selected() const {
    // The asset type is the exception to keeping stored values: "Fund" is not on the list, so the
    // "Stock" shown in its place is what gets saved.
    Transaction values = stored;
    values.asset_type = shown.asset_type;
    return values;
  }

  // The record before the edit, which supplies the value of each field left alone.
  Transaction stored;
  // The same record as the form displayed it. Entered fields are held against this one and not
  // against stored, since rounding alone would otherwise look like a change by the user.
  Transaction shown;
};

// The entry equals what was shown, so nothing counts as changed, even though 0.12345679 is not the
// stored 0.123456789012. Saving it must not cut the stored decimals.
TEST_F(TransactionToSaveTest, FieldsLeftAsLoadedKeepTheirStoredValuesExceptTheAssetType) {
  // A stored type outside the list is replaced by the one selected.
  expect_same_values(saved(shown), stored_as_selected());
}

TEST_F(TransactionToSaveTest, AChangedFieldIsSavedAsEnteredAndTheOthersStayStored) {
  struct Case {
    const char* name;
    // Applied twice in each case, to the entry and to the expected record.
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
    // Starts again from the shown values each time, so the cases don't add up.
    Transaction entered = shown;
    c.change(entered);
    Transaction expected = stored_as_selected();
    // Puts the same change on the stored values, so the expected record differs from them in that
    // field alone (and in the asset type). In the quantity case 2.5 is saved while the unit price
    // stays 182.351234567891, not the shown 182.35123457.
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
  // The fees are left as loaded, so the usual rule would bring back the stored 7.0. The mark set
  // below is what makes the save take the form's 0.0.
  shown.fees = Decimal::from_double(0.0);
  stored.unreadable_values = {{TransactionField::TransactionDate, QStringLiteral("2026-02-30")},
                              {TransactionField::Fees, QStringLiteral("Inf")}};

  // Only the two marked fields come from the form; the rest keep their stored values as in any
  // other edit.
  Transaction expected = stored_as_selected();
  expected.transaction_date = shown.transaction_date;
  expected.fees = shown.fees;
  expect_same_values(saved(shown), expected);
}

// The form shows the type: an edit keeps a type's figures left as loaded, stores the type selected,
// and the figures that type does not use as the file's layout has them.
TEST_F(TransactionToSaveTest, AnEditStoresTheSelectedTypeInItsOwnShape) {
  // Turns the fixture's record into a dividend, on the stored and the shown side alike, so that
  // the type itself counts as unchanged.
  stored.type = TransactionType::Dividend;
  stored.quantity = Decimal();
  stored.unit_price = Decimal();
  stored.fees = Decimal();
  // As a double, 0.1 + 0.2 is 0.30000000000000004. It plays a stored amount with more digits than
  // the 0.3 in the form.
  stored.amount = Decimal::from_double(0.1 + 0.2);
  stored.tax_withheld = Decimal::from_double(0.0);
  shown.type = TransactionType::Dividend;
  shown.quantity = Decimal();
  shown.unit_price = Decimal();
  shown.fees = Decimal();
  shown.amount = dec("0.3");
  shown.tax_withheld = dec("0");

  // Only the notes change: the amount stays as stored, not as the field rounded it.
  Transaction entered = shown;
  entered.notes = QStringLiteral("paid");
  // The amount was entered as 0.3, the same as shown, so it counts as untouched and the stored one
  // must come back.
  Transaction values = saved(entered);
  EXPECT_EQ(values.type, TransactionType::Dividend);
  EXPECT_EQ(values.amount, stored.amount);
  EXPECT_EQ(values.tax_withheld, stored.tax_withheld);
  EXPECT_EQ(values.split_ratio_new, std::nullopt);

  // Corrected into a buy: the dividend's figures go, the buy's are as entered.
  entered = shown;
  // Once the type changes, the stored dividend figures must not return, while 3 shares at 60
  // differ from the zeros that were shown and are saved as entered.
  entered.type = TransactionType::Buy;
  entered.amount.reset();
  entered.tax_withheld.reset();
  entered.quantity = dec("3");
  entered.unit_price = dec("60");
  values = saved(entered);
  EXPECT_EQ(values.type, TransactionType::Buy);
  EXPECT_EQ(values.amount, std::nullopt);
  EXPECT_EQ(values.tax_withheld, std::nullopt);
  EXPECT_EQ(values.quantity, dec("3"));
  EXPECT_EQ(values.unit_price, dec("60"));

  // A stored row another tool filled beyond its type's columns is written back in its type's shape.
  stored.quantity = dec("7");
  stored.split_ratio_new = Decimal(4);
  stored.split_ratio_old = Decimal(1);
  // The form shows the 7 as well, so the quantity counts as untouched and would normally be kept.
  // The shape of the type comes first: a dividend is saved with quantity zero and no split ratio,
  // and still keeps its amount.
  shown.quantity = dec("7");
  values = saved(shown);
  EXPECT_EQ(values.quantity, Decimal());
  EXPECT_EQ(values.split_ratio_new, std::nullopt);
  EXPECT_EQ(values.split_ratio_old, std::nullopt);
  EXPECT_EQ(values.amount, stored.amount);

  // An unreadable stored type or amount has nothing worth keeping.
  stored.unreadable_values = {{TransactionField::Type, QStringLiteral("dividend")},
                              {TransactionField::Amount, QStringLiteral("ten")}};
  // The type comes from the form's selection here, and the amount of 10 is saved as entered, with
  // nothing taken from the marked fields.
  entered = shown;
  entered.amount = dec("10");
  values = saved(entered);
  EXPECT_EQ(values.type, TransactionType::Dividend);
  EXPECT_EQ(values.amount, dec("10"));
}

// With no stored record to fall back on, the selected type alone decides which of the entered
// figures are kept.
TEST(TransactionToSave, ANewRecordIsStoredInItsTypesShape) {
  struct Case {
    const char* name;
    TransactionType type;
    // From here on these are the values expected after the save, not the ones entered.
    Decimal quantity;
    std::optional<Decimal> amount;
    std::optional<Decimal> tax_withheld;
    std::optional<Decimal> split_ratio_new;
  };
  // Each entered with every figure set, as a form whose hidden fields kept old values would.
  const Case cases[] = {
      {"buy", TransactionType::Buy, dec("3"), std::nullopt, std::nullopt, std::nullopt},
      {"sell", TransactionType::Sell, dec("3"), std::nullopt, std::nullopt, std::nullopt},
      {"dividend", TransactionType::Dividend, Decimal(), dec("5"), dec("1"), std::nullopt},
      {"split", TransactionType::Split, Decimal(), std::nullopt, std::nullopt, Decimal(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction entered = make_transaction(QStringLiteral("KO"), QStringLiteral("Stock"), 3, 60, QDate(2024, 1, 2), 1.0,
                                           QStringLiteral("EUR"), QStringLiteral("memo"));
    entered.type = c.type;
    // The same figures go into each case. A dividend keeps 5 and 1 and loses its 3 shares, a split
    // keeps the 4 and loses the rest, and buys and sells keep just the 3 shares among them.
    entered.amount = dec("5");
    entered.tax_withheld = dec("1");
    entered.split_ratio_new = Decimal(4);
    entered.split_ratio_old = Decimal(1);
    // An absent second member marks a new record.
    const Transaction values = transaction_to_save({entered, std::nullopt});
    EXPECT_EQ(values.type, c.type);
    EXPECT_EQ(values.quantity, c.quantity);
    EXPECT_EQ(values.amount, c.amount);
    EXPECT_EQ(values.tax_withheld, c.tax_withheld);
    EXPECT_EQ(values.split_ratio_new, c.split_ratio_new);
    // Fields that are not tied to a type have to come through whichever type is selected.
    EXPECT_EQ(values.symbol, entered.symbol);
    EXPECT_EQ(values.currency, entered.currency);
  }
}

TEST(TransactionToSave, ANewRecordIsSavedAsEntered) {
  const Transaction entered = make_transaction(QStringLiteral("KO"), QStringLiteral("Stock"), 3, 60, QDate(2024, 1, 2),
                                               1.0, QStringLiteral("EUR"), QStringLiteral("memo"));
  // Nothing may be rounded, trimmed or replaced when there is no earlier record to compare with.
  expect_same_values(transaction_to_save({entered, std::nullopt}), entered);
}

// Whether an entry may be saved, new or edited: an edit that leaves the currency as it was loaded
// keeps the stored code, even one no rule would take today (another tool wrote it), so the row's
// other fields stay editable; a currency the user changes is checked like a new one.
TEST(BrokenEntryRule, AStoredCurrencyIsCheckedOnlyOnceTheEditChangesIt) {
  struct Case {
    const char* name;
    // Stored and shown are separate because the form may display another code than the row holds:
    // an empty code is shown as USD, and " gbp" as GBP. Unchanged means equal to the shown code.
    const char* stored;   // nullptr: a new record
    const char* shown;    // as the form showed the stored code
    const char* entered;  // the currency field at the save
    std::function<void(Transaction&)> change;
    const char* message;         // nullptr: the entry may be saved
    // The code the save must write. For a kept currency this is the stored text exactly, so the
    // row stored as " gbp" stays " gbp".
    const char* saved_currency;  // with message == nullptr
  };
  // A harmless change outside the currency, so that the outcome rests on the currency field alone.
  const auto notes = [](Transaction& t) { t.notes = QStringLiteral("checked"); };
  const Case cases[] = {
      {"new_unknown", nullptr, nullptr, "XYZ", notes,
       "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP.", nullptr},
      {"new_known", nullptr, nullptr, "THB", notes, nullptr, "THB"},
      {"kept_unknown", "XYZ", "XYZ", "XYZ", notes, nullptr, "XYZ"},
      {"kept_minor_unit", "GBX", "GBX", "GBX", notes, nullptr, "GBX"},
      {"kept_empty", "", "USD", "USD", notes, nullptr, ""},
      {"kept_as_written", " gbp", "GBP", "GBP", notes, nullptr, " gbp"},
      {"kept_into_a_dividend", "XYZ", "XYZ", "XYZ",
       [](Transaction& t) {
         // Even a change of type does not bring the currency check back: XYZ is kept as long as
         // its own field is untouched. The amount is needed because a dividend without one is
         // refused. The quantity row below shows that keeping the currency excuses none of the
         // other rules.
         t.type = TransactionType::Dividend;
         t.amount = dec("4");
       },
       nullptr, "XYZ"},
      {"kept_but_quantity_broken", "XYZ", "XYZ", "XYZ", [](Transaction& t) { t.quantity = Decimal(); },
       "Quantity must be greater than 0.", nullptr},
      {"changed_to_unknown", "GBX", "GBX", "UDS", notes,
       "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP.", nullptr},
      {"changed_to_minor_unit", "GBP", "GBP", "GBX", notes,
       "GBX is pence: enter the amounts in GBP (pence \u00f7 100).", nullptr},
      {"changed_to_empty", "XYZ", "XYZ", "", notes, "Currency is required.", nullptr},
      {"changed_to_known", "XYZ", "XYZ", "EUR", notes, nullptr, "EUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction shown = buy(QStringLiteral("KO"), QStringLiteral("Stock"), 2, 60);
    // Starts as a new record; the block below makes it an edit when the case has a stored code.
    TransactionEntry entry{shown, std::nullopt};
    if (c.stored != nullptr) {
      // Copied before the currencies are set, so apart from its id the stored record can differ
      // from the shown one in the currency only.
      Transaction stored = shown;
      stored.id = 7;
      stored.currency = QString::fromUtf8(c.stored);
      shown.currency = QString::fromUtf8(c.shown);
      entry.editing = TransactionBeingEdited{stored, shown};
    }
    // Taken again because the entry received its copy before the shown currency was set.
    entry.entered = shown;
    entry.entered.currency = QString::fromUtf8(c.entered);
    // Comes after the currency is filled in, so that a case's change has the last word on the
    // entry.
    c.change(entry.entered);

    const std::optional<QString> message = broken_entry_rule(entry);
    if (c.message == nullptr) {
      EXPECT_FALSE(message.has_value()) << message->toStdString();
      // A passing entry is also saved, since being accepted is not enough: in the case shown as
      // USD but stored empty, the save must write the empty code back and not USD.
      EXPECT_EQ(transaction_to_save(entry).currency, QString::fromUtf8(c.saved_currency));
    } else {
      // Stops here if there is no message, before the next line reads it.
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(message->toStdString(), c.message);
    }
  }
}

}  // namespace
}  // namespace tallyvane
