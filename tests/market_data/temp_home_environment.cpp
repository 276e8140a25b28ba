#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/config/paths.h"

namespace tallyvane {
namespace {

// Keeps the market-data cache folder (and every other app folder) inside a throw-away home.
class TempHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(home_->isValid());
    qputenv("TALLYVANE_HOME", home_->path().toUtf8());
    qunsetenv("TALLYVANE_DB_PATH");
    reset_app_paths_for_tests();
    ASSERT_TRUE(app_paths().market_data_cache_dir.startsWith(home_->path()));
  }

  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<QTemporaryDir> home_;
};

[[maybe_unused]] ::testing::Environment* const temp_home = ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);

}  // namespace
}  // namespace tallyvane
