/*
 * Keeps a daily series of portfolio value, invested amount, cash flow and dividend income in one
 * reporting currency, and updates it in place when a row, a price, a rate or the last day changes.
 * Each symbol is walked on its own from its first dated row, and its days are added into exact
 * per-day totals that round_days turns into the published days. An update takes the symbol's old
 * part out of the totals, walks it again and adds the new part. Day indexes count from the
 * earliest dated valuable row, so moving that day forces a full rebuild.
 */
#include "app/domain/value_history.h"

#include "app/domain/position_walk.h"
#include "app/utils/market_codes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tallyvane {

namespace {

using boost::multiprecision::cpp_int;

// A rate carries over weekends and holidays for this many days, as trade-date rates do.
constexpr std::int64_t RATE_CARRY_DAYS = 7;

// Needs n of 0 or more, since n is used as an index. Powers up to 10^79 come from a table built
// once. Larger ones share one buffer per thread, so such a reference holds only until the next
// large call on that thread and must be used at once, as accumulate does.
const cpp_int& power_of_ten(int n) {
  static const std::vector<cpp_int> table = [] {
    std::vector<cpp_int> powers(80);
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) {
      powers[i] = powers[i - 1] * 10;
    }
    return powers;
  }();
  if (n < static_cast<int>(table.size())) {
    return table[static_cast<std::size_t>(n)];
  }
  static thread_local cpp_int big;
  big = boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(n));
  return big;
}

// An exact sum of Decimals: unlike a running Decimal total it does not round, so adding and taking
// away in any order leaves the same sum, and an update equals a rebuild to the last digit.
class ExactSum {
 public:
  void add(const Decimal& value) { accumulate(value, value.negative_sign()); }
  // Flipping the sign flag makes this the exact inverse of add, so taking away a term added
  // earlier leaves no residue.
  void subtract(const Decimal& value) { accumulate(value, !value.negative_sign()); }

  // Rounded to 28 digits once, with no trailing zeros after the point: the same text whatever the
  // order of the terms.
  Decimal value() const {
    if (sum_.is_zero()) {
      return Decimal(0);
    }
    cpp_int magnitude = sum_ < 0 ? cpp_int(-sum_) : sum_;
    long long exponent = exponent_;
    cpp_int quotient;
    cpp_int remainder;
    // Only zeros after the point are stripped: 1750 with exponent -3 becomes 175 with exponent -2
    // (1.75), while 100 with exponent 0 stays as it is.
    while (exponent < 0) {
      boost::multiprecision::divide_qr(magnitude, cpp_int(10), quotient, remainder);
      if (!remainder.is_zero()) {
        break;
      }
      magnitude.swap(quotient);
      ++exponent;
    }
    return Decimal::from_parts(sum_ < 0, std::move(magnitude), exponent);
  }

 private:
  // The sum is sum_ times 10^exponent_, and exponent_ only ever goes down, to that of the finest
  // term seen. Adding 1.5 gives 15 with exponent -1; adding 0.25 then rescales 15 to 150 with
  // exponent -2 and makes it 175, that is 1.75.
  void accumulate(const Decimal& value, bool negative) {
    if (value.is_zero()) {
      return;
    }
    if (value.exponent() < exponent_) {
      if (!sum_.is_zero()) {
        sum_ *= power_of_ten(exponent_ - value.exponent());
      }
      exponent_ = value.exponent();
    }
    if (value.exponent() == exponent_) {
      if (negative) {
        sum_ -= value.coefficient();
      } else {
        sum_ += value.coefficient();
      }
      return;
    }
    // A term coarser than the sum is scaled up to it, so no digit is lost: with the sum at
    // exponent -2, a term of 3 goes in as 300.
    const cpp_int term = value.coefficient() * power_of_ten(value.exponent() - exponent_);
    if (negative) {
      sum_ -= term;
    } else {
      sum_ += term;
    }
  }

  cpp_int sum_;  // signed
  int exponent_ = 0;
};

// One day's sums over the symbols, kept unrounded so that contribute can take a symbol's part out
// again. The gap counters must go up and down together with the sums: value and invested gaps
// count symbols whose figure is unknown that day, flow and income gaps count rows whose cash could
// not be converted.
struct DayTotals {
  ExactSum value;
  ExactSum invested;
  ExactSum flow;
  ExactSum income;
  int value_gaps = 0;
  int invested_gaps = 0;
  int flow_gaps = 0;
  int income_gaps = 0;
};

// One shared object, so the reporting currency's rate has the same address on each day; advance
// compares rates by address to decide whether a day's value can be copied.
const Decimal& one() {
  static const Decimal ONE(1);
  return ONE;
}

// One currency's rates, and for each day of the history the rate that applies (null: none).
struct CurrencyRates {
  QString code;
  bool is_reporting = false;
  std::vector<DatedRate> series;
  // These point into series, so a change to series must be followed by fill_rates from day 0
  // before they are read again. Growing the list of currencies is harmless, because a moved vector
  // keeps its buffer.
  std::vector<const Decimal*> by_day;
};

