/*
 * Turns transactions and gathered market inputs into positions per symbol, portfolio totals and
 * the lookups still to make. build_position_buckets walks the rows into one bucket per symbol, and
 * the functions for plain positions, needed lookups and reporting positions each start from those
 * buckets. The lookups are meant to be asked again as the inputs grow, and the valuation run once
 * none is left. A figure that cannot be worked out stays absent, with an omission for the main
 * ones, and the summary adds up what is present.
 */
#include "app/domain/positions.h"
#include "app/domain/ledger.h"
#include "app/domain/position_walk.h"
#include "app/utils/market_codes.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace tallyvane {

namespace {

// Only fills the currency argument in aggregate_positions. Without inputs nothing is converted, so
// the code has no effect on those figures.
const QString USD = QStringLiteral("USD");

// Present invested first (descending), then absent; ties and the absent group by symbol.
bool reporting_position_before(const ReportingPositionSummary& left, const ReportingPositionSummary& right) {
  // Presence is settled before any amount is read, so the comparison below touches both values
  // only when both exist. Two absent totals fall through to the symbol.
  const bool left_known = left.total_invested.has_value();
  const bool right_known = right.total_invested.has_value();
  if (left_known != right_known) {
    return left_known;
  }
  if (left_known) {
    const auto order = *left.total_invested <=> *right.total_invested;
    if (order != 0) {
      return order > 0;
    }
  }
  return compare_code_points(left.symbol, right.symbol) < 0;
}

}  // namespace

// Orders strings by Unicode code point, returning -1, 0 or 1. Comparing raw UTF-16 units would
// differ, because surrogates have lower values than the units from 0xE000 up. Only the first
// differing unit decides.
int compare_code_points(const QString& left, const QString& right) {
  const qsizetype common = std::min(left.size(), right.size());
  const QChar* a = left.constData();
  const QChar* b = right.constData();
  for (qsizetype i = 0; i < common; ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    if (x == y) {
      continue;
    }
    // Surrogates stand for code points above U+FFFF: move them above the rest of the BMP.
    auto fix = [](char16_t unit) -> int {
      // The higher range has to be tested first, as it also passes the second test. 0xFF21 becomes
      // 0xF721 and the surrogate 0xD83D becomes 0xF83D, so the character above U+FFFF sorts last
      // although its raw unit is smaller.
      if (unit >= 0xE000)
        return unit - 0x800;
      if (unit >= 0xD800)
        return unit + 0x2000;
      return unit;
    };
    return fix(x) < fix(y) ? -1 : 1;
  }
  // One string is a prefix of the other here, and the shorter goes first: "AB" before "ABC".
  if (left.size() == right.size()) {
    return 0;
  }
  return left.size() < right.size() ? -1 : 1;
}

namespace {

// Sum of the present values; absent when none is present.
std::optional<Decimal> sum_optional_decimals(const std::vector<std::optional<Decimal>>& values) {
  // Starts absent rather than at 0 so that "nothing known" stays distinct from a real sum of 0.
  // Absent, 5 and absent give 5; a partial sum is not marked as such here.
  std::optional<Decimal> total;
  for (const auto& value : values) {
    if (!value) {
      continue;
    }
    if (!total) {
      total = Decimal(0);
    }
    *total += *value;
  }
  return total;
}

// The entry of the transaction's stored symbol, created at first sight with that transaction's
// asset type; entries keep the order of first appearance.
template <typename Entry>
Entry& entry_for_symbol(std::vector<Entry>& entries, QHash<QString, std::size_t>& index_by_symbol,
                        const Transaction& transaction) {
  const auto found = index_by_symbol.constFind(transaction.symbol);
  if (found != index_by_symbol.constEnd()) {
    return entries[found.value()];
  }
  // The size before the append is the new entry's index, so this has to come before emplace_back.
  // The map holds indexes because growing the vector moves its entries; for the same reason a
  // returned reference is good only until the next new symbol.
  index_by_symbol.insert(transaction.symbol, entries.size());
  Entry& entry = entries.emplace_back();
  entry.symbol = transaction.symbol;
  entry.asset_type = transaction.asset_type;
  return entry;
}

// Rates gathered for another reporting currency convert into the wrong one: none of them apply.
bool rates_apply(const MarketInputs& market_inputs, const QString& reporting_currency) {
  // An exact text comparison, so the currency passed in must already be normalised: "usd" would
  // not match "USD" and every rate would be ignored.
  return market_inputs.reporting_currency == reporting_currency;
}

// The trade-date rates a walk converts with. Without inputs it stays in each trade's own currency
// (every rate 1); inputs gathered for another reporting currency give none. Answers point into the
// inputs (no copy per row); null when there is no rate.
class TradeRates : public TradeDateRates {
 public:
  // Keeps a pointer into the inputs' map, so the inputs must outlive this object and stay
  // unchanged while it is used.
  TradeRates(const MarketInputs* market_inputs, const QString& reporting_currency)
      : native_(market_inputs == nullptr),
        rates_(market_inputs && rates_apply(*market_inputs, reporting_currency) ? &market_inputs->trade_date_rates
                                                                                : nullptr) {}

