#include "app/ui/widgets/chart_canvas.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tallyvane {

namespace {

constexpr double FIGURE_WIDTH_INCHES = 5.0;
constexpr double FIGURE_HEIGHT_INCHES = 3.0;
constexpr double FIGURE_DPI = 100.0;
constexpr double CHART_FONT_POINTS = 10.0;
constexpr double EDGE_PADDING_FONT_SIZES = 1.2;

// Size of a tick label as the canvas lays it out, turned by the axis's rotation.
QSizeF rotated_label_size(const QCPAxis* axis, const QString& text) {
  const QRect box = QFontMetrics(axis->tickLabelFont()).boundingRect(0, 0, 0, 0, Qt::TextDontClip, text);
  const double radians = qDegreesToRadians(axis->tickLabelRotation());
  const double c = std::abs(std::cos(radians));
  const double s = std::abs(std::sin(radians));
  return {box.width() * c + box.height() * s, box.width() * s + box.height() * c};
}

}  // namespace

ChartCanvas::ChartCanvas(QWidget* parent) : QCustomPlot(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAntialiasedElements(QCP::aeAll);
  setAutoAddPlottableToLegend(false);
  setInteractions(QCP::Interactions());
  setBackground(QBrush(Qt::white));
}

QSize ChartCanvas::sizeHint() const {
  return {static_cast<int>(FIGURE_WIDTH_INCHES * FIGURE_DPI), static_cast<int>(FIGURE_HEIGHT_INCHES * FIGURE_DPI)};
}

QSize ChartCanvas::minimumSizeHint() const { return {50, 50}; }

void ChartCanvas::request_replot() {
  if (replot_pending_) {
    return;
  }
  replot_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    replot_pending_ = false;
    replot();
  });
}

void ChartCanvas::wheelEvent(QWheelEvent* event) { event->ignore(); }

void ChartCanvas::resizeEvent(QResizeEvent* event) {
  if (isVisible() && !replot_pending_) {
    // Follow the user's resizing at once.
    QCustomPlot::resizeEvent(event);
    return;
  }
  // A size that comes with a new chart (the canvas being shown and laid out) joins the
  // pending repaint instead of drawing the figure once more right away.
  setViewport(rect());
  request_replot();
}

int ChartCanvas::edge_padding() const {
  const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
  return static_cast<int>(std::lround(EDGE_PADDING_FONT_SIZES * CHART_FONT_POINTS * dpi / 72.0));
}

QMargins ChartCanvas::tick_label_overflow(QCPAxisRect* rect) const {
  const QRect allowed = rect->outerRect();
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  for (QCPAxis* axis : rect->axes()) {
    if (!axis->visible() || !axis->tickLabels()) {
      continue;
    }
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const bool rotated = axis->tickLabelRotation() != 0.0;
    for (qsizetype i = 0; i < std::min(ticks.size(), labels.size()); ++i) {
      if (!axis->range().contains(ticks[i])) {
        continue;
      }
      const double pixel = axis->coordToPixel(ticks[i]);
      const QSizeF size = rotated_label_size(axis, labels[i]);
      // Unrotated labels are centred on their tick; a rotated one may lie wholly to one side.
      const double before =
          rotated ? (horizontal ? size.width() : size.height()) : (horizontal ? size.width() : size.height()) / 2.0;
      const double after = before;
      if (horizontal) {
        left = std::max(left, static_cast<int>(std::ceil(allowed.left() - (pixel - before))));
        right = std::max(right, static_cast<int>(std::ceil(pixel + after - allowed.right())));
      } else {
        top = std::max(top, static_cast<int>(std::ceil(allowed.top() - (pixel - before))));
        bottom = std::max(bottom, static_cast<int>(std::ceil(pixel + after - allowed.bottom())));
      }
    }
  }
  return {std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
}

QMargins ChartCanvas::text_overflow(QCPAxisRect* rect) const {
  const QRect allowed = rect->outerRect();
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  for (int i = 0; i < itemCount(); ++i) {
    const auto* text = qobject_cast<const QCPItemText*>(item(i));
    if (text == nullptr || !text->visible() || text->clipToAxisRect() || text->clipAxisRect() != rect) {
      continue;
    }
    const QRectF box = QRectF(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition()).normalized();
    left = std::max(left, static_cast<int>(std::ceil(allowed.left() - box.left())));
    top = std::max(top, static_cast<int>(std::ceil(allowed.top() - box.top())));
    right = std::max(right, static_cast<int>(std::ceil(box.right() - allowed.right())));
    bottom = std::max(bottom, static_cast<int>(std::ceil(box.bottom() - allowed.bottom())));
  }
  return {left, top, right, bottom};
}

void ChartCanvas::updateLayout() {
  const int padding = edge_padding();
  plotLayout()->setMargins(QMargins(padding, padding, padding, padding));
  plotLayout()->setOuterRect(viewport());
  const QList<QCPAxisRect*> rects = axisRects();
  for (QCPAxisRect* rect : rects) {
    rect->setMinimumMargins(QMargins(0, 0, 0, 0));
  }
  QCustomPlot::updateLayout();

  // Tick labels at the ends of an axis, and the texts beyond a bar's end or above a point, stick
  // out of the axis rect; where they would leave the figure, widen that side's margin and lay out
  // once more. A text moves with its data as the axes shrink, so a few rounds may be needed.
  constexpr int MAX_ROUNDS = 4;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    bool widened = false;
    for (QCPAxisRect* rect : rects) {
      const QMargins ticks = tick_label_overflow(rect);
      const QMargins texts = text_overflow(rect);
      const QMargins overflow(std::max({0, ticks.left(), texts.left()}), std::max({0, ticks.top(), texts.top()}),
                              std::max({0, ticks.right(), texts.right()}),
                              std::max({0, ticks.bottom(), texts.bottom()}));
      if (!overflow.isNull()) {
        rect->setMinimumMargins(rect->margins() + overflow);
        widened = true;
      }
    }
    if (!widened) {
      break;
    }
    QCustomPlot::updateLayout();
  }
}

}  // namespace tallyvane
