/*
 * Checks what happens to database files of earlier, current and later layouts when the program
 * starts on them. The fixture points test_database() at a file in a temporary folder; a test
 * places an example file there or leaves the path empty, runs initialize_database, and compares
 * stored values, version and backup copy with what it recorded beforehand. Older files must reach
 * version 3 with their values intact and a copy beside them, while a file with a higher version
 * must stay byte for byte the same. Anything to be compared has to be read before the start.
 */
#include "app/db/database.h"
#include "app/db/database_error.h"
#include "app/db/transaction_store.h"
#include "support/core/case_name.h"
#include "support/core/log_capture.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

// Opens a read-only connection of its own, so the number comes from the file and not from a
// session under test. SQLite reports 0 for a file where it was never set.
int user_version(const QString& path) {
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
  return db.execAndGet("PRAGMA user_version").getInt();
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A transaction as the store hands it on, every field written out.
std::string described(const Transaction& row) {
  // Absent optional values are written as "-" and a missing id as -1, so that a value lost or
  // gained changes the text. Unreadable values are added in brackets with their raw text, which
  // makes a field that stops being readable show up too.
  std::string text = std::to_string(row.id.value_or(-1)) + " " + transaction_type_text(row.type).toStdString() + " " +
                     row.symbol.toStdString() + " " + row.asset_type.toStdString() + " " + row.quantity.to_string() +
                     " " + row.unit_price.to_string() + " " +
                     (row.transaction_date ? row.transaction_date->toString(Qt::ISODate).toStdString() : "-") + " " +
                     row.fees.to_string() + " " + row.notes.value_or(QStringLiteral("-")).toStdString() + " " +
                     row.currency.value_or(QStringLiteral("-")).toStdString() + " " +
                     (row.created_at ? row.created_at->toString(Qt::ISODate).toStdString() : "-");
  for (const std::optional<Decimal>& figure :
       {row.amount, row.tax_withheld, row.split_ratio_new, row.split_ratio_old}) {
    text += " " + (figure ? figure->to_string() : std::string("-"));
  }
  for (const UnreadableValue& value : row.unreadable_values) {
    text += " [" + transaction_field_name(value.field).toStdString() + "=" + value.raw_text.toStdString() + "]";
  }
  return text;
}

std::vector<std::string> read_through_the_store(const QString& path) {
  // Read-only access suits both uses, before and after the upgrade, as listing the rows must not
  // alter the file being compared.
  Session session(path, DatabaseAccess::ReadOnly);
  std::vector<std::string> rows;
  for (const Transaction& row : list_transactions(session)) {
    rows.push_back(described(row));
  }
  return rows;
}

// The tables that version 3 adds; they have to exist after an upgrade but hold no rows.
const char* const MARKET_TABLES[] = {"market_close", "market_history_range", "market_quote", "market_event"};

class SchemaUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("portfolio_app.db"));
    // The suffix names the version being upgraded to, not the one the file had, so files of
    // layouts 1 and 2 share this backup name.
    backup_ = path_ + QStringLiteral(".before-v3");
    // The path is known only once the folder exists, which is why the scope is an optional filled
    // here.
    scope_.emplace(path_);
  }
  // Ends the scope while the folder still exists; QTemporaryDir deletes it when the members are
  // destroyed.
  void TearDown() override { scope_.reset(); }

  void copy_fixture(const char* file) {
    // QFile::copy does not overwrite, so the path must still be free. It also carries over the
    // source's permissions, so the next step gives the owner write access even if the example file
    // is read-only.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(file), path_));
    ASSERT_TRUE(QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  }

  QTemporaryDir folder_;
  QString path_;
  QString backup_;
  std::optional<TestDatabaseScope> scope_;
};

class ReleaseFileUpgradeTest : public SchemaUpgradeTest, public ::testing::WithParamInterface<ReleaseFile> {};

