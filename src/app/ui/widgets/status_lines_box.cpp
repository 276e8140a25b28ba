#include "app/ui/widgets/status_lines_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tallyvane {

StatusLinesBox::StatusLinesBox(const QList<QLabel*>& lines, int max_lines, QWidget* parent)
    : QScrollArea(parent), lines_(lines), max_lines_(std::max(1, max_lines)) {
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (QLabel* line : lines_) {
    layout->addWidget(line);
  }
  // The application style paints plain widgets grey; this name lets the card's white show through.
  for (QWidget* part : {static_cast<QWidget*>(this), viewport(), content}) {
    part->setObjectName(QStringLiteral("statusLinesBox"));
  }
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setWidget(content);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  fit();
}

void StatusLinesBox::fit() {
  const bool any = std::any_of(lines_.begin(), lines_.end(), [](const QLabel* line) { return !line->isHidden(); });
  setVisible(any);
  if (!any) {
    return;
  }
  QWidget* content = widget();
  // The lines' padding and border come from the style sheet, which applies at polish: measured
  // before it, a line reads shorter than it is drawn.
  for (QLabel* line : lines_) {
    line->ensurePolished();
  }
  content->layout()->invalidate();
  content->layout()->activate();
  const int width = viewport()->width();
  const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  int line_height = 0;
  for (const QLabel* line : lines_) {
    line_height = std::max(line_height, line->fontMetrics().lineSpacing());
  }
  // Two lines' worth on top for the lines' padding and borders.
  const int cap = (max_lines_ + 2) * line_height;
  const int height = std::min(wanted, cap) + 2 * frameWidth();
  if (minimumHeight() != height || maximumHeight() != height) {
    setFixedHeight(height);
  }
}

void StatusLinesBox::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) {
    fit();
  }
}

}  // namespace tallyvane
