#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/db/records.h"
#include "app/ui/page_factories.h"

class QCloseEvent;
class QListWidget;
class QStackedWidget;
class QShowEvent;

namespace tallyvane {

// The one top-level window: a sidebar of seven entries and one lazily built page per entry.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The least window size every page is laid out for.
  static constexpr int MINIMUM_WIDTH = 800;
  static constexpr int MINIMUM_HEIGHT = 600;

  // The seven pages, built on `context`.
  MainWindow(std::shared_ptr<const AppContext> context, const DatabaseInitStatus& db_status, QWidget* parent = nullptr);
  // Builds the window with the given entries instead of the seven pages (tests inject fake views).
  MainWindow(const DatabaseInitStatus& db_status, std::vector<PageEntry> entries, QWidget* parent = nullptr);

  const DatabaseInitStatus& db_status() const { return db_status_; }
  QListWidget* navigation() const { return navigation_; }
  QStackedWidget* content_stack() const { return content_stack_; }
  int entry_count() const { return static_cast<int>(view_factories_.size()); }
  // The view of a row once built; nullptr before (or for an index out of range).
  Page* view_at(int index) const;
  // The row of a navigation entry, or -1 when the window has no such page.
  int index_of(PageId id) const;
  QWidget* host_at(int index) const;

  void register_view(PageId id, const QString& label, ViewFactory factory);
  // Builds the view of a row unless it exists; true only when it was built by this call.
  bool ensure_view(int index);
  void on_navigation_changed(int index);

 protected:
  void showEvent(QShowEvent* event) override;
  // Typed values not saved yet on any page: asks before they are lost (also for Ctrl+Q).
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* build_sidebar_panel();
  // Ctrl+1 ... Ctrl+7 open the pages in sidebar order; Ctrl+Q closes the window (and the program).
  void build_shortcuts();
  QWidget* build_content_surface();

  DatabaseInitStatus db_status_;
  QListWidget* navigation_ = nullptr;
  QStackedWidget* content_stack_ = nullptr;
  std::vector<ViewFactory> view_factories_;
  std::vector<Page*> view_instances_;  // nullptr until built
  std::vector<PageId> view_ids_;
  std::vector<QWidget*> view_hosts_;
  std::vector<QString> view_labels_;
  bool initial_view_requested_ = false;
};

}  // namespace tallyvane