TEST_P(ReleaseFileUpgradeTest, KeepsEveryStoredValueBesideItsCopyAndASecondStartDoesNothingMore) {
  const ReleaseFile& release = GetParam();
  copy_fixture(release.file);
  // Files of layout 1 carry version 0, whereas later ones carry their layout number.
  ASSERT_EQ(user_version(path_), release.layout_version == 1 ? 0 : release.layout_version);
  const std::vector<std::string> before = stored_values_of_layout(path_, release.layout_version);
  const std::vector<std::string> content_before = database_content(path_);
  const std::vector<std::string> read_before = read_through_the_store(path_);
  // With no rows at all, the comparisons after the upgrade would hold without proving anything.
  ASSERT_FALSE(before.empty());

  DatabaseInitStatus status;
  {
    // Capturing has to begin before the start, since the upgrade and the path of its copy are
    // reported in the log; the status message is the same as for a start without an upgrade.
    const CapturedLog log("app.db.database");
    status = initialize_database(test_database());
    EXPECT_NE(
        log.text().find("info Database upgraded to layout version 3, its copy from before is " + backup_.toStdString()),
        std::string::npos)
        << log.text();
  }
  EXPECT_TRUE(status.success);
  EXPECT_FALSE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("Initialized successfully"));
  EXPECT_EQ(test_database().access(), DatabaseAccess::ReadWrite);

  EXPECT_EQ(user_version(path_), 3);
  // Read again with the old layout number, so the comparison covers what the file held before,
  // without the additions of the upgrade.
  EXPECT_EQ(stored_values_of_layout(path_, release.layout_version), before);
  EXPECT_EQ(read_through_the_store(path_), read_before);
  if (release.layout_version == 1) {
    // Layout 1 had no value for these columns, so each of its rows must come out as 'BUY' with the
    // other four empty. The count of such rows has to equal the count of all rows.
    EXPECT_EQ(query_text(R"(SELECT COUNT(*) FROM "transaction" WHERE type = 'BUY' AND amount IS NULL AND
tax_withheld IS NULL AND split_ratio_new IS NULL AND split_ratio_old IS NULL)"),
              std::to_string(count_rows("transaction")));
  }
  for (const char* table : MARKET_TABLES) {
    EXPECT_EQ(count_rows(table), 0) << table;
  }

  // The copy is the file as it was, whole, and readable by the owner alone; a file of any older
  // layout gets this one copy.
  ASSERT_TRUE(QFileInfo::exists(backup_));
  EXPECT_EQ(database_content(backup_), content_before);
  EXPECT_EQ(stored_values_of_layout(backup_, release.layout_version), before);
  // The wildcard would also catch a copy named after an intermediate version, such as .before-v2,
  // so an upgrade over two steps must still leave one.
  EXPECT_EQ(QDir(folder_.path()).entryList({QStringLiteral("*.before-v*")}, QDir::Files),
            QStringList{QFileInfo(backup_).fileName()});
  {
    SQLite::Database copy(backup_.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
  }
  // Masks out the owner's bits; the remainder must be empty, meaning that neither group nor others
  // may read or write.
  EXPECT_EQ(QFileInfo(backup_).permissions() &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_FALSE(QFileInfo::exists(backup_ + QStringLiteral(".partial")));

  // A save after the upgrade reads back with its type.
  {
    // Writing a row first means that the second start is tried on an upgraded file that has since
    // been used.
    TestSession session;
    add_transaction(session, TransactionBuilder(QStringLiteral("NEW")));
    session.commit();
  }
  const std::vector<std::string> upgraded = stored_values_of_layout(path_, 2);
  const QByteArray file = database_bytes(path_);
  const QByteArray copy = file_bytes(backup_);
  const DatabaseInitStatus second = initialize_database(test_database());
  EXPECT_EQ(second.message, QStringLiteral("Initialized successfully"));
  // Bytes are compared here, not values, so even a rewrite with equal content would fail for the
  // file or its copy.
  EXPECT_EQ(database_bytes(path_), file);
  EXPECT_EQ(file_bytes(backup_), copy);
  EXPECT_EQ(stored_values_of_layout(path_, 2), upgraded);
  EXPECT_EQ(user_version(path_), 3);
}

INSTANTIATE_TEST_SUITE_P(Files, ReleaseFileUpgradeTest, ::testing::ValuesIn(release_files()), CaseName());

TEST_F(SchemaUpgradeTest, ACopyAlreadyThereIsKept) {
  copy_fixture(FIRST_LAYOUT_EXAMPLE_FILE);
  {
    // The content is not a database on purpose: finding these exact bytes afterwards proves that
    // the upgrade went ahead to version 3 without replacing the file.
    QFile earlier(backup_);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier copy");
  }
  const std::vector<std::string> before = first_layout_stored_values(path_);
  EXPECT_EQ(initialize_database(test_database()).message, QStringLiteral("Initialized successfully"));
  EXPECT_EQ(user_version(path_), 3);
  EXPECT_EQ(first_layout_stored_values(path_), before);
  EXPECT_EQ(file_bytes(backup_), QByteArray("an earlier copy"));
}

TEST_F(SchemaUpgradeTest, BrandNewFileHasTheUpgradedLayoutAndNoCopy) {
  // No example file was copied, so the path does not exist yet and the start has to create it,
  // filling in ten example rows.
  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_EQ(status.message, QStringLiteral("Initialized successfully with example data"));
  EXPECT_EQ(user_version(path_), 3);
  EXPECT_FALSE(QFileInfo::exists(backup_));
  EXPECT_EQ(query_text(R"(SELECT COUNT(*) FROM "transaction" WHERE type = 'BUY')"), "10");

  // Its layout is the one an upgraded file of every release before gets: the same tables and
  // indexes, made by the same statements.
  const auto layout = [](const QString& path) {
    // Sorting by type and name makes the text independent of creation order. Automatic indexes
    // have NULL as their sql, and joining NULL would make the whole entry NULL, which group_concat
    // skips; ifnull keeps them in the comparison.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement schema(db, R"(SELECT group_concat(type || ' ' || name || ': ' || ifnull(sql, '-'), char(10))
FROM (SELECT * FROM sqlite_master ORDER BY type, name))");
    return schema.executeStep() ? schema.getColumn(0).getString() : std::string();
  };
  for (const ReleaseFile& release : release_files()) {
    SCOPED_TRACE(release.name);
    // Each release gets a folder of its own because the file name is the same every time.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString upgraded = other.filePath(QStringLiteral("portfolio_app.db"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(release.file), upgraded));
    QFile::setPermissions(upgraded, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
      // While this inner scope lives, test_database() stands for the copied file, so the brand new
      // file at path_ is left alone.
      TestDatabaseScope scope(upgraded);
      ASSERT_TRUE(initialize_database(test_database()).success);
    }
    EXPECT_EQ(layout(path_), layout(upgraded));
  }
}

