#pragma once

#include <QGuiApplication>

namespace tallyvane {

// Shows the wait cursor while a page blocks the UI thread on a network lookup; restored on every
// way out of the scope, exceptions included.
class BusyCursorGuard {
 public:
  BusyCursorGuard() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursorGuard() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursorGuard(const BusyCursorGuard&) = delete;
  BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;
};

}  // namespace tallyvane
