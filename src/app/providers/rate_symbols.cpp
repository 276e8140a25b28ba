/*
 * Turns a currency pair into the ordered Yahoo symbols that can price it, and a symbol's price
 * back into a rate. The inverted flag set in the first step must travel with the price into the
 * last.
 */
#include "app/providers/rate_symbols.h"

#include "app/providers/yahoo_values.h"

#include <algorithm>

namespace tallyvane {

bool is_rate_currency_code(const QString& code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](QChar letter) {
           return letter >= QLatin1Char('A') && letter <= QLatin1Char('Z');
         });
}

std::vector<RateSymbol> rate_hop_symbols(const QString& from_currency, const QString& to_currency) {
  if (const auto direct = DIRECT_RATE_SYMBOLS.find({from_currency, to_currency}); direct != DIRECT_RATE_SYMBOLS.end()) {
    return {RateSymbol{direct->second, false}};
  }
  if (const auto reverse = DIRECT_RATE_SYMBOLS.find({to_currency, from_currency});
      reverse != DIRECT_RATE_SYMBOLS.end()) {
    // USD to EUR ends here with EURUSD=X: a price of 1.25 then gives 1 / 1.25 = 0.8.
    return {RateSymbol{reverse->second, true}};
  }
  const QString suffix = QStringLiteral("=X");
  return {RateSymbol{from_currency + to_currency + suffix, false},
          RateSymbol{to_currency + from_currency + suffix, true}};
}

// With USD on either side, one leg of the cross would be USD to USD.
bool rate_may_cross(const QString& from_currency, const QString& to_currency) {
  return from_currency != RATE_CROSS_CURRENCY && to_currency != RATE_CROSS_CURRENCY &&
         !DIRECT_RATE_SYMBOLS.contains({from_currency, to_currency}) &&
         !DIRECT_RATE_SYMBOLS.contains({to_currency, from_currency});
}

std::optional<Decimal> rate_from_price(std::optional<double> price, bool inverted) {
  // A rate symbol's price is a market price like any other: none at all when no market could quote it.
  price = yahoo_plausible_price(price);
  // Must come before the division below, which reads the price unchecked.
  if (!price) {
    return std::nullopt;
  }
  return Decimal::from_double(inverted ? 1.0 / *price : *price);
}

}  // namespace tallyvane
