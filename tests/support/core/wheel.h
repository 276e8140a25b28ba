#pragma once

#include <QApplication>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>

namespace tallyvane {

// One notch of the wheel down over the middle of `target`, handed on to each parent while nobody
// takes it, as the application does with a real mouse's wheel (an event sent by hand is not). For
// the ui test areas only: it needs Qt Widgets.
inline void wheel_down_over(QWidget* target) {
  QPointF local(target->width() / 2.0, target->height() / 2.0);
  const QPointF global = target->mapToGlobal(local);
  for (QWidget* widget = target; widget != nullptr; widget = widget->parentWidget()) {
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    if (wheel.isAccepted() || widget->isWindow()) {
      return;
    }
    local = widget->mapToParent(local);
  }
}

}  // namespace tallyvane
