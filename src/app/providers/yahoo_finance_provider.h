#pragma once

#include <QString>
#include <chrono>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/platform/yahoo_client.h"
#include "app/providers/market_data_provider.h"
#include "app/providers/yahoo_tickers.h"

namespace tallyvane {

// Market data from Yahoo Finance through the market-data client. Every failure of the client ends
// in an unsuccessful record or an absent value; nothing is thrown. The client keeps answers for a
// while (see YahooResponseCache); the prefetch_* batches ask for many symbols at once.
class YahooFinanceProvider : public MarketDataProvider {
 public:
  // Throws std::invalid_argument for a null client. A client without a cache folder is pointed at
  // `market_data_cache_dir` (made when missing) before its first request.
  YahooFinanceProvider(std::shared_ptr<YahooClient> client, QString market_data_cache_dir);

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
  // Applies to this provider's client.
  void set_bypass_quote_cache(bool bypass) override;
  // Applies to this provider's client.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

 private:
  std::unique_ptr<YahooTicker> open_ticker(const QString& symbol);

  void prefetch(const std::vector<QString>& symbols, bool quote, bool info, bool fund_data, bool splits = false);
  static std::optional<YahooFields> load_info(YahooTicker& ticker, std::vector<MarketDataFailure>* failures = nullptr);
  static std::optional<QString> map_asset_type(const YahooFields& info);
  static WeightMap extract_sector_weightings(const FundData& fund_data);
  static std::vector<HoldingExposure> extract_top_holdings(const FundData& fund_data);
  static std::optional<WeightMap> extract_asset_classes(const FundData& fund_data);
  static QString normalize_sector_name(const QString& name);
  static QString normalize_label(const QString& label);
  static std::optional<QString> extract_string(const YahooFields& values, const QString& key);
  static bool contains_any(const QString& text, const QStringList& needles);

  std::shared_ptr<YahooClient> client_;
  PrefetchedTickers prefetched_;  // by normalised symbol
};

}  // namespace tallyvane
