// The Decimal operations of the analytics, one by one, on operands shaped like theirs, and the
// exact per-transaction mix of the position walk. Compare "per_txn" of BM_PositionWalkMix with
// BM_ComputeReportingPositions (bench_analytics_bench) to see Decimal's share of a valuation.
#include "app/utils/decimal.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using tallyvane::Decimal;

// Splits the cost of the analytics' Decimal work into its parts, on random trades that resemble
// the portfolio data. make_trades supplies doubles from a fixed seed, and most benchmarks turn
// them into Decimals before the loop so that one kind of operation is timed. BM_FromDouble and
// BM_PositionWalkMix convert inside the loop, since conversion belongs to what they measure.
// per_item reduces a batch to the time of one element, which makes the results comparable with
// each other.
struct Trade {
  double quantity;
  double unit_price;
  double fees;
  double rate;
};

// Quantities have up to four decimals, prices and fees up to two. The braced list fixes the order
// of the random draws.
std::vector<Trade> make_trades(std::size_t count) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> cents(100, 5000000);
  std::uniform_int_distribution<int> quantity(1, 500000);
  std::uniform_int_distribution<int> fee_cents(0, 1500);
  // Chosen by index modulo 6, so half the trades have a rate of 1 and the other half one of three
  // four-decimal rates.
  static const double rates[] = {1.0, 1.0, 1.0, 1.0812, 1.0795, 1.0931};
  std::vector<Trade> trades(count);
  for (std::size_t i = 0; i < count; ++i) {
    trades[i] = {quantity(rng) / 10000.0, cents(rng) / 100.0, fee_cents(rng) / 100.0, rates[i % 6]};
  }
  return trades;
}

// Expects the number of elements handled in one iteration, not in the whole run. With 1,024 items,
// an iteration of 51.2 µs reads as 50 ns.
void per_item(benchmark::State& state, std::size_t items) {
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What build_position_buckets does per transaction (300 buckets).
void BM_PositionWalkMix(benchmark::State& state) {
  const auto trades = make_trades(static_cast<std::size_t>(state.range(0)));
  // Declared outside the loop, so the sums keep growing from one iteration to the next.
  std::vector<Decimal> quantities(300);
  std::vector<Decimal> invested(300);
  for (auto _ : state) {
    for (std::size_t i = 0; i < trades.size(); ++i) {
      const Trade& trade = trades[i];
      // Deals the trades out in turn: of 1,000 trades, buckets 0 to 99 receive four and the others
      // three.
      const std::size_t bucket = i % 300;
      quantities[bucket] += Decimal::from_double(trade.quantity);
      // Converts the quantity a second time. A trade thus costs five conversions, two
      // multiplications and three additions, and reusing the first result would change the mix
      // being measured.
      const Decimal native = Decimal::from_double(trade.quantity) * Decimal::from_double(trade.unit_price) +
                             Decimal::from_double(trade.fees);
      invested[bucket] += native * Decimal::from_double(trade.rate);
    }
    benchmark::DoNotOptimize(invested);
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_txn"] = benchmark::Counter(
      static_cast<double>(trades.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PositionWalkMix)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_FromDouble(benchmark::State& state) {
  const auto trades = make_trades(1024);
  for (auto _ : state) {
    for (const Trade& trade : trades)
      benchmark::DoNotOptimize(Decimal::from_double(trade.unit_price));
  }
  per_item(state, trades.size());
}
BENCHMARK(BM_FromDouble);

void BM_MultiplyAdd(benchmark::State& state) {
  const auto trades = make_trades(1024);
  // Converted ahead of the loop, so an item is one multiplication and one addition.
  std::vector<Decimal> q, p, f;
  for (const Trade& t : trades) {
    q.push_back(Decimal::from_double(t.quantity));
    p.push_back(Decimal::from_double(t.unit_price));
    f.push_back(Decimal::from_double(t.fees));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < q.size(); ++i)
      benchmark::DoNotOptimize(q[i] * p[i] + f[i]);
  }
  per_item(state, q.size());
}
BENCHMARK(BM_MultiplyAdd);

// Running sums whose terms keep growing in scale (invested totals, market value sums).
void BM_Accumulate(benchmark::State& state) {
  const auto trades = make_trades(1024);
  std::vector<Decimal> terms;
  for (const Trade& t : trades) {
    // Quantity, price and rate have up to four, two and four decimals, so a term can need ten.
    // Terms of different scale must be aligned as they are summed.
    terms.push_back(Decimal::from_double(t.quantity) * Decimal::from_double(t.unit_price) *
                    Decimal::from_double(t.rate));
  }
  for (auto _ : state) {
    // Starts from zero in every iteration, so the sum stays in the same range however long the
    // benchmark runs.
    Decimal total;
    for (const Decimal& term : terms)
      total += term;
    benchmark::DoNotOptimize(total);
  }
  per_item(state, terms.size());
}
BENCHMARK(BM_Accumulate);

// Shares and averages: 28-digit quotients, then × 100 (percentages) or reused in sums.
void BM_DivideThenScale(benchmark::State& state) {
  const auto trades = make_trades(1024);
  std::vector<Decimal> values;
  for (const Trade& t : trades)
    values.push_back(Decimal::from_double(t.unit_price) * Decimal::from_double(t.quantity));
  const Decimal total = Decimal::from_string("1234567.891");
  // Built once, which keeps its construction out of the timing. A value of 12345.67891 over the
  // total above is 0.01, and the scaling makes it 1.
  const Decimal hundred(100);
  for (auto _ : state) {
    for (const Decimal& value : values)
      benchmark::DoNotOptimize(value / total * hundred);
  }
  per_item(state, values.size());
}
BENCHMARK(BM_DivideThenScale);

// Arithmetic on 28-digit operands (percentages fed back into drift and plan formulas).
void BM_FullPrecisionArithmetic(benchmark::State& state) {
  const Decimal a = Decimal::from_string("57.14285714285714285714285714");
  const Decimal b = Decimal::from_string("29.52380952380952380952380952");
  const Decimal c = Decimal::from_string("1050.000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a - b);
    benchmark::DoNotOptimize(a * c);
    benchmark::DoNotOptimize(c * a / b);
  }
  // Counts the three statements, not the operators: the last one multiplies and then divides, so
  // three items stand for four operations.
  per_item(state, 3);
}
BENCHMARK(BM_FullPrecisionArithmetic);

// Sorting keys: comparisons of values with different exponents.
void BM_Compare(benchmark::State& state) {
  const auto trades = make_trades(1024);
  std::vector<Decimal> values;
  // Multiplying by the rate varies the number of decimals, so neighbouring values often differ in
  // exponent.
  for (const Trade& t : trades)
    values.push_back(Decimal::from_double(t.unit_price) * Decimal::from_double(t.rate));
  for (auto _ : state) {
    // Counting makes every comparison contribute to a result that is used, so none can be
    // optimised away.
    int greater = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
      greater += values[i] > values[i - 1] ? 1 : 0;
    benchmark::DoNotOptimize(greater);
  }
  // Each value is compared with the one before it, so 1,024 values give 1,023 comparisons.
  per_item(state, values.size() - 1);
}
BENCHMARK(BM_Compare);

}  // namespace

BENCHMARK_MAIN();