  bool native() const override { return native_; }

  const Decimal* at(const QString& currency, const QDate& on_date) const override {
    // Static because the caller receives its address, which has to stay good after the call
    // returns.
    static const Decimal ONE(1);
    if (native_) {
      return &ONE;
    }
    if (!rates_) {
      return nullptr;
    }
    // Rows in date order repeat a day's (currency, date) many times over: the last few are kept.
    for (const Remembered& entry : remembered_) {
      if (entry.date == on_date && entry.currency == currency) {
        return entry.rate;
      }
    }
    const auto found = rates_->constFind({currency, on_date});
    // A pair never asked for and one asked for without result both become null, as the walk treats
    // them alike.
    const Decimal* rate = found == rates_->constEnd() || !found.value() ? nullptr : &*found.value();
    // Misses are remembered too, so a run of rows on an unrated day costs one hash lookup. The
    // slots are overwritten in turn, 0 to 3 and then 0 again, so the oldest answer makes room.
    remembered_[next_] = Remembered{currency, on_date, rate};
    next_ = (next_ + 1) % remembered_.size();
    return rate;
  }

 private:
  struct Remembered {
    QString currency;
    QDate date;
    const Decimal* rate = nullptr;
  };
  bool native_;
  const QHash<std::pair<QString, QDate>, std::optional<Decimal>>* rates_;
  // Written by the const at(), so one object must not be used from several threads at once.
  mutable std::array<Remembered, 4> remembered_{};
  mutable std::size_t next_ = 0;
};

std::optional<Decimal> latest_rate(const MarketInputs& market_inputs, const QString& reporting_currency,
                                   const QString& currency) {
  if (!rates_apply(market_inputs, reporting_currency)) {
    return std::nullopt;
  }
  // value() yields an empty optional for a missing key, which merges "never asked" with "nothing
  // came back".
  return market_inputs.latest_rates.value(currency);
}

std::optional<QDateTime> stored_rate_at(const MarketInputs& market_inputs, const QString& reporting_currency,
                                        const QString& currency) {
  const auto found = market_inputs.stored_latest_rates_at.constFind(currency);
  // No entry means that the rate is live, or that there is no rate at all, so an absent result
  // does not prove that a rate exists.
  if (!rates_apply(market_inputs, reporting_currency) || found == market_inputs.stored_latest_rates_at.constEnd()) {
    return std::nullopt;
  }
  return *found;
}

std::optional<QDateTime> older_of(const std::optional<QDateTime>& first, const std::optional<QDateTime>& second) {
  if (!first || !second) {
    // One absent side yields the other, and two absent sides yield absent. A fold can therefore
    // start from an empty value and pass over live figures.
    return first ? first : second;
  }
  return std::min(*first, *second);
}

// The valuation's walk: one bucket per stored symbol, in order of first appearance, each fed its
// rows in ledger order; without inputs, in each trade's own currency. `valued` (when given) marks
// the rows that took part: the valuable ones but sells of more than was held.
std::vector<PositionBucket> build_position_buckets(const std::vector<Transaction>& transactions,
                                                   const QString& reporting_currency, const MarketInputs* market_inputs,
                                                   std::vector<bool>* valued = nullptr) {
  std::vector<PositionBucket> buckets;
  QHash<QString, std::size_t> index_by_symbol;
  if (valued) {
    valued->assign(transactions.size(), false);
  }

  const TradeRates rates(market_inputs, reporting_currency);
  // Rows of a symbol mostly repeat one currency text: normalise it once.
  std::optional<QString> last_currency;
  // Primed with the result for an absent currency, so that the cached text and its code agree
  // before the first row.
  QString last_normalized = normalize_transaction_currency(last_currency);
  auto walk_row = [&](PositionBucket& bucket, std::size_t index) {
    const Transaction& transaction = transactions[index];
    if (transaction.currency != last_currency) {
      last_currency = transaction.currency;
      last_normalized = normalize_transaction_currency(last_currency);
    }
    // The walk has to stand first in the condition: it must run for every row, also when no marks
    // are wanted.
    if (walk_position_row(bucket, transaction, last_normalized, rates) && valued) {
      (*valued)[index] = true;
    }
  };

  // One pass front to back, as memory likes: rows usually come in ledger order (the store lists
  // them by date). Buys alone give the same figures in any order; a symbol with other rows that
  // came out of order is walked again below, in the ledger's order.
  std::vector<std::int64_t> last_key;
  bool all_in_order = true;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const Transaction& transaction = transactions[i];
    if (!is_valuable(transaction)) {
      continue;
    }
    PositionBucket& bucket = entry_for_symbol(buckets, index_by_symbol, transaction);
    const auto b = static_cast<std::size_t>(&bucket - buckets.data());
    // A new bucket starts at the lowest key, so its first row cannot count as out of order.
    // Existing entries keep their last key.
    last_key.resize(buckets.size(), std::numeric_limits<std::int64_t>::min());
    bucket.has_other_than_buys = bucket.has_other_than_buys || transaction.type != TransactionType::Buy;
    const std::int64_t key = ledger_key(transaction);
    // Equal keys count as in order, since the given order decides between them.
    if (key < last_key[b]) {
      bucket.in_given_order = false;
    }
    last_key[b] = key;
    // Both flags only ever switch one way, so once this holds the symbol's remaining rows are
    // skipped here. Buys on days 5 and 3 are both walked; a sell on day 6 then makes the symbol
    // wait, and the second pass takes the rows as 3, 5, 6.
    const bool walks_later = !bucket.in_given_order && bucket.has_other_than_buys;
    all_in_order = all_in_order && !walks_later;
    if (!walks_later) {
      walk_row(bucket, i);
    }
  }
  if (all_in_order) {
    return buckets;
  }
  // The symbols to walk again start afresh; their rows are walked by (date and kind, given order),
  // which is each one's ledger order, reading memory as close to in order as the rows allow.
  std::vector<char> walks_again(buckets.size(), 0);
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    PositionBucket& bucket = buckets[b];
    // Repeats the test of the first pass with the final flags. A symbol with buys alone keeps its
    // totals even when its rows came out of order.
    if (bucket.in_given_order || !bucket.has_other_than_buys) {
      continue;
    }
    walks_again[b] = 1;
    PositionBucket fresh;
    fresh.symbol = std::move(bucket.symbol);
    fresh.asset_type = std::move(bucket.asset_type);
    // Has to be carried over by hand: only the first pass sets it, and without it closed() would
    // stay false for a position sold out in the second walk.
    fresh.has_other_than_buys = true;
    bucket = std::move(fresh);
  }
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  std::vector<std::size_t> bucket_of_row;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const Transaction& transaction = transactions[i];
    if (!is_valuable(transaction)) {
      continue;
    }
    const std::size_t b = index_by_symbol.value(transaction.symbol);
    if (walks_again[b]) {
      order.emplace_back(ledger_key(transaction), i);
      bucket_of_row.push_back(b);
    }
  }
  // order and bucket_of_row run in parallel only until the sort. Filing the bucket under the row's
  // index first keeps the link once order is rearranged.
  std::vector<std::size_t> by_row(transactions.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    by_row[order[k].second] = bucket_of_row[k];
    // Marks from the abandoned first walk are dropped, because a sell accepted in the given order
    // may exceed what is held in ledger order. The second walk sets them anew.
    if (valued) {
      (*valued)[order[k].second] = false;
    }
  }
  // Pairs compare by key and then by row index. Indexes are distinct, so no two pairs tie and a
  // plain sort still keeps the given order within a key.
  std::sort(order.begin(), order.end());
  for (const auto& [key, index] : order) {
    walk_row(buckets[by_row[index]], index);
  }
  return buckets;
}

