#pragma once

#include "app/db/session.h"

#include <QDateTime>
#include <optional>

namespace tallyvane {

// The example portfolio a brand-new file is filled with, recognised by what the file holds, so
// that files filled by earlier releases count too.
struct ExamplePortfolio {
  int transaction_count = 0;
  // Every stored snapshot: the seeded ones and any live valuations of the example since.
  int snapshot_count = 0;
  // The newest snapshot the seeding wrote (local time): one not later than this is no market data.
  QDateTime last_seeded_snapshot;
};

// The example while it is untouched: the "transaction" table holds exactly the seeded buys, each
// as seeded, dated for one seeding day, and nothing else. Absent otherwise. Throws DatabaseError.
std::optional<ExamplePortfolio> find_untouched_example(Session& session);

// Deletes the untouched example's transactions and every snapshot in the session's unit of work
// (settings and targets stay; the caller commits). False, deleting nothing, when the file no
// longer holds the untouched example. Throws DatabaseError.
bool delete_untouched_example(Session& session);

}  // namespace tallyvane
