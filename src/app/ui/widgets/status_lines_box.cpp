#include "app/ui/widgets/status_lines_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tallyvane {

FittedLinesBox::FittedLinesBox(int spacing, QWidget* parent) : QScrollArea(parent) {
  auto* content = new QWidget();
  lines_layout_ = new QVBoxLayout(content);
  lines_layout_->setContentsMargins(0, 0, 0, 0);
  lines_layout_->setSpacing(spacing);
  // The application style paints plain widgets grey; this name lets what is behind show through.
  for (QWidget* part : {static_cast<QWidget*>(this), viewport(), content}) {
    part->setObjectName(QStringLiteral("statusLinesBox"));
  }
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setWidget(content);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedLinesBox::fit_height(int cap) {
  QWidget* content = widget();
  content->layout()->invalidate();
  content->layout()->activate();
  const int width = viewport()->width();
  const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  const int height = std::min(wanted, cap) + 2 * frameWidth();
  if (minimumHeight() != height || maximumHeight() != height) {
    setFixedHeight(height);
  }
}

void FittedLinesBox::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) {
    fit();
  }
}

StatusLinesBox::StatusLinesBox(const QList<QLabel*>& lines, int max_lines, QWidget* parent)
    : FittedLinesBox(8, parent), lines_(lines), max_lines_(std::max(1, max_lines)) {
  for (QLabel* line : lines_) {
    lines_layout()->addWidget(line);
  }
  fit();
}

void StatusLinesBox::fit() {
  const bool any = std::any_of(lines_.begin(), lines_.end(), [](const QLabel* line) { return !line->isHidden(); });
  setVisible(any);
  if (!any) {
    return;
  }
  // The lines' padding and border come from the style sheet, which applies at polish: measured
  // before it, a line reads shorter than it is drawn.
  int line_height = 0;
  for (QLabel* line : lines_) {
    line->ensurePolished();
    line_height = std::max(line_height, line->fontMetrics().lineSpacing());
  }
  // Two lines' worth on top for the lines' padding and borders.
  fit_height((max_lines_ + 2) * line_height);
}

}  // namespace tallyvane
