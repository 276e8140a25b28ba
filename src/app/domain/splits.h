#pragma once

#include "app/domain/market_inputs.h"
#include "app/domain/market_records.h"
#include "app/domain/transaction.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallyvane {

// A split the market reports for a symbol held now that its transactions do not record.
struct UnrecordedSplit {
  QString symbol;  // exactly as stored
  SplitEvent split;
  // Of the symbol's first buy: what the SPLIT row recording it carries.
  QString asset_type;
  QString currency;  // trimmed, upper-cased; "USD" when the buy names none
};

// The splits still to ask for: those of every symbol held now (its buys, sells and recorded
// splits leave shares), in order of first appearance, none the inputs already hold.
NeededLookups needed_split_lookups(const std::vector<Transaction>& transactions, const MarketInputs& gathered);

// For every symbol held now, each split `market_inputs` reports for it that falls after its first
// dated buy and not after `today`, and on whose date it has no SPLIT row; by date, then by the
// symbol's first appearance. A symbol whose splits are absent (the lookup failed) has none.
std::vector<UnrecordedSplit> unrecorded_splits(const std::vector<Transaction>& transactions,
                                               const MarketInputs& market_inputs, const QDate& today);

// The currency a SPLIT row of these rows' symbol is stored in: that of its latest buy or sell
// (leaving out the row `except_id`, the one being edited). Absent without such a trade.
std::optional<QString> split_currency(const std::vector<Transaction>& rows, std::optional<std::int64_t> except_id);

// The SPLIT row that records it: the split's date and ratio, the symbol's asset type and trade
// currency, no notes.
Transaction split_transaction(const UnrecordedSplit& unrecorded);

}  // namespace tallyvane
