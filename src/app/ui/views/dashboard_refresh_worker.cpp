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
#include "app/services/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/ui/views/dashboard_view.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.dashboard_view");
  return instance;
}

const QString CANCELLED_MESSAGE = QStringLiteral("The live refresh was cancelled.");

// Passes lookups through until the refresh is cancelled; afterwards answers "no data" without
// asking, so a closing window waits for one lookup at most.
class CancellableProvider final : public MarketDataProvider {
 public:
  CancellableProvider(std::shared_ptr<MarketDataProvider> inner, std::shared_ptr<std::atomic<bool>> cancelled)
      : inner_(std::move(inner)), cancelled_(std::move(cancelled)) {}

  PriceQuote get_latest_price(const QString& symbol) override {
    if (cancelled_->load()) {
      PriceQuote quote;
      quote.symbol = symbol.trimmed().toUpper();
      quote.error_message = CANCELLED_MESSAGE;
      return quote;
    }
    return inner_->get_latest_price(symbol);
  }
  std::optional<QString> detect_asset_type(const QString& symbol) override {
    return cancelled_->load() ? std::nullopt : inner_->detect_asset_type(symbol);
  }
  std::optional<QString> get_sector(const QString& symbol) override {
    return cancelled_->load() ? std::nullopt : inner_->get_sector(symbol);
  }
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override {
    return cancelled_->load() ? std::nullopt : inner_->get_etf_lookthrough_data(symbol);
  }

 private:
  std::shared_ptr<MarketDataProvider> inner_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The same for exchange rates. It never reaches a client of its own: both lookups go to `inner`.
class CancellableConversion final : public CurrencyConversionService {
 public:
  CancellableConversion(std::shared_ptr<CurrencyConversionService> inner,
                        std::shared_ptr<std::atomic<bool>> cancelled)
      : inner_(std::move(inner)), cancelled_(std::move(cancelled)) {}

  std::optional<double> get_latest_rate(const QString& from_currency, const QString& to_currency) override {
    return cancelled_->load() ? std::nullopt : inner_->get_latest_rate(from_currency, to_currency);
  }
  std::optional<double> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                            const QDate& on_date) override {
    return cancelled_->load() ? std::nullopt : inner_->get_historical_rate(from_currency, to_currency, on_date);
  }

 private:
  std::shared_ptr<CurrencyConversionService> inner_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

#if defined(__SANITIZE_THREAD__)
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
_RefreshHandoff::_RefreshHandoff() { refresh_handoff_mutex.lock(); }
_RefreshHandoff::~_RefreshHandoff() { refresh_handoff_mutex.unlock(); }
void _accept_refresh_handoff() {
  const std::lock_guard<std::mutex> lock(refresh_handoff_mutex);
}
#else
_RefreshHandoff::_RefreshHandoff() = default;
_RefreshHandoff::~_RefreshHandoff() = default;
void _accept_refresh_handoff() {}
#endif

_DashboardRefreshWorker::_DashboardRefreshWorker(QString reporting_currency,
                                                 std::shared_ptr<const AppContext> context,
                                                 std::shared_ptr<MarketDataProvider> market_data_provider,
                                                 std::shared_ptr<CurrencyConversionService> conversion_service,
                                                 std::shared_ptr<std::atomic<bool>> cancelled)
    : reporting_currency_(std::move(reporting_currency)),
      context_(std::move(context)),
      cancelled_(std::move(cancelled)),
      market_data_provider_(std::make_shared<CancellableProvider>(std::move(market_data_provider), cancelled_)),
      conversion_service_(std::make_shared<CancellableConversion>(std::move(conversion_service), cancelled_)) {
  qRegisterMetaType<_DashboardRefreshResult>();
}

_DashboardRefreshWorker::~_DashboardRefreshWorker() = default;

std::vector<ReportingPositionSummary> _DashboardRefreshWorker::_compute_live_positions(
    const std::vector<Transaction>& transactions, const QString& reporting_currency,
    MarketDataProvider& market_data_provider, CurrencyConversionService& conversion_service) {
  return value_reporting_positions(transactions, reporting_currency, market_data_provider, conversion_service);
}

void _DashboardRefreshWorker::run() {
  _DashboardRefreshResult result;
  try {
    std::vector<Transaction> transactions;
    {
      // Closed before the first network lookup.
      auto session = context_->open_session();
      transactions = list_transactions(*session);
    }
    result.positions =
        _compute_live_positions(transactions, reporting_currency_, *market_data_provider_, *conversion_service_);
    result.summary =
        DashboardView::_build_live_dashboard_summary_from_positions(transactions, result.positions, reporting_currency_);
    result.valuation_complete = DashboardView::_is_complete_valuation(result.positions);
    result.refreshed_at = context_->clock->now();
  } catch (const std::exception& error) {
    logger()->warn("Live dashboard refresh failed: {}", error.what());
    const _RefreshHandoff handoff;
    emit failed(QString::fromUtf8(error.what()));
    return;
  } catch (...) {
    logger()->warn("Live dashboard refresh failed with an unknown error");
    const _RefreshHandoff handoff;
    emit failed(QStringLiteral("Unknown error"));
    return;
  }
  const _RefreshHandoff handoff;
  emit finished(result);
}

}  // namespace tallyvane
