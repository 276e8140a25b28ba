/*
 * Declares the application-wide Qt style sheet and the function that installs it.
 */
#pragma once

#include <QString>

class QApplication;

namespace tallyvane {

extern const QString APP_STYLE_SHEET;
void apply_app_style(QApplication& app);

}  // namespace tallyvane
