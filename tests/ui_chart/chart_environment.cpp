#include "app/config/paths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tallyvane {
namespace {

// Chart widgets make sure the application folders exist; keep them in a throw-away home.
class ChartHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(home_->isValid());
    qputenv("TALLYVANE_HOME", home_->path().toUtf8());
    reset_app_paths_for_tests();
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<QTemporaryDir> home_;
};

[[maybe_unused]] ::testing::Environment* const chart_home_environment =
    ::testing::AddGlobalTestEnvironment(new ChartHomeEnvironment);

}  // namespace
}  // namespace tallyvane
