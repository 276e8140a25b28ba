/*
 * Values the portfolio once and reports the outcome by signal. The constructor wraps the price
 * provider and the conversion service so that both ask a shared cancel flag; run() then reads the
 * transactions, closes the session, makes the lookups and emits either the result or an error
 * text. In ThreadSanitizer builds each emit happens under a lock that the receiving side takes
 * before it reads the event.
 */
#include "app/ui/views/dashboard_refresh_worker.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/ui/cancellable_market_data.h"
#include "app/ui/views/dashboard_view.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.dashboard_view");
  return instance;
}

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer by a macro, Clang through __has_feature. That query is nested in
// its own #if because a preprocessor without it could not parse the expression.
#define TALLYVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALLYVANE_TSAN 1
#endif
#endif

#ifdef TALLYVANE_TSAN
std::mutex refresh_handoff_mutex;
#endif

}  // namespace

#ifdef TALLYVANE_TSAN
// The worker emits while holding the lock; the view takes it before reading an event. A queued
// call can only be read after it was posted inside the worker's hold, so the sanitizer sees the
// order Qt's own (invisible) queue lock gives.
RefreshHandoff::RefreshHandoff() { refresh_handoff_mutex.lock(); }
RefreshHandoff::~RefreshHandoff() { refresh_handoff_mutex.unlock(); }
// Taking the lock and letting it go at once is enough: it waits until the worker's hold around the
// emit has ended.
void accept_refresh_handoff() { const std::lock_guard<std::mutex> lock(refresh_handoff_mutex); }
#else
RefreshHandoff::RefreshHandoff() = default;
RefreshHandoff::~RefreshHandoff() = default;
void accept_refresh_handoff() {}
#endif

// The cancel callbacks copy cancelled_, so that member must stay declared before the two services:
// members are initialised in declaration order, and a later flag would be copied before it exists.
// Each callback shares ownership of the flag.
DashboardRefreshWorker::DashboardRefreshWorker(QString reporting_currency, std::shared_ptr<const AppContext> context,
                                               std::shared_ptr<MarketDataProvider> market_data_provider,
                                               std::shared_ptr<CurrencyConversionService> conversion_service,
                                               std::shared_ptr<std::atomic<bool>> cancelled)
    : reporting_currency_(std::move(reporting_currency)),
      context_(std::move(context)),
      cancelled_(std::move(cancelled)),
      market_data_provider_(std::make_shared<CancellableProvider>(
          std::move(market_data_provider), [cancelled = cancelled_] { return cancelled->load(); })),
      conversion_service_(std::make_shared<CancellableConversion>(
          std::move(conversion_service), [cancelled = cancelled_] { return cancelled->load(); })) {
  // A result sent through a queued connection is copied by Qt's meta-type system, which needs the
  // type registered.
  qRegisterMetaType<DashboardRefreshResult>();
}

DashboardRefreshWorker::~DashboardRefreshWorker() = default;

std::vector<ReportingPositionSummary> DashboardRefreshWorker::compute_live_positions(
    const std::vector<Transaction>& transactions, const QString& reporting_currency,
    MarketDataProvider& market_data_provider, CurrencyConversionService& conversion_service) {
  return value_reporting_positions(transactions, reporting_currency, market_data_provider, conversion_service);
}

void DashboardRefreshWorker::run() {
  DashboardRefreshResult result;
  try {
    std::vector<Transaction> transactions;
    {
      // Closed before the first network lookup.
      auto session = context_->open_session();
      transactions = list_transactions(*session);
    }
    result.positions =
        compute_live_positions(transactions, reporting_currency_, *market_data_provider_, *conversion_service_);
    result.summary =
        DashboardView::build_live_dashboard_summary_from_positions(transactions, result.positions, reporting_currency_);
    result.skipped_transactions = skipped_transaction_warnings(transactions);
    result.valuation_complete =
        DashboardView::is_complete_valuation(result.positions) && result.skipped_transactions.isEmpty();
    result.refreshed_at = context_->clock->now();
  } catch (const std::exception& error) {
    logger()->warn("Live dashboard refresh failed: {}", error.what());
    const RefreshHandoff handoff;
    emit failed(QString::fromUtf8(error.what()));
    return;
  } catch (...) {
    logger()->warn("Live dashboard refresh failed with an unknown error");
    const RefreshHandoff handoff;
    emit failed(QStringLiteral("Unknown error"));
    return;
  }
  // This emit stands outside the try block, so an exception from a directly connected slot cannot
  // lead to a second signal.
  const RefreshHandoff handoff;
  emit finished(result);
}

}  // namespace tallyvane
