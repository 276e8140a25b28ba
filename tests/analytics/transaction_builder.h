#pragma once

#include "app/db/records.h"
#include "app/utils/decimal.h"

#include <QDate>
#include <QString>
#include <optional>
#include <string>

namespace tallyvane::testing_support {

inline const QDate kTradeDay{2024, 3, 15};

// A stored-looking buy; the date defaults to kTradeDay.
inline Transaction buy(const QString& symbol, const QString& asset_type, double quantity,
                       double unit_price, double fees = 0.0,
                       std::optional<QString> currency = QStringLiteral("USD"),
                       std::optional<QDate> date = kTradeDay) {
  Transaction transaction;
  transaction.symbol = symbol;
  transaction.asset_type = asset_type;
  transaction.quantity = quantity;
  transaction.unit_price = unit_price;
  transaction.fees = fees;
  transaction.currency = std::move(currency);
  transaction.transaction_date = date;
  return transaction;
}

inline std::string text(const Decimal& value) { return value.to_string(); }
inline std::string text(const std::optional<Decimal>& value) {
  return value ? value->to_string() : std::string("absent");
}
inline Decimal dec(const char* value) { return Decimal::from_string(value); }

}  // namespace tallyvane::testing_support