// A price on a day: a market close (Decimal of the double as sent) or a manual price.
struct PricePoint {
  std::int64_t julian = 0;
  Decimal price;
  int currency = -1;  // index into the currencies; -1: unknown
  // The last day whose splits the close is adjusted for (a julian day).
  std::int64_t adjusted_through = std::numeric_limits<std::int64_t>::max();
};

// A symbol's figures at the end of one day. The defaults describe a day with nothing held: worth 0
// and known. An unknown figure leaves its amount at 0 and clears the flag, so it ends up as a gap
// and not as a silent zero.
struct SymbolDay {
  Decimal value;
  Decimal invested;
  bool value_known = true;
  bool invested_known = true;
};

// Exists only for days with an accepted buy, sell or dividend, which keeps the list short; day is
// an index into the whole history, not counted from the symbol's first row.
struct CashDay {
  int day = 0;
  Decimal flow;
  Decimal income;
  int flow_gaps = 0;
  int income_gaps = 0;
};

// Both numbers are above 0, because load_market drops other splits; advance relies on that when it
// divides by the denominator.
struct Split {
  std::int64_t julian = 0;
  Decimal numerator;
  Decimal denominator;
};

// One symbol's loaded inputs, its computed days and cash, and the walk's position at the end of
// those days. Keeping the position lets set_last_day carry on where the walk stopped; an earlier
// change has to go through restart, since a holding cannot be wound back.
struct SymbolState {
  QString symbol;
  // Its dated valuable rows in ledger order, each with its day index and normalised currency.
  std::vector<Transaction> rows;
  std::vector<int> row_day;
  QStringList row_currency;
  int undated = 0;
  // Stays at max() for a symbol without dated rows, which makes the day loops in advance and
  // contribute run zero times.
  int first = std::numeric_limits<int>::max();  // day index of its first row
  std::vector<PricePoint> prices;
  bool adjusted_prices = false;  // market closes (split-adjusted), not manual prices
  std::vector<Split> splits;     // by date
  std::vector<int> currencies_used;

  // Results: days[i] is day first + i; cash by day.
  std::vector<SymbolDay> days;
  std::vector<CashDay> cash;

  // The walk at the end of `days`.
  PositionBucket bucket;
  std::size_t next_row = 0;
  // next_price and next_split count the entries dated on or before the last walked day. The price
  // in force is therefore at next_price - 1, and the splits still to come begin at next_split.
  std::size_t next_price = 0;
  std::size_t next_split = 0;
  int refused = 0;
  // What the last value was made of: a day with the same parts copies it.
  bool cache_valid = false;
  std::size_t cached_price = 0;
  std::size_t cached_split = 0;
  const Decimal* cached_rate = nullptr;
  // Goes up with each accepted row met in advance; when it differs from cached_holding_version,
  // the cached value has to be multiplied out again.
  std::uint64_t holding_version = 0;
  std::uint64_t cached_holding_version = 0;
  Decimal cached_price_in_reporting;
  Decimal cached_value;
  bool cached_known = false;
};

// The first day two oldest-first series differ on; absent when they are equal.
template <typename Entry>
std::optional<QDate> first_difference(const std::vector<Entry>& old_series, const std::vector<Entry>& new_series) {
  const std::size_t common = std::min(old_series.size(), new_series.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!(old_series[i] == new_series[i])) {
      // The entries may differ because one was inserted: for old days 1, 3 and new days 1, 2, 3
      // the mismatch is 3 against 2, and the earlier one, 2, is the first day affected. Both
      // series must be sorted by day for this to hold.
      return std::min(old_series[i].day, new_series[i].day);
    }
  }
  if (old_series.size() > common) {
    return old_series[common].day;
  }
  if (new_series.size() > common) {
    return new_series[common].day;
  }
  return std::nullopt;
}

}  // namespace

// Holds the inputs and everything derived from them, and serves as the rate source that
// walk_position_row uses to convert a row's amounts. totals and days have one entry per day of the
// history; a symbol's own days begin at its first row.
struct ValueHistory::State : public TradeDateRates {
  ValueHistoryInputs inputs;
  QString reporting;
  QDate first_day;  // invalid: no dated row
  std::int64_t first_julian = 0;
  int day_count = 0;
  std::vector<CurrencyRates> currencies;
  QHash<QString, int> currency_index;
  std::vector<SymbolState> symbols;
  QHash<QString, std::size_t> symbol_index;
  std::vector<DayTotals> totals;
  std::vector<DailyValue> days;

  // TradeDateRates: the day's rate series, carried at most a week.
  const Decimal* at(const QString& currency, const QDate& on_date) const override {
    const auto found = currency_index.constFind(currency);
    // The reporting currency may have no entry of its own when no price or row uses it, yet its
    // rate is still 1. Another code without an entry has no rate here.
    if (found == currency_index.constEnd()) {
      return currency == reporting ? &one() : nullptr;
    }
    return rate_on(currencies[static_cast<std::size_t>(found.value())], on_date.toJulianDay());
  }

