/*
 * Decides which transactions may enter a valuation and words the reason for each one that may not.
 * is_valuable judges a row by itself, while oversold_sells needs the whole list to find sells
 * beyond the holding. valuable_transactions and skipped_transaction_warnings apply the same two
 * tests over the same order, so a row is either kept by the first or explained by the second. The
 * remaining functions map types and fields to text and sort raw stored numbers into usable values
 * or text to show.
 */
#include "app/domain/transaction.h"
#include "app/domain/ledger.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tallyvane {

namespace {

const QString NULL_TEXT = QStringLiteral("NULL");

// Read in both directions, from type to word and back. The words are the stored form, so changing
// one would make existing rows unreadable, and a type without an entry here would be written as
// empty text.
constexpr std::array<std::pair<TransactionType, const char*>, 4> TYPE_WORDS = {{
    {TransactionType::Buy, "BUY"},
    {TransactionType::Sell, "SELL"},
    {TransactionType::Dividend, "DIVIDEND"},
    {TransactionType::Split, "SPLIT"},
}};

// Warnings quote stored text; a very long value is cut so the line stays readable.
QString quoted(const QString& text) {
  // Length counts UTF-16 units: a text of 40 is shown whole, one of 41 as its first 40 followed by
  // an ellipsis.
  constexpr qsizetype MAX_QUOTED = 40;
  const QString shown = text.size() > MAX_QUOTED ? text.left(MAX_QUOTED) + QStringLiteral("…") : text;
  return QStringLiteral("'") + shown + QStringLiteral("'");
}

}  // namespace

QString transaction_type_text(TransactionType type) {
  for (const auto& [known, word] : TYPE_WORDS) {
    if (known == type) {
      return QString::fromLatin1(word);
    }
  }
  return {};
}

std::optional<TransactionType> transaction_type_from_text(std::string_view text) {
  for (const auto& [type, word] : TYPE_WORDS) {
    if (text == word) {
      return type;
    }
  }
  return std::nullopt;
}

QString transaction_field_name(TransactionField field) {
  switch (field) {
    case TransactionField::Quantity:
      return QStringLiteral("quantity");
    case TransactionField::UnitPrice:
      return QStringLiteral("unit price");
    case TransactionField::Fees:
      return QStringLiteral("fees");
    case TransactionField::TransactionDate:
      return QStringLiteral("date");
    case TransactionField::Type:
      return QStringLiteral("type");
    case TransactionField::Amount:
      return QStringLiteral("amount");
    case TransactionField::TaxWithheld:
      return QStringLiteral("tax withheld");
    case TransactionField::SplitRatio:
      return QStringLiteral("split ratio");
  }
  return {};
}

QString unreadable_problem_text(TransactionField field) {
  switch (field) {
    case TransactionField::TransactionDate:
      return QStringLiteral("is not a valid date");
    case TransactionField::Type:
      return QStringLiteral("is not a transaction type");
    // Covers every numeric field, the split ratio included. A new field that is not a number needs
    // its own case above.
    default:
      return QStringLiteral("is not a number");
  }
}

std::optional<QString> unreadable_raw_text(const Transaction& transaction, TransactionField field) {
  // The first matching entry wins. One field value stands for both halves of a split ratio, so a
  // second bad half would not be returned here.
  for (const UnreadableValue& value : transaction.unreadable_values) {
    if (value.field == field) {
      return value.raw_text;
    }
  }
  return std::nullopt;
}

