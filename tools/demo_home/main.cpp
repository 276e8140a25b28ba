// Prepares the offline demo's home folder: the start-up's example portfolio and, beside it, a London
// share bought in pounds (quoted in pence) and a Copenhagen one bought in kroner, so that the demo
// shows holdings in other currencies. A database that exists already is left as it is.
//
//   demo_home      (TALLYVANE_HOME or TALLYVANE_DB_PATH name the database, as for the program)
#include <QDate>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <exception>

#include "app/config/paths.h"
#include "app/db/database.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"

namespace {

tallyvane::Transaction demo_buy(const char* symbol, double quantity, double unit_price, double fees,
                                const char* currency, int days_ago, const char* notes) {
  tallyvane::Transaction buy;
  buy.symbol = QString::fromLatin1(symbol);
  buy.asset_type = QStringLiteral("Stock");
  buy.quantity = tallyvane::Decimal::from_double(quantity);
  buy.unit_price = tallyvane::Decimal::from_double(unit_price);
  buy.fees = tallyvane::Decimal::from_double(fees);
  buy.currency = QString::fromLatin1(currency);
  buy.transaction_date = QDate::currentDate().addDays(-days_ago);
  buy.notes = QString::fromLatin1(notes);
  return buy;
}

}  // namespace

int main() {
  using namespace tallyvane;
  const AppPaths paths = resolve_app_paths();
  if (QFileInfo::exists(paths.db_path)) {
    std::printf("demo_home: %s exists; left as it is\n", paths.db_path.toLocal8Bit().constData());
    return 0;
  }
  try {
    DatabaseEngine database(paths.db_path);
    const DatabaseInitStatus status = initialize_database(database);
    if (!status.success || status.read_only) {
      std::fprintf(stderr, "demo_home: %s\n", status.message.toLocal8Bit().constData());
      return 1;
    }
    auto session = database.open_session();
    add_transaction(*session, demo_buy("VOD.L", 150, 0.70, 4.95, "GBP", 200, "London, quoted in pence"));
    add_transaction(*session, demo_buy("NOVO-B.CO", 12, 610, 29, "DKK", 120, "Copenhagen"));
    session->commit();
    std::printf("demo_home: %s seeded\n", paths.db_path.toLocal8Bit().constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "demo_home: %s\n", error.what());
    return 1;
  }
}
