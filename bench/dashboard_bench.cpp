// The dashboard's first display, which reads only the database: the reporting currency, every
// transaction, the newest snapshot and the history of "Since first transaction", on a file with
// 10^5 transactions and 10^6 snapshots (all inside the window). Reported next to the same SQL
// statements run by the sqlite3 shell on the same file (output to /dev/null).
// Goal: the program's reading ("DashboardInitialData") takes no more than 2x the shell.
// "DashboardInitialDisplay" is the whole construction of the page, charts included.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "app/db/database.h"
#include "app/db/session.h"
#include "app/services/app_context.h"
#include "app/services/history_service.h"
#include "app/ui/application.h"
#include "app/ui/views/dashboard_view.h"
#include "app/utils/clock.h"
#include "app/utils/ui_thread.h"

namespace {

using namespace tallyvane;

constexpr int TRANSACTIONS = 100000;
constexpr int SNAPSHOTS = 1000000;
constexpr int SYMBOLS = 300;

// The file and the statements the dashboard runs on it, built once.
struct Fixture {
  QTemporaryDir folder;
  QString path;
  QString sql_script;
  std::shared_ptr<AppContext> context;
  QDateTime now;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
  if (!g_fixture)
    g_fixture = [] {
      auto f = std::make_unique<Fixture>();
      if (!f->folder.isValid())
        throw std::runtime_error("no temporary folder");
      f->path = f->folder.filePath("portfolio_app.db");
      f->now = QDateTime::currentDateTime();
      {
        Session session(f->path);
        create_tables(session);
        session.commit();
      }
      SQLite::Database db(f->path.toStdString(), SQLite::OPEN_READWRITE);
      SQLite::Transaction transaction(db);
      db.exec("INSERT INTO app_setting (\"key\", value) VALUES ('reporting_currency', 'USD')");
      std::mt19937 random(42);
      SQLite::Statement add_transaction(
          db,
          "INSERT INTO \"transaction\" (symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, "
          "currency) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      const QDate first_day = f->now.date().addYears(-3);
      for (int i = 0; i < TRANSACTIONS; ++i) {
        add_transaction.bind(1, "S" + std::to_string(random() % SYMBOLS));
        add_transaction.bind(2, i % 3 == 0 ? "ETF" : "Stock");
        add_transaction.bind(3, 1.0 + random() % 50);
        add_transaction.bind(4, 10.0 + random() % 500);
        add_transaction.bind(5, first_day.addDays(random() % 1000).toString(Qt::ISODate).toStdString());
        add_transaction.bind(6, 1.0);
        add_transaction.bind(7, "bench");
        add_transaction.bind(8, i % 4 == 0 ? "EUR" : "USD");
        add_transaction.exec();
        add_transaction.reset();
      }
      SQLite::Statement add_snapshot(db,
                                     "INSERT INTO portfolio_snapshot (timestamp, total_value, reporting_currency, "
                                     "total_invested, total_unrealized_pl) VALUES (?, ?, 'USD', ?, ?)");
      // Wall-clock texts, one a minute up to now, computed without time-zone lookups.
      const QDateTime wall_now(f->now.date(), f->now.time(), Qt::UTC);
      for (int i = SNAPSHOTS - 1; i >= 0; --i) {
        const QDateTime at = wall_now.addSecs(-60LL * i);
        add_snapshot.bind(1, at.toString("yyyy-MM-dd HH:mm:ss.zzz000").toStdString());
        add_snapshot.bind(2, 100000.0 + (i % 1000));
        add_snapshot.bind(3, 90000.0);
        add_snapshot.bind(4, 10000.0 + (i % 1000));
        add_snapshot.exec();
        add_snapshot.reset();
      }
      transaction.commit();

      f->context = std::make_shared<AppContext>();
      f->context->database = std::make_shared<DatabaseEngine>(f->path);
      f->context->clock = std::make_shared<SystemClock>();

      // The same statements the stores run, with the values bound by the program written in.
      const auto window = calculate_effective_history_window(HISTORY_RANGE_SINCE_FIRST_TRANSACTION,
                                                             QDateTime(first_day, QTime(0, 0)), f->now);
      f->sql_script =
          ".output /dev/null\n"
          "SELECT value FROM app_setting WHERE \"key\" = 'reporting_currency';\n"
          "SELECT id, symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency, created_at "
          "FROM \"transaction\" ORDER BY id;\n"
          "SELECT id, timestamp, total_value, reporting_currency, total_invested, total_unrealized_pl FROM "
          "portfolio_snapshot WHERE reporting_currency = 'USD' ORDER BY timestamp DESC, id DESC LIMIT 1;\n"
          "SELECT id, timestamp, total_value, reporting_currency, total_invested, total_unrealized_pl FROM "
          "portfolio_snapshot WHERE reporting_currency = 'USD' AND timestamp >= '" +
          window->first.toString("yyyy-MM-dd HH:mm:ss") + "' AND timestamp <= '" +
          window->second.toString("yyyy-MM-dd HH:mm:ss.zzz000") + "' ORDER BY timestamp, id;\n";
      return f;
    }();
  return *g_fixture;
}

// What the page reads before anything is drawn, through the same calls.
void BM_DashboardInitialData(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t rows = 0;
  for (auto _ : state) {
    const DashboardInitialState initial = DashboardView::read_initial_state(*f.context);
    const auto window = calculate_effective_history_window(HISTORY_RANGE_SINCE_FIRST_TRANSACTION,
                                                           initial.first_transaction_at, f.context->clock->now());
    const auto history = get_portfolio_history(*f.context->database, std::nullopt, *initial.reporting_currency,
                                               window->first, window->second);
    rows = history.size();
    benchmark::DoNotOptimize(initial);
  }
  state.counters["history_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DashboardInitialData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SqliteShellSameStatements(benchmark::State& state) {
  Fixture& f = fixture();
  const QString shell = QStandardPaths::findExecutable("sqlite3");
  if (shell.isEmpty()) {
    state.SkipWithError("the sqlite3 shell is not installed (scripts/install-deps)");
    return;
  }
  const QString script_path = QDir(f.folder.path()).filePath("initial.sql");
  QFile script(script_path);
  if (!script.open(QIODevice::WriteOnly) || script.write(f.sql_script.toUtf8()) < 0) {
    state.SkipWithError("cannot write the SQL script");
    return;
  }
  script.close();
  for (auto _ : state) {
    QProcess process;
    process.setStandardInputFile(script_path);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(shell, {"-batch", f.path});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
      state.SkipWithError(("sqlite3 failed: " + process.readAllStandardError().toStdString()).c_str());
      return;
    }
  }
}
BENCHMARK(BM_SqliteShellSameStatements)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The page as the user first sees it: the reading above plus the totals and both charts.
void BM_DashboardInitialDisplay(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Destroyed before the event loop could start a live refresh.
    DashboardView view(f.context);
    view.resize(1200, 900);
    benchmark::DoNotOptimize(view.market_value_label());
  }
}
BENCHMARK(BM_DashboardInitialDisplay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // As the program's start-up does.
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_fixture.reset();  // removes the database file
  return 0;
}
