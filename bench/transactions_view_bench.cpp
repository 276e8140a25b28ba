// Opening the Transactions page (reading the order of every transaction and the records of the
// rows in view, first layout and paint) on databases of 10, 10^3, 10^4 and 10^5 transactions.
// Goal: 10^4 rows within 1.5x of 10 rows; 10^5 rows within a few seconds.
#include <QApplication>
#include <QDate>
#include <QAbstractItemModel>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/services/app_context.h"
#include "app/ui/application.h"
#include "app/ui/views/transactions_view.h"
#include "app/utils/ui_thread.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace {

using namespace tallyvane;

void fill_database(const QString& path, int count) {
  Session session(path);
  const QDate first_day(2020, 1, 1);
  for (int i = 0; i < count; ++i) {
    Transaction transaction;
    transaction.symbol = QStringLiteral("S%1").arg(i % 300);
    transaction.asset_type = i % 3 == 0 ? QStringLiteral("ETF") : QStringLiteral("Stock");
    transaction.quantity = Decimal::from_double(1.0 + (i % 50) * 0.125);
    transaction.unit_price = Decimal::from_double(10.0 + (i % 500) * 1.37);
    transaction.transaction_date = first_day.addDays(i % 2000);
    transaction.fees = Decimal::from_double(1.25);
    transaction.currency = i % 4 == 0 ? QStringLiteral("EUR") : QStringLiteral("USD");
    transaction.notes = QStringLiteral("bench note %1").arg(i);
    add_transaction(session, transaction);
  }
  session.commit();
}

void BM_OpenTransactionsPage(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TempDatabase database;
  fill_database(database.path(), count);
  const auto context = make_test_context(database.path());
  for (auto _ : state) {
    TransactionsView view(context);
    view.resize(1400, 900);
    view.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.table_view()->model()->rowCount());
  }
  state.counters["rows"] = count;
}
BENCHMARK(BM_OpenTransactionsPage)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The part of opening that grows with the row count: the ids and trade dates of every row.
void BM_ReadTransactionOrderKeys(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TempDatabase database;
  fill_database(database.path(), count);
  const auto context = make_test_context(database.path());
  for (auto _ : state) {
    auto session = context->open_session();
    benchmark::DoNotOptimize(list_transaction_order_keys(*session));
  }
  state.counters["rows"] = count;
}
BENCHMARK(BM_ReadTransactionOrderKeys)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pin_local_time_zone();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  mark_ui_thread();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  {
    // One page opened before measuring, so the first case does not carry the process's one-time
    // costs (fonts, style sheet, plugins).
    TempDatabase database;
    TransactionsView view(make_test_context(database.path()));
    view.resize(1400, 900);
    view.show();
    QApplication::processEvents();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
