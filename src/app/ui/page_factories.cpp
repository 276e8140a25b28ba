#include "app/ui/page_factories.h"

#include "app/services/app_context.h"
#include "app/ui/main_window.h"
#include "app/ui/views/ai_insights_view.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/views/dashboard_view.h"
#include "app/ui/views/exposure_view.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/settings_view.h"
#include "app/ui/views/transactions_view.h"

namespace tallyvane {

// One line per page: each factory is the only place that names its view class.
std::vector<PageEntry> make_page_entries(std::shared_ptr<const AppContext> context,
                                         const DatabaseInitStatus& db_status) {
  return {
      {PageId::Dashboard, QStringLiteral("Dashboard"), [context] { return new DashboardView(context); }},
      {PageId::AIInsights, QStringLiteral("AI Insights"), [context] { return new AIInsightsView(context); }},
      {PageId::Transactions, QStringLiteral("Transactions"), [context] { return new TransactionsView(context); }},
      {PageId::Positions, QStringLiteral("Positions"), [context] { return new PositionsView(context); }},
      {PageId::Exposure, QStringLiteral("Exposure"), [context] { return new ExposureView(context); }},
      {PageId::Allocation, QStringLiteral("Allocation"), [context] { return new AllocationView(context); }},
      {PageId::Settings, QStringLiteral("Settings"),
       [context, db_status] { return new SettingsView(context, db_status); }},
  };
}

// Next to the pages it builds, so that the window itself does not depend on them.
MainWindow::MainWindow(std::shared_ptr<const AppContext> context, const DatabaseInitStatus& db_status, QWidget* parent)
    : MainWindow(db_status, make_page_entries(std::move(context), db_status), parent) {}

}  // namespace tallyvane
