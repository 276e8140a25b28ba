// Cost of the Dashboard's daily value history: 100 symbols, 10^4 transactions (buys, sells of a
// third, dividends, a few splits) over ten years, a close for every weekday, a fifth of the
// symbols quoted and traded in EUR and a fifth in GBP with daily rates into USD, all in memory.
// Goals (CPU of one core): a rebuild of every day under 1 s; one new transaction under 50 ms.
#include "app/domain/ledger.h"
#include "app/domain/value_history.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace tallyvane;

// Draws a repeatable pseudo-random market and ledger, then times ValueHistory on it in three ways:
// building from nothing, taking in a single buy, and moving the last day forward. The generator
// keeps its own share count per symbol while it draws, so that sells and splits fit what was
// bought before them. All three benchmarks read the same shared inputs and start from a rebuild;
// apply and set_last_day work on that built history.
constexpr int SYMBOLS = 100;
constexpr int TRANSACTIONS = 10'000;
constexpr int DAYS = 3650;
const QDate START(2015, 1, 5);

// The remainder by 5 spreads the currencies evenly: symbols 1, 6, 11 are EUR, 2, 7, 12 are GBP,
// and symbol 3 is USD.
QString currency_of(int symbol) {
  if (symbol % 5 == 1) {
    return QStringLiteral("EUR");
  }
  if (symbol % 5 == 2) {
    return QStringLiteral("GBP");
  }
  return QStringLiteral("USD");
}

bool is_weekday(const QDate& day) { return day.dayOfWeek() <= 5; }

ValueHistoryInputs make_inputs() {
  ValueHistoryInputs inputs;
  inputs.reporting_currency = QStringLiteral("USD");
  // START is day 0, so the last of the 3650 days is START + 3649, 2025-01-01.
  inputs.last_day = START.addDays(DAYS - 1);
  // The fixed seed repeats the same draws on each run. Adding, dropping or reordering a draw
  // shifts every later one and so changes the data being timed.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> kind_pick(0, 99);
  std::uniform_int_distribution<int> symbol_pick(0, SYMBOLS - 1);
  std::uniform_int_distribution<int> shares(1, 50);
  std::uniform_int_distribution<int> fee_cents(0, 1500);
  std::normal_distribution<double> move(0.0003, 0.015);

  std::vector<std::vector<StoredClose>> closes(SYMBOLS);
  std::vector<double> price(SYMBOLS);
  for (int s = 0; s < SYMBOLS; ++s) {
    price[static_cast<std::size_t>(s)] = 20.0 + s * 3.7;
  }
  std::vector<DatedRate> eur;
  std::vector<DatedRate> gbp;
  double eur_rate = 1.1;
  double gbp_rate = 1.3;
  for (int d = 0; d < DAYS; ++d) {
    const QDate day = START.addDays(d);
    if (!is_weekday(day)) {
      continue;
    }
    for (int s = 0; s < SYMBOLS; ++s) {
      double& p = price[static_cast<std::size_t>(s)];
      // The walk multiplies, so the floor of 1.0 keeps a long fall from ending near zero. Only the
      // stored close is rounded to four places; p goes on unrounded.
      p = std::max(1.0, p * (1.0 + move(rng)));
      closes[static_cast<std::size_t>(s)].push_back(StoredClose{day, std::round(p * 10000.0) / 10000.0, std::nullopt});
    }
    // A fifth of a share's step, so rates move less than prices.
    eur_rate *= 1.0 + move(rng) / 5.0;
    gbp_rate *= 1.0 + move(rng) / 5.0;
    eur.push_back(DatedRate{day, Decimal::from_double(eur_rate)});
    gbp.push_back(DatedRate{day, Decimal::from_double(gbp_rate)});
  }
  inputs.rates.insert(QStringLiteral("EUR"), eur);
  inputs.rates.insert(QStringLiteral("GBP"), gbp);

  std::vector<long long> held(SYMBOLS, 0);
  std::vector<QDate> last_buy(SYMBOLS);
  std::vector<std::vector<SplitEvent>> splits(SYMBOLS);
  for (int i = 0; i < TRANSACTIONS; ++i) {
    const int s = symbol_pick(rng);
    const auto si = static_cast<std::size_t>(s);
    Transaction row;
    row.id = i + 1;
    row.symbol = QStringLiteral("SYM%1").arg(s, 3, 10, QLatin1Char('0'));
    row.asset_type = QStringLiteral("Stock");
    row.currency = currency_of(s);
    // Integer division spreads the rows in date order: i = 0 to 2 fall on day 0, i = 3 on day 1
    // (10950 / 10000), and i = 9999 on day 3649, the last day.
    row.transaction_date = START.addDays(static_cast<qint64>(i) * DAYS / TRANSACTIONS);
    const double today = price[si];  // the generator's last price: any plausible figure will do
    const int kind = kind_pick(rng);
    // At least 3 shares are needed for a third to be one whole share: 10 held sells 3 and leaves
    // 7. With fewer, a draw below 15 falls through to the dividend branch.
    if (kind < 15 && held[si] >= 3) {
      row.type = TransactionType::Sell;
      const long long sold = held[si] / 3;
      held[si] -= sold;
      row.quantity = Decimal(sold);
      row.unit_price = Decimal::from_double(std::round(today * 100.0) / 100.0);
      row.fees = Decimal::from_double(fee_cents(rng) / 100.0);
    } else if (kind < 27 || (kind == 27 && last_buy[si] == *row.transaction_date)) {
      row.type = TransactionType::Dividend;
      row.amount = Decimal::from_double(shares(rng) / 10.0);
      row.tax_withheld = Decimal::from_double(shares(rng) / 100.0);
    } else if (kind == 27) {
      row.type = TransactionType::Split;
      // Later sells are sized from the doubled count: 12 shares become 24, and the next sell takes
      // 8.
      held[si] *= 2;
      row.split_ratio_new = Decimal(2);
      row.split_ratio_old = Decimal(1);
      // The same split goes into the ledger row and the symbol's market data, and the two must
      // agree on date and ratio.
      splits[si].push_back(SplitEvent{*row.transaction_date, Decimal(2), Decimal(1)});
    } else {
      const int bought = shares(rng);
      held[si] += bought;
      last_buy[si] = *row.transaction_date;
      row.quantity = Decimal(bought);
      row.unit_price = Decimal::from_double(std::round((20.0 + s * 3.7) * 100.0) / 100.0);
      row.fees = Decimal::from_double(fee_cents(rng) / 100.0);
    }
    inputs.transactions.push_back(std::move(row));
  }
  // Rows with equal keys keep the order they were drawn in.
  std::stable_sort(inputs.transactions.begin(), inputs.transactions.end(),
                   [](const Transaction& a, const Transaction& b) { return ledger_key(a) < ledger_key(b); });
  for (int s = 0; s < SYMBOLS; ++s) {
    SymbolMarketData data;
    data.closes = std::move(closes[static_cast<std::size_t>(s)]);
    data.currency = currency_of(s);
    data.splits = std::move(splits[static_cast<std::size_t>(s)]);
    inputs.market.insert(QStringLiteral("SYM%1").arg(s, 3, 10, QLatin1Char('0')), std::move(data));
  }
  // The share counts followed the drawing order, so the sorted rows are checked again before
  // anything is timed.
  if (!oversold_sells(inputs.transactions).empty()) {
    throw std::logic_error("the generated history sells more than it holds");
  }
  return inputs;
}

