#pragma once

#include "app/providers/market_data_provider.h"
#include "support/core/market_literals.h"
#include "app/utils/market_codes.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tallyvane {

// A MarketDataProvider with scripted answers per symbol. Symbols are trimmed and upper-cased on
// both sides, as the real provider does. Unscripted symbols get an unsuccessful quote, absent asset
// type and sector, an unsuccessful look-through record and no splits; blank symbols follow the contract.
class FakeMarketDataProvider : public MarketDataProvider {
 public:
  struct Call {
    QString
        operation;   // "get_latest_price", "detect_asset_type", "get_sector", "get_etf_lookthrough_data", "get_splits"
    QString symbol;  // as passed in, before normalisation
  };

  // A successful quote with the given price, currency and name.
  void set_price(const QString& symbol, double price, std::optional<QString> currency = QStringLiteral("USD"),
                 std::optional<QString> name = std::nullopt);
  // Any quote, as given (the symbol field is filled in when empty).
  void set_quote(const QString& symbol, PriceQuote quote);
  void set_asset_type(const QString& symbol, std::optional<QString> asset_type);
  void set_sector(const QString& symbol, std::optional<QString> sector);
  // Sector weightings and top holdings of a fund; success follows the contract.
  void set_lookthrough(const QString& symbol, const WeightLiterals& sector_weightings,
                       const std::vector<HoldingLiteral>& top_holdings = {});
  void set_lookthrough_record(const QString& symbol, ETFLookthroughData data);
  // The splits the symbol reports; absent: its lookup fails.
  void set_splits(const QString& symbol, std::optional<std::vector<SplitEvent>> splits);
  // Every operation for this symbol throws std::runtime_error(message) (breaking the contract on
  // purpose, to test callers' guards).
  void throw_for(const QString& symbol, const QString& message = QStringLiteral("provider failure"));
  // Only `operation` (e.g. "get_sector") throws for this symbol.
  void throw_for_operation(const QString& operation, const QString& symbol,
                           const QString& message = QStringLiteral("provider failure"));

  PriceQuote get_latest_price(const QString& symbol) override;
  std::optional<QString> detect_asset_type(const QString& symbol) override;
  std::optional<QString> get_sector(const QString& symbol) override;
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override;
  std::optional<std::vector<SplitEvent>> get_splits(const QString& symbol) override;

  const std::vector<Call>& calls() const { return calls_; }
  // Symbols (as passed in) of the calls of one operation, in call order.
  QStringList calls_of(const QString& operation) const;
  void clear_calls() { calls_.clear(); }

  static QString normalize(const QString& symbol) { return normalize_symbol(symbol); }

 private:
  void record_and_maybe_throw(const char* operation, const QString& symbol);

  std::map<QString, PriceQuote> quotes_;
  std::map<QString, std::optional<QString>> asset_types_;
  std::map<QString, std::optional<QString>> sectors_;
  std::map<QString, ETFLookthroughData> lookthrough_;
  std::map<QString, std::optional<std::vector<SplitEvent>>> splits_;
  std::map<std::pair<QString, QString>, QString> failures_;  // (operation or "", symbol)
  std::vector<Call> calls_;
};

}  // namespace tallyvane
