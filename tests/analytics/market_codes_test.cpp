/*
 * Checks that symbols and currency codes are trimmed and upper-cased alike, while punctuation and
 * inner spaces stay.
 */
#include <gtest/gtest.h>

#include "app/utils/market_codes.h"

namespace tallyvane {
namespace {

TEST(MarketCodes, SymbolsAndCurrencyCodesAreUpperCaseWithoutSurroundingSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"msft", "MSFT"},
      {"  aapl ", "AAPL"},
      {"\tbrk.b\r\n", "BRK.B"},
      {"vwce.de", "VWCE.DE"},
      {"^gspc", "^GSPC"},
      {"eurusd=x", "EURUSD=X"},
      {"btc-usd", "BTC-USD"},
      {" eur ", "EUR"},
      {"Chf", "CHF"},
      {"a b", "A B"},  // inner space is part of what the user typed
      {"", ""},
      {" \t\n", ""},
  };
  // Both functions share one table, so a rule added to just one of them, such as a length limit
  // for currency codes, would fail here.
  for (const auto& [input, expected] : cases) {
    const QString text = QString::fromUtf8(input);
    EXPECT_EQ(normalize_symbol(text), QString::fromUtf8(expected)) << input;
    EXPECT_EQ(normalize_currency_code(text), QString::fromUtf8(expected)) << input;
  }
}

}  // namespace
}  // namespace tallyvane
