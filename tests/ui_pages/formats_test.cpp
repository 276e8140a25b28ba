/*
 * Pins the exact text the page formatters make from decimals: money, percentages and quantities.
 * Each test walks a table of inputs or missing-value texts and compares whole strings, so sign,
 * padding and rounding all count. Money and percentages are checked both as plain values and as
 * optionals, where a present value must format the same and an absent one gives the caller's text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/ui/formats.h"

namespace tallyvane {
namespace {

// Parsing from text keeps ties exact: 0.135 as a binary double would not lie precisely halfway
// between 0.13 and 0.14.
Decimal dec(const char* text) { return Decimal::from_string(text); }

TEST(PageFormats, MoneyAndPercentHaveTwoDecimalsHalfToEven) {
  // A tie goes to the even last digit: 0.125 gives 0.12 and 0.135 gives 0.14, while 0.1250000001
  // is past the half and gives 0.13. A negative value that rounds to zero keeps its minus sign.
  const std::pair<const char*, const char*> cases[] = {
      {"0.125", "0.12"},
      {"0.135", "0.14"},
      {"0.1250000001", "0.13"},
      {"-12.5", "-12.50"},
      {"-0.135", "-0.14"},
      {"-3.25", "-3.25"},
      {"-0.001", "-0.00"},
      {"-0.004", "-0.00"},
      {"0", "0.00"},
      {"1234.567", "1234.57"},
      {"12345.6", "12345.60"},
      {"43250", "43250.00"},
      {"1234567.891", "1234567.89"},
      {"57.14285714285714285714285714", "57.14"},
  };
  for (const auto& [input, expected] : cases) {
    const QString text = QString::fromUtf8(expected);
    // These three currencies share two decimals, and the text carries no code, symbol or digit
    // grouping, so one expected string fits them all.
    for (const QString& currency : {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")}) {
      EXPECT_EQ(money_text(dec(input), currency), text) << input << " " << currency.toStdString();
      // A known figure never shows the page's text for a missing one.
      EXPECT_EQ(money_text(std::optional<Decimal>(dec(input)), currency, "N/A"), text) << input;
    }
    // The value is already in percent: 57.142857... becomes 57.14% with no multiplication by 100.
    EXPECT_EQ(percent_text(dec(input)), text + "%") << input;
    EXPECT_EQ(percent_text(std::optional<Decimal>(dec(input)), "Updating..."), text + "%") << input;
  }
}

// Money has its currency's minor unit: none for the yen, three for the dinar, a satoshi for BTC;
// a code without a known minor unit keeps two.
TEST(PageFormats, MoneyHasItsCurrencysDecimalsHalfToEven) {
  struct Case {
    const char* currency;
    const char* input;
    const char* expected;
  };
  // Ties are judged at the currency's own last digit: 2.5 yen gives 2 but 3.5 gives 4, and
  // 0.000000015 BTC is 1.5 satoshi and gives 2, as does 2.5 satoshi. Short inputs are padded, so
  // 12 dinars read 12.000.
  const Case cases[] = {
      {"USD", "1234.565", "1234.56"},
      {"JPY", "2.5", "2"},
      {"JPY", "3.5", "4"},
      {"JPY", "1234567.5", "1234568"},
      {"JPY", "-2.5", "-2"},
      {"JPY", "-0.4", "-0"},
      {"JPY", "0", "0"},
      {"JPY", "0.5000000001", "1"},
      {"KRW", "15000.49", "15000"},
      {"KWD", "1.2345", "1.234"},
      {"KWD", "1.2355", "1.236"},
      {"KWD", "-0.0005", "-0.000"},
      {"KWD", "12", "12.000"},
      {"BTC", "0.03", "0.03000000"},
      {"BTC", "0.000000015", "0.00000002"},
      {"BTC", "0.000000025", "0.00000002"},
      {"BTC", "-0.123456789", "-0.12345679"},
      {"BTC", "1.5", "1.50000000"},
      {"BTC", "0", "0.00000000"},
      {"XYZ", "0.125", "0.12"},
      {"XYZ", "-7", "-7.00"},
      {"", "3.335", "3.34"},
  };
  for (const Case& c : cases) {
    const QString currency = QString::fromUtf8(c.currency);
    EXPECT_EQ(money_text(dec(c.input), currency), QString::fromUtf8(c.expected)) << c.currency << " " << c.input;
    // The optional form has to honour the currency's decimals too, not fall back to two.
    EXPECT_EQ(money_text(std::optional<Decimal>(dec(c.input)), currency, "N/A"), QString::fromUtf8(c.expected))
        << c.currency << " " << c.input;
  }
}

TEST(PageFormats, MissingFigureShowsThePagesOwnText) {
  // The positions table and the dashboard cards say different things for the same gap.
  for (const QString& missing : {QStringLiteral("N/A"), QStringLiteral("Updating...")}) {
    // The text comes back untouched: the currency plays no part, and a missing percentage gets no
    // % sign.
    EXPECT_EQ(money_text(std::nullopt, QStringLiteral("USD"), missing), missing);
    EXPECT_EQ(money_text(std::nullopt, QStringLiteral("BTC"), missing), missing);
    EXPECT_EQ(percent_text(std::nullopt, missing), missing);
  }
}

TEST(PageFormats, ChartPercentLabelsHaveOneDecimal) {
  // The second argument sets the decimals, and ties still go to even: 0.25 gives 0.2, 0.35 gives
  // 0.4 and -2.55 gives -2.6.
  const std::pair<const char*, const char*> cases[] = {
      {"57.14285714285714285714285714", "57.1%"},
      {"0.25", "0.2%"},
      {"0.35", "0.4%"},
      {"0.04", "0.0%"},
      {"100", "100.0%"},
      {"-2.55", "-2.6%"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_text(dec(input), 1), QString::fromUtf8(expected)) << input;
  }
}

TEST(PageFormats, QuantityHasAtMostFourDecimalsWithoutTrailingZeros) {
  // Four is an upper limit here, not a fixed width: 2.50 loses its zero, but 100 keeps those
  // before the decimal point. 0.00005 is a tie that goes to even, which is 0, while 0.00015 goes
  // up to 0.0002.
  const std::pair<const char*, const char*> cases[] = {
      {"10", "10"},     {"10.0000", "10"},          {"0.08", "0.08"},      {"1.23456", "1.2346"},
      {"0.00004", "0"}, {"0.00005", "0"},           {"0.00015", "0.0002"}, {"0", "0"},
      {"100", "100"},   {"1234567.5", "1234567.5"}, {"2.50", "2.5"},       {"-3.25", "-3.25"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(quantity_text(dec(input)), QString::fromUtf8(expected)) << input;
  }
}

}  // namespace
}  // namespace tallyvane