const ValueHistoryInputs& inputs() {
  // Made on the first call and kept until exit, so the returned reference stays valid.
  static const ValueHistoryInputs made = make_inputs();
  return made;
}

void BM_ValueHistoryRebuild(benchmark::State& state) {
  for (auto _ : state) {
    // A new object each time, so no iteration builds on an earlier one.
    ValueHistory history;
    history.rebuild(inputs());
    benchmark::DoNotOptimize(history.days().back());
  }
  state.counters["days"] = static_cast<double>(DAYS);
}
BENCHMARK(BM_ValueHistoryRebuild)->Unit(benchmark::kMillisecond);

// One new buy of a symbol `range(0)` days before the last day (0: today's buy, 1825: five years
// back), timed alone; taking it away again is not timed.
void BM_ValueHistoryNewTransaction(benchmark::State& state) {
  ValueHistory history;
  history.rebuild(inputs());
  Transaction buy;
  // One past the generated ids, which run from 1 to 10000.
  buy.id = TRANSACTIONS + 1;
  buy.symbol = QStringLiteral("SYM003");
  buy.asset_type = QStringLiteral("Stock");
  buy.quantity = Decimal(7);
  buy.unit_price = Decimal::from_double(31.25);
  buy.fees = Decimal::from_double(1.5);
  buy.currency = currency_of(3);
  // An argument of 3600 lands 49 days after START, so nearly the whole history follows the buy.
  buy.transaction_date = inputs().last_day.addDays(-state.range(0));
  for (auto _ : state) {
    history.apply(HoldingChange{HoldingChange::Kind::Add, buy});
    benchmark::DoNotOptimize(history.days().back());
    state.PauseTiming();
    // Without this, the next iteration would add the same id a second time.
    history.apply(HoldingChange{HoldingChange::Kind::Delete, buy});
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ValueHistoryNewTransaction)->Arg(0)->Arg(1825)->Arg(3600)->Unit(benchmark::kMillisecond);

// A new today appended, day after day (the stored closes and rates carried forward).
void BM_ValueHistoryNextDay(benchmark::State& state) {
  ValueHistory history;
  history.rebuild(inputs());
  QDate today = inputs().last_day;
  for (auto _ : state) {
    today = today.addDays(1);
    history.set_last_day(today);
    benchmark::DoNotOptimize(history.days().back());
  }
}
// The history grows by a day per iteration; the fixed count holds that growth to 100 days.
BENCHMARK(BM_ValueHistoryNextDay)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
