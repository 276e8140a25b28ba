#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/utils/ui_thread.h"

int main(int argc, char** argv) {
  // Test discovery runs binaries without the CTest environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  tallyvane::mark_ui_thread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
