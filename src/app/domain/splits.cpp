/*
 * Compares the splits that gathered market data reports with the SPLIT rows a set of transactions
 * holds, and turns a missing one into a row ready to store. Both the lookup request and the
 * comparison start from held_symbols, so they agree on which symbols matter. The caller first asks
 * needed_split_lookups what to fetch, then passes the filled inputs to unrecorded_splits. Nothing
 * is kept between calls.
 */
#include "app/domain/splits.h"

#include "app/domain/ledger.h"
#include "app/utils/market_codes.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>

namespace tallyvane {

namespace {

// What the check needs of one stored symbol.
struct SymbolRows {
  QString symbol;
  // Points into the caller's vector, so an entry must not outlive that vector or survive a change
  // to it. Null when the symbol has no such buy.
  const Transaction* first_buy = nullptr;  // the earliest dated valuable buy
  QSet<QDate> recorded_split_dates;
};

// The stored symbols held now, in order of first appearance.
std::vector<SymbolRows> held_symbols(const std::vector<Transaction>& transactions) {
  std::vector<SymbolRows> symbols;
  QHash<QString, std::size_t> index_by_symbol;
  for (const Transaction& row : transactions) {
    auto found = index_by_symbol.constFind(row.symbol);
    if (found == index_by_symbol.constEnd()) {
      // The size is read before the push below, which makes it the index of the entry about to be
      // added.
      found = index_by_symbol.insert(row.symbol, symbols.size());
      symbols.push_back(SymbolRows{row.symbol, nullptr, {}});
    }
    SymbolRows& entry = symbols[found.value()];
    // Any SPLIT row of that day records it, even one whose ratio cannot be read: its warning
    // already asks for a correction, and a second row would only add to it.
    if (row.type == TransactionType::Split && row.transaction_date) {
      entry.recorded_split_dates.insert(*row.transaction_date);
    }
    // The strict comparison keeps the earlier row when two buys share a date.
    if (row.type == TransactionType::Buy && row.transaction_date && is_valuable(row) &&
        (entry.first_buy == nullptr || *row.transaction_date < *entry.first_buy->transaction_date)) {
      entry.first_buy = &row;
    }
  }
  const QHash<QString, Decimal> held = held_quantities(transactions);
  // Dropping symbols comes last because it shifts positions, after which index_by_symbol no longer
  // matches the vector.
  std::erase_if(symbols, [&held](const SymbolRows& entry) { return held.value(entry.symbol) <= Decimal(0); });
  return symbols;
}

}  // namespace

NeededLookups needed_split_lookups(const std::vector<Transaction>& transactions, const MarketInputs& gathered) {
  NeededLookups needed;
  for (const SymbolRows& entry : held_symbols(transactions)) {
    // A key whose lookup brought no splits still counts as gathered, so it is not requested again.
    if (!gathered.splits.contains(entry.symbol)) {
      needed.splits.push_back(entry.symbol);
    }
  }
  return needed;
}

std::vector<UnrecordedSplit> unrecorded_splits(const std::vector<Transaction>& transactions,
                                               const MarketInputs& market_inputs, const QDate& today) {
  std::vector<UnrecordedSplit> found;
  for (const SymbolRows& entry : held_symbols(transactions)) {
    const auto reported = market_inputs.splits.constFind(entry.symbol);
    if (entry.first_buy == nullptr || reported == market_inputs.splits.constEnd() || !reported.value()) {
      continue;
    }
    const QDate first_buy_date = *entry.first_buy->transaction_date;
    for (const SplitEvent& split : *reported.value()) {
      // A split on the first buy's day is already in its shares: that day's trades are in the new ones.
      const bool in_holding = split.date.isValid() && split.date > first_buy_date && split.date <= today;
      const bool ratio_usable = split.numerator > Decimal(0) && split.denominator > Decimal(0);
      // Dates must match exactly: a SPLIT row one day off does not mark this split as recorded.
      if (!in_holding || !ratio_usable || entry.recorded_split_dates.contains(split.date)) {
        continue;
      }
      const QString code = normalize_transaction_currency(entry.first_buy->currency);
      found.push_back(UnrecordedSplit{entry.symbol, split, entry.first_buy->asset_type,
                                      code.isEmpty() ? QStringLiteral("USD") : code});
    }
  }
  // Entries were added symbol by symbol, so a stable sort by date alone leaves splits of the same
  // day in symbol order.
  std::stable_sort(found.begin(), found.end(), [](const UnrecordedSplit& left, const UnrecordedSplit& right) {
    return left.split.date < right.split.date;
  });
  return found;
}

std::optional<QString> split_currency(const std::vector<Transaction>& rows, std::optional<std::int64_t> except_id) {
  const Transaction* latest = nullptr;
  for (const Transaction& row : rows) {
    const bool trade = row.type == TransactionType::Buy || row.type == TransactionType::Sell;
    // Rows are not filtered by symbol, so the caller passes those of one symbol. Testing except_id
    // first matters: two absent ids compare equal, and every unsaved trade would otherwise be left
    // out.
    if (!trade || !row.currency || (except_id && row.id == except_id)) {
      continue;
    }
    // The later date wins, then the higher id. An absent date or id sorts lowest, and on a full
    // tie the later row in the vector is taken.
    if (latest == nullptr || std::pair(row.transaction_date.value_or(QDate()), row.id) >=
                                 std::pair(latest->transaction_date.value_or(QDate()), latest->id)) {
      latest = &row;
    }
  }
  return latest != nullptr ? latest->currency : std::nullopt;
}

Transaction split_transaction(const UnrecordedSplit& unrecorded) {
  Transaction row;
  row.type = TransactionType::Split;
  row.symbol = unrecorded.symbol;
  row.asset_type = unrecorded.asset_type;
  row.transaction_date = unrecorded.split.date;
  row.currency = unrecorded.currency;
  // The numerator is the count of new shares: a 4:1 split stores 4 here and 1 as the old count.
  row.split_ratio_new = unrecorded.split.numerator;
  row.split_ratio_old = unrecorded.split.denominator;
  return row;
}

}  // namespace tallyvane
