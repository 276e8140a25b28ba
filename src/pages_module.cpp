// Entry point of the pages library (tallyvane-pages.so), which the program loads after its first
// frame: the pages with the database stores, market data, keyring and charts they use. The
// program's own copies of the shared parts (logging, paths, the window and page base) take
// precedence over this library's, so both share one state.
#include <memory>
#include <vector>

#include "app/config/paths.h"
#include "app/services/app_context.h"
#include "app/ui/page_factories.h"

extern "C" __attribute__((visibility("default"))) void tallyvane_make_pages(
    const tallyvane::DatabaseInitStatus* db_status, std::vector<tallyvane::PageEntry>* pages) {
  using namespace tallyvane;
  *pages = make_page_entries(make_production_context(app_paths()), *db_status);
}
