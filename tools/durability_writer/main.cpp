// Writes to one database file through the real stores, the way the program does, and says on
// stdout what each commit made durable. The durability test kills it at random moments and then
// checks that everything it reported is still in the file.
//
//   durability_writer <database file> <tag> [rounds]
//
// First the start-up initialisation (seeding a brand-new file), then rounds of one transaction
// save, one target save and one snapshot save, each its own unit of work. After each commit returns:
//   initialized <message>
//   committed transaction <id> <symbol>
//   committed target <asset type> <percent>
//   committed snapshot <id> <total value>
// Rounds are endless unless given.
#include <QDateTime>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/db/database.h"
#include "app/db/session.h"
#include "app/db/snapshot_store.h"
#include "app/db/target_store.h"
#include "app/db/transaction_store.h"
#include "app/utils/constants.h"

namespace {

// One line, flushed, so that a kill right after it cannot swallow it.
void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallyvane;
  if (argc < 3) {
    std::fputs("usage: durability_writer <database file> <tag> [rounds]\n", stderr);
    return 2;
  }
  DatabaseEngine database(QString::fromLocal8Bit(argv[1]));
  const std::string tag = argv[2];
  const long rounds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;

  const DatabaseInitStatus status = initialize_database(database);
  report("initialized " + status.message.toStdString());
  if (!status.success) {
    return 1;
  }

  for (long round = 1; rounds < 0 || round <= rounds; ++round) {
    {
      Transaction transaction;
      transaction.symbol = QString::fromStdString(tag + "-" + std::to_string(round));
      transaction.asset_type = QStringLiteral("Stock");
      transaction.quantity = Decimal::from_double(static_cast<double>(round));
      transaction.unit_price = Decimal::from_double(10.0);
      transaction.fees = Decimal::from_double(0.5);
      transaction.currency = QStringLiteral("USD");
      transaction.transaction_date = QDate(2024, 1, 1);
      const auto session = database.open_session();
      const std::int64_t id = add_transaction(*session, transaction);
      session->commit();
      report("committed transaction " + std::to_string(id) + " " + transaction.symbol.toStdString());
    }
    {
      // Percent grows with the round, so the stored value is never older than the last report.
      const QString& asset_type = ALLOCATION_ASSET_TYPES.at(static_cast<qsizetype>(round % 4));
      const auto session = database.open_session();
      upsert_target_allocation(*session, asset_type, Decimal::from_double(static_cast<double>(round)));
      session->commit();
      report("committed target " + asset_type.toStdString() + " " + std::to_string(round));
    }
    {
      PortfolioSnapshot snapshot;
      snapshot.timestamp = QDateTime::currentDateTime();
      snapshot.total_value = static_cast<double>(round);
      snapshot.reporting_currency = QStringLiteral("EUR");  // the example history is in USD
      snapshot.total_invested = static_cast<double>(round);
      snapshot.total_unrealized_pl = 0.0;
      const auto session = database.open_session();
      const std::int64_t id = insert_snapshot(*session, snapshot);
      session->commit();
      report("committed snapshot " + std::to_string(id) + " " + std::to_string(round));
    }
  }
  return 0;
}