  const Decimal* rate_on(const CurrencyRates& rates, std::int64_t julian) const {
    if (rates.is_reporting) {
      return &one();
    }
    // Days inside the history are read from the filled table. Others, such as a trade dated after
    // the last day, are searched for in the series under the same carry limit.
    const std::int64_t index = julian - first_julian;
    if (index >= 0 && index < static_cast<std::int64_t>(rates.by_day.size())) {
      return rates.by_day[static_cast<std::size_t>(index)];
    }
    const auto after =
        std::upper_bound(rates.series.begin(), rates.series.end(), julian,
                         [](std::int64_t day, const DatedRate& rate) { return day < rate.day.toJulianDay(); });
    if (after == rates.series.begin()) {
      return nullptr;
    }
    const DatedRate& last = *(after - 1);
    // The limit is inclusive: a rate of the 1st still applies on the 8th and no longer on the 9th.
    return julian - last.day.toJulianDay() <= RATE_CARRY_DAYS ? &last.rate : nullptr;
  }

  // Gives the index of a currency, creating its entry and filling its rates on first use.
  // first_julian, day_count and reporting must already be set, as the table is sized and filled
  // from them. Indexes stay valid until rebuild_all clears the list.
  int currency_of(const QString& code) {
    const auto found = currency_index.constFind(code);
    if (found != currency_index.constEnd()) {
      return found.value();
    }
    const int index = static_cast<int>(currencies.size());
    CurrencyRates& rates = currencies.emplace_back();
    rates.code = code;
    rates.is_reporting = code == reporting;
    if (!rates.is_reporting) {
      const auto given = inputs.rates.constFind(code);
      if (given != inputs.rates.constEnd()) {
        rates.series = given.value();
      }
    }
    currency_index.insert(code, index);
    fill_rates(rates, 0);
    return index;
  }

  // The applicable rate of each day from `from` on.
  void fill_rates(CurrencyRates& rates, int from) {
    rates.by_day.resize(static_cast<std::size_t>(day_count), nullptr);
    if (rates.is_reporting) {
      return;
    }
    const std::int64_t start = first_julian + from;
    // Finds the rate in force on the first day to fill, which may date from before it or before
    // the whole history. From there both the days and the rates only move forward, so the series
    // is passed over once.
    auto next = std::upper_bound(rates.series.begin(), rates.series.end(), start,
                                 [](std::int64_t day, const DatedRate& rate) { return day < rate.day.toJulianDay(); });
    const DatedRate* last = next == rates.series.begin() ? nullptr : &*(next - 1);
    for (int d = from; d < day_count; ++d) {
      const std::int64_t julian = first_julian + d;
      while (next != rates.series.end() && next->day.toJulianDay() <= julian) {
        last = &*next;
        ++next;
      }
      rates.by_day[static_cast<std::size_t>(d)] =
          last && julian - last->day.toJulianDay() <= RATE_CARRY_DAYS ? &last->rate : nullptr;
    }
  }

  // --- building the symbols -------------------------------------------------------------

  void load_rows(SymbolState& state) {
    // Undated rows are counted but cannot be placed on a day, so they take no part in the walk.
    // The dated ones are copied in ledger order, and the three parallel lists must stay equal in
    // length and order, since the walk reads them by one index.
    std::vector<const Transaction*> dated;
    state.undated = 0;
    for (const Transaction& row : inputs.transactions) {
      if (row.symbol != state.symbol || !is_valuable(row)) {
        continue;
      }
      if (!row.transaction_date) {
        ++state.undated;
        continue;
      }
      dated.push_back(&row);
    }
    state.rows.clear();
    state.row_day.clear();
    state.row_currency.clear();
    for (const std::size_t index : ledger_order(dated)) {
      const Transaction& row = *dated[index];
      state.rows.push_back(row);
      state.row_day.push_back(static_cast<int>(row.transaction_date->toJulianDay() - first_julian));
      state.row_currency.append(normalize_transaction_currency(row.currency));
    }
    state.first = state.row_day.empty() ? std::numeric_limits<int>::max() : state.row_day.front();
  }

