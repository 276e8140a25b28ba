#include "app/ui/application.h"

#include <QFileInfo>
#include <QIcon>

#include "app/config/logging.h"
#include "app/config/paths.h"
#include "app/db/database.h"
#include "app/ui/app_style.h"
#include "app/utils/ui_thread.h"

namespace tallyvane {

void pin_local_time_zone() {
#if defined(Q_OS_LINUX)
  if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
    qputenv("TZ", ":/etc/localtime");
  }
#endif
}

void prepare_folders_and_logging() {
  pin_local_time_zone();
  app_paths();
  ensure_app_directories();
  // The chart facility keeps no configuration or cache folder of its own, so there is nothing to
  // point at the charts folder; ensure_app_directories has created it all the same.
  configure_logging();
}

std::unique_ptr<QApplication> build_application(int& argc, char** argv) {
  configure_logging();
  auto app = std::make_unique<QApplication>(argc, argv);
  mark_ui_thread();
  QApplication::setApplicationName(APP_NAME);
  QApplication::setApplicationVersion(APP_VERSION);
  QApplication::setOrganizationName(APP_VENDOR);
  // Matches the installed .desktop file, so desktops group the window under its launcher.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.brenmoor.Tallyvane"));
  apply_app_style(*app);
  return app;
}

void apply_application_icon() {
  // The program's own resources carry the icon (tools and tests built without them get none).
  QIcon icon;
  for (const int size : {32, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/tallyvane-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);
}

}  // namespace tallyvane
