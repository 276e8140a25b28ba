/*
 * Runs the linked GoogleTest cases inside a QCoreApplication, with main's thread marked as UI
 * thread.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/utils/ui_thread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  tallyvane::mark_ui_thread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
