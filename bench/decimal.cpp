// Decimal cost of the analytics: every transaction enters through doubles, is multiplied,
// converted and summed; totals are divided and formatted. Goal: 10^5 transactions well under 0.5 s.
#include "app/utils/decimal.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using tallyvane::Decimal;

// Measures Decimal arithmetic twice over: as one complete portfolio walk, and as single operations
// on fixed operands. The walk takes plain doubles from make_rows and converts them inside its
// loop, because conversion is part of the cost it reports. Most of the single-operation benchmarks
// prepare their Decimals beforehand, so parsing stays out of their timings. Results pass through
// DoNotOptimize, without which the compiler could drop the work.
struct Row {
  double quantity;
  double unit_price;
  double fees;
  double rate;
};

// Dividing whole numbers gives doubles close to short decimals, such as 12345 / 10000 = 1.2345,
// whereas the rate is drawn from a continuous range and usually has many digits. The seed is
// fixed, so runs see the same rows.
std::vector<Row> make_rows(std::size_t count) {
  std::mt19937_64 rng(1);
  // Starts at 1, so the quantity total is positive and can serve as a divisor in the walk.
  std::uniform_int_distribution<int> quantity(1, 2000000);   // up to 200 units, 4 decimals
  std::uniform_int_distribution<int> price(100, 100000000);  // 1.00 to 1,000,000.00
  std::uniform_int_distribution<int> fees(0, 2000);
  std::uniform_real_distribution<double> rate(0.8, 1.2);
  std::vector<Row> rows(count);
  for (auto& row : rows) {
    // A braced list is evaluated from left to right, which fixes the order of the draws and so the
    // data.
    row = {quantity(rng) / 10000.0, price(rng) / 100.0, fees(rng) / 100.0, rate(rng)};
  }
  return rows;
}

// Per transaction: three doubles in, quantity × price + fees, × rate, summed; then the
// portfolio figures: average cost, market value, P/L, percent, and their display text.
void BM_TransactionWalk(benchmark::State& state) {
  const auto rows = make_rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Both totals restart at every iteration, so each one repeats identical work.
    Decimal quantity_total;
    Decimal invested_total;
    for (const Row& row : rows) {
      const Decimal quantity = Decimal::from_double(row.quantity);
      // Fees are added before the rate is applied, so they are converted too: 2 × 10 + 1 = 21, and
      // at a rate of 1.1 that adds 23.1 to the total.
      const Decimal invested = quantity * Decimal::from_double(row.unit_price) + Decimal::from_double(row.fees);
      quantity_total += quantity;
      invested_total += invested * Decimal::from_double(row.rate);
    }
    // Needs at least one row, as an empty set would leave both divisors at zero.
    const Decimal average_cost = invested_total / quantity_total;
    const Decimal market_value = quantity_total * Decimal::from_double(123.45);
    const Decimal pl = market_value - invested_total;
    const Decimal percent = pl / invested_total * Decimal(100);
    benchmark::DoNotOptimize(average_cost.to_fixed(2));
    benchmark::DoNotOptimize(percent.to_fixed(2));
    benchmark::DoNotOptimize(invested_total.to_double());
  }
  // Reported by the library as items per second, an item being one transaction.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransactionWalk)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FromDouble(benchmark::State& state) {
  double value = 221.4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decimal::from_double(value));
    // Moves to another double each time, so the conversion is not measured on a single value. The
    // addition itself is inside the timing.
    value += 0.01;
  }
}
BENCHMARK(BM_FromDouble);

void BM_AddMoney(benchmark::State& state) {
  // The operands have two and three decimals, so they must be aligned before adding; the sum is
  // 12345.795.
  const Decimal a = Decimal::from_string("12345.67");
  const Decimal b = Decimal::from_string("0.125");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a + b);
  }
}
BENCHMARK(BM_AddMoney);

void BM_MultiplyWide(benchmark::State& state) {
  // With 28 digits against 8, the exact product needs 35 digits, far more than a 64-bit integer
  // holds.
  const Decimal a = Decimal::from_string("0.5714285714285714285714285714");
  const Decimal b = Decimal::from_string("1234.5678");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a * b);
  }
}
BENCHMARK(BM_MultiplyWide);

void BM_Divide(benchmark::State& state) {
  // 600 / 1050 is 4/7, which has no finite decimal form, so the quotient has to be cut off at the
  // type's precision.
  const Decimal a = Decimal(600);
  const Decimal b = Decimal(1050);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a / b);
  }
}
BENCHMARK(BM_Divide);

void BM_DivideWide(benchmark::State& state) {
  // Both operands have long fractions, unlike the short integers of BM_Divide.
  const Decimal a = Decimal::from_string("57.14285714285714285714285714");
  const Decimal b = Decimal::from_string("3.333333333333333333333333333");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a / b);
  }
}
BENCHMARK(BM_DivideWide);

void BM_ToFixed(benchmark::State& state) {
  const Decimal a = Decimal::from_string("57.14285714285714285714285714");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.to_fixed(2));
  }
}
BENCHMARK(BM_ToFixed);

void BM_ToDouble(benchmark::State& state) {
  const Decimal a = Decimal::from_string("57.14285714285714285714285714");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.to_double());
  }
}
BENCHMARK(BM_ToDouble);

}  // namespace

BENCHMARK_MAIN();
