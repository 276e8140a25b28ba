#pragma once

#include "app/ui/widgets/chart_widget.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <qcustomplot.h>

namespace tallyvane {

// Lets the deferred repaint run.
inline void process_events() {
  QApplication::processEvents();
  QApplication::processEvents();
}

// The canvas as drawn after its pending repaint.
inline QImage grab_canvas(ChartWidget& widget) {
  process_events();
  return widget.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline int count_pixels(const QImage& image, const std::function<bool(QRgb)>& match) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (match(line[x])) {
        ++count;
      }
    }
  }
  return count;
}

// Pixels close to `color` (antialiased edges differ a little).
inline int count_color(const QImage& image, const QColor& color, int tolerance = 6) {
  return count_pixels(image, [&](QRgb pixel) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
  });
}

// A chart widget shown at a fixed size, so layout passes are over before a test counts.
inline std::unique_ptr<ChartWidget> make_shown_widget(int width = 600, int height = 360) {
  auto widget = std::make_unique<ChartWidget>();
  widget->resize(width, height);
  widget->show();
  process_events();
  return widget;
}

}  // namespace tallyvane
