#include "app/domain/transaction_rules.h"

#include "app/utils/constants.h"
#include "app/utils/currency_codes.h"
#include "app/utils/market_codes.h"

#include <span>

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

std::optional<QString> sale_price_rule(const Transaction& values) {
  if (values.unit_price.sign() <= 0) {
    return QStringLiteral("Sale price must be greater than 0.");
  }
  return std::nullopt;
}

// A dividend or a split counts from its day on, so it cannot do without one.
std::optional<QString> date_rule(const Transaction& values) {
  if (!values.transaction_date || !values.transaction_date->isValid()) {
    return QStringLiteral("Transaction date is required.");
  }
  return std::nullopt;
}

std::optional<QString> dividend_amount_rule(const Transaction& values) {
  if (values.amount.value_or(Decimal()).sign() <= 0) {
    return QStringLiteral("Dividend amount must be greater than 0.");
  }
  return std::nullopt;
}

// All of a dividend withheld is far likelier a slip (the amount typed twice) than a real payment.
std::optional<QString> tax_withheld_rule(const Transaction& values) {
  const Decimal tax = values.tax_withheld.value_or(Decimal());
  if (tax.sign() < 0) {
    return QStringLiteral("Tax withheld cannot be negative.");
  }
  if (tax >= values.amount.value_or(Decimal())) {
    return QStringLiteral("Tax withheld must be less than the dividend amount.");
  }
  return std::nullopt;
}

// Codes a quote page shows for prices in hundredths of a currency; typed into the form they are
// no currency of their own, and the amounts want dividing first.
struct MinorUnitCode {
  const char* code;
  const char* message;
};
constexpr MinorUnitCode MINOR_UNIT_CODES[] = {
    {"GBX", "GBX is pence: enter the amounts in GBP (pence \u00f7 100)."},
    {"ZAC", "ZAC is South African cents: enter the amounts in ZAR (cents \u00f7 100)."},
    {"ILA", "ILA is agorot: enter the amounts in ILS (agorot \u00f7 100)."},
};

std::optional<QString> currency_rule(const Transaction& values) {
  return broken_currency_rule(values.currency.value_or(QString()));
}

std::optional<QString> split_ratio_rule(const Transaction& values) {
  const Decimal new_shares = values.split_ratio_new.value_or(Decimal());
  const Decimal old_shares = values.split_ratio_old.value_or(Decimal());
  if (new_shares.sign() <= 0) {
    return QStringLiteral("New shares must be greater than 0.");
  }
  if (old_shares.sign() <= 0) {
    return QStringLiteral("Old shares must be greater than 0.");
  }
  if (new_shares == old_shares) {
    return QStringLiteral("New shares and old shares must differ: a 1:1 split changes nothing.");
  }
  return std::nullopt;
}

// Each type's rules in the order they are reported: the order of the form's fields.
// A split has no currency of its own: it is stored in that of the symbol's trades.
constexpr Rule BUY_RULES[] = {symbol_rule, asset_type_rule, quantity_rule, unit_price_rule, currency_rule};
constexpr Rule SELL_RULES[] = {symbol_rule, asset_type_rule, quantity_rule, sale_price_rule, currency_rule};
constexpr Rule DIVIDEND_RULES[] = {symbol_rule,       asset_type_rule, dividend_amount_rule,
                                   tax_withheld_rule, currency_rule,   date_rule};
constexpr Rule SPLIT_RULES[] = {symbol_rule, asset_type_rule, split_ratio_rule, date_rule};

std::span<const Rule> rules_of(TransactionType type) {
  switch (type) {
    case TransactionType::Buy:
      return BUY_RULES;
    case TransactionType::Sell:
      return SELL_RULES;
    case TransactionType::Dividend:
      return DIVIDEND_RULES;
    case TransactionType::Split:
      return SPLIT_RULES;
  }
  return BUY_RULES;
}

// The columns a type does not use hold what the file's layout gives them: 0 or NULL.
Transaction in_stored_shape(Transaction values) {
  switch (values.type) {
    case TransactionType::Buy:
    case TransactionType::Sell:
      values.amount.reset();
      values.tax_withheld.reset();
      values.split_ratio_new.reset();
      values.split_ratio_old.reset();
      break;
    case TransactionType::Dividend:
      values.quantity = Decimal();
      values.unit_price = Decimal();
      values.fees = Decimal();
      values.tax_withheld = values.tax_withheld.value_or(Decimal());
      values.split_ratio_new.reset();
      values.split_ratio_old.reset();
      break;
    case TransactionType::Split:
      values.quantity = Decimal();
      values.unit_price = Decimal();
      values.fees = Decimal();
      values.amount.reset();
      values.tax_withheld.reset();
      break;
  }
  return values;
}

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
    return in_stored_shape(entered);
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
  keep_stored_if_unchanged(&Transaction::amount, values, editing);
  keep_stored_if_unchanged(&Transaction::tax_withheld, values, editing);
  keep_stored_if_unchanged(&Transaction::split_ratio_new, values, editing);
  keep_stored_if_unchanged(&Transaction::split_ratio_old, values, editing);
  // The type is the one selected: a stored row may be corrected into another type.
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
  return in_stored_shape(values);
}

std::optional<QString> broken_transaction_rule(const Transaction& values) {
  for (const Rule rule : rules_of(values.type)) {
    if (auto message = rule(values)) {
      return message;
    }
  }
  return std::nullopt;
}

std::optional<QString> broken_entry_rule(const TransactionEntry& entry) {
  const Transaction values = transaction_to_save(entry);
  // A code another tool stored stays as it is when the edit leaves it: correcting the notes of such
  // a row must not first ask for a currency the user never touched.
  const bool currency_kept = entry.editing && entry.entered.currency == entry.editing->shown.currency;
  for (const Rule rule : rules_of(values.type)) {
    if (rule == currency_rule && currency_kept) {
      continue;
    }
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

std::optional<QString> broken_currency_rule(const QString& entered) {
  const QString code = normalize_currency_code(entered);
  if (code.isEmpty()) {
    return QStringLiteral("Currency is required.");
  }
  for (const MinorUnitCode& minor : MINOR_UNIT_CODES) {
    if (code == QLatin1StringView(minor.code)) {
      return QString::fromUtf8(minor.message);
    }
  }
  if (!is_known_currency_code(code)) {
    return QStringLiteral("Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP.");
  }
  return std::nullopt;
}

std::optional<QString> broken_manual_price_rule(const ManualPrice& price, const QDate& today) {
  if (auto message = broken_symbol_rule(price.symbol)) {
    return message;
  }
  if (!price.day.isValid()) {
    return QStringLiteral("Price date is required.");
  }
  if (price.day > today) {
    return QStringLiteral("A price cannot be dated after today.");
  }
  if (price.price.sign() <= 0) {
    return QStringLiteral("Price must be greater than 0.");
  }
  return broken_currency_rule(price.currency);
}

}  // namespace tallyvane
