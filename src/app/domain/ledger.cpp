/*
 * Replays transactions symbol by symbol to find how many shares are held and which sells exceed
 * them. Rows are grouped by symbol, put in ledger order and fed one by one to a Holding, which
 * refuses a sell it cannot cover. The order matters: a Holding knows only what was applied before,
 * so rows fed out of sequence would give other results. broken_holding_rule builds on this by
 * replaying the stored rows with and without a planned change and comparing the oversold sells.
 */
#include "app/domain/ledger.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace tallyvane {

namespace {

// Within one day: the split first, then buys, sells and dividends.
int rank_within_day(TransactionType type) {
  // Ranks must stay within 0 to 3, because ledger_key gives each day four slots; a rank of 4 would
  // equal the first slot of the next day.
  switch (type) {
    case TransactionType::Split:
      return 0;
    case TransactionType::Buy:
      return 1;
    case TransactionType::Sell:
      return 2;
    case TransactionType::Dividend:
      return 3;
  }
  return 3;
}

// Valuable rows by exact symbol, symbols in order of first appearance.
std::vector<std::vector<const Transaction*>> rows_by_symbol(const std::vector<Transaction>& rows) {
  // The groups hold pointers into the given rows, so that vector must outlive them unchanged;
  // oversold_sells also derives row indices from these pointers.
  std::vector<std::vector<const Transaction*>> groups;
  QHash<QString, std::size_t> index_by_symbol;
  for (const Transaction& row : rows) {
    if (!is_valuable(row)) {
      continue;
    }
    const auto found = index_by_symbol.constFind(row.symbol);
    if (found == index_by_symbol.constEnd()) {
      index_by_symbol.insert(row.symbol, groups.size());
      groups.push_back({&row});
    } else {
      groups[found.value()].push_back(&row);
    }
  }
  return groups;
}

}  // namespace

QString plain_quantity_text(const Decimal& value) {
  std::string text = value.to_fixed(std::max(0, -value.exponent()));
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  return QString::fromStdString(text);
}

// Day times four plus rank makes one comparable number: on day 10 a buy is 41 and a sell 42, and a
// split on day 11 is 44. Rows without a date share the smallest number, whatever their kind.
std::int64_t ledger_key(const Transaction& row) {
  if (!row.transaction_date) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return row.transaction_date->toJulianDay() * 4 + rank_within_day(row.type);
}

std::vector<std::size_t> ledger_order(const std::vector<const Transaction*>& rows) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::vector<std::int64_t> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    keys[i] = ledger_key(*rows[i]);
  }
  const auto before = [&keys](std::size_t left, std::size_t right) { return keys[left] < keys[right]; };
  // Rows usually come in date order already (the store lists them so): then nothing moves.
  if (!std::is_sorted(order.begin(), order.end(), before)) {
    // Stability is what keeps rows with equal keys in their given order.
    std::stable_sort(order.begin(), order.end(), before);
  }
  return order;
}

// A sell of exactly what is held is accepted and leaves 0. A split row must carry both ratios,
// with an old ratio other than zero, as they are used here without a check.
bool Holding::apply(const Transaction& row) {
  switch (row.type) {
    case TransactionType::Buy:
      quantity_ += row.quantity;
      return true;
    case TransactionType::Sell:
      if (row.quantity > quantity_) {
        return false;
      }
      quantity_ -= row.quantity;
      return true;
    case TransactionType::Split:
      // Multiplying first keeps whole ratios exact (10 at 1:3 is 10 ÷ 3, not 10 × 0.333…).
      quantity_ = quantity_ * *row.split_ratio_new / *row.split_ratio_old;
      return true;
    case TransactionType::Dividend:
      return true;
  }
  return true;
}

std::vector<OversoldSell> oversold_sells(const std::vector<Transaction>& rows) {
  std::vector<OversoldSell> found;
  for (const std::vector<const Transaction*>& group : rows_by_symbol(rows)) {
    const bool has_sell = std::any_of(group.begin(), group.end(),
                                      [](const Transaction* row) { return row->type == TransactionType::Sell; });
    // Without a sell nothing can be oversold, so the replay is spared.
    if (!has_sell) {
      continue;
    }
    Holding holding;
    for (const std::size_t index : ledger_order(group)) {
      const Transaction& row = *group[index];
      const Decimal held = holding.quantity();
      // A refused sell leaves the holding as it was, and later rows are judged against that: with
      // 10 held, a sell of 12 is reported and a following sell of 8 still passes.
      if (!holding.apply(row)) {
        found.push_back(OversoldSell{static_cast<std::size_t>(&row - rows.data()), row.id, row.symbol,
                                     *row.transaction_date, row.quantity, held});
      }
    }
  }
  // The walk above goes symbol by symbol, so the finds have to be put back in row order. Each
  // index occurs once, so a plain sort is enough.
  std::sort(found.begin(), found.end(),
            [](const OversoldSell& left, const OversoldSell& right) { return left.index < right.index; });
  return found;
}

