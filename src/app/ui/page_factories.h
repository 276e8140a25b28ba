#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/db/records.h"
#include "app/ui/page.h"

namespace tallyvane {

struct AppContext;

// Builds the page of one navigation entry when first needed; the window owns what it returns.
using ViewFactory = std::function<Page*()>;

struct PageEntry {
  PageId id;
  QString label;
  ViewFactory factory;
};

// The seven pages of the main window, in navigation order, built on the given context. Only the
// settings page sees db_status.
std::vector<PageEntry> make_page_entries(std::shared_ptr<const AppContext> context,
                                         const DatabaseInitStatus& db_status);

}  // namespace tallyvane