// A quote counts only when it came back, succeeded and carries a price.
bool is_usable_quote(const std::optional<PriceQuote>& quote) {
  return quote && quote->success && quote->price.has_value();
}

// The quote's currency when it names one, else the bucket's single trade currency, else absent.
std::optional<QString> resolve_price_currency(const std::optional<PriceQuote>& quote, const PositionBucket& bucket) {
  return tallyvane::resolve_price_currency(quote ? quote->currency : std::nullopt, bucket.transaction_currencies);
}

}  // namespace

std::vector<PositionSummary> aggregate_positions(const std::vector<Transaction>& transactions) {
  std::vector<PositionSummary> positions;
  // The buckets are a temporary that belongs to this loop, so their strings can be moved out. With
  // null inputs every trade counts at rate 1.
  for (PositionBucket& bucket : build_position_buckets(transactions, USD, nullptr)) {
    if (bucket.closed()) {
      continue;
    }
    PositionSummary& position = positions.emplace_back();
    position.symbol = std::move(bucket.symbol);
    position.asset_type = std::move(bucket.asset_type);
    position.total_quantity = bucket.holding.quantity();
    position.total_invested = bucket.total_invested_reporting;
    // 10 shares with 1500 of cost left give an average of 150. The test avoids a division by zero
    // for an open bucket that holds nothing.
    position.average_cost =
        position.total_quantity > Decimal(0) ? position.total_invested / position.total_quantity : Decimal(0);
  }
  std::stable_sort(positions.begin(), positions.end(), [](const PositionSummary& left, const PositionSummary& right) {
    const auto order = left.total_invested <=> right.total_invested;
    if (order != 0) {
      return order > 0;
    }
    return compare_code_points(left.symbol, right.symbol) < 0;
  });
  return positions;
}

