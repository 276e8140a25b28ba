/*
 * Holds the application's name and starting window size in one shared constant.
 */
#pragma once

#include "app/config/paths.h"

namespace tallyvane {

struct AppConfig {
  QString app_name;
  int window_width;
  int window_height;
};

inline const AppConfig APP_CONFIG{APP_NAME, 1200, 720};

}  // namespace tallyvane
