#pragma once

#include "app/domain/transaction.h"

#include <QDate>
#include <QString>
#include <optional>
#include <utility>

namespace tallyvane {

// The trade day a built transaction gets unless the test names one.
inline const QDate TRADE_DAY{2024, 3, 15};

// Builds a stored-looking transaction: one Stock unit at 100.0, no fees, USD, dated TRADE_DAY, no
// notes, no id. Figures are given as doubles and kept as their Decimal, as the store reads them.
// Tests name only what their case is about:
//   Transaction t = TransactionBuilder(u"AAPL"_s).quantity(0.1).unit_price(182.35).fees(1.25);
class TransactionBuilder {
 public:
  explicit TransactionBuilder(QString symbol) {
    transaction_.symbol = std::move(symbol);
    transaction_.asset_type = QStringLiteral("Stock");
    transaction_.quantity = Decimal::from_double(1.0);
    transaction_.unit_price = Decimal::from_double(100.0);
    transaction_.transaction_date = TRADE_DAY;
  }

  TransactionBuilder& asset_type(QString value) {
    transaction_.asset_type = std::move(value);
    return *this;
  }
  TransactionBuilder& quantity(double value) {
    transaction_.quantity = Decimal::from_double(value);
    return *this;
  }
  TransactionBuilder& unit_price(double value) {
    transaction_.unit_price = Decimal::from_double(value);
    return *this;
  }
  TransactionBuilder& fees(double value) {
    transaction_.fees = Decimal::from_double(value);
    return *this;
  }
  // nullopt: a record without a currency (only unsaved records have one).
  TransactionBuilder& currency(std::optional<QString> value) {
    transaction_.currency = std::move(value);
    return *this;
  }
  TransactionBuilder& date(std::optional<QDate> value) {
    transaction_.transaction_date = std::move(value);
    return *this;
  }
  TransactionBuilder& notes(std::optional<QString> value) {
    transaction_.notes = std::move(value);
    return *this;
  }

  TransactionBuilder& sell() {
    transaction_.type = TransactionType::Sell;
    return *this;
  }
  // A dividend of `amount` less `tax` in the row's currency; quantity and price 0, as stored.
  TransactionBuilder& dividend(double amount, double tax = 0.0) {
    transaction_.type = TransactionType::Dividend;
    transaction_.quantity = transaction_.unit_price = Decimal(0);
    transaction_.amount = Decimal::from_double(amount);
    transaction_.tax_withheld = Decimal::from_double(tax);
    return *this;
  }
  // A split of `new_shares` for `old_shares` (4, 1 is 4:1); quantity and price 0, as stored.
  TransactionBuilder& split(int new_shares, int old_shares) {
    transaction_.type = TransactionType::Split;
    transaction_.quantity = transaction_.unit_price = Decimal(0);
    transaction_.split_ratio_new = Decimal(new_shares);
    transaction_.split_ratio_old = Decimal(old_shares);
    return *this;
  }

  Transaction build() const { return transaction_; }
  operator Transaction() const { return transaction_; }  // NOLINT: reads as a value at call sites

 private:
  Transaction transaction_;
};

// The positional form many table tests read best in.
inline Transaction make_transaction(const QString& symbol, const QString& asset_type, double quantity,
                                    double unit_price, const QDate& date = TRADE_DAY, double fees = 0.0,
                                    std::optional<QString> currency = QStringLiteral("USD"),
                                    std::optional<QString> notes = std::nullopt) {
  return TransactionBuilder(symbol)
      .asset_type(asset_type)
      .quantity(quantity)
      .unit_price(unit_price)
      .date(date)
      .fees(fees)
      .currency(std::move(currency))
      .notes(std::move(notes));
}

}  // namespace tallyvane