NeededLookups needed_valuation_lookups(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                       const MarketInputs& gathered) {
  const QString currency = normalize_reporting_currency(reporting_currency);
  NeededLookups needed;

  std::vector<bool> valued;
  // Rates may still be missing at this stage without harm: quantities, trade currencies and the
  // marks in `valued` do not depend on them, only the money totals do, and those are not read
  // here.
  const std::vector<PositionBucket> buckets = build_position_buckets(transactions, currency, &gathered, &valued);

  // Undated trades are never converted, so they need no rate; splits carry no money.
  QSet<std::pair<QString, QDate>> asked_rates;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const Transaction& transaction = transactions[i];
    if (!valued[i] || !transaction.transaction_date || transaction.type == TransactionType::Split) {
      continue;
    }
    // Normalised the same way as in the walk, so the key asked for is the key that the walk will
    // look up.
    std::pair<QString, QDate> key{normalize_transaction_currency(transaction.currency), *transaction.transaction_date};
    // Tests for the key and not for a value: a lookup that came back empty is not asked again,
    // which lets the repeated asking come to an end.
    if (gathered.trade_date_rates.contains(key) || asked_rates.contains(key)) {
      continue;
    }
    needed.trade_date_rates.emplace_back(key.first, currency, key.second);
    asked_rates.insert(std::move(key));
  }

  // The buckets give the symbols in order of first appearance and each one's trade currencies,
  // which decide the price currency of a quote that names none. A closed position needs no price.
  QSet<QString> asked_currencies;
  for (const PositionBucket& bucket : buckets) {
    if (bucket.closed()) {
      continue;
    }
    const auto quote = gathered.quotes.constFind(bucket.symbol);
    // Without the quote the price currency is not settled yet, so only the quote is asked for now.
    // Its rate is asked for in a later round.
    if (quote == gathered.quotes.constEnd()) {
      needed.quotes.push_back(bucket.symbol);
      continue;
    }
    const std::optional<QString> price_currency = resolve_price_currency(quote.value(), bucket);
    // An unusable quote has nothing to convert, so it asks for no rate. Two symbols priced in the
    // same currency share one request.
    if (!is_usable_quote(quote.value()) || !price_currency || gathered.latest_rates.contains(*price_currency) ||
        asked_currencies.contains(*price_currency)) {
      continue;
    }
    asked_currencies.insert(*price_currency);
    // A price already in the reporting currency is asked for as well: compute_reporting_positions
    // has no shortcut for it and would find no rate.
    needed.latest_rates.emplace_back(*price_currency, currency);
  }
  return needed;
}

