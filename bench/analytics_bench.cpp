// Cost of valuing a portfolio: reporting positions, allocation and exposure over synthetic
// portfolios of 10^3 to 10^5 transactions across a few hundred symbols, with market data and
// rates served from memory. The Compute benchmarks time the calculations alone on inputs gathered
// once; the Value ones time what a page pays, gathering included. The counter "per_txn" is the
// time per transaction; it should stay flat as the portfolio grows (linear cost). Goal: 10^5
// transactions well under 0.5 s.
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/ledger.h"
#include "app/domain/positions.h"
#include "app/providers/market_data_provider.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"

#include <QHash>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace tallyvane;

// Symbol numbers run from 0 to 299. The transaction picker and the fund holdings both stay in that
// range, so every symbol they name has a quote, a sector and a fund.
constexpr int SYMBOLS = 300;

class MemoryRates : public CurrencyConversionService {
 public:
  std::optional<Decimal> get_latest_rate(const QString& from, const QString& to) override {
    return decimal_rate(rate(from, to, 0));
  }
  // The rate follows the day of the month, not the whole date: the 15th of any month gives 15 % 7
  // = 1, so 1.0795 from EUR to USD. The latest rate passes day 0 and so takes the first entry,
  // 1.0812.
  std::optional<Decimal> get_historical_rate(const QString& from, const QString& to, const QDate& on_date) override {
    return decimal_rate(rate(from, to, on_date.day()));
  }

 private:
  // Keeps "no rate" apart from a rate: an empty value stays empty instead of becoming a zero that
  // would value a holding at nothing.
  static std::optional<Decimal> decimal_rate(std::optional<double> value) {
    return value ? std::optional<Decimal>(Decimal::from_double(*value)) : std::nullopt;
  }
  // Equal currencies give 1.0 before the table is read, and USD to EUR is the inverse of the same
  // day's entry, so the two directions agree. A pair other than these has no rate.
  static std::optional<double> rate(const QString& from, const QString& to, int day) {
    if (from == to)
      return 1.0;
    // A few distinct day-dependent rates, like a real history.
    static const double eur_usd[] = {1.0812, 1.0795, 1.0931, 1.1017, 1.0866, 1.0704, 1.0958};
    const double base = eur_usd[day % 7];
    if (from == QLatin1String("EUR") && to == QLatin1String("USD"))
      return base;
    if (from == QLatin1String("USD") && to == QLatin1String("EUR"))
      return 1.0 / base;
    return std::nullopt;
  }
};

// Answers from hashes that the portfolio builders fill before any timing starts. make_portfolio
// fills all three, make_mixed_portfolio only the quotes.
class MemoryProvider : public MarketDataProvider {
 public:
  QHash<QString, PriceQuote> quotes;
  QHash<QString, ETFLookthroughData> funds;
  QHash<QString, QString> sectors;

  // A symbol without an entry gets a default-constructed quote, and the lookup adds nothing to the
  // hash.
  PriceQuote get_latest_price(const QString& symbol) override { return quotes.value(symbol); }
  std::optional<QString> detect_asset_type(const QString&) override { return std::nullopt; }
  // Looks the entry up with constFind so that an unknown symbol gives nullopt rather than an empty
  // sector name.
  std::optional<QString> get_sector(const QString& symbol) override {
    auto found = sectors.constFind(symbol);
    return found == sectors.constEnd() ? std::nullopt : std::optional<QString>(*found);
  }
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override {
    return funds.value(symbol);
  }
  // An empty list, not nullopt: the provider answers that there are no splits.
  std::optional<std::vector<SplitEvent>> get_splits(const QString&) override { return std::vector<SplitEvent>(); }
};

// Owns the rows together with the two services that value them. The benchmarks pass all three by
// reference, so the portfolio has to outlive the timed loop.
struct Portfolio {
  std::vector<Transaction> transactions;
  MemoryProvider provider;
  MemoryRates rates;
};

