/*
 * Pins down which currency codes are recognised, how many decimals each is shown with, and which
 * codes stand for a hundredth or similar part of another currency. The three lookups are
 * independent; a minor-unit code such as GBX has a major unit and yet is not a known currency.
 */
#include "app/utils/currency_codes.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

TEST(CurrencyCodes, KnownCodesAreIsoOnesAndBitcoin) {
  for (const char* code : {"USD", "EUR", "GBP", "CHF", "JPY", "DKK", "AED", "ZWL", "XAF", "BTC"}) {
    EXPECT_TRUE(is_known_currency_code(QString::fromLatin1(code))) << code;
  }
  // Minor units, typos, withdrawn and lower-case codes, and what is not three letters.
  for (const char* code : {"GBX", "ZAC", "ILA", "UDS", "DEM", "usd", "US", "USDT", "", "ETH", "XXX1"}) {
    EXPECT_FALSE(is_known_currency_code(QString::fromLatin1(code))) << code;
  }
}

TEST(CurrencyCodes, EveryListedCodeIsKnown) {
  // The joined list is a temporary that the loop keeps alive until its end.
  for (const QString& code : REPORTING_CURRENCIES + COMMON_TRANSACTION_CURRENCIES) {
    EXPECT_TRUE(is_known_currency_code(code)) << code.toStdString();
  }
  EXPECT_EQ(REPORTING_CURRENCIES.first(), QStringLiteral("USD"));
}

TEST(CurrencyCodes, DisplayDecimalsFollowTheMinorUnit) {
  // Codes without an entry of their own, such as XYZ and the empty text, fall back to two
  // decimals.
  const struct {
    const char* code;
    int decimals;
  } cases[] = {{"USD", 2}, {"EUR", 2}, {"GBP", 2}, {"JPY", 0}, {"KRW", 0}, {"ISK", 0},
               {"KWD", 3}, {"BHD", 3}, {"BTC", 8}, {"XYZ", 2}, {"", 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(currency_display_decimals(QString::fromLatin1(c.code)), c.decimals) << c.code;
  }
}

TEST(CurrencyCodes, MinorUnitCodesNameTheirMajorUnitInYahoosCase) {
  EXPECT_EQ(major_unit_of_minor_code(QStringLiteral("GBp")), QStringLiteral("GBP"));
  EXPECT_EQ(major_unit_of_minor_code(QStringLiteral("GBX")), QStringLiteral("GBP"));
  EXPECT_EQ(major_unit_of_minor_code(QStringLiteral("ZAc")), QStringLiteral("ZAR"));
  EXPECT_EQ(major_unit_of_minor_code(QStringLiteral("ILA")), QStringLiteral("ILS"));
  // Case decides: ZAc leads to ZAR, but ZAC and gbx lead nowhere.
  for (const char* code : {"GBP", "ZAC", "ZAR", "USD", "gbx"}) {
    EXPECT_EQ(major_unit_of_minor_code(QString::fromLatin1(code)), std::nullopt) << code;
  }
}

}  // namespace
}  // namespace tallyvane