std::vector<ReportingPositionSummary> compute_reporting_positions(const std::vector<Transaction>& transactions,
                                                                  const QString& reporting_currency,
                                                                  const MarketInputs& market_inputs) {
  const QString currency = normalize_reporting_currency(reporting_currency);
  const std::vector<PositionBucket> buckets = build_position_buckets(transactions, currency, &market_inputs);

  std::vector<ReportingPositionSummary> positions;
  positions.reserve(buckets.size());
  const Decimal zero(0);
  const Decimal hundred(100);
  for (const PositionBucket& bucket : buckets) {
    ReportingPositionSummary position;
    position.symbol = bucket.symbol;
    position.asset_type = bucket.asset_type;
    position.total_quantity = bucket.holding.quantity();
    position.reporting_currency = currency;
    position.closed = bucket.closed();
    // The bucket's total can hold a partial sum after a gap, so it is handed on only while the
    // flag holds; otherwise the reason takes its place.
    if (bucket.invested_conversion_complete) {
      position.total_invested = bucket.total_invested_reporting;
    } else {
      position.invested_omission = bucket.invested_omission;
    }
    // A position with nothing held has no average cost, so the figure stays absent instead of
    // dividing by zero.
    if (position.total_invested && position.total_quantity > zero) {
      position.average_cost = *position.total_invested / position.total_quantity;
    }
    if (bucket.realized_omission) {
      position.realized_omission = bucket.realized_omission;
    } else {
      position.realized_pl = bucket.realized_reporting;
    }
    if (bucket.income_omission) {
      position.income_omission = bucket.income_omission;
    } else {
      position.income = bucket.income_reporting;
    }

    // A closed position is worth 0 with or without a quote. Selling the last share also sets its
    // cost to 0, so its unrealized P/L is 0 and its total return still counts what was realized.
    if (position.closed) {
      position.market_value = zero;
    } else {
      const std::optional<PriceQuote> quote = market_inputs.quotes.value(bucket.symbol);
      // A cause can be passed on only when a quote object came back. With no quote at all the
      // price is still missing, but the failure stays absent.
      if (quote && !is_usable_quote(quote)) {
        position.price_failure = quote->failure;
      }
      const std::optional<QString> price_currency = resolve_price_currency(quote, bucket);
      if (is_usable_quote(quote) && price_currency) {
        const std::optional<Decimal> rate = latest_rate(market_inputs, currency, *price_currency);
        if (rate) {
          // A price of 50 at a rate of 1.1 becomes 55, and 10 shares of it are worth 550 below.
          position.latest_price = *quote->price * *rate;
          // The figure is as old as its oldest ingredient, so a live quote converted at a stored
          // rate still carries the rate's time.
          position.stored_figures_at =
              older_of(quote->stored_at, stored_rate_at(market_inputs, currency, *price_currency));
          position.manual_price_on = quote->manual_price_on;
        }
      }
      // The branches follow the order in which the price is built: usable quote, then currency,
      // then rate. Each relies on the ones before it having passed, which is why the last may read
      // price_currency without a check.
      if (position.latest_price) {
        position.market_value = position.total_quantity * *position.latest_price;
      } else if (!is_usable_quote(quote)) {
        position.value_omission =
            Omission{bucket.symbol, OmissionReason::NoPrice, {}, std::nullopt, position.price_failure};
      } else if (!price_currency) {
        position.value_omission =
            Omission{bucket.symbol, OmissionReason::UnknownPriceCurrency, {}, std::nullopt, std::nullopt};
      } else {
        position.value_omission =
            Omission{bucket.symbol, OmissionReason::NoPriceRate, *price_currency, std::nullopt, std::nullopt};
      }
    }
    // With a value of 550 and a cost of 440 the gain is 110, or 25 percent. A cost of 0 keeps the
    // gain but leaves the percentage absent.
    if (position.market_value && position.total_invested) {
      position.unrealized_pl = *position.market_value - *position.total_invested;
      if (*position.total_invested > zero) {
        position.unrealized_pl_percent = *position.unrealized_pl / *position.total_invested * hundred;
      }
    }
    // One unknown part makes the whole return unknown, since a sum without it would look complete.
    // 110 unrealized, 20 realized and 5 of income give 135.
    if (position.unrealized_pl && position.realized_pl && position.income) {
      position.total_return = *position.unrealized_pl + *position.realized_pl + *position.income;
    }
    positions.push_back(std::move(position));
  }
  std::stable_sort(positions.begin(), positions.end(), reporting_position_before);
  return positions;
}

