#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tallyvane {

// The reporting currencies the Settings page offers, in its order; the first is the default.
extern const QStringList REPORTING_CURRENCIES;

// The codes the transaction form lists first; any other known code may be typed.
extern const QStringList COMMON_TRANSACTION_CURRENCIES;

// A code of ISO 4217's current list, or BTC; `code` in its normalised (trimmed, upper-case) form.
bool is_known_currency_code(const QString& code);

// The major unit of a minor-unit code Yahoo quotes in ("GBp" and "GBX" are pence, "ZAc" cents of
// a rand, "ILA" agorot), each a hundredth of it; none for any other code. Matched in the case Yahoo
// writes them: "GBP" is the pound.
std::optional<QString> major_unit_of_minor_code(const QString& code);
inline constexpr double MINOR_UNITS_PER_MAJOR = 100.0;

// The decimals an amount of the currency is shown with: its minor unit (2 for most, 0 for JPY,
// 3 for KWD), 8 for BTC (one satoshi), 2 for a code that is not known.
int currency_display_decimals(const QString& code);

}  // namespace tallyvane