  // Loads the symbol's prices, splits and currencies. It must run after load_rows, because the
  // currencies of the buys and sells help to resolve that of the closes. Market closes win over
  // manual prices: with at least one close, the manual ones are not read.
  void load_market(SymbolState& state) {
    state.prices.clear();
    state.splits.clear();
    state.adjusted_prices = false;
    const SymbolMarketData data = inputs.market.value(state.symbol);
    QStringList trade_currencies;
    for (qsizetype i = 0; i < state.row_currency.size(); ++i) {
      const TransactionType type = state.rows[static_cast<std::size_t>(i)].type;
      if ((type == TransactionType::Buy || type == TransactionType::Sell) &&
          !trade_currencies.contains(state.row_currency[i])) {
        trade_currencies.append(state.row_currency[i]);
      }
    }
    if (!data.closes.empty()) {
      state.adjusted_prices = true;
      const std::optional<QString> currency = resolve_price_currency(data.currency, trade_currencies);
      const int index = currency ? currency_of(*currency) : -1;
      state.prices.reserve(data.closes.size());
      for (const StoredClose& close : data.closes) {
        PricePoint& point = state.prices.emplace_back();
        point.julian = close.day.toJulianDay();
        point.price = Decimal::from_double(close.close);
        point.currency = index;
        // A close is taken as adjusted for splits up to the day it was fetched. Without that day,
        // adjusted_through keeps its maximum and each later split counts as already in the price.
        if (close.fetched_on) {
          point.adjusted_through = close.fetched_on->toJulianDay();
        }
      }
      for (const SplitEvent& split : data.splits) {
        if (split.numerator > Decimal(0) && split.denominator > Decimal(0)) {
          state.splits.push_back(Split{split.date.toJulianDay(), split.numerator, split.denominator});
        }
      }
      // advance steps through the splits with a forward index and stops at the first one past
      // adjusted_through, so both need date order.
      std::stable_sort(state.splits.begin(), state.splits.end(),
                       [](const Split& left, const Split& right) { return left.julian < right.julian; });
    } else {
      for (const ManualPrice& manual : data.manual_prices) {
        const QString code = normalize_currency_code(manual.currency);
        PricePoint& point = state.prices.emplace_back();
        point.julian = manual.day.toJulianDay();
        point.price = manual.price;
        point.currency = code.isEmpty() ? -1 : currency_of(code);
      }
    }
    state.currencies_used.clear();
    // Records each known currency once. set_rates uses this list to find the symbols to recompute,
    // so both the price currency and the row currencies have to be in it.
    auto uses = [&state](int index) {
      if (index >= 0 &&
          std::find(state.currencies_used.begin(), state.currencies_used.end(), index) == state.currencies_used.end()) {
        state.currencies_used.push_back(index);
      }
    };
    for (const PricePoint& point : state.prices) {
      uses(point.currency);
    }
    for (const QString& code : state.row_currency) {
      uses(currency_of(code));
    }
  }

  // Back to the walk just before day `from` (a day index): days before it are kept as they are.
  void restart(SymbolState& state, int from) {
    // Days before the first row do not exist, so an earlier start is moved up to it. Cutting days
    // to from - first entries leaves exactly the days before the restart, and advance goes on from
    // that length.
    from = std::max(from, state.first);
    if (from - state.first < static_cast<int>(state.days.size())) {
      state.days.resize(static_cast<std::size_t>(from - state.first));
    }
    state.cash.erase(
        std::remove_if(state.cash.begin(), state.cash.end(), [from](const CashDay& cash) { return cash.day >= from; }),
        state.cash.end());
    PositionBucket fresh;
    fresh.symbol = state.symbol;
    if (!state.rows.empty()) {
      fresh.asset_type = state.rows.front().asset_type;
    }
    // The holding is built again from nothing by replaying the rows before the restart day. Their
    // cash is not asked for, as the CashDay entries before that day were kept. refused starts at 0
    // so that a replayed row is not counted twice.
    state.bucket = std::move(fresh);
    state.next_row = 0;
    state.next_price = 0;
    state.next_split = 0;
    state.refused = 0;
    // Needed because the prices or rates behind the cached parts may have been replaced, and an
    // index or address could then match by chance.
    state.cache_valid = false;
    while (state.next_row < state.rows.size() && state.row_day[state.next_row] < from) {
      if (!walk_position_row(state.bucket, state.rows[state.next_row],
                             state.row_currency[static_cast<qsizetype>(state.next_row)], *this)) {
        ++state.refused;
      }
      ++state.next_row;
    }
  }

