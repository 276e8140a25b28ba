// The reference for the start-up benchmark: a bare Qt Widgets window of the program's initial size,
// reporting its first painted frame through the same probe as the program.
#include <QApplication>
#include <QWidget>

#include "app/ui/first_frame_probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.resize(1200, 720);
  tallyvane::install_first_frame_probe(window);
  window.show();
  return app.exec();
}