// Tables of a later layout come with the upgrade alone, which runs only once the file's copy is
// written: making the missing tables of an older file adds none of them.
TEST_F(SchemaUpgradeTest, MissingTablesOfAnOlderFileAreThoseOfItsOwnLayout) {
  copy_fixture(SECOND_LAYOUT_EXAMPLE_FILE);
  {
    Session session(path_);
    // Dropping a table of layout 2 gives create_tables something to add, so the test shows both
    // that it restores this table and that it stops there.
    session.connection().exec("DROP TABLE target_allocation");
    create_tables(session);
    session.commit();
  }
  EXPECT_EQ(user_version(path_), 2);
  EXPECT_EQ(count_rows("target_allocation"), 0);
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'market%'"), "0");
  {
    // Calls the upgrade step directly, without initialize_database, so its effect on tables and
    // version is seen alone; the commit makes it visible to the checks that follow.
    Session session(path_);
    upgrade_schema(session);
    session.commit();
  }
  EXPECT_EQ(user_version(path_), 3);
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'market%'"), "4");
}

// A file of a later layout: the same tables, a column this program does not know, a higher version.
struct NewerFile {
  const char* name;
  bool write_ahead_log;
};

void PrintTo(const NewerFile& c, std::ostream* os) { *os << c.name; }

const NewerFile NEWER_FILES[] = {{"write_ahead_log", true}, {"rollback_journal", false}};

class NewerLayoutTest : public SchemaUpgradeTest, public ::testing::WithParamInterface<NewerFile> {};

TEST_P(NewerLayoutTest, OpensReadOnlyAndIsNeverChanged) {
  copy_fixture(FIRST_LAYOUT_EXAMPLE_FILE);
  // Brings the file to version 3 first, so that the added column and version 4 put it exactly one
  // step ahead of the program.
  ASSERT_TRUE(initialize_database(test_database()).success);
  {
    SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
    db.exec(R"(ALTER TABLE "transaction" ADD COLUMN lot TEXT)");
    db.exec("PRAGMA user_version = 4");
    if (!GetParam().write_ahead_log) {
      // SQLite records leaving write-ahead mode in the file itself, so the change still holds when
      // the file is next opened.
      db.exec("PRAGMA journal_mode=DELETE");
    }
  }
  // The first start left a copy here. Removing it lets the final check show that opening the newer
  // file makes none.
  QFile::remove(backup_);
  const QByteArray before = database_bytes(path_);

  const DatabaseInitStatus status = initialize_database(test_database());
  EXPECT_TRUE(status.success);
  EXPECT_TRUE(status.read_only);
  EXPECT_EQ(status.message, QStringLiteral("This database was made by a newer version of Tallyvane; it is open "
                                           "read-only and nothing is changed."));
  EXPECT_NE(test_database().access(), DatabaseAccess::ReadWrite);
  {
    TestSession session;
    // The rows must still be listed although the table now has a column that the store does not
    // know, and only the attempt to add one is refused.
    EXPECT_EQ(list_transactions(session).size(), 12u);
    EXPECT_THROW(add_transaction(session, TransactionBuilder(QStringLiteral("NEW"))), DatabaseError);
  }
  EXPECT_EQ(database_bytes(path_), before);
  EXPECT_EQ(user_version(path_), 4);
  EXPECT_FALSE(QFileInfo::exists(backup_));
}

INSTANTIATE_TEST_SUITE_P(Files, NewerLayoutTest, ::testing::ValuesIn(NEWER_FILES), CaseName());

}  // namespace
}  // namespace tallyvane
