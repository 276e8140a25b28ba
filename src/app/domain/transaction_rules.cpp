#include "app/domain/transaction_rules.h"

#include "app/utils/constants.h"

namespace tallyvane {

namespace {

using Rule = std::optional<QString> (*)(const Transaction&);

std::optional<QString> symbol_rule(const Transaction& values) { return broken_symbol_rule(values.symbol); }

std::optional<QString> asset_type_rule(const Transaction& values) {
  if (values.asset_type.isEmpty()) {
    return QStringLiteral("Asset type is required.");
  }
  if (!ALLOCATION_ASSET_TYPES.contains(values.asset_type)) {
    return QStringLiteral("Asset type must be one of: Stock, ETF, Bond, or Crypto.");
  }
  return std::nullopt;
}

std::optional<QString> quantity_rule(const Transaction& values) {
  if (values.quantity.sign() <= 0) {
    return QStringLiteral("Quantity must be greater than 0.");
  }
  return std::nullopt;
}

std::optional<QString> unit_price_rule(const Transaction& values) {
  if (values.unit_price.sign() <= 0) {
    return QStringLiteral("Unit price must be greater than 0.");
  }
  return std::nullopt;
}

// A buy's rules in the order they are reported. Each kind of record lists its own.
constexpr Rule BUY_RULES[] = {symbol_rule, asset_type_rule, quantity_rule, unit_price_rule};

template <typename T>
void keep_stored_if_unchanged(T Transaction::*field, Transaction& values, const TransactionBeingEdited& editing) {
  if (values.*field == editing.shown.*field) {
    values.*field = editing.stored.*field;
  }
}

}  // namespace

Transaction transaction_to_save(const TransactionEntry& entry) {
  const Transaction& entered = entry.entered;
  if (!entry.editing) {
    return entered;
  }
  const TransactionBeingEdited& editing = *entry.editing;
  Transaction values = entered;
  keep_stored_if_unchanged(&Transaction::symbol, values, editing);
  keep_stored_if_unchanged(&Transaction::quantity, values, editing);
  keep_stored_if_unchanged(&Transaction::unit_price, values, editing);
  keep_stored_if_unchanged(&Transaction::transaction_date, values, editing);
  keep_stored_if_unchanged(&Transaction::fees, values, editing);
  keep_stored_if_unchanged(&Transaction::currency, values, editing);
  keep_stored_if_unchanged(&Transaction::notes, values, editing);
  // The form shows no type: an edit keeps the row's type and its type's own fields.
  values.type = editing.stored.type;
  values.amount = editing.stored.amount;
  values.tax_withheld = editing.stored.tax_withheld;
  values.split_ratio_new = editing.stored.split_ratio_new;
  values.split_ratio_old = editing.stored.split_ratio_old;
  // The asset type is not carried over: a stored type outside the list is replaced by the one selected.
  for (const UnreadableValue& unreadable : editing.stored.unreadable_values) {
    switch (unreadable.field) {
      case TransactionField::Quantity:
        values.quantity = entered.quantity;
        break;
      case TransactionField::UnitPrice:
        values.unit_price = entered.unit_price;
        break;
      case TransactionField::Fees:
        values.fees = entered.fees;
        break;
      case TransactionField::TransactionDate:
        values.transaction_date = entered.transaction_date;
        break;
      case TransactionField::Type:
        values.type = entered.type;
        break;
      case TransactionField::Amount:
        values.amount = entered.amount;
        break;
      case TransactionField::TaxWithheld:
        values.tax_withheld = entered.tax_withheld;
        break;
      case TransactionField::SplitRatio:
        values.split_ratio_new = entered.split_ratio_new;
        values.split_ratio_old = entered.split_ratio_old;
        break;
    }
  }
  return values;
}

std::optional<QString> broken_transaction_rule(const Transaction& values) {
  for (const Rule rule : BUY_RULES) {
    if (auto message = rule(values)) {
      return message;
    }
  }
  return std::nullopt;
}

std::optional<QString> broken_symbol_rule(const QString& symbol) {
  if (symbol.isEmpty()) {
    return QStringLiteral("Symbol is required.");
  }
  if (symbol.size() > MAX_SYMBOL_LENGTH) {
    return QStringLiteral("Symbol must be at most 32 characters.");
  }
  return std::nullopt;
}

}  // namespace tallyvane