  // Walks the symbol's days on to day index `to` (exclusive): the day's rows, then what is held
  // at its end valued at the day's price and rate. A day with the parts of the day before (the
  // holding, the close, the splits after it, the rate) copies its value.
  void advance(SymbolState& state, int to) {
    // The number of days already computed tells where to go on, so the bucket must stand at the
    // end of the last one, as restart and earlier calls leave it.
    for (int d = state.first + static_cast<int>(state.days.size()); d < to; ++d) {
      const std::int64_t julian = first_julian + d;
      CashDay cash;
      cash.day = d;
      bool has_cash = false;
      while (state.next_row < state.rows.size() && state.row_day[state.next_row] == d) {
        const Transaction& row = state.rows[state.next_row];
        RowCash moved;
        if (walk_position_row(state.bucket, row, state.row_currency[static_cast<qsizetype>(state.next_row)], *this,
                              &moved)) {
          // Bumped for an accepted dividend as well, which at worst costs one multiplication
          // giving the same value.
          ++state.holding_version;
          if (row.type == TransactionType::Buy || row.type == TransactionType::Sell) {
            has_cash = true;
            if (moved.flow) {
              cash.flow += *moved.flow;
            } else {
              ++cash.flow_gaps;
            }
          } else if (row.type == TransactionType::Dividend) {
            has_cash = true;
            if (moved.income) {
              cash.income += *moved.income;
            } else {
              ++cash.income_gaps;
            }
          }
        } else {
          ++state.refused;
        }
        ++state.next_row;
      }
      if (has_cash) {
        state.cash.push_back(std::move(cash));
      }
      // The latest price on or before the day stays in force until a newer one, with no age limit,
      // unlike rates. Before the first price next_price is 0 and the day's value is unknown.
      while (state.next_price < state.prices.size() && state.prices[state.next_price].julian <= julian) {
        ++state.next_price;
      }
      while (state.next_split < state.splits.size() && state.splits[state.next_split].julian <= julian) {
        ++state.next_split;
      }

      // The entry is added before the early exits below, because days needs one per day: its index
      // is the day.
      SymbolDay& day = state.days.emplace_back();
      const PositionBucket& bucket = state.bucket;
      day.invested_known = bucket.invested_conversion_complete;
      if (day.invested_known) {
        day.invested = bucket.total_invested_reporting;
      }
      const Decimal& held = bucket.holding.quantity();
      if (held.is_zero()) {
        continue;  // nothing held is worth 0, priced or not
      }
      const Decimal* rate = nullptr;
      const PricePoint* point = state.next_price == 0 ? nullptr : &state.prices[state.next_price - 1];
      if (point && point->currency >= 0) {
        rate = rate_on(currencies[static_cast<std::size_t>(point->currency)], julian);
      }
      if (!rate) {
        day.value_known = false;
        continue;
      }
      const bool same_parts = state.cache_valid && state.cached_price == state.next_price &&
                              state.cached_split == state.next_split && state.cached_rate == rate;
      if (!same_parts) {
        Decimal price = point->price;
        if (state.adjusted_prices) {
          // The close is in today's shares; the holding of that day is in the shares before the
          // later splits the close was adjusted for.
          Decimal numerator(1);
          Decimal denominator(1);
          bool any = false;
          // Say 10 shares are held before a 4:1 split and the adjusted close is 50: the price
          // becomes 50 * 4 / 1 = 200 and the value 2000. From the split day on the split is behind
          // next_split, and 40 shares at 50 give 2000 again.
          for (std::size_t k = state.next_split; k < state.splits.size(); ++k) {
            if (state.splits[k].julian > point->adjusted_through) {
              break;
            }
            numerator *= state.splits[k].numerator;
            denominator *= state.splits[k].denominator;
            any = true;
          }
          if (any) {
            // The ratios are multiplied up first and divided once, so several splits do not each
            // add a rounding.
            price = price * numerator / denominator;
          }
        }
        state.cached_price_in_reporting = price * *rate;
        state.cached_price = state.next_price;
        state.cached_split = state.next_split;
        state.cached_rate = rate;
        state.cache_valid = true;
        // Any version other than the current one forces the multiplication below. At version 0,
        // possible right after restart, the unsigned subtraction wraps to the largest value, which
        // still differs.
        state.cached_holding_version = state.holding_version - 1;  // the value is new too
      }
      if (state.cached_holding_version != state.holding_version) {
        state.cached_value = held * state.cached_price_in_reporting;
        state.cached_holding_version = state.holding_version;
      }
      day.value = state.cached_value;
    }
  }

  // Adds (sign +1) or takes away (-1) a symbol's part of the totals from day `from` on.
  void contribute(const SymbolState& state, int from, int sign, std::vector<char>& dirty) {
    // To take a part away, call this with the same state that was added, before its rows, days or
    // cash change; otherwise the totals keep a remainder. Days it alters are marked in dirty for
    // round_days, while a day worth a known 0 changes nothing and is left unmarked.
    const int start = std::max(from, state.first);
    for (int d = start; d < state.first + static_cast<int>(state.days.size()); ++d) {
      const SymbolDay& day = state.days[static_cast<std::size_t>(d - state.first)];
      DayTotals& total = totals[static_cast<std::size_t>(d)];
      bool touched = false;
      if (!day.value_known) {
        total.value_gaps += sign;
        touched = true;
      } else if (!day.value.is_zero()) {
        sign > 0 ? total.value.add(day.value) : total.value.subtract(day.value);
        touched = true;
      }
      if (!day.invested_known) {
        total.invested_gaps += sign;
        touched = true;
      } else if (!day.invested.is_zero()) {
        sign > 0 ? total.invested.add(day.invested) : total.invested.subtract(day.invested);
        touched = true;
      }
      if (touched) {
        dirty[static_cast<std::size_t>(d)] = 1;
      }
    }
    for (const CashDay& cash : state.cash) {
      if (cash.day < from) {
        continue;
      }
      DayTotals& total = totals[static_cast<std::size_t>(cash.day)];
      sign > 0 ? total.flow.add(cash.flow) : total.flow.subtract(cash.flow);
      sign > 0 ? total.income.add(cash.income) : total.income.subtract(cash.income);
      total.flow_gaps += sign * cash.flow_gaps;
      total.income_gaps += sign * cash.income_gaps;
      dirty[static_cast<std::size_t>(cash.day)] = 1;
    }
  }

