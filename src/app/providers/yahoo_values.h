#pragma once

#include <QString>
#include <optional>

#include "app/platform/yahoo_client.h"

namespace tallyvane {

// A value from the market-data client as a finite double: numbers, flags (1 or 0) and text
// holding a decimal number convert; absent, unconvertible and non-finite values give nothing. A
// NaN or infinite price would poison every sum downstream, so it never counts as a price or weight.
std::optional<double> yahoo_value_to_double(const YahooValue& value);

// No market quotes anything above this in its own currency; a bigger figure is a fault of the reply.
inline constexpr double YAHOO_MAX_PLAUSIBLE_PRICE = 1e12;

// A price only when it could be one: finite, above zero and at most YAHOO_MAX_PLAUSIBLE_PRICE.
// Anything else from a reply is no price at all, so it is neither shown nor stored.
std::optional<double> yahoo_plausible_price(std::optional<double> value);

// The trimmed text under `key`, or nothing when it is absent, blank, a list or an object. A number
// or a flag reads as it prints ("12", "0.5", "true").
std::optional<QString> yahoo_text_value(const YahooFields& values, const QString& key);

// A quote's price and currency with a minor unit turned into its major one: Yahoo quotes some
// markets in hundredths ("GBp" and "GBX" pence, "ZAc" cents, "ILA" agorot), and nothing past the
// reply may mistake pence for pounds. Codes match exactly, case included: "GBP" is pounds.
struct YahooQuotedPrice {
  std::optional<double> price;
  std::optional<QString> currency;
};
YahooQuotedPrice yahoo_major_unit(std::optional<double> price, std::optional<QString> currency);
// An amount of a minor unit (a hundredth) in the major unit: the double nearest to amount ÷ 100.
double yahoo_in_major_unit(double minor_amount);

// A finite history cell, or nothing for a missing or non-finite one.
std::optional<double> yahoo_finite(std::optional<double> value);

}  // namespace tallyvane
