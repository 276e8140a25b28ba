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
  // Another page replaced stored data this one shows; the default reloads through refresh().
  virtual void reload_stored_data() { refresh(); }

 signals:
  // This page replaced stored data the other pages show (the example portfolio was cleared).
  void stored_data_replaced();
};

}  // namespace tallyvane