QHash<QString, Decimal> held_quantities(const std::vector<Transaction>& rows) {
  QHash<QString, Decimal> held;
  for (const std::vector<const Transaction*>& group : rows_by_symbol(rows)) {
    Holding holding;
    for (const std::size_t index : ledger_order(group)) {
      holding.apply(*group[index]);
    }
    // A group is created with its first row, so front() is there to read.
    held.insert(group.front()->symbol, holding.quantity());
  }
  return held;
}

// Walks the rows of all symbols for one answer; for several symbols, one call of held_quantities
// does the same work once.
Decimal held_quantity(const std::vector<Transaction>& rows, const QString& symbol) {
  return held_quantities(rows).value(symbol);
}

// Compares the oversold sells before and after the change. With a buy of 10 and a later sell of 8,
// deleting the buy leaves 0 held at the sell, so the deletion is refused. When several sells would
// break, the message names the first in row order.
std::optional<QString> broken_holding_rule(const std::vector<Transaction>& stored_rows, const HoldingChange& change) {
  std::vector<Transaction> after;
  after.reserve(stored_rows.size() + 1);
  const std::optional<std::int64_t> changed_id = change.transaction.id;
  for (const Transaction& row : stored_rows) {
    // The id is tested for presence first, because two absent ids compare equal and a row without
    // one would pass for the changed row.
    const bool is_changed = change.kind != HoldingChange::Kind::Add && changed_id && row.id == changed_id;
    if (!is_changed) {
      after.push_back(row);
    } else if (change.kind == HoldingChange::Kind::Edit) {
      // The edited row takes the place of the old one, so its order among rows with an equal
      // ledger key is kept.
      after.push_back(change.transaction);
    }
  }
  if (change.kind == HoldingChange::Kind::Add) {
    after.push_back(change.transaction);
  }

  QSet<std::int64_t> oversold_before;
  for (const OversoldSell& sell : oversold_sells(stored_rows)) {
    if (sell.transaction_id) {
      oversold_before.insert(*sell.transaction_id);
    }
  }
  for (const OversoldSell& sell : oversold_sells(after)) {
    // An added row has no id yet and is recognised by being last in the list; an edited one is
    // recognised by its id. A deletion has no changed row left to find.
    const bool is_changed_row = change.kind == HoldingChange::Kind::Add
                                    ? sell.index == after.size() - 1
                                    : change.kind == HoldingChange::Kind::Edit && sell.transaction_id == changed_id;
    // The changed row gets no such exemption: a sell that was already too large must fit once it
    // is edited. A sell without an id cannot be matched to its earlier state and is reported.
    if (!is_changed_row && sell.transaction_id && oversold_before.contains(*sell.transaction_id)) {
      continue;  // already too large before this change: not its doing
    }
    const QString sold = plain_quantity_text(sell.sold);
    const QString held = plain_quantity_text(sell.held);
    const QString date = sell.date.toString(Qt::ISODate);
    if (is_changed_row) {
      return QStringLiteral("Cannot sell ") + sold + QLatin1Char(' ') + sell.symbol + QStringLiteral(" on ") + date +
             QStringLiteral(": the holding on that date is ") + held + QStringLiteral(".");
    }
    QString prefix;
    switch (change.kind) {
      case HoldingChange::Kind::Add:
        prefix = QStringLiteral("Cannot add this transaction: ");
        break;
      case HoldingChange::Kind::Edit:
        prefix = QStringLiteral("Cannot save this change: ");
        break;
      case HoldingChange::Kind::Delete:
        prefix = QStringLiteral("Cannot delete this transaction: ");
        break;
    }
    return prefix + QStringLiteral("the sell of ") + sold + QLatin1Char(' ') + sell.symbol + QStringLiteral(" on ") +
           date + QStringLiteral(" would be more than the holding on that date (") + held + QStringLiteral(").");
  }
  return std::nullopt;
}

}  // namespace tallyvane
