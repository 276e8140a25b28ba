#pragma once

#include "app/domain/transaction.h"
#include "support/core/transaction_builder.h"

#include <QDate>
#include <QString>
#include <optional>

namespace tallyvane {

// Rows of the other types as the store reads them (figures given as doubles, kept as their
// Decimal): a sell like a buy; a dividend's gross amount and tax in its currency; a split's ratio
// as new for old shares. Quantity, price and fees are 0 where the type has none.
inline Transaction sell_row(const QString& symbol, const QString& asset_type, double quantity, double unit_price,
                            const QDate& date, double fees = 0.0, const QString& currency = QStringLiteral("USD")) {
  Transaction row = TransactionBuilder(symbol)
                        .asset_type(asset_type)
                        .quantity(quantity)
                        .unit_price(unit_price)
                        .fees(fees)
                        .currency(currency)
                        .date(date);
  row.type = TransactionType::Sell;
  return row;
}

inline Transaction dividend_row(const QString& symbol, const QString& asset_type, double amount, double tax,
                                const QDate& date, const QString& currency = QStringLiteral("USD")) {
  Transaction row =
      TransactionBuilder(symbol).asset_type(asset_type).quantity(0).unit_price(0).currency(currency).date(date);
  row.type = TransactionType::Dividend;
  row.amount = Decimal::from_double(amount);
  row.tax_withheld = Decimal::from_double(tax);
  return row;
}

inline Transaction split_row(const QString& symbol, const QString& asset_type, int new_shares, int old_shares,
                             const QDate& date) {
  Transaction row = TransactionBuilder(symbol).asset_type(asset_type).quantity(0).unit_price(0).date(date);
  row.type = TransactionType::Split;
  row.split_ratio_new = Decimal(new_shares);
  row.split_ratio_old = Decimal(old_shares);
  return row;
}

}  // namespace tallyvane