  // Turns exact totals into published days, only where dirty is set. A day new to the list must be
  // marked even if its totals are empty, or it would be left without its date.
  void round_days(const std::vector<char>& dirty) {
    days.resize(static_cast<std::size_t>(day_count));
    for (int d = 0; d < day_count; ++d) {
      if (!dirty[static_cast<std::size_t>(d)]) {
        continue;
      }
      const DayTotals& total = totals[static_cast<std::size_t>(d)];
      DailyValue& day = days[static_cast<std::size_t>(d)];
      day.day = first_day.addDays(d);
      day.value = total.value.value();
      day.invested = total.invested.value();
      day.flow = total.flow.value();
      day.income = total.income.value();
      day.value_gaps = total.value_gaps;
      day.invested_gaps = total.invested_gaps;
      day.flow_gaps = total.flow_gaps;
      day.income_gaps = total.income_gaps;
    }
  }

  // --- whole rebuild ----------------------------------------------------------------------

  std::optional<QDate> earliest_dated_row() const {
    std::optional<QDate> earliest;
    for (const Transaction& row : inputs.transactions) {
      if (row.transaction_date && is_valuable(row) && (!earliest || *row.transaction_date < *earliest)) {
        earliest = row.transaction_date;
      }
    }
    return earliest;
  }

  void rebuild_all() {
    reporting = normalize_reporting_currency(inputs.reporting_currency);
    const std::optional<QDate> earliest = earliest_dated_row();
    first_day = earliest.value_or(QDate());
    first_julian = earliest ? earliest->toJulianDay() : 0;
    // Both ends count: from the 1st to the 3rd makes 3 days. Without a dated row or a valid last
    // day, or with a last day before the first row, the history is empty.
    day_count = earliest && inputs.last_day.isValid() && inputs.last_day >= *earliest
                    ? static_cast<int>(inputs.last_day.toJulianDay() - first_julian + 1)
                    : 0;
    currencies.clear();
    currency_index.clear();
    symbols.clear();
    symbol_index.clear();
    totals.assign(static_cast<std::size_t>(day_count), DayTotals());
    days.clear();
    // Symbols with only undated rows get a state too, so that they are listed and their rows
    // counted.
    for (const Transaction& row : inputs.transactions) {
      if (is_valuable(row) && !symbol_index.contains(row.symbol)) {
        symbol_index.insert(row.symbol, symbols.size());
        symbols.emplace_back().symbol = row.symbol;
      }
    }
    // Starts at 1 for each day, because days was cleared and every entry must be written, dates
    // included.
    std::vector<char> dirty(static_cast<std::size_t>(day_count), 1);
    for (SymbolState& state : symbols) {
      load_rows(state);
      load_market(state);
      restart(state, 0);
      advance(state, day_count);
      contribute(state, 0, 1, dirty);
    }
    round_days(dirty);
  }

  // The day index of a symbol's first dated valuable row (max() without one).
  int first_row_day(const QString& symbol) const {
    int first = std::numeric_limits<int>::max();
    for (const Transaction& row : inputs.transactions) {
      if (row.transaction_date && row.symbol == symbol && is_valuable(row)) {
        first = std::min(first, static_cast<int>(row.transaction_date->toJulianDay() - first_julian));
      }
    }
    return first;
  }

  // Recomputes one symbol from day `from` on, its rows and market data read again.
  void recompute(SymbolState& state, int from) {
    std::vector<char> dirty(static_cast<std::size_t>(day_count), 0);
    const int new_first = first_row_day(state.symbol);
    const bool moved = new_first != state.first;
    if (moved) {
      // If the symbol's first row moved from day 5 to day 2, days[0] would change its meaning from
      // 5 to 2. The kept part is then useless, so the whole symbol is taken out and walked again.
      from = std::min({from, state.first, new_first});
    }
    // Must come before load_rows, which overwrites state.first and the rows that the old days were
    // computed from.
    contribute(state, from, -1, dirty);
    load_rows(state);
    load_market(state);
    if (moved) {
      state.days.clear();  // they were counted from the old first day
      state.cash.clear();
    }
    restart(state, from);
    advance(state, day_count);
    contribute(state, from, 1, dirty);
    round_days(dirty);
  }

