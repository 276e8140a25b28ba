#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QSettings;
class QWidget;

namespace tallyvane {

struct AppPaths;

// The file that remembers the main window's size and position between runs: "window.ini" in the
// home folder, next to the data it belongs with.
QString window_settings_path(const AppPaths& paths);

// Where a window remembered at `saved` (its geometry without the frame) goes on screens whose
// available areas are `screens`, the primary screen first. It stays where it was when its top edge
// can still be grabbed on one of them (shrunk if that screen is smaller than the window); otherwise
// it is centred on the screen it overlaps most (the primary one when it overlaps none), shrunk to
// fit it.
QRect place_on_screens(const QRect& saved, const QList<QRect>& screens);

// Applies the remembered geometry (brought back onto the current screens) and the maximised state,
// if any was saved; call before the window is first shown.
void restore_window_geometry(QWidget& window, QSettings& settings);

// Remembers the window's normal (not maximised) geometry and whether it is maximised.
void save_window_geometry(const QWidget& window, QSettings& settings);

}  // namespace tallyvane
