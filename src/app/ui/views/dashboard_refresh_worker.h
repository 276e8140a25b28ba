#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

#include "app/db/records.h"
#include "app/domain/positions.h"

namespace tallyvane {

struct AppContext;
class MarketDataProvider;
class CurrencyConversionService;

// One live valuation, handed from the worker thread to the dashboard.
struct DashboardRefreshResult {
  DashboardSummary summary;
  std::vector<ReportingPositionSummary> positions;
  QDateTime refreshed_at;
  // Every position has its market value and P/L and no stored row was left out, so the totals are
  // the whole portfolio's.
  bool valuation_complete = false;
  // One line for each stored transaction left out because a value in it is no number or date.
  QStringList skipped_transactions;
};

// Values the portfolio once, on the thread it has been moved to. It owns the provider and
// conversion service it was given (made on the UI thread, used only here) and opens its own
// unit of work. Each run emits exactly one of finished / failed.
class DashboardRefreshWorker : public QObject {
  Q_OBJECT

 public:
  // Once `cancelled` is set (from any thread), lookups not yet started answer "no data" at once,
  // so the running one is the last to wait for; the result of a cancelled run is meant to be
  // discarded.
  DashboardRefreshWorker(QString reporting_currency, std::shared_ptr<const AppContext> context,
                         std::shared_ptr<MarketDataProvider> market_data_provider,
                         std::shared_ptr<CurrencyConversionService> conversion_service,
                         std::shared_ptr<std::atomic<bool>> cancelled);
  ~DashboardRefreshWorker() override;

  const QString& reporting_currency() const { return reporting_currency_; }

  // Every network lookup of the live refresh happens here.
  static std::vector<ReportingPositionSummary> compute_live_positions(const std::vector<Transaction>& transactions,
                                                                      const QString& reporting_currency,
                                                                      MarketDataProvider& market_data_provider,
                                                                      CurrencyConversionService& conversion_service);

 public slots:
  void run();

 signals:
  void finished(const tallyvane::DashboardRefreshResult& result);
  void failed(const QString& error_text);

 private:
  QString reporting_currency_;
  std::shared_ptr<const AppContext> context_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<MarketDataProvider> market_data_provider_;
  std::shared_ptr<CurrencyConversionService> conversion_service_;
};

// Queued signals hand their arguments over through the lock of Qt's event queue, which
// ThreadSanitizer cannot see (Qt is not instrumented). In ThreadSanitizer builds the worker emits
// inside a RefreshHandoff and the receiving view calls accept_refresh_handoff before it reads
// an event; both do nothing in other builds.
class RefreshHandoff {
 public:
  RefreshHandoff();
  ~RefreshHandoff();
  RefreshHandoff(const RefreshHandoff&) = delete;
  RefreshHandoff& operator=(const RefreshHandoff&) = delete;
};
void accept_refresh_handoff();

}  // namespace tallyvane

Q_DECLARE_METATYPE(tallyvane::DashboardRefreshResult)
