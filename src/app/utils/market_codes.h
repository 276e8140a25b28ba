#pragma once

#include <QString>
#include <optional>

#include "app/utils/constants.h"

namespace tallyvane {

// Ticker symbols and currency codes are matched, stored and sent upper-case without the spaces a
// user or a reply may put around them; every layer compares them in this one form.
inline QString normalize_symbol(const QString& symbol) { return symbol.trimmed().toUpper(); }

inline QString normalize_currency_code(const QString& code) { return code.trimmed().toUpper(); }

// A transaction's currency in that form: "USD" when absent or empty (rows of the first release
// carry none), while blanks alone give "" (no currency, so no rate).
inline QString normalize_transaction_currency(const std::optional<QString>& currency) {
  if (!currency || currency->isEmpty()) {
    return QStringLiteral("USD");
  }
  return normalize_currency_code(*currency);
}

// A reporting currency in that form; none given means the default.
inline QString normalize_reporting_currency(const QString& code) {
  const QString normalized = normalize_currency_code(code);
  return normalized.isEmpty() ? DEFAULT_REPORTING_CURRENCY : normalized;
}

}  // namespace tallyvane
