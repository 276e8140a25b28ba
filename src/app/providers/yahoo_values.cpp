/*
 * Turns loosely typed reply values into text or finite numbers, and brings quoted prices into the
 * major currency unit. The functions keep no state, and most report an unusable value as nothing
 * instead of throwing or returning a default.
 */
#include "app/providers/yahoo_values.h"

#include "app/utils/currency_codes.h"
#include "app/utils/decimal.h"

#include <QLocale>
#include <cmath>
#include <utility>

namespace tallyvane {

std::optional<QString> yahoo_text_value(const YahooFields& values, const QString& key) {
  const auto found = values.constFind(key);
  if (found == values.constEnd()) {
    return std::nullopt;
  }
  QString text;
  const YahooValue::Kind& kind = found->kind();
  if (const auto* flag = std::get_if<bool>(&kind)) {
    text = *flag ? QStringLiteral("true") : QStringLiteral("false");
  } else if (const auto* whole = std::get_if<qint64>(&kind)) {
    text = QString::number(*whole);
  } else if (const auto* real = std::get_if<double>(&kind)) {
    // The shortest digits that read back as the same double, so 0.1 gives "0.1" and not a long
    // tail.
    text = QString::number(*real, 'g', QLocale::FloatingPointShortest);
  } else if (const auto* plain = std::get_if<QString>(&kind)) {
    text = plain->trimmed();
  }
  // Kinds matched by no branch above leave the text empty and end here, together with blank
  // strings.
  if (text.isEmpty()) {
    return std::nullopt;
  }
  return text;
}

std::optional<double> yahoo_value_to_double(const YahooValue& value) {
  std::optional<double> number = value.number();
  if (const auto* flag = std::get_if<bool>(&value.kind())) {
    number = *flag ? 1.0 : 0.0;
  } else if (const auto text = value.text()) {
    bool ok = false;
    const double parsed = text->trimmed().toDouble(&ok);
    // Text that does not parse leaves the number as value.number() gave it.
    if (ok) {
      number = parsed;
    }
  }
  if (!number || !std::isfinite(*number)) {
    return std::nullopt;
  }
  return number;
}

std::optional<double> yahoo_finite(std::optional<double> value) {
  if (value && std::isfinite(*value)) {
    return value;
  }
  return std::nullopt;
}

double yahoo_in_major_unit(double minor_amount) {
  // NaN and infinity skip the decimal step; plain division keeps them non-finite.
  if (!std::isfinite(minor_amount)) {
    return minor_amount / MINOR_UNITS_PER_MAJOR;
  }
  // In decimal, so that 2.2 pence is the double of 0.022 and not one a bit off it.
  return (Decimal::from_double(minor_amount) / Decimal::from_double(MINOR_UNITS_PER_MAJOR)).to_double();
}

YahooQuotedPrice yahoo_major_unit(std::optional<double> price, std::optional<QString> currency) {
  if (currency) {
    // The code changes even when there is no price. With "GBp", 250 becomes 2.5 in "GBP"; without
    // a currency the price is left unscaled.
    if (std::optional<QString> major = major_unit_of_minor_code(*currency)) {
      currency = std::move(major);
      if (price) {
        *price = yahoo_in_major_unit(*price);
      }
    }
  }
  return {price, std::move(currency)};
}

std::optional<double> yahoo_plausible_price(std::optional<double> value) {
  if (value && std::isfinite(*value) && *value > 0.0 && *value <= YAHOO_MAX_PLAUSIBLE_PRICE) {
    return value;
  }
  return std::nullopt;
}

}  // namespace tallyvane
