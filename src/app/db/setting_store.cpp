/*
 * Reads and changes app_setting rows by key on the caller's session, each call inside
 * Session::guarded, so a change joins the open transaction and lasts only once that session
 * commits.
 */
#include "app/db/setting_store.h"

#include <SQLiteCpp/Statement.h>

namespace tallyvane {

std::optional<QString> get_setting_value(Session& session, const QString& key) {
  return session.guarded([&]() -> std::optional<QString> {
    SQLite::Statement query(session.connection(), R"(SELECT value FROM app_setting WHERE "key" = ?)");
    query.bind(1, key.toStdString());
    if (!query.executeStep()) {
      return std::nullopt;
    }
    // A cleared setting comes back as an empty string, so only a missing row gives nullopt.
    return QString::fromStdString(query.getColumn(0).getString());
  });
}

void upsert_setting_value(Session& session, const QString& key, const QString& value) {
  session.guarded([&] {
    SQLite::Statement find(session.connection(), R"(SELECT id FROM app_setting WHERE "key" = ?)");
    find.bind(1, key.toStdString());
    if (find.executeStep()) {
      const std::int64_t id = find.getColumn(0).getInt64();
      // Ends the SELECT before the row is written, so no read cursor stays open on the table
      // during the update.
      find.reset();
      SQLite::Statement update(session.connection(), "UPDATE app_setting SET value = ? WHERE id = ?");
      update.bind(1, value.toStdString());
      update.bind(2, static_cast<int64_t>(id));
      update.exec();
      return;
    }
    find.reset();
    SQLite::Statement insert(session.connection(), R"(INSERT INTO app_setting ("key", value) VALUES (?, ?))");
    insert.bind(1, key.toStdString());
    insert.bind(2, value.toStdString());
    insert.exec();
  });
}

void clear_setting_value(Session& session, const QString& key) {
  session.guarded([&] {
    session.connection().exec("PRAGMA secure_delete = ON");
    SQLite::Statement update(session.connection(), R"(UPDATE app_setting SET value = '' WHERE "key" = ?)");
    update.bind(1, key.toStdString());
    update.exec();
  });
}

}  // namespace tallyvane
