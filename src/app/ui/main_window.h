#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/db/records.h"
#include "app/ui/page_factories.h"

class QListWidget;
class QStackedWidget;
class QShowEvent;

namespace tallyvane {

// The one top-level window: a sidebar of seven entries and one lazily built page per entry.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The least window size every page is laid out for.
  static constexpr int kMinimumWidth = 800;
  static constexpr int kMinimumHeight = 600;

  // The seven pages, built on `context`.
  MainWindow(std::shared_ptr<const AppContext> context, const DatabaseInitStatus& db_status,
             QWidget* parent = nullptr);
  // Builds the window with the given entries instead of the seven pages (tests inject fake views).
  MainWindow(const DatabaseInitStatus& db_status, std::vector<PageEntry> entries, QWidget* parent = nullptr);

  const DatabaseInitStatus& db_status() const { return db_status_; }
  QListWidget* navigation() const { return navigation_; }
  QStackedWidget* content_stack() const { return content_stack_; }
  int entry_count() const { return static_cast<int>(_view_factories.size()); }
  // The view of a row once built; nullptr before (or for an index out of range).
  Page* view_at(int index) const;
  // The row of a navigation entry, or -1 when the window has no such page.
  int index_of(PageId id) const;
  QWidget* host_at(int index) const;

  void _register_view(PageId id, const QString& label, ViewFactory factory);
  // Builds the view of a row unless it exists; true only when it was built by this call.
  bool _ensure_view(int index);
  void _on_navigation_changed(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* _build_sidebar_panel();
  // Ctrl+1 ... Ctrl+7 open the pages in sidebar order; Ctrl+Q closes the window (and the program).
  void _build_shortcuts();
  QWidget* _build_content_surface();

  DatabaseInitStatus db_status_;
  QListWidget* navigation_ = nullptr;
  QStackedWidget* content_stack_ = nullptr;
  std::vector<ViewFactory> _view_factories;
  std::vector<Page*> _view_instances;  // nullptr until built
  std::vector<PageId> _view_ids;
  std::vector<QWidget*> _view_hosts;
  std::vector<QString> _view_labels;
  bool _initial_view_requested = false;
};

}  // namespace tallyvane
