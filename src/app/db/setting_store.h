#pragma once

#include "app/db/session.h"

#include <QString>
#include <optional>

namespace tallyvane {

// Bound-parameter reads and writes of the app_setting table, inside a caller's unit of work.
// Each throws DatabaseError on any SQLite failure.

// The value of the row with `key`, or absent when there is no such row.
std::optional<QString> get_setting_value(Session& session, const QString& key);
// Updates the row with `key` in place (it keeps its id) or inserts one.
void upsert_setting_value(Session& session, const QString& key, const QString& value);
// Empties the value of the row with `key` (no row: nothing happens). Secure delete is switched on
// for the session's connection first, so the old bytes are overwritten in the file, not merely
// freed. Meant for secrets left behind by older versions.
void clear_setting_value(Session& session, const QString& key);

}  // namespace tallyvane
