// Valuations against the local market-data look-alike (tools/fake_services) answering every
// request after L = 100 ms, as a page values its positions: requests made and wall time, for the
// ten example symbols and for 100 and 1,000 synthetic ones.
// Goals: the ten example symbols take at most 6 x L of waiting ("Cold", counter waits_of_L);
// a second valuation within a minute ("Warm", a new provider of the same context) makes 0
// requests. "OneByOne" is the same valuation with nothing fetched ahead (each symbol's
// requests one after another), for comparison.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/db/database.h"
#include "app/platform/http_client.h"
#include "app/platform/yahoo_http_client.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/utils/ui_thread.h"
#include "support/core/fake_services_process.h"
#include "fakes/one_by_one.h"

namespace {

using namespace tallyvane;

// Used both to start the server and to turn wall time into waits in report, so the two cannot
// drift apart.
constexpr int LATENCY_MS = 100;

struct Server {
  FakeServicesProcess process{QStringList{QStringLiteral("--latency"), QString::number(LATENCY_MS)}};
  HttpClient stats;

  // Asks the server for its running total. Callers take the difference of two readings, because
  // the count goes on across benchmarks. A reply without "total" counts as 0.
  long long requests() {
    const auto reply = stats.get(process.base_url().toStdString() + "/__fake/requests");
    return nlohmann::json::parse(reply.body).value("total", 0LL);
  }
};

// Starts the server on the first call and returns the same one afterwards. Each benchmark calls
// this before it builds a context, so the base URL is in the environment by the time a provider is
// made.
Server& server() {
  static Server* instance = [] {
    // Keeps requests to the local server away from any configured proxy. Both spellings are set
    // because programs differ in which one they read.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    auto* made = new Server();
    setenv(YAHOO_BASE_URL_ENV_VAR, made->process.base_url().toStdString().c_str(), 1);
    return made;
  }();
  return *instance;
}

std::vector<Transaction> portfolio(int symbols) {
  const QDate today = QDate::currentDate();
  // The count 10 selects the example portfolio; other counts build synthetic rows, one per symbol.
  if (symbols == 10) {
    return build_example_transactions(today);
  }
  std::vector<Transaction> transactions;
  for (int i = 0; i < symbols; ++i) {
    Transaction transaction;
    transaction.symbol = QStringLiteral("SYN%1").arg(i);
    transaction.asset_type = QStringLiteral("Stock");
    transaction.quantity = Decimal::from_double(1.0 + i % 7);
    transaction.unit_price = Decimal::from_double(100.0 + i % 13);
    // Buys lie 30 to 229 days back: row 250 gives 250 % 200 = 50, so 80 days ago.
    transaction.transaction_date = today.addDays(-30 - i % 200);
    transaction.fees = Decimal::from_double(1.0);
    transaction.currency = QStringLiteral("USD");
    transactions.push_back(transaction);
  }
  return transactions;
}

// A fresh home: no session file, no kept answers.
struct FreshContext {
  // Declared before the context so that it is destroyed after it: the folder outlasts whatever the
  // context keeps there.
  QTemporaryDir home;
  std::shared_ptr<AppContext> context;

  FreshContext() {
    AppPaths paths;
    paths.market_data_cache_dir = QDir(home.path()).filePath(QStringLiteral("cache/market_data"));
    QDir().mkpath(paths.market_data_cache_dir);
    context = make_production_context(paths);
  }
};

// Manual timing takes its figure from SetIterationTime, so this must be called once per iteration.
// A wall time of 0.45 s at 100 ms latency shows as 4.5 waits.
void report(benchmark::State& state, long long requests, double seconds, std::size_t priced, std::size_t symbols) {
  state.SetIterationTime(seconds);
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["wall_ms"] = seconds * 1000.0;
  state.counters["waits_of_L"] = seconds * 1000.0 / LATENCY_MS;
  state.counters["priced"] = static_cast<double>(priced);
  // A quick run that left prices out would look like a good one, so it is reported as an error.
  if (priced != symbols) {
    state.SkipWithError("not every symbol was priced");
  }
}

std::size_t priced_count(const std::vector<ReportingPositionSummary>& positions) {
  std::size_t priced = 0;
  for (const auto& position : positions) {
    priced += position.latest_price ? 1 : 0;
  }
  return priced;
}

// Gives each iteration a new context, so nothing kept by an earlier one can answer. The request
// count is read before the clock starts and again after it stops, which keeps those two calls out
// of the time.
template <typename Run>
void measure(benchmark::State& state, Run&& run) {
  Server& fake = server();
  const int symbols = static_cast<int>(state.range(0));
  const std::vector<Transaction> transactions = portfolio(symbols);
  for (auto _ : state) {
    FreshContext fresh;
    const long long before = fake.requests();
    const auto started = std::chrono::steady_clock::now();
    const auto positions = run(fresh, transactions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report(state, fake.requests() - before, seconds, priced_count(positions), positions.size());
  }
}

// Makes a new conversion service on each call, and a new provider unless one is passed in.
// Anything reused between two calls therefore comes from the context.
std::vector<ReportingPositionSummary> value(const AppContext& context, const std::vector<Transaction>& transactions,
                                            std::shared_ptr<MarketDataProvider> provider = nullptr) {
  auto conversion = context.make_conversion_service();
  if (!provider) {
    provider = context.make_market_data_provider();
  }
  return value_reporting_positions(transactions, QStringLiteral("USD"), *provider, *conversion);
}

void BM_Cold(benchmark::State& state) {
  measure(state, [](FreshContext& fresh, const auto& transactions) { return value(*fresh.context, transactions); });
}

void BM_Warm(benchmark::State& state) {
  Server& fake = server();
  const std::vector<Transaction> transactions = portfolio(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    FreshContext fresh;
    // Fills what the context keeps; its result is dropped. Requests are counted and time is taken
    // only from the second valuation on.
    value(*fresh.context, transactions);  // the first visit
    state.ResumeTiming();
    const long long before = fake.requests();
    const auto started = std::chrono::steady_clock::now();
    const auto positions = value(*fresh.context, transactions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report(state, fake.requests() - before, seconds, priced_count(positions), positions.size());
  }
}

void BM_OneByOne(benchmark::State& state) {
  measure(state, [](FreshContext& fresh, const auto& transactions) {
    // Wraps the context's own provider, so the requests go to the same server and only the way
    // they are issued differs.
    return value(*fresh.context, transactions,
                 std::make_shared<OneByOneProvider>(fresh.context->make_market_data_provider()));
  });
}

BENCHMARK(BM_Cold)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Only the ten symbols: with requests one after another, 1,000 symbols would wait at least 100 s
// even at a single request each.
BENCHMARK(BM_OneByOne)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The server is started by the first benchmark that asks for it, so after the application object
// exists and this thread is marked.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  mark_ui_thread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
