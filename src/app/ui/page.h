#pragma once

#include <QWidget>

namespace tallyvane {

// The seven navigation entries, in sidebar order.
enum class PageId { Dashboard, AIInsights, Transactions, Positions, Exposure, Allocation, Settings };

// Base of every page in the main window. The window calls refresh() when the user comes back to a
// page that already exists; pages that only change through their own actions keep the default.
class Page : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Reloads what the page shows. The default does nothing.
  virtual void refresh() {}
  // True while the page holds typed values not saved yet; the window asks before they are lost.
  virtual bool has_unsaved_edits() const { return false; }
};

}  // namespace tallyvane