namespace {

// Why a readable row still cannot be valued: what its type needs is missing. Absent when it can.
std::optional<QString> missing_for_type(const Transaction& transaction) {
  // The date is checked before anything else, so an undated SELL with quantity 0 is reported only
  // for its date.
  if (transaction.type != TransactionType::Buy && !transaction.transaction_date) {
    return QStringLiteral("a ") + transaction_type_text(transaction.type) + QStringLiteral(" needs a date");
  }
  switch (transaction.type) {
    case TransactionType::Buy:
    case TransactionType::Dividend:
      // Only presence is tested, so a dividend of 0 counts as having an amount.
      if (transaction.type == TransactionType::Dividend && !transaction.amount) {
        return QStringLiteral("a DIVIDEND needs an amount");
      }
      return std::nullopt;
    case TransactionType::Sell:
      if (transaction.quantity.sign() <= 0) {
        return QStringLiteral("a SELL needs a quantity above 0");
      }
      return std::nullopt;
    case TransactionType::Split:
      // Presence is tested before the signs because reading an absent half would be undefined
      // behaviour.
      if (!transaction.split_ratio_new || !transaction.split_ratio_old || transaction.split_ratio_new->sign() <= 0 ||
          transaction.split_ratio_old->sign() <= 0) {
        return QStringLiteral("a SPLIT needs a ratio above 0");
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The unreadable values have to be consulted as well as the fields: an unreadable type is held as
// Buy and an unreadable quantity as 0, so such a row could otherwise pass for a complete buy.
bool is_valuable(const Transaction& transaction) {
  // A readable buy needs nothing more: the common case asks no further question.
  return transaction.unreadable_values.empty() &&
         (transaction.type == TransactionType::Buy || !missing_for_type(transaction));
}

std::vector<Transaction> valuable_transactions(const std::vector<Transaction>& transactions) {
  const std::vector<OversoldSell> oversold = oversold_sells(transactions);
  std::vector<Transaction> valuable;
  valuable.reserve(transactions.size());
  // Walks the oversold list in step with the rows, which relies on its indexes rising and
  // referring to this same vector. With oversold rows 2 and 5, the iterator waits at 2, moves on
  // there, then waits at 5. An index out of order would leave it stuck and let later oversold
  // sells through.
  auto next_oversold = oversold.begin();
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    if (next_oversold != oversold.end() && next_oversold->index == i) {
      ++next_oversold;
      continue;
    }
    if (is_valuable(transactions[i])) {
      valuable.push_back(transactions[i]);
    }
  }
  return valuable;
}

QStringList skipped_transaction_warnings(const std::vector<Transaction>& transactions) {
  const std::vector<OversoldSell> oversold = oversold_sells(transactions);
  auto next_oversold = oversold.begin();
  QStringList lines;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const Transaction& transaction = transactions[i];
    QStringList problems;
    // An oversold sell does not skip ahead: it goes on to the loop below, so its unreadable
    // values, if it has some, join the same line.
    if (next_oversold != oversold.end() && next_oversold->index == i) {
      problems << QStringLiteral("sells ") + plain_quantity_text(next_oversold->sold) + QStringLiteral(" but ") +
                      plain_quantity_text(next_oversold->held) + QStringLiteral(" are held on ") +
                      next_oversold->date.toString(Qt::ISODate);
      ++next_oversold;
    } else if (is_valuable(transaction)) {
      continue;
    }
    for (const UnreadableValue& value : transaction.unreadable_values) {
      problems << transaction_field_name(value.field) + QLatin1Char(' ') + quoted(value.raw_text) + QLatin1Char(' ') +
                      unreadable_problem_text(value.field);
    }
    // Reached empty only by a readable row that lacks something its type needs. Asking just then
    // avoids a misleading second complaint, since an unreadable quantity is held as 0 and would
    // also be reported as not above 0.
    if (problems.isEmpty()) {
      problems << missing_for_type(transaction).value_or(QString());
    }
    constexpr qsizetype MAX_SYMBOL = 32;
    const QString symbol = transaction.symbol.size() > MAX_SYMBOL
                               ? transaction.symbol.left(MAX_SYMBOL) + QStringLiteral("…")
                               : transaction.symbol;
    lines << QStringLiteral("Skipped transaction ") +
                 (transaction.id ? QString::number(*transaction.id) : QStringLiteral("(unsaved)")) +
                 QStringLiteral(" (") + symbol + QStringLiteral("): ") + problems.join(QStringLiteral(", ")) +
                 QStringLiteral(".");
  }
  return lines;
}

StoredNumber classify_stored_number(std::optional<double> stored_number, const QString& text, bool is_null) {
  // Null is settled first, so neither the number nor the text is looked at for an empty field.
  if (is_null) {
    return {std::nullopt, NULL_TEXT};
  }
  if (stored_number) {
    // A stored infinity or NaN is not retried as text; its text form becomes the raw value to
    // show.
    if (std::isfinite(*stored_number)) {
      return {stored_number, {}};
    }
    return {std::nullopt, text};
  }
  bool ok = false;
  // The C locale makes the result independent of the user's regional settings: " 12.5 " reads as
  // 12.5 everywhere.
  const double parsed = QLocale::c().toDouble(QStringView(text).trimmed(), &ok);
  // Parsing can succeed and still yield an infinity or a NaN, so ok alone is not enough.
  if (ok && std::isfinite(parsed)) {
    return {parsed, {}};
  }
  // The text goes back untrimmed, so a warning quotes what is stored, blanks included.
  return {std::nullopt, text};
}

}  // namespace tallyvane
