#pragma once

#include "app/db/records.h"
#include "app/domain/market_inputs.h"
#include "app/utils/currency_codes.h"
#include "app/utils/market_codes.h"
#include "support/core/market_literals.h"

#include <QString>
#include <optional>
#include <vector>

namespace tallyvane {

// A quote as a successful lookup returns it.
inline PriceQuote priced_quote(double price, std::optional<QString> currency = QStringLiteral("USD")) {
  PriceQuote quote;
  quote.price = Decimal::from_double(price);
  quote.currency = std::move(currency);
  quote.success = true;
  return quote;
}

// The rates the conversion service gives without asking anyone: 1.0 between equal known
// codes. Added for every dated trade in the inputs' reporting currency and for that currency's
// latest rate, unless the test already set them.
inline void add_same_currency_rates(MarketInputs& inputs, const std::vector<Transaction>& transactions) {
  const QString reporting = inputs.reporting_currency;
  if (!is_known_currency_code(reporting)) {
    return;
  }
  for (const Transaction& transaction : transactions) {
    const QString currency = normalize_transaction_currency(transaction.currency);
    if (currency != reporting || !transaction.transaction_date) {
      continue;
    }
    const std::pair<QString, QDate> key{currency, *transaction.transaction_date};
    if (!inputs.trade_date_rates.contains(key)) {
      inputs.trade_date_rates.insert(key, Decimal::from_double(1.0));
    }
  }
  if (!inputs.latest_rates.contains(reporting)) {
    inputs.latest_rates.insert(reporting, Decimal::from_double(1.0));
  }
}

}  // namespace tallyvane
