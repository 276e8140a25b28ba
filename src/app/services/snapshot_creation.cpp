/*
 * Takes one portfolio snapshot in a fixed order: the stored currency and the transactions are read
 * first, the live valuation is computed from those copies, and its summary is then saved through
 * the same database.
 */
#include "app/services/snapshot_creation.h"

#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/history_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/services/settings_service.h"

#include <memory>
#include <vector>

namespace tallyvane {

PortfolioSnapshot create_portfolio_snapshot(const DatabaseEngine& database, MarketDataProvider& market_data_provider,
                                            CurrencyConversionService& conversion_service,
                                            std::optional<int> dedupe_seconds, const Clock& clock) {
  const QString reporting_currency = load_reporting_currency(database);

  // Declared outside the block so that the list outlives the session, which is destroyed at the
  // closing brace.
  std::vector<Transaction> transactions;
  {
    // Closed before any network lookup starts.
    std::unique_ptr<Session> session = database.open_session();
    transactions = list_transactions(*session);
  }

  const DashboardSummary summary =
      value_live_dashboard_summary(transactions, reporting_currency, market_data_provider, conversion_service);
  return save_portfolio_snapshot_summary(database, summary, std::nullopt, dedupe_seconds, clock);
}

}  // namespace tallyvane
