#pragma once

#include <QDate>
#include <QString>

#include "app/domain/transaction.h"
#include "support/core/transaction_builder.h"

namespace tallyvane {

// Rows of the other types, shaped as the file stores them: a dividend's or split's quantity,
// price and fees are 0 and the columns a type does not use are NULL.
inline Transaction sell_row(const QString& symbol, double quantity, double price, const QDate& date,
                            double fees = 0.0) {
  Transaction row = TransactionBuilder(symbol).quantity(quantity).unit_price(price).fees(fees).date(date);
  row.type = TransactionType::Sell;
  return row;
}

inline Transaction dividend_row(const QString& symbol, const char* amount, const char* tax, const QDate& date,
                                const QString& currency = QStringLiteral("USD")) {
  Transaction row = TransactionBuilder(symbol).quantity(0).unit_price(0).date(date).currency(currency);
  row.type = TransactionType::Dividend;
  row.amount = Decimal::from_string(amount);
  row.tax_withheld = Decimal::from_string(tax);
  return row;
}

inline Transaction split_row(const QString& symbol, int new_shares, int old_shares, const QDate& date) {
  Transaction row = TransactionBuilder(symbol).quantity(0).unit_price(0).date(date);
  row.type = TransactionType::Split;
  row.split_ratio_new = Decimal(new_shares);
  row.split_ratio_old = Decimal(old_shares);
  return row;
}

}  // namespace tallyvane