namespace {

// The member pointer picks which of the four reasons to collect, so the functions below share one
// loop. Results keep the order of the positions.
std::vector<Omission> omissions_of(const std::vector<ReportingPositionSummary>& positions,
                                   std::optional<Omission> ReportingPositionSummary::*reason) {
  std::vector<Omission> omissions;
  for (const ReportingPositionSummary& position : positions) {
    if (position.*reason) {
      omissions.push_back(*(position.*reason));
    }
  }
  return omissions;
}

}  // namespace

std::vector<Omission> value_omissions(const std::vector<ReportingPositionSummary>& positions) {
  return omissions_of(positions, &ReportingPositionSummary::value_omission);
}

std::vector<Omission> invested_omissions(const std::vector<ReportingPositionSummary>& positions) {
  return omissions_of(positions, &ReportingPositionSummary::invested_omission);
}

std::vector<Omission> realized_omissions(const std::vector<ReportingPositionSummary>& positions) {
  return omissions_of(positions, &ReportingPositionSummary::realized_omission);
}

std::vector<Omission> income_omissions(const std::vector<ReportingPositionSummary>& positions) {
  return omissions_of(positions, &ReportingPositionSummary::income_omission);
}

DashboardSummary compute_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency, const MarketInputs& market_inputs) {
  return summarize_reporting_positions(
      transactions, compute_reporting_positions(transactions, reporting_currency, market_inputs), reporting_currency);
}

