#pragma once

#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/utils/decimal.h"

namespace tallyvane {

// Yahoo symbol whose price is the rate for (source, target); the reverse pairs use its inverse.
inline const std::map<std::pair<QString, QString>, QString> DIRECT_RATE_SYMBOLS = {
    {{QStringLiteral("EUR"), QStringLiteral("USD")}, QStringLiteral("EURUSD=X")},
    {{QStringLiteral("BTC"), QStringLiteral("USD")}, QStringLiteral("BTC-USD")},
    {{QStringLiteral("BTC"), QStringLiteral("EUR")}, QStringLiteral("BTC-EUR")},
};

// The currency every other pair crosses through when it has no symbol of its own.
inline const QString RATE_CROSS_CURRENCY = QStringLiteral("USD");

// A rate symbol and whether its price is the pair's rate or the inverse of it.
struct RateSymbol {
  QString symbol;
  bool inverted = false;
};

// Whether a normalised code can name a rate symbol's side: three letters A-Z, as ISO 4217 writes
// them (BTC included); whether the market knows it is for the lookup to find out.
bool is_rate_currency_code(const QString& code);

// The symbols one hop (a pair of different, normalised codes) tries, in order: the one of
// DIRECT_RATE_SYMBOLS (either way round) and nothing else, or "XXXYYY=X" and then "YYYXXX=X"
// inverted.
std::vector<RateSymbol> rate_hop_symbols(const QString& from_currency, const QString& to_currency);

// Whether a pair with no symbol of its own may be crossed through RATE_CROSS_CURRENCY: neither
// side is that currency and the pair is not one of DIRECT_RATE_SYMBOLS.
bool rate_may_cross(const QString& from_currency, const QString& to_currency);

// The rate a rate symbol's price gives: absent for no price or one no market could quote;
// inverted in double, as the reply gives it, then handed on as a Decimal.
std::optional<Decimal> rate_from_price(std::optional<double> price, bool inverted);

}  // namespace tallyvane