// The fixed seed gives the same data on every run. The symbols are drawn first and each row takes
// its draws in the same order, so the 1,000-row portfolio is the start of the 10,000-row one and
// sizes differ only in length.
std::unique_ptr<Portfolio> make_portfolio(int transaction_count) {
  auto portfolio = std::make_unique<Portfolio>();
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> symbol_pick(0, SYMBOLS - 1);
  std::uniform_int_distribution<int> cents(100, 5000000);  // 1.00 to 50,000.00
  std::uniform_int_distribution<int> quantity(1, 500000);  // 0.0001 to 50 units
  std::uniform_int_distribution<int> fee_cents(0, 1500);
  std::uniform_int_distribution<int> day_offset(0, 730);
  // Repeated entries set the mix: of every eight symbols four are stocks, two ETFs, one a bond and
  // one crypto. Symbol 11 gives 11 % 8 = 3, an ETF. The type hangs on the symbol, so all rows of a
  // symbol agree on it.
  static const char* TYPES[] = {"Stock", "Stock", "Stock", "ETF", "ETF", "Bond", "Crypto", "Stock"};
  static const char* SECTORS[] = {"Technology", "Healthcare",  "Financial Services",
                                  "Energy",     "Industrials", "Consumer Cyclical"};
  const QDate start(2023, 1, 2);

  for (int s = 0; s < SYMBOLS; ++s) {
    const QString symbol = QStringLiteral("SYM%1").arg(s, 3, 10, QLatin1Char('0'));
    PriceQuote quote;
    quote.symbol = symbol;
    quote.price = Decimal::from_double(cents(rng) / 100.0);
    // The quote's currency follows the symbol while a row's currency below follows the row number,
    // so one symbol can be bought in both currencies and quoted in either, which brings rates into
    // the valuation.
    quote.currency = s % 3 == 0 ? QStringLiteral("EUR") : QStringLiteral("USD");
    quote.success = true;
    portfolio->provider.quotes.insert(symbol, quote);
    portfolio->provider.sectors.insert(symbol, QString::fromLatin1(SECTORS[s % 6]));
    ETFLookthroughData fund;
    fund.symbol = symbol;
    fund.success = true;
    // The weights add up to 0.71, so 29% of each fund has no sector given.
    for (const auto& [sector, weight] :
         {std::pair{"Technology", 0.31}, std::pair{"Healthcare", 0.14}, std::pair{"Financial Services", 0.12},
          std::pair{"Energy", 0.05}, std::pair{"Industrials", 0.09}}) {
      fund.sector_weightings.emplace_back(QString::fromLatin1(sector), Decimal::from_double(weight));
    }
    // Weights fall from 0.061 to 0.025 and add up to 0.43, leaving the rest of the fund outside
    // its top holdings. For s = 250 and h = 9 the holding is (1750 + 117) % 300 = 67, SYM067. The
    // ten numbers step by 13 and span less than 300, so no holding repeats within a fund.
    for (int h = 0; h < 10; ++h) {
      fund.top_holdings.push_back(
          HoldingExposure{QStringLiteral("SYM%1").arg((s * 7 + h * 13) % SYMBOLS, 3, 10, QLatin1Char('0')),
                          QStringLiteral("Holding %1").arg(h), Decimal::from_double(0.061 - h * 0.004)});
    }
    portfolio->provider.funds.insert(symbol, fund);
  }

  portfolio->transactions.reserve(static_cast<std::size_t>(transaction_count));
  for (int i = 0; i < transaction_count; ++i) {
    const int s = symbol_pick(rng);
    Transaction transaction;
    transaction.id = i + 1;
    transaction.symbol = QStringLiteral("SYM%1").arg(s, 3, 10, QLatin1Char('0'));
    transaction.asset_type = QString::fromLatin1(TYPES[s % 8]);
    transaction.quantity = Decimal::from_double(quantity(rng) / 10000.0);
    transaction.unit_price = Decimal::from_double(cents(rng) / 100.0);
    transaction.fees = Decimal::from_double(fee_cents(rng) / 100.0);
    transaction.currency = i % 4 == 0 ? QStringLiteral("EUR") : QStringLiteral("USD");
    // Dates are drawn at random over two years, so the rows are in id order but not in date order.
    transaction.transaction_date = start.addDays(day_offset(rng));
    portfolio->transactions.push_back(std::move(transaction));
  }
  return portfolio;
}

