#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/config/command_line.h"
#include "app/config/paths.h"
#include "app/ui/application.h"
#include "app/ui/deferred_pages.h"
#include "app/ui/first_frame_probe.h"
#include "app/ui/instance_guard.h"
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

  try {
    prepare_folders_and_logging();
  } catch (const std::exception& error) {
    // Without its folders the program has no log and no database: stop before any window opens.
    std::fprintf(stderr, "Tallyvane cannot start: %s\n", error.what());
    return 1;
  }

  auto app = build_application(argc, argv);
  // Before anything opens the database: a second start on it only says so.
  InstanceGuard instance_guard(app_paths().db_path);
  if (instance_guard.claim() == InstanceGuard::Claim::HeldElsewhere) {
    return answer_second_start(instance_guard);
  }
  // The first frame needs only the sidebar and the "is loading" placeholder. The database, the
  // pages and what they use (keyring, network, charts) load right after it, before the first page
  // is built, and the Settings page gets the database status from there.
  const auto pages = DeferredPages::create(load_pages_library);
  const DatabaseInitStatus pending{false, app_paths().db_path, QStringLiteral("Not initialised yet")};
  MainWindow window(pending, pages->entries());
  QSettings window_settings(window_settings_path(app_paths()), QSettings::IniFormat);
  restore_window_geometry(window, window_settings);
  QObject::connect(app.get(), &QCoreApplication::aboutToQuit,
                   [&window, &window_settings] { save_window_geometry(window, window_settings); });
  QObject::connect(&instance_guard, &InstanceGuard::show_requested, &window, [&window] { bring_to_front(window); });
  pages->load_after_first_frame(window);
  run_after_first_frame(window, apply_application_icon);
  // Installed last so that its filter sees the first paint first and reports before the rest.
  install_first_frame_probe(window);
  window.show();
  return app->exec();
}
