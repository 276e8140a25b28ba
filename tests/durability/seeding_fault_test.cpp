#include "app/db/database.h"
#include "app/db/session.h"
#include "support/core/case_name.h"
#include "support/core/sql.h"
#include "support/core/sqlite_faults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <ostream>

namespace tallyvane {
namespace {

// Beside the random kills: one seeded write of a first start fails on purpose, the last of its
// table (or the commit). The start reports the failure and leaves a brand-new file, with no table
// and no example row, and the next start seeds it whole.
struct SeedingFault {
  const char* name;
  const char* table;  // nullptr: the commit is refused
  int refused_insert;
};

void PrintTo(const SeedingFault& c, std::ostream* os) { *os << c.name; }

const SeedingFault SEEDING_FAULTS[] = {
    {"last_transaction", "transaction", 10},
    {"last_target", "target_allocation", 4},
    {"reporting_currency", "app_setting", 1},
    {"last_snapshot", "portfolio_snapshot", 6},
    {"commit", nullptr, 0},
};

class SeedingFaultTest : public ::testing::TestWithParam<SeedingFault> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    previous_ = database_path();
    path_ = folder_.filePath(QStringLiteral("portfolio_app.db"));
    set_database_path(path_);
  }
  void TearDown() override { set_database_path(previous_); }

  QTemporaryDir folder_;
  QString previous_;
  QString path_;
};

int table_count(const QString& path) {
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").getInt();
}

TEST_P(SeedingFaultTest, FailedSeedingLeavesABrandNewFileAndTheNextStartSeedsItWhole) {
  const SeedingFault& fault = GetParam();
  {
    const ScopedSqliteFault injected = fault.table != nullptr
                                           ? ScopedSqliteFault::refuse_insert_into(fault.table, fault.refused_insert)
                                           : ScopedSqliteFault::refuse_commits();
    const DatabaseInitStatus failed_start = initialize_database();
    EXPECT_FALSE(failed_start.success);
    EXPECT_TRUE(failed_start.message.startsWith(QStringLiteral("Initialization failed: ")))
        << failed_start.message.toStdString();
  }
  EXPECT_EQ(table_count(path_), 0);

  const DatabaseInitStatus next_start = initialize_database();
  EXPECT_EQ(next_start.message, QStringLiteral("Initialized successfully with example data"));
  EXPECT_EQ(count_rows("transaction", path_), 10);
  EXPECT_EQ(count_rows("target_allocation", path_), 4);
  EXPECT_EQ(count_rows("app_setting", path_), 1);
  EXPECT_EQ(count_rows("portfolio_snapshot", path_), 6);
}

INSTANTIATE_TEST_SUITE_P(Writes, SeedingFaultTest, ::testing::ValuesIn(SEEDING_FAULTS), CaseName());

}  // namespace
}  // namespace tallyvane
