#include <QApplication>
#include <cstdio>
#include <exception>

#include "app/config/paths.h"
#include "app/services/app_context.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"

int main(int argc, char** argv) {
  using namespace tallyvane;

  DatabaseInitStatus db_status;
  try {
    db_status = prepare_start_up();
  } catch (const std::exception& error) {
    // Without its folders the program has no log and no database: stop before any window opens.
    std::fprintf(stderr, "Tallyvane cannot start: %s\n", error.what());
    return 1;
  }

  auto app = build_application(argc, argv);
  // After the application object: the system's credential store needs one.
  MainWindow window(make_production_context(app_paths()), db_status);
  window.show();
  return app->exec();
}
