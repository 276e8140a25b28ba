/*
 * Short ways for the analytics tests to write a buy, to make decimals from text and to turn them
 * back into text.
 */
#pragma once

#include "app/db/records.h"
#include "app/utils/decimal.h"
#include "support/core/transaction_builder.h"

#include <QDate>
#include <QString>
#include <optional>
#include <string>

namespace tallyvane {

using ::tallyvane::TRADE_DAY;

// A stored-looking buy in the argument order of the calculation tables (fees before currency/date).
inline Transaction buy(const QString& symbol, const QString& asset_type, double quantity, double unit_price,
                       double fees = 0.0, std::optional<QString> currency = QStringLiteral("USD"),
                       std::optional<QDate> date = TRADE_DAY) {
  // Leaving out currency or date gives USD and TRADE_DAY, while passing std::nullopt hands the
  // builder an absent value.
  return TransactionBuilder(symbol)
      .asset_type(asset_type)
      .quantity(quantity)
      .unit_price(unit_price)
      .fees(fees)
      .currency(std::move(currency))
      .date(std::move(date));
}

inline std::string text(const Decimal& value) { return value.to_string(); }
// An absent value gets its own word, so it can't be mistaken for a zero.
inline std::string text(const std::optional<Decimal>& value) {
  return value ? value->to_string() : std::string("absent");
}
inline Decimal dec(const char* value) { return Decimal::from_string(value); }

}  // namespace tallyvane
