/*
 * Checks reading, upserting and clearing of key/value settings in the app_setting table. Each test
 * works in one open session and never commits, so the reads see that session's own pending writes.
 * Raw SQL on the same connection supplies what the store does not report: row ids, row counts and
 * forced failures.
 */
#include "app/db/setting_store.h"
#include "app/db/database_error.h"
#include "support/core/temp_database.h"
#include "support/core/matchers.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

int row_count(Session& session) { return session.connection().execAndGet("SELECT COUNT(*) FROM app_setting").getInt(); }

// The key must already have a row; the failed expectation alone does not stop the helper from
// reading the column.
std::int64_t row_id(Session& session, const QString& key) {
  SQLite::Statement query(session.connection(), R"(SELECT id FROM app_setting WHERE "key" = ?)");
  query.bind(1, key.toStdString());
  EXPECT_TRUE(query.executeStep());
  return query.getColumn(0).getInt64();
}

class SettingStoreTest : public ::testing::Test {
 protected:
  TempDatabase db_;
  // Declared after db_, so it opens on that file and is closed before the temporary database goes
  // away.
  TestSession session_;
};

TEST_F(SettingStoreTest, MissingRowIsAbsentAndAnEmptyValueIsNot) {
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("reporting_currency")), std::nullopt);
  // Even a null QString makes a row. The read then gives an optional that holds an empty text,
  // which is not the same as nullopt.
  upsert_setting_value(session_, QStringLiteral("reporting_currency"), QString());
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("reporting_currency")), QString());
}

TEST_F(SettingStoreTest, UpsertUpdatesTheRowInPlace) {
  upsert_setting_value(session_, QStringLiteral("openai_model"), QStringLiteral("first"));
  // This second row gives the id check below its force: if the upsert deleted and reinserted the
  // first row, SQLite would pick an id above this one instead of possibly handing out the old one
  // again.
  upsert_setting_value(session_, QStringLiteral("llm_provider"), QStringLiteral("local"));
  const std::int64_t id = row_id(session_, QStringLiteral("openai_model"));

  upsert_setting_value(session_, QStringLiteral("openai_model"), QStringLiteral("second"));
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("openai_model")), QStringLiteral("second"));
  EXPECT_EQ(row_id(session_, QStringLiteral("openai_model")), id);
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("llm_provider")), QStringLiteral("local"));
  EXPECT_EQ(row_count(session_), 2);
}

TEST_F(SettingStoreTest, KeysAreExactAndHostileTextIsPlainText) {
  // The first two keys differ only in case and must stay two rows. The quoted ones would change
  // the statement if they were pasted into the SQL instead of bound.
  const QStringList keys = {
      QStringLiteral("key"),
      QStringLiteral("Key"),
      QStringLiteral(R"(" OR 1=1 --)"),
      QStringLiteral("x'; DELETE FROM app_setting; --"),
      QString::fromUtf8("Währung €"),
  };
  for (const QString& key : keys) {
    upsert_setting_value(session_, key, QStringLiteral("value of ") + key);
  }
  // Five rows show that no keys were merged and that the DELETE inside a key did not run.
  EXPECT_EQ(row_count(session_), keys.size());
  for (const QString& key : keys) {
    EXPECT_EQ(get_setting_value(session_, key), QStringLiteral("value of ") + key) << key.toStdString();
  }
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("KEY")), std::nullopt);
}

TEST_F(SettingStoreTest, ClearEmptiesTheValueWithSecureDelete) {
  upsert_setting_value(session_, QStringLiteral("openai_api_key"), QStringLiteral("sk-old"));
  upsert_setting_value(session_, QStringLiteral("openai_model"), QStringLiteral("gpt-5-mini"));
  clear_setting_value(session_, QStringLiteral("openai_api_key"));
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("openai_api_key")), QString());
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("openai_model")), QStringLiteral("gpt-5-mini"));
  // With secure_delete on, SQLite overwrites deleted content with zeros, so the old key does not
  // linger in the file's free space.
  EXPECT_EQ(session_.connection().execAndGet("PRAGMA secure_delete").getInt(), 1);

  clear_setting_value(session_, QStringLiteral("missing"));  // no row is created
  EXPECT_EQ(get_setting_value(session_, QStringLiteral("missing")), std::nullopt);
  EXPECT_EQ(row_count(session_), 2);
}

TEST_F(SettingStoreTest, SQLiteFailuresAreDatabaseErrors) {
  // Lets the statement compile and fail only when it runs, with a text of our own that must reach
  // the DatabaseError.
  session_.connection().exec(
      "CREATE TRIGGER refuse_setting BEFORE INSERT ON app_setting "
      "BEGIN SELECT RAISE(ABORT, 'setting refused'); END");
  EXPECT_THAT([&] { upsert_setting_value(session_, QStringLiteral("k"), QStringLiteral("v")); },
              throws_with_text<DatabaseError>("setting refused"));

  // Without the table the statements already fail when they are prepared; this path must give a
  // DatabaseError too.
  session_.connection().exec("DROP TABLE app_setting");
  EXPECT_THROW(get_setting_value(session_, QStringLiteral("k")), DatabaseError);
  EXPECT_THROW(upsert_setting_value(session_, QStringLiteral("k"), QStringLiteral("v")), DatabaseError);
  EXPECT_THROW(clear_setting_value(session_, QStringLiteral("k")), DatabaseError);
}

}  // namespace
}  // namespace tallyvane