  // Adding a symbol can move the others in memory, so a reference obtained earlier must not be
  // used after this call.
  SymbolState& symbol_state(const QString& symbol) {
    const auto found = symbol_index.constFind(symbol);
    if (found != symbol_index.constEnd()) {
      return symbols[found.value()];
    }
    symbol_index.insert(symbol, symbols.size());
    SymbolState& state = symbols.emplace_back();
    state.symbol = symbol;
    return state;
  }

  // Limits a date to the range 0 to day_count. A date before the history gives 0, since an older
  // price or rate carries into it. A missing date or one after the last day gives day_count: no
  // day changes, though recompute still reads the rows and counts the undated ones again.
  int day_index(const std::optional<QDate>& date) const {
    if (!date) {
      return day_count;
    }
    return static_cast<int>(std::clamp<std::int64_t>(date->toJulianDay() - first_julian, 0, day_count));
  }
};

ValueHistory::ValueHistory() : state_(std::make_unique<State>()) {}
ValueHistory::~ValueHistory() = default;
// A move hands over the whole state and leaves the source without one, so the source may then only
// be destroyed or assigned to.
ValueHistory::ValueHistory(ValueHistory&&) noexcept = default;
ValueHistory& ValueHistory::operator=(ValueHistory&&) noexcept = default;

void ValueHistory::rebuild(ValueHistoryInputs inputs) {
  state_->inputs = std::move(inputs);
  state_->rebuild_all();
}

// Moving the last day forward extends the rate tables and walks each symbol on over the new days
// only. Moving it back, or starting from an empty history, rebuilds.
void ValueHistory::set_last_day(const QDate& day) {
  State& s = *state_;
  const QDate old_last = s.inputs.last_day;
  s.inputs.last_day = day;
  if (!s.first_day.isValid() || !old_last.isValid() || day < old_last || s.day_count == 0) {
    s.rebuild_all();
    return;
  }
  const int old_count = s.day_count;
  s.day_count = static_cast<int>(day.toJulianDay() - s.first_julian + 1);
  // The rate tables have to grow before any symbol advances, as the walk reads the new days' rates
  // from them.
  for (CurrencyRates& rates : s.currencies) {
    s.fill_rates(rates, old_count);
  }
  s.totals.resize(static_cast<std::size_t>(s.day_count));
  std::vector<char> dirty(static_cast<std::size_t>(s.day_count), 0);
  for (SymbolState& state : s.symbols) {
    // Read before advance changes the length. For a symbol whose first row lies beyond the old end
    // this is its first day, so only days not yet in the totals are added.
    const int before = state.first + static_cast<int>(state.days.size());
    s.advance(state, s.day_count);
    s.contribute(state, std::max(before, old_count), 1, dirty);
  }
  for (int d = old_count; d < s.day_count; ++d) {
    // A new day that no symbol touches, for instance with everything sold, still needs its date
    // and zeros published.
    dirty[static_cast<std::size_t>(d)] = 1;
  }
  s.round_days(dirty);
}

// Changes the stored rows first, then recomputes only the symbols concerned. An edit or delete
// whose id is missing or not found throws before anything has changed.
void ValueHistory::apply(const HoldingChange& change) {
  State& s = *state_;
  std::vector<Transaction>& rows = s.inputs.transactions;
  std::optional<Transaction> old_row;
  if (change.kind == HoldingChange::Kind::Add) {
    rows.push_back(change.transaction);
  } else {
    const auto found = std::find_if(rows.begin(), rows.end(), [&change](const Transaction& row) {
      return change.transaction.id && row.id == change.transaction.id;
    });
    if (found == rows.end()) {
      throw std::invalid_argument("No stored transaction has this id");
    }
    old_row = *found;
    if (change.kind == HoldingChange::Kind::Edit) {
      *found = change.transaction;
    } else {
      rows.erase(found);
    }
  }
  const std::optional<QDate> earliest = s.earliest_dated_row();
  // Compares against an invalid date when no dated row is left, so deleting the last one also
  // leads to a rebuild, to an empty history.
  if (earliest.value_or(QDate()) != s.first_day) {
    s.rebuild_all();  // every day moves
    return;
  }
  std::vector<std::pair<QString, int>> touched;
  if (old_row) {
    touched.emplace_back(old_row->symbol, s.day_index(old_row->transaction_date));
  }
  if (change.kind != HoldingChange::Kind::Delete) {
    const Transaction& row = change.transaction;
    // An edit within one symbol is recomputed once, from the earlier of the two dates: a buy moved
    // from the 10th to the 4th changes days from the 4th on. An edit that changes the symbol
    // recomputes both, each from its own date.
    if (!touched.empty() && touched.front().first == row.symbol) {
      touched.front().second = std::min(touched.front().second, s.day_index(row.transaction_date));
    } else {
      touched.emplace_back(row.symbol, s.day_index(row.transaction_date));
    }
  }
  for (const auto& [symbol, from] : touched) {
    s.recompute(s.symbol_state(symbol), from);
  }
}

