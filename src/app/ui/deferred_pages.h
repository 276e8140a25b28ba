#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/db/records.h"
#include "app/ui/page_factories.h"

class QWidget;

namespace tallyvane {

// The main window's navigation entries before the code of their pages is loaded. The window needs
// only ids and labels to draw its first frame; the pages, the database and the outside services
// (network, keyring, charts) come from `load` once: after the first frame, or when a page is wanted
// before that.
class DeferredPages : public std::enable_shared_from_this<DeferredPages> {
 public:
  using Loader = std::function<std::vector<PageEntry>()>;

  // The entries in sidebar order, without their pages.
  static std::vector<std::pair<PageId, QString>> navigation_order();

  static std::shared_ptr<DeferredPages> create(Loader load);

  // One entry per page of navigation_order(); each factory loads the pages first if needed. A
  // failed load throws (the window reports it and tries again on the next selection).
  std::vector<PageEntry> entries();

  // Loads the pages unless done; true once they are there.
  bool load();
  bool loaded() const { return loaded_; }

  // Loads the pages on the first pass of the event loop after `window` has painted its first frame.
  void load_after_first_frame(QWidget& window);

 private:
  explicit DeferredPages(Loader load) : load_(std::move(load)) {}
  Page* build(PageId id);

  Loader load_;
  std::vector<PageEntry> pages_;
  bool loaded_ = false;
};

// Calls `then` once, on the pass of the event loop after `window` has painted its first frame.
// Of several, the one registered last runs first.
void run_after_first_frame(QWidget& window, std::function<void()> then);

// The program's loader: loads the pages library that sits next to the program (or in
// ../lib/tallyvane/modules once installed), which initialises the database (its status goes to the Settings
// page) and builds the seven entries on the production context. Throws std::runtime_error when the
// library cannot be loaded.
std::vector<PageEntry> load_pages_library();

}  // namespace tallyvane