// A real investor's history: buys, sells of a third of what is held, dividends and the odd 2:1 or
// 3:1 split, over ten years and LEDGER_SYMBOLS symbols, in date order across symbols (as the store
// lists them) and never selling more than is held.
constexpr int LEDGER_SYMBOLS = 1000;

// Draws one kind per row from 0 to 99: below 15 a sell, 15 to 26 a dividend, 27 a split, the rest
// a buy. The running counts in held decide whether a sell is possible, so rows must be generated
// in date order.
std::unique_ptr<Portfolio> make_mixed_portfolio(int transaction_count) {
  auto portfolio = std::make_unique<Portfolio>();
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> symbol_pick(0, LEDGER_SYMBOLS - 1);
  std::uniform_int_distribution<int> kind_pick(0, 99);
  std::uniform_int_distribution<int> cents(100, 500000);
  std::uniform_int_distribution<int> shares(1, 50);
  std::uniform_int_distribution<int> fee_cents(0, 1500);
  const QDate start(2016, 1, 4);
  const int days = 3650;
  // Whole shares held per symbol after the rows generated so far. Buys, sells and splits below
  // must each update it, or later sells could exceed the holding.
  std::vector<long long> held(LEDGER_SYMBOLS, 0);
  // A split takes effect before the buys of its day: none is made on a day the symbol was bought.
  std::vector<QDate> last_buy(LEDGER_SYMBOLS);
  for (int s = 0; s < LEDGER_SYMBOLS; ++s) {
    const QString symbol = QStringLiteral("LED%1").arg(s, 4, 10, QLatin1Char('0'));
    PriceQuote quote;
    quote.symbol = symbol;
    quote.price = Decimal::from_double(cents(rng) / 100.0);
    // Uses the same rule as the rows below, so a symbol is quoted in the currency it was traded
    // in.
    quote.currency = s % 3 == 0 ? QStringLiteral("EUR") : QStringLiteral("USD");
    quote.success = true;
    portfolio->provider.quotes.insert(symbol, quote);
  }
  portfolio->transactions.reserve(static_cast<std::size_t>(transaction_count));
  for (int i = 0; i < transaction_count; ++i) {
    const int s = symbol_pick(rng);
    Transaction row;
    // Ids follow the order of generation, before the final sort, so they need not rise within a
    // day.
    row.id = i + 1;
    row.symbol = QStringLiteral("LED%1").arg(s, 4, 10, QLatin1Char('0'));
    row.asset_type = QStringLiteral("Stock");
    row.currency = s % 3 == 0 ? QStringLiteral("EUR") : QStringLiteral("USD");
    // Spreads the rows evenly over the ten years, with dates that never go back. The product is
    // taken in 64 bits because i * days reaches about 3.65 * 10^9 for 10^6 rows, more than a
    // 32-bit int holds.
    row.transaction_date = start.addDays(static_cast<qint64>(i) * days / transaction_count);
    const int kind = kind_pick(rng);
    // At least 3 shares are needed for a third to be one whole share. With 10 held, 10 / 3 = 3 are
    // sold and 7 stay. A sell that fails this test falls through to the dividend branch, since its
    // kind is also below 27.
    if (kind < 15 && held[static_cast<std::size_t>(s)] >= 3) {
      row.type = TransactionType::Sell;
      const long long sold = held[static_cast<std::size_t>(s)] / 3;
      held[static_cast<std::size_t>(s)] -= sold;
      row.quantity = Decimal(sold);
      row.unit_price = Decimal::from_double(cents(rng) / 100.0);
      row.fees = Decimal::from_double(fee_cents(rng) / 100.0);
    } else if (kind < 27 || (kind < 28 && last_buy[static_cast<std::size_t>(s)] == *row.transaction_date)) {
      // Also takes the draws that could not become a sell, and a split drawn on a day its symbol
      // was already bought. Dividends leave held as it is.
      row.type = TransactionType::Dividend;
      row.amount = Decimal::from_double(cents(rng) / 1000.0);
      row.tax_withheld = Decimal::from_double(cents(rng) / 10000.0);
    } else if (kind < 28) {
      // The final sort may move this split ahead of sells made earlier the same day. That only
      // raises the count those sells draw on, so the history still never oversells.
      row.type = TransactionType::Split;
      const int ratio = 2 + kind_pick(rng) % 2;
      // Later sells take a third of the count after the split: 7 shares become 21 at 3:1, and the
      // next sell is 7. A holding of zero stays zero.
      held[static_cast<std::size_t>(s)] *= ratio;
      row.split_ratio_new = Decimal(ratio);
      row.split_ratio_old = Decimal(1);
    } else {
      const int bought = shares(rng);
      held[static_cast<std::size_t>(s)] += bought;
      // Read by the split test above, which turns a split into a dividend when it falls on this
      // date.
      last_buy[static_cast<std::size_t>(s)] = *row.transaction_date;
      row.quantity = Decimal(bought);
      row.unit_price = Decimal::from_double(cents(rng) / 100.0);
      row.fees = Decimal::from_double(fee_cents(rng) / 100.0);
    }
    portfolio->transactions.push_back(std::move(row));
  }
  // As a date-ordered import stores them: on one day a symbol's split, then buys, sells, dividends.
  std::stable_sort(portfolio->transactions.begin(), portfolio->transactions.end(),
                   [](const Transaction& a, const Transaction& b) { return ledger_key(a) < ledger_key(b); });
  return portfolio;
}

