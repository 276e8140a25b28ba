#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "app/platform/yahoo_client.h"
#include "app/providers/market_data_provider.h"

namespace tallyvane {

// Market data from Yahoo Finance through the market-data client. Every failure of the client ends
// in an unsuccessful record or an absent value; nothing is thrown and nothing is cached.
class YahooFinanceProvider : public MarketDataProvider {
 public:
  // Uses the given client, or the production Yahoo client (made on first use) when none is given.
  explicit YahooFinanceProvider(std::shared_ptr<YahooClient> client = nullptr);

  PriceQuote get_latest_price(const QString& symbol) override;
  std::optional<QString> detect_asset_type(const QString& symbol) override;
  std::optional<QString> get_sector(const QString& symbol) override;
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override;

 private:
  YahooClient& _client();
  void _configure_cache_location();
  std::unique_ptr<YahooTicker> _open_ticker(const QString& symbol);

  static std::optional<QVariantMap> _load_info(YahooTicker& ticker);
  static QVariantMap _coerce_mapping(const std::optional<QVariantMap>& value);
  static QVariantMap _coerce_mapping(const std::shared_ptr<const QuickQuote>& snapshot);
  static std::optional<double> _extract_price_from_snapshot(const QVariantMap& snapshot);
  static std::optional<double> _extract_price_from_info(const QVariantMap& info);
  static std::optional<double> _extract_price_from_history(YahooTicker& ticker);
  static std::optional<QString> _extract_name(const QVariantMap& info);
  static std::optional<QString> _map_asset_type(const QVariantMap& info);
  static WeightMap _extract_sector_weightings(const FundData& fund_data);
  static std::vector<HoldingExposure> _extract_top_holdings(const FundData& fund_data);
  static std::optional<WeightMap> _extract_asset_classes(const FundData& fund_data);
  static QString _normalize_sector_name(const QString& name);
  static QString _normalize_label(const QString& label);
  static std::optional<double> _extract_float(const QVariantMap& values, const QString& key);
  static std::optional<QString> _extract_string(const QVariantMap& values, const QString& key);
  static bool _contains_any(const QString& text, const QStringList& needles);

  std::shared_ptr<YahooClient> client_;
};

}  // namespace tallyvane
