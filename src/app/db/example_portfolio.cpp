/*
 * Recognises the seeded example by rebuilding it instead of looking for a mark in the file. The
 * seeding day is worked out from the first stored buy, the buys are generated again for that day,
 * and the stored rows must match them one by one. Deleting repeats this recognition first and then
 * empties both tables in the caller's session; no commit is issued here.
 */
#include "app/db/example_portfolio.h"

#include "app/db/database.h"
#include "app/db/transaction_store.h"

#include <SQLiteCpp/Statement.h>

#include <vector>

namespace tallyvane {

namespace {

// Every compared field must be equal, so even an edited note makes the row the user's own.
bool same_buy(const Transaction& stored, const Transaction& seeded) {
  return stored.unreadable_values.empty() && stored.type == seeded.type && stored.amount == seeded.amount &&
         stored.tax_withheld == seeded.tax_withheld && stored.split_ratio_new == seeded.split_ratio_new &&
         stored.split_ratio_old == seeded.split_ratio_old && stored.symbol == seeded.symbol &&
         stored.asset_type == seeded.asset_type && stored.quantity == seeded.quantity &&
         stored.unit_price == seeded.unit_price && stored.transaction_date == seeded.transaction_date &&
         stored.fees == seeded.fees && stored.notes == seeded.notes && stored.currency == seeded.currency;
}

// The buys as seeded on the day the stored ones were, when the stored rows are exactly those.
std::optional<std::vector<Transaction>> seeded_buys(const std::vector<Transaction>& stored) {
  // Any day gives the offsets; the first stored buy tells the seeding day from them.
  const QDate any_day(2000, 1, 1);
  const std::vector<Transaction> pattern = build_example_transactions(any_day);
  // The sizes are compared first, so front() is not reached on an empty stored list.
  if (stored.size() != pattern.size() || !stored.front().transaction_date || !pattern.front().transaction_date) {
    return std::nullopt;
  }
  // If the pattern's first buy lies 300 days before any_day, daysTo gives 300, and the seeding day
  // is the first stored date plus 300 days.
  const QDate seeding_day = stored.front().transaction_date->addDays(pattern.front().transaction_date->daysTo(any_day));
  std::vector<Transaction> seeded = build_example_transactions(seeding_day);
  // Rows are matched by position, which relies on list_transactions giving them in the order they
  // were built.
  for (std::size_t index = 0; index < seeded.size(); ++index) {
    if (!same_buy(stored[index], seeded[index])) {
      return std::nullopt;
    }
  }
  return seeded;
}

int count_rows(Session& session, const char* sql) {
  SQLite::Statement query(session.connection(), sql);
  query.executeStep();
  return query.getColumn(0).getInt();
}

}  // namespace

std::optional<ExamplePortfolio> find_untouched_example(Session& session) {
  return session.guarded([&]() -> std::optional<ExamplePortfolio> {
    // Asked on every return to the Dashboard: a portfolio of another size is told by its count.
    if (count_rows(session, R"(SELECT COUNT(*) FROM "transaction")") !=
        static_cast<int>(build_example_transactions().size())) {
      return std::nullopt;
    }
    const std::vector<Transaction> stored = list_transactions(session);
    const std::optional<std::vector<Transaction>> seeded = seeded_buys(stored);
    if (!seeded) {
      return std::nullopt;
    }
    ExamplePortfolio example;
    example.transaction_count = static_cast<int>(stored.size());
    example.snapshot_count = count_rows(session, "SELECT COUNT(*) FROM portfolio_snapshot");
    const std::vector<PortfolioSnapshot> snapshots = build_example_snapshots(*seeded);
    if (!snapshots.empty()) {
      example.last_seeded_snapshot = snapshots.back().timestamp;
    }
    return example;
  });
}

bool delete_untouched_example(Session& session) {
  if (!find_untouched_example(session)) {
    return false;
  }
  session.guarded([&] {
    // No WHERE is needed: the check above has just shown that the table holds the example buys and
    // nothing else.
    session.connection().exec(R"(DELETE FROM "transaction")");
    session.connection().exec("DELETE FROM portfolio_snapshot");
  });
  return true;
}

}  // namespace tallyvane
