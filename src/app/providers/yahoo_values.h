#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace tallyvane {

class YahooClient;

// A value from the market-data client as a finite double: numbers and text holding a decimal
// number convert; absent, null, unconvertible and non-finite values give nothing. A NaN or
// infinite price would poison every sum downstream, so it never counts as a price or weight.
std::optional<double> yahoo_value_to_double(const QVariant& value);

// A finite history cell, or nothing for a missing or non-finite one.
std::optional<double> yahoo_finite(std::optional<double> value);

// Creates the market-data cache folder (with its parents) and points the client at it.
// Throws std::runtime_error when the folder cannot be made; passes on the client's own errors.
void point_client_at_market_data_cache(YahooClient& client);

}  // namespace tallyvane