// The rate counter multiplies the row count by the iterations and divides by the time, and kInvert
// turns that into time per row: 10^5 rows in 0.2 s show as 2 microseconds. SetComplexityN supplies
// the size that Complexity() fits against.
void set_counters(benchmark::State& state) {
  const auto count = static_cast<double>(state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["per_txn"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Built on the first call and shared after that, so the timed loop does not pay for it. The shares
// add up to 100, and the keys are the asset types make_portfolio hands out.
const AssetTypeAmounts& standard_targets() {
  static const AssetTypeAmounts targets = {{"Stock", Decimal::from_double(35.0)},
                                           {"ETF", Decimal::from_double(35.0)},
                                           {"Bond", Decimal::from_double(20.0)},
                                           {"Crypto", Decimal::from_double(10.0)}};
  return targets;
}

// Times the valuation alone, on market inputs gathered once.
void time_reporting_positions(benchmark::State& state, Portfolio& portfolio) {
  // Runs before the loop, so its cost is not counted. It names the same currency as the
  // calculation it feeds.
  const MarketInputs inputs =
      gather_valuation_inputs(portfolio.transactions, QStringLiteral("USD"), portfolio.provider, portfolio.rates);
  for (auto _ : state) {
    auto positions = compute_reporting_positions(portfolio.transactions, QStringLiteral("USD"), inputs);
    // Keeps the compiler from dropping a result that nothing reads.
    benchmark::DoNotOptimize(positions);
  }
  set_counters(state);
}

void BM_ComputeReportingPositions(benchmark::State& state) {
  // The temporary portfolio lives until the end of this full expression, so the reference stays
  // valid for the whole timing.
  time_reporting_positions(state, *make_portfolio(static_cast<int>(state.range(0))));
}

// The goal: 10^6 rows of all four types over 1,000 symbols in at most 0.5 s of CPU on one core.
void BM_ComputeMixedLedgerPositions(benchmark::State& state) {
  auto portfolio = make_mixed_portfolio(static_cast<int>(state.range(0)));
  // Checks the generator before anything is timed, so a change to it that breaks the held counts
  // stops the benchmark instead of giving a misleading number.
  if (!oversold_sells(portfolio->transactions).empty()) {
    throw std::logic_error("the generated history sells more than it holds");
  }
  time_reporting_positions(state, *portfolio);
}

// The same history stored newest first (a newest-first export imported as it reads): every symbol
// is walked again in date order.
void BM_ComputeMixedLedgerPositionsNewestFirst(benchmark::State& state) {
  auto portfolio = make_mixed_portfolio(static_cast<int>(state.range(0)));
  // Reversed outside the timed loop. The seed is the same, so this and the date-ordered benchmark
  // value the same rows and differ only in order.
  std::reverse(portfolio->transactions.begin(), portfolio->transactions.end());
  time_reporting_positions(state, *portfolio);
}

void BM_ValueReportingPositions(benchmark::State& state) {
  auto portfolio = make_portfolio(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Gathers the quotes and rates again on every iteration, so the gap to
    // BM_ComputeReportingPositions is the cost of gathering.
    auto positions = value_reporting_positions(portfolio->transactions, QStringLiteral("USD"), portfolio->provider,
                                               portfolio->rates);
    benchmark::DoNotOptimize(positions);
  }
  set_counters(state);
}

void BM_ComputeAllocationSummary(benchmark::State& state) {
  auto portfolio = make_portfolio(static_cast<int>(state.range(0)));
  const MarketInputs inputs =
      gather_valuation_inputs(portfolio->transactions, QStringLiteral("EUR"), portfolio->provider, portfolio->rates);
  for (auto _ : state) {
    auto summary =
        compute_allocation_summary(portfolio->transactions, QStringLiteral("EUR"), standard_targets(), inputs);
    // Each step feeds the next: the summary gives the plan for spending 1,000, and both give the
    // projection. All three are timed as one.
    auto plan = compute_buy_only_plan(summary, Decimal::from_double(1000.0));
    auto projection = compute_post_buy_projection(summary, plan);
    benchmark::DoNotOptimize(projection);
  }
  set_counters(state);
}

void BM_ComputePortfolioExposureSummary(benchmark::State& state) {
  auto portfolio = make_portfolio(static_cast<int>(state.range(0)));
  const MarketInputs inputs =
      gather_exposure_inputs(portfolio->transactions, QStringLiteral("USD"), portfolio->provider, portfolio->rates);
  for (auto _ : state) {
    auto summary = compute_portfolio_exposure_summary(portfolio->transactions, QStringLiteral("USD"), inputs);
    benchmark::DoNotOptimize(summary);
  }
  set_counters(state);
}

void BM_ValuePortfolioExposureSummary(benchmark::State& state) {
  auto portfolio = make_portfolio(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto summary = value_portfolio_exposure_summary(portfolio->transactions, QStringLiteral("USD"), portfolio->provider,
                                                    portfolio->rates);
    benchmark::DoNotOptimize(summary);
  }
  set_counters(state);
}

BENCHMARK(BM_ComputeReportingPositions)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
// Runs 10^4, 10^5 and 10^6 rows. Process CPU time counts the work of every thread, so handing work
// to other threads would not make the figure look smaller.
BENCHMARK(BM_ComputeMixedLedgerPositions)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Complexity();
BENCHMARK(BM_ComputeMixedLedgerPositionsNewestFirst)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Complexity();
BENCHMARK(BM_ValueReportingPositions)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ComputeAllocationSummary)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ComputePortfolioExposureSummary)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ValuePortfolioExposureSummary)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
