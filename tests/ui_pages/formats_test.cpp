#include <gtest/gtest.h>

#include <optional>

#include "app/ui/formats.h"

namespace tallyvane {
namespace {

Decimal dec(const char* text) { return Decimal::from_string(text); }

TEST(PageFormats, MoneyAndPercentHaveTwoDecimalsHalfToEven) {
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
    EXPECT_EQ(money_text(dec(input)), text) << input;
    EXPECT_EQ(percent_text(dec(input)), text + "%") << input;
    // A known figure never shows the page's text for a missing one.
    EXPECT_EQ(money_text(std::optional<Decimal>(dec(input)), "N/A"), text) << input;
    EXPECT_EQ(percent_text(std::optional<Decimal>(dec(input)), "Updating..."), text + "%") << input;
  }
}

TEST(PageFormats, MissingFigureShowsThePagesOwnText) {
  // The positions table and the dashboard cards say different things for the same gap.
  for (const QString& missing : {QStringLiteral("N/A"), QStringLiteral("Updating...")}) {
    EXPECT_EQ(money_text(std::nullopt, missing), missing);
    EXPECT_EQ(percent_text(std::nullopt, missing), missing);
  }
}

TEST(PageFormats, ChartPercentLabelsHaveOneDecimal) {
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
