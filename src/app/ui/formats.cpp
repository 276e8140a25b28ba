/*
 * Turns decimal figures into display text. The rounding is left to Decimal::to_fixed, and the
 * optional overloads hand a known value to the plain ones or return the caller's own text.
 */
#include "app/ui/formats.h"

#include <string>

#include "app/utils/currency_codes.h"

namespace tallyvane {

QString money_text(const Decimal& value, const QString& currency) {
  return QString::fromStdString(value.to_fixed(currency_display_decimals(currency)));
}

QString money_text(const std::optional<Decimal>& value, const QString& currency, const QString& missing_text) {
  return value ? money_text(*value, currency) : missing_text;
}

QString percent_text(const Decimal& value, int places) {
  return QString::fromStdString(value.to_fixed(places)) + QStringLiteral("%");
}

QString percent_text(const std::optional<Decimal>& value, const QString& missing_text) {
  return value ? percent_text(*value) : missing_text;
}

QString quantity_text(const Decimal& value) {
  std::string text = value.to_fixed(4);
  // Stripping stops at the point, so the zeros of a whole number survive: "100.0000" becomes
  // "100." and then "100", while "2.5000" becomes "2.5".
  while (!text.empty() && text.back() == '0') {
    text.pop_back();
  }
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  if (text.empty()) {
    return QStringLiteral("0");
  }
  return QString::fromStdString(text);
}

}  // namespace tallyvane
