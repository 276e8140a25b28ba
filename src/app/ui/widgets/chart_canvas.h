#pragma once

#include <qcustomplot.h>

namespace tallyvane {

// The QCustomPlot that displays a chart figure: nominally 5 x 3 inches at 100 dpi, and laid
// out so that tick labels, axis labels and titles stay inside the widget with a padding of
// 1.2 times the font size around its edges.
class ChartCanvas : public QCustomPlot {
 public:
  explicit ChartCanvas(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Space kept free around the figure's edges, in pixels.
  int edge_padding() const;

  QBrush figure_background() const { return mBackgroundBrush; }

  // Replots at the next idle moment of the event loop; requests made before then give one
  // replot.
  void request_replot();
  bool replot_pending() const { return replot_pending_; }

 protected:
  void updateLayout() override;
  void resizeEvent(QResizeEvent* event) override;
  // A chart neither zooms nor pans: the wheel goes on to the page around it, which scrolls.
  void wheelEvent(QWheelEvent* event) override;

 private:
  QMargins tick_label_overflow(QCPAxisRect* rect) const;
  // How far the texts at bar ends and data points, which are not clipped to the axes, reach out of
  // the axes' outer rect on each side.
  QMargins text_overflow(QCPAxisRect* rect) const;

  bool replot_pending_ = false;
};

}  // namespace tallyvane
