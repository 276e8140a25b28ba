// Entry point of the pages library (tallyvane-pages.so), which the program loads after its first
// frame: the pages with the database stores, market data, keyring and charts they use. The
// program's own copies of the shared parts (logging, paths, the window and page base) take
// precedence over this library's, so both share one state.
#include <memory>
#include <vector>

#include "app/config/paths.h"
#include "app/db/database.h"
#include "app/services/app_context.h"
#include "app/ui/page_factories.h"

// The start-up steps the program leaves until after its first frame, in their usual order: the
// database, then the context with its keyring and market-data clients, then the pages.
extern "C" __attribute__((visibility("default"))) void tallyvane_make_pages(std::vector<tallyvane::PageEntry>* pages) {
  using namespace tallyvane;
  auto database = std::make_shared<DatabaseEngine>(app_paths().db_path);
  const DatabaseInitStatus db_status = initialize_database(*database);
  *pages = make_page_entries(make_production_context(app_paths(), database), db_status);
}
