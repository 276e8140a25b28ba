// The market data kept locally, on a file with ten years of daily closes of 100 symbols (about
// 260,000 rows, each symbol saved as one fetch): the value history's read of every close of all of
// them in one statement ("LoadClosesOfSymbols"), next to the same statement stepped through with
// nothing made of its rows ("SameStatementBare"), and the gathering step's unit of work for a new
// day of every symbol ("SaveOneDayOfEverySymbol").
// Goal: the store's read takes no more than 2x the bare statement (about 1.6x here; SQLite takes the
// connection's lock for each column read, and a row asks six times where the bare loop asks three).
#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "app/db/database.h"
#include "app/db/market_store.h"
#include "app/db/session.h"

namespace {

using namespace tallyvane;

constexpr int SYMBOLS = 100;
constexpr int YEARS = 10;
const QDate FIRST_DAY(2016, 1, 4);
const QDate LAST_DAY = FIRST_DAY.addYears(YEARS).addDays(-1);

QString symbol_name(int index) { return QStringLiteral("SYN%1").arg(index, 3, 10, QLatin1Char('0')); }

struct Fixture {
  QTemporaryDir folder;
  QString path;
  std::vector<QString> symbols;
  QDate next_day = LAST_DAY.addDays(1);
  std::size_t rows = 0;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
  if (!g_fixture) {
    auto f = std::make_unique<Fixture>();
    if (!f->folder.isValid()) {
      throw std::runtime_error("no temporary folder");
    }
    f->path = f->folder.filePath(QStringLiteral("portfolio_app.db"));
    DatabaseEngine engine(f->path);
    if (!initialize_database(engine).success) {
      throw std::runtime_error("database not initialised");
    }
    Session session(f->path);
    for (int index = 0; index < SYMBOLS; ++index) {
      std::vector<DailyClose> closes;
      double close = 50.0 + index;
      for (QDate day = FIRST_DAY; day <= LAST_DAY; day = day.addDays(1)) {
        if (day.dayOfWeek() <= 5) {  // weekends have no close
          close *= day.day() % 2 == 0 ? 1.004 : 0.997;
          closes.push_back({day, close});
        }
      }
      f->rows += closes.size();
      f->symbols.push_back(symbol_name(index));
      save_closes(session, f->symbols.back(), {FIRST_DAY, LAST_DAY, QStringLiteral("USD")}, closes,
                  QDateTime(LAST_DAY.addDays(1), QTime(12, 0), Qt::UTC));
    }
    session.commit();
    g_fixture = std::move(f);
  }
  return *g_fixture;
}

void BM_LoadClosesOfSymbols(benchmark::State& state) {
  Fixture& f = fixture();
  Session session(f.path, DatabaseAccess::ReadOnly);
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<SymbolCloses> read = load_closes_of_symbols(session, f.symbols);
    rows = 0;
    for (const SymbolCloses& symbol : read) {
      rows += symbol.closes.size();
    }
    benchmark::DoNotOptimize(read.data());
  }
  if (rows != f.rows) {
    state.SkipWithError("not every close read");
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadClosesOfSymbols)->Unit(benchmark::kMillisecond);

// The same rows stepped through, each column asked for once and nothing kept.
void BM_SameStatementBare(benchmark::State& state) {
  Fixture& f = fixture();
  SQLite::Database db(f.path.toStdString(), SQLite::OPEN_READONLY);
  std::string symbols = "[";
  for (const QString& symbol : f.symbols) {
    symbols += (symbols.size() > 1 ? ",\"" : "\"") + symbol.toStdString() + "\"";
  }
  symbols += "]";
  for (auto _ : state) {
    SQLite::Statement query(db,
                            "SELECT symbol, day, close FROM market_close WHERE source = ? AND symbol IN "
                            "(SELECT value FROM json_each(?)) ORDER BY symbol, day");
    query.bind(1, "yahoo");
    query.bind(2, symbols);
    double sum = 0.0;
    while (query.executeStep()) {
      benchmark::DoNotOptimize(query.getColumn(0).getText());
      benchmark::DoNotOptimize(query.getColumn(1).getText());
      sum += query.getColumn(2).getDouble();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SameStatementBare)->Unit(benchmark::kMillisecond);

// One new day of every symbol, each adjoining its stored range, in one unit of work.
void BM_SaveOneDayOfEverySymbol(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const QDate day = f.next_day;
    f.next_day = f.next_day.addDays(1);
    Session session(f.path);
    for (const QString& symbol : f.symbols) {
      save_closes(session, symbol, {day, day, QStringLiteral("USD")}, {{day, 100.0}},
                  QDateTime(day.addDays(1), QTime(12, 0), Qt::UTC));
    }
    session.commit();
  }
}
BENCHMARK(BM_SaveOneDayOfEverySymbol)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
