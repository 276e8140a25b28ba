#include "app/ui/widgets/chart_widget.h"
#include "support/core/case_name.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

struct CompactCase {
  double value;
  const char* expected;
};

class CompactFormatTest : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactFormatTest, WritesTheShortForm) {
  const CompactCase& c = GetParam();
  EXPECT_EQ(format_compact_value(c.value).toStdString(), c.expected) << "value " << c.value;
}

// The thresholds look at the unrounded value, so rounding may reach the next unit's size
// without switching unit; ties of the binary value round to even.
const CompactCase COMPACT_CASES[] = {
    // millions
    CompactCase{2'500'000, "2.5M"}, CompactCase{1'234'567, "1.2M"}, CompactCase{-3'400'000, "-3.4M"},
    CompactCase{1'234'567'890, "1234.6M"}, CompactCase{1'000'000, "1.0M"}, CompactCase{1e12, "1000000.0M"},
    // thousands
    CompactCase{1'500, "1.5K"}, CompactCase{12'345, "12.3K"}, CompactCase{999'999, "1000.0K"},
    CompactCase{999'999.9, "1000.0K"}, CompactCase{1'000, "1.0K"}, CompactCase{-12'345, "-12.3K"},
    CompactCase{123'456.7, "123.5K"}, CompactCase{1'050, "1.1K"},
    // hundreds: no decimals, thousands separated
    CompactCase{250.4, "250"}, CompactCase{999.6, "1,000"}, CompactCase{-999.6, "-1,000"}, CompactCase{999.5, "1,000"},
    CompactCase{250.5, "250"}, CompactCase{-250.5, "-250"}, CompactCase{100, "100"},
    // units: one decimal
    CompactCase{12.34, "12.3"}, CompactCase{99.96, "100.0"}, CompactCase{1, "1.0"}, CompactCase{-1, "-1.0"},
    CompactCase{1.25, "1.2"}, CompactCase{1.35, "1.4"}, CompactCase{-1.05, "-1.1"}, CompactCase{2.5, "2.5"},
    // below one: two decimals, the sign kept
    CompactCase{0.5, "0.50"}, CompactCase{0, "0.00"}, CompactCase{-0.004, "-0.00"}, CompactCase{0.125, "0.12"},
    CompactCase{0.005, "0.01"}, CompactCase{0.995, "0.99"}, CompactCase{0.994, "0.99"}};

INSTANTIATE_TEST_SUITE_P(Table, CompactFormatTest, ::testing::ValuesIn(COMPACT_CASES), CaseName{});

// Money in a currency of two decimals reads exactly as the plain short form, known code or not.
TEST_P(CompactFormatTest, MoneyOfTwoDecimalsIsThePlainShortForm) {
  const CompactCase& c = GetParam();
  for (const char* currency : {"USD", "EUR", "GBP", "CHF", "XYZ", ""}) {
    EXPECT_EQ(format_compact_money(c.value, QString::fromUtf8(currency)).toStdString(), c.expected)
        << currency << " " << c.value;
  }
}

struct CompactMoneyCase {
  const char* currency;
  double value;
  const char* expected;
};

void PrintTo(const CompactMoneyCase& c, std::ostream* os) { *os << c.currency << " " << c.value; }

class CompactMoneyTest : public ::testing::TestWithParam<CompactMoneyCase> {};

TEST_P(CompactMoneyTest, WritesTheShortFormInTheCurrencysUnit) {
  const CompactMoneyCase& c = GetParam();
  EXPECT_EQ(format_compact_money(c.value, QString::fromUtf8(c.currency)).toStdString(), c.expected)
      << c.currency << " " << c.value;
}

// The yen has no decimals below a thousand and no ".0" of a thousand or a million; BTC below one
// shows three significant digits, down to the satoshi and never fewer than two decimals;
// thousands and millions as in every currency.
INSTANTIATE_TEST_SUITE_P(
    Currencies, CompactMoneyTest,
    ::testing::Values(
        // no minor unit
        CompactMoneyCase{"JPY", 12.34, "12"}, CompactMoneyCase{"JPY", 99.96, "100"}, CompactMoneyCase{"JPY", 0.6, "1"},
        CompactMoneyCase{"JPY", 0.5, "0"}, CompactMoneyCase{"JPY", 0, "0"}, CompactMoneyCase{"JPY", -12.5, "-12"},
        CompactMoneyCase{"JPY", 250.4, "250"}, CompactMoneyCase{"JPY", 999.6, "1,000"},
        CompactMoneyCase{"JPY", 1'500, "1.5K"}, CompactMoneyCase{"JPY", 2'500'000, "2.5M"},
        CompactMoneyCase{"JPY", 250'000, "250K"}, CompactMoneyCase{"JPY", 1'000'000, "1M"},
        CompactMoneyCase{"JPY", -3'000'000, "-3M"}, CompactMoneyCase{"JPY", 999'999, "1000K"},
        CompactMoneyCase{"JPY", 10'000'000'000, "10000M"}, CompactMoneyCase{"KRW", 7.5, "8"},
        // a satoshi
        CompactMoneyCase{"BTC", 0.03, "0.03"}, CompactMoneyCase{"BTC", 0.0345, "0.0345"},
        CompactMoneyCase{"BTC", 0.00012345, "0.000123"}, CompactMoneyCase{"BTC", 0.15154286, "0.152"},
        CompactMoneyCase{"BTC", 0.0000987654, "0.0000988"}, CompactMoneyCase{"BTC", 0.000000014, "0.00000001"},
        CompactMoneyCase{"BTC", 0.000000004, "0.00"}, CompactMoneyCase{"BTC", -0.025, "-0.025"},
        CompactMoneyCase{"BTC", 0.1 + 0.2, "0.30"}, CompactMoneyCase{"BTC", 0.5, "0.50"},
        CompactMoneyCase{"BTC", 0, "0.00"}, CompactMoneyCase{"BTC", 0.999999996, "1.00"},
        CompactMoneyCase{"BTC", 1.23456, "1.2"}, CompactMoneyCase{"BTC", 250.4, "250"},
        CompactMoneyCase{"BTC", 12'345, "12.3K"},
        // three decimals
        CompactMoneyCase{"KWD", 0.125, "0.125"}, CompactMoneyCase{"KWD", 0.1234, "0.123"},
        CompactMoneyCase{"KWD", 0.5, "0.50"}, CompactMoneyCase{"KWD", 0.00123, "0.001"},
        CompactMoneyCase{"KWD", 12.34, "12.3"}),
    CaseName{});

}  // namespace
}  // namespace tallyvane