DashboardSummary summarize_reporting_positions(const std::vector<Transaction>& transactions,
                                               const std::vector<ReportingPositionSummary>& positions,
                                               const QString& reporting_currency) {
  std::vector<std::optional<Decimal>> invested;
  std::vector<std::optional<Decimal>> market_values;
  std::vector<std::optional<Decimal>> profits;
  invested.reserve(positions.size());
  market_values.reserve(positions.size());
  profits.reserve(positions.size());
  QSet<QString> symbols;
  for (const ReportingPositionSummary& position : positions) {
    invested.push_back(position.total_invested);
    market_values.push_back(position.market_value);
    profits.push_back(position.unrealized_pl);
  }
  std::vector<std::optional<Decimal>> realized;
  std::vector<std::optional<Decimal>> income;
  std::vector<std::optional<Decimal>> returns;
  int open_positions = 0;
  std::optional<QDateTime> stored_figures_at;
  for (const ReportingPositionSummary& position : positions) {
    // Starts absent and ends at the oldest time found; it stays absent when every figure is live.
    stored_figures_at = older_of(stored_figures_at, position.stored_figures_at);
    realized.push_back(position.realized_pl);
    income.push_back(position.income);
    returns.push_back(position.total_return);
    open_positions += position.closed ? 0 : 1;
  }
  // Sells of more than was held are left out of every figure, counts included.
  const std::vector<OversoldSell> oversold = oversold_sells(transactions);
  // A single cursor moves along with the rows, which needs the oversold sells in ascending row
  // index: an index already passed would block the cursor and let later ones be counted.
  auto next_oversold = oversold.begin();
  int valued_transactions = 0;
  bool has_sells = false;
  bool has_dividends = false;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const Transaction& transaction = transactions[i];
    if (next_oversold != oversold.end() && next_oversold->index == i) {
      ++next_oversold;
      continue;
    }
    if (!is_valuable(transaction)) {
      continue;
    }
    // Symbols are counted from the rows that take part, so closed positions are included.
    symbols.insert(transaction.symbol);
    ++valued_transactions;
    has_sells = has_sells || transaction.type == TransactionType::Sell;
    has_dividends = has_dividends || transaction.type == TransactionType::Dividend;
  }
  DashboardSummary summary;
  summary.reporting_currency = normalize_reporting_currency(reporting_currency);
  summary.total_invested_capital = sum_optional_decimals(invested);
  // An absent sum has two meanings. With no row taking part there is nothing invested, so the
  // total is 0; otherwise no position had a convertible cost and the total stays absent.
  if (!summary.total_invested_capital && valued_transactions == 0) {
    summary.total_invested_capital = Decimal(0);
  }
  summary.current_market_value = sum_optional_decimals(market_values);
  if (!summary.current_market_value && positions.empty()) {
    summary.current_market_value = Decimal(0);
  }
  summary.total_unrealized_pl = sum_optional_decimals(profits);
  if (!summary.total_unrealized_pl && positions.empty()) {
    summary.total_unrealized_pl = Decimal(0);
  }
  // Once everything is sold the invested total is 0, so the percentage stays absent while the
  // profit itself is still given.
  if (summary.total_unrealized_pl && summary.total_invested_capital && *summary.total_invested_capital > Decimal(0)) {
    summary.total_unrealized_pl_percent = *summary.total_unrealized_pl / *summary.total_invested_capital * Decimal(100);
  }
  // Like the totals above: 0 with nothing to sum, absent when every position lacks the figure.
  summary.total_realized_pl = sum_optional_decimals(realized);
  summary.total_income = sum_optional_decimals(income);
  summary.total_return = sum_optional_decimals(returns);
  summary.stored_figures_at = stored_figures_at;
  if (positions.empty()) {
    summary.total_realized_pl = Decimal(0);
    summary.total_income = Decimal(0);
    summary.total_return = Decimal(0);
  }
  summary.total_transactions = valued_transactions;
  summary.total_positions = open_positions;
  summary.closed_positions = static_cast<int>(positions.size()) - open_positions;
  summary.distinct_symbols = static_cast<int>(symbols.size());
  summary.has_sells = has_sells;
  summary.has_dividends = has_dividends;
  return summary;
}

PriceSources price_sources_of(const std::vector<ReportingPositionSummary>& positions) {
  PriceSources sources;
  for (const ReportingPositionSummary& position : positions) {
    // Closed positions never receive a latest price, so they are not counted among the priced
    // ones.
    if (!position.latest_price) {
      continue;
    }
    ++sources.priced_positions;
    // Also set when only the exchange rate was a stored one. The manual test below is separate, so
    // one symbol can appear in both lists.
    if (position.stored_figures_at) {
      sources.stored_symbols << position.symbol;
      sources.oldest_stored_at = older_of(sources.oldest_stored_at, position.stored_figures_at);
    }
    if (position.manual_price_on) {
      sources.manual_prices.emplace_back(position.symbol, *position.manual_price_on);
    }
  }
  return sources;
}

}  // namespace tallyvane
