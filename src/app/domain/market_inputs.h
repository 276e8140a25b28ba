#pragma once

#include "app/providers/market_data_provider.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <optional>
#include <utility>

namespace tallyvane {

// Everything the analytics read from the market, gathered before they run (see
// services/market_inputs_gathering.h). A key that is present with an absent value means "asked,
// nothing usable came back"; a key that is missing means "never asked" and reads the same way.
struct MarketInputs {
  // Stored symbol -> latest quote; absent when the lookup raised.
  QHash<QString, std::optional<PriceQuote>> quotes;
  // (normalised trade currency, trade date) -> rate into the reporting currency.
  QHash<std::pair<QString, QDate>, std::optional<double>> trade_date_rates;
  // Normalised price currency -> latest rate into the reporting currency.
  QHash<QString, std::optional<double>> latest_rates;
  // ETF symbol -> look-through data (absent when the provider had none).
  QHash<QString, std::optional<ETFLookthroughData>> lookthrough;
  // Stock symbol -> sector (absent when unknown).
  QHash<QString, std::optional<QString>> sectors;
};

}  // namespace tallyvane
