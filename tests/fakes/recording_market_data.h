#pragma once

#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace tallyvane {

using MarketDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Notes the calls of a market-data interface as text ("get_latest_price AAPL",
// "prefetch_sectors AAPL,MSFT", "set_bypass_quote_cache true") together with the deadline in force
// when each came. Safe to use from several threads.
class CallRecorder {
 public:
  struct Entry {
    QString call;
    MarketDeadline deadline;  // the one in force when the call came (set_deadline: the new one)
  };

  void note(const QString& call);
  void note_deadline(MarketDeadline deadline);

  std::vector<Entry> entries() const;
  QStringList calls() const;
  // The arguments of every set_deadline, in call order.
  std::vector<MarketDeadline> deadlines_set() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  MarketDeadline deadline_;
  std::vector<Entry> entries_;
};

// A FakeMarketDataProvider that also records every virtual of the interface, the ones with a
// default included.
class RecordingMarketDataProvider : public FakeMarketDataProvider {
 public:
  PriceQuote get_latest_price(const QString& symbol) override;
  std::optional<QString> detect_asset_type(const QString& symbol) override;
  std::optional<QString> get_sector(const QString& symbol) override;
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override;
  std::optional<std::vector<SplitEvent>> get_splits(const QString& symbol) override;
  void prefetch_latest_prices(const std::vector<QString>& symbols) override;
  void prefetch_sectors(const std::vector<QString>& symbols) override;
  void prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) override;
  void prefetch_splits(const std::vector<QString>& symbols) override;
  void discard_prefetched() override;
  void set_bypass_quote_cache(bool bypass) override;
  void set_deadline(MarketDeadline deadline) override;

  CallRecorder recorder;
};

// The same for a FakeConversionService.
class RecordingConversionService : public FakeConversionService {
 public:
  std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<Decimal> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                             const QDate& on_date) override;
  void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) override;
  void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) override;
  void discard_prefetched() override;
  void set_bypass_quote_cache(bool bypass) override;
  void set_deadline(MarketDeadline deadline) override;

  CallRecorder recorder;
};

}  // namespace tallyvane
