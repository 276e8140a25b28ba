#include "app/ui/page_factories.h"

#include "app/services/app_context.h"
#include "app/ui/views/ai_insights_view.h"
#include "app/ui/views/header_only_view.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/views/settings_view.h"
#include "app/ui/views/transactions_view.h"

namespace tallyvane {

// One line per page: each factory is the only place that names its view class.
std::vector<PageEntry> make_page_entries(std::shared_ptr<const AppContext> context,
                                         const DatabaseInitStatus& db_status) {
  return {
      {PageId::Dashboard, QStringLiteral("Dashboard"),
       [] {
         return new HeaderOnlyView(
             QStringLiteral("Dashboard"),
             QStringLiteral("A compact portfolio snapshot with live market-aware totals and the key counts you "
                            "check most often."));
       }},
      {PageId::AIInsights, QStringLiteral("AI Insights"), [context] { return new AIInsightsView(context); }},
      {PageId::Transactions, QStringLiteral("Transactions"), [context] { return new TransactionsView(context); }},
      {PageId::Positions, QStringLiteral("Positions"), [context] { return new PositionsView(context); }},
      {PageId::Exposure, QStringLiteral("Exposure"),
       [] {
         return new HeaderOnlyView(
             QStringLiteral("Exposure"),
             QStringLiteral("Use ETF look-through data to estimate sector and issuer-level portfolio exposure with "
                            "clear partial-data labelling."));
       }},
      {PageId::Allocation, QStringLiteral("Allocation"),
       [] {
         return new HeaderOnlyView(
             QStringLiteral("Allocation"),
             QStringLiteral("Manage target allocation by asset class, review drift against current market values, "
                            "and plan new contributions in reporting currency."));
       }},
      {PageId::Settings, QStringLiteral("Settings"), [context, db_status] { return new SettingsView(context, db_status); }},
  };
}

}  // namespace tallyvane