void ValueHistory::set_market_data(const QString& symbol, SymbolMarketData data) {
  State& s = *state_;
  const SymbolMarketData old_data = s.inputs.market.value(symbol);
  std::optional<QDate> changed;
  // A new currency or split list can change any day's value, and closes appearing or vanishing
  // switches the symbol between market and manual prices. In other cases a price acts only from
  // its own day on, so the first differing entry is early enough.
  if (old_data.currency != data.currency || old_data.splits != data.splits ||
      old_data.closes.empty() != data.closes.empty()) {
    changed = s.first_day;  // every day may change
  } else {
    changed = first_difference(old_data.closes, data.closes);
    const std::optional<QDate> manual = first_difference(old_data.manual_prices, data.manual_prices);
    if (manual && (!changed || *manual < *changed)) {
      changed = manual;
    }
  }
  // Stored even when nothing is recomputed, so a symbol that gets its first row later finds its
  // prices here.
  s.inputs.market.insert(symbol, std::move(data));
  const auto found = s.symbol_index.constFind(symbol);
  if (!changed || found == s.symbol_index.constEnd() || s.day_count == 0) {
    return;
  }
  s.recompute(s.symbols[found.value()], s.day_index(changed));
}

void ValueHistory::set_rates(const QString& currency, std::vector<DatedRate> rates) {
  State& s = *state_;
  const QString code = normalize_currency_code(currency);
  const std::vector<DatedRate> old_rates = s.inputs.rates.value(code);
  const std::optional<QDate> changed = first_difference(old_rates, rates);
  // Kept under the normalised code even while no symbol uses it; currency_of picks the series up
  // when the currency is first needed.
  s.inputs.rates.insert(code, std::move(rates));
  const auto found = s.currency_index.constFind(code);
  if (!changed || found == s.currency_index.constEnd() || s.day_count == 0) {
    return;  // no symbol uses it
  }
  CurrencyRates& entry = s.currencies[static_cast<std::size_t>(found.value())];
  if (entry.is_reporting) {
    return;
  }
  // Replacing the series leaves by_day pointing at freed rates until fill_rates has run, so the
  // two belong together, ahead of any recompute.
  entry.series = s.inputs.rates.value(code);
  s.fill_rates(entry, 0);
  const int from = s.day_index(changed);
  for (SymbolState& state : s.symbols) {
    if (std::find(state.currencies_used.begin(), state.currencies_used.end(), found.value()) !=
        state.currencies_used.end()) {
      s.recompute(state, from);
    }
  }
}

const ValueHistoryInputs& ValueHistory::inputs() const { return state_->inputs; }

// Refers to the live list, so a later update changes what the caller sees, and entries may move
// when the history grows.
const std::vector<DailyValue>& ValueHistory::days() const { return state_->days; }

QStringList ValueHistory::symbols() const {
  QStringList names;
  for (const SymbolState& state : state_->symbols) {
    // Skips a symbol whose last row was deleted or edited away: its state stays in the list,
    // because symbol_index refers to positions in it.
    if (!state.rows.empty() || state.undated > 0) {
      names.append(state.symbol);
    }
  }
  return names;
}

// Has one entry per day of the whole history. Days before the symbol's first row, and every day of
// an unknown symbol, are dated zeros without gaps. Each value or invested gap is 0 or 1 here, as
// only one symbol is counted.
std::vector<DailyValue> ValueHistory::symbol_days(const QString& symbol) const {
  const State& s = *state_;
  std::vector<DailyValue> result(static_cast<std::size_t>(s.day_count));
  for (int d = 0; d < s.day_count; ++d) {
    result[static_cast<std::size_t>(d)].day = s.first_day.addDays(d);
  }
  const auto found = s.symbol_index.constFind(symbol);
  if (found == s.symbol_index.constEnd()) {
    return result;
  }
  const SymbolState& state = s.symbols[found.value()];
  for (std::size_t i = 0; i < state.days.size(); ++i) {
    DailyValue& day = result[static_cast<std::size_t>(state.first) + i];
    day.value = state.days[i].value;
    day.value_gaps = state.days[i].value_known ? 0 : 1;
    day.invested = state.days[i].invested;
    day.invested_gaps = state.days[i].invested_known ? 0 : 1;
  }
  for (const CashDay& cash : state.cash) {
    DailyValue& day = result[static_cast<std::size_t>(cash.day)];
    day.flow = cash.flow;
    day.income = cash.income;
    day.flow_gaps = cash.flow_gaps;
    day.income_gaps = cash.income_gaps;
  }
  return result;
}

int ValueHistory::undated_rows() const {
  int count = 0;
  for (const SymbolState& state : state_->symbols) {
    count += state.undated;
  }
  return count;
}

// Counts rows the walk would not accept. Rows dated after the last day have not been walked yet
// and are not included.
int ValueHistory::refused_rows() const {
  int count = 0;
  for (const SymbolState& state : state_->symbols) {
    count += state.refused;
  }
  return count;
}

}  // namespace tallyvane
