#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <exception>

#include "app/config/command_line.h"
#include "app/config/paths.h"
#include "app/services/app_context.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/window_geometry.h"

int main(int argc, char** argv) {
  using namespace tallyvane;

  // Answered before anything starts: no folders, no log, no display needed.
  switch (classify_command_line(argc, argv)) {
    case CommandLineRequest::Help:
      std::fputs(help_text().c_str(), stdout);
      return 0;
    case CommandLineRequest::Version:
      std::fputs(version_text().c_str(), stdout);
      return 0;
    case CommandLineRequest::Run:
      break;
  }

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
  QSettings window_settings(window_settings_path(app_paths()), QSettings::IniFormat);
  restore_window_geometry(window, window_settings);
  QObject::connect(app.get(), &QCoreApplication::aboutToQuit,
                   [&window, &window_settings] { save_window_geometry(window, window_settings); });
  window.show();
  return app->exec();
}
