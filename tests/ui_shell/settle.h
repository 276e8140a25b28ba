#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QVariant>
#include <QWidget>

#include "app/ui/background_task.h"

namespace tallyvane {

// Runs the event loop until the page has not been busy for 200 ms (10 s at most), then lets its
// background work finish.
inline void settle(const QWidget* page) {
  const QDeadlineTimer deadline(10000);
  QElapsedTimer quiet;
  quiet.start();
  while (!deadline.hasExpired() && quiet.elapsed() < 200) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (page != nullptr && page->property("busy").toBool()) {
      quiet.restart();
    }
  }
  wait_for_background_tasks();
  QCoreApplication::processEvents();
}

}  // namespace tallyvane
