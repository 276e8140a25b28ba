#pragma once

#include <QString>

namespace tallyvane {

// Ticker symbols and currency codes are matched, stored and sent upper-case without the spaces a
// user or a reply may put around them; every layer compares them in this one form.
inline QString normalize_symbol(const QString& symbol) { return symbol.trimmed().toUpper(); }

inline QString normalize_currency_code(const QString& code) { return code.trimmed().toUpper(); }

}  // namespace tallyvane
