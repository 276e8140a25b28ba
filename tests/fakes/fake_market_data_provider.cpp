/*
 * Answers market-data requests from maps that the setters fill, keyed by the normalised symbol.
 * Each lookup first passes through record_and_maybe_throw(), which logs the call and raises any
 * scripted failure, and then reads its own map. A symbol with nothing scripted gets a record with
 * an error text for prices and look-through data, an absent value for asset type and sector, and
 * an empty list for splits.
 */
#include "fakes/fake_market_data_provider.h"

#include <stdexcept>
#include <utility>

namespace tallyvane {

void FakeMarketDataProvider::set_price(const QString& symbol, double price, std::optional<QString> currency,
                                       std::optional<QString> name) {
  PriceQuote quote;
  quote.symbol = normalize(symbol);
  quote.price = Decimal::from_double(price);
  quote.currency = std::move(currency);
  quote.name = std::move(name);
  quote.success = true;
  quotes_[normalize(symbol)] = std::move(quote);
}

// The symbol is filled in only when empty, so a test can script a quote whose own symbol differs
// from the one requested.
void FakeMarketDataProvider::set_quote(const QString& symbol, PriceQuote quote) {
  if (quote.symbol.isEmpty()) {
    quote.symbol = normalize(symbol);
  }
  quotes_[normalize(symbol)] = std::move(quote);
}

void FakeMarketDataProvider::set_asset_type(const QString& symbol, std::optional<QString> asset_type) {
  asset_types_[normalize(symbol)] = std::move(asset_type);
}

void FakeMarketDataProvider::set_sector(const QString& symbol, std::optional<QString> sector) {
  sectors_[normalize(symbol)] = std::move(sector);
}

void FakeMarketDataProvider::set_lookthrough(const QString& symbol, const WeightLiterals& sector_weightings,
                                             const std::vector<HoldingLiteral>& top_holdings) {
  ETFLookthroughData data;
  data.symbol = normalize(symbol);
  data.sector_weightings = weight_map(sector_weightings);
  data.top_holdings = holding_exposures(top_holdings);
  // Either list is enough for success: one sector weight with no holdings succeeds, while two
  // empty lists give a failed record with an error text.
  data.success = !data.sector_weightings.empty() || !data.top_holdings.empty();
  if (!data.success) {
    data.error_message = QStringLiteral("No look-through data.");
  }
  lookthrough_[normalize(symbol)] = std::move(data);
}

// Stores the record exactly as given, so a test can choose the success flag and error text that
// set_lookthrough() would derive.
void FakeMarketDataProvider::set_lookthrough_record(const QString& symbol, ETFLookthroughData data) {
  lookthrough_[normalize(symbol)] = std::move(data);
}

void FakeMarketDataProvider::throw_for(const QString& symbol, const QString& message) {
  // The empty operation name stands for every operation on this symbol.
  failures_[{QString(), normalize(symbol)}] = message;
}

void FakeMarketDataProvider::throw_for_operation(const QString& operation, const QString& symbol,
                                                 const QString& message) {
  failures_[{operation, normalize(symbol)}] = message;
}

void FakeMarketDataProvider::record_and_maybe_throw(const char* operation, const QString& symbol) {
  const QString name = QString::fromLatin1(operation);
  // Logged before the failure check, so throwing calls are counted too. The symbol is kept as the
  // caller wrote it, not normalised.
  calls_.push_back(Call{name, symbol});
  // The failure for this operation is looked up before the general one. If both are scripted for a
  // symbol, the specific message is thrown.
  for (const QString& scope : {name, QString()}) {
    auto failure = failures_.find({scope, normalize(symbol)});
    if (failure != failures_.end()) {
      throw std::runtime_error(failure->second.toStdString());
    }
  }
}

PriceQuote FakeMarketDataProvider::get_latest_price(const QString& symbol) {
  record_and_maybe_throw("get_latest_price", symbol);
  const QString key = normalize(symbol);
  PriceQuote quote;
  quote.symbol = key;
  // Checked after recording, so a request with an empty symbol still appears in the call list.
  if (key.isEmpty()) {
    quote.error_message = QStringLiteral("Symbol is required.");
    return quote;
  }
  auto found = quotes_.find(key);
  if (found != quotes_.end()) {
    // A scripted quote is returned as it is, including one that a test marked as unsuccessful.
    return found->second;
  }
  quote.error_message = QStringLiteral("No price for %1.").arg(key);
  return quote;
}

std::optional<QString> FakeMarketDataProvider::detect_asset_type(const QString& symbol) {
  record_and_maybe_throw("detect_asset_type", symbol);
  auto found = asset_types_.find(normalize(symbol));
  // No entry and an entry scripted as absent give the caller the same answer.
  return found == asset_types_.end() ? std::nullopt : found->second;
}

std::optional<QString> FakeMarketDataProvider::get_sector(const QString& symbol) {
  record_and_maybe_throw("get_sector", symbol);
  auto found = sectors_.find(normalize(symbol));
  return found == sectors_.end() ? std::nullopt : found->second;
}

std::optional<ETFLookthroughData> FakeMarketDataProvider::get_etf_lookthrough_data(const QString& symbol) {
  record_and_maybe_throw("get_etf_lookthrough_data", symbol);
  const QString key = normalize(symbol);
  // An empty symbol gives no record at all, unlike an unscripted one, which gets a record with an
  // error text.
  if (key.isEmpty()) {
    return std::nullopt;
  }
  auto found = lookthrough_.find(key);
  if (found != lookthrough_.end()) {
    return found->second;
  }
  ETFLookthroughData data;
  data.symbol = key;
  data.error_message = QStringLiteral("No look-through data for %1.").arg(key);
  return data;
}

// Passing an absent value scripts a lookup without an answer, which differs from a symbol that has
// no splits.
void FakeMarketDataProvider::set_splits(const QString& symbol, std::optional<std::vector<SplitEvent>> splits) {
  splits_[normalize(symbol)] = std::move(splits);
}

std::optional<std::vector<SplitEvent>> FakeMarketDataProvider::get_splits(const QString& symbol) {
  record_and_maybe_throw("get_splits", symbol);
  const QString key = normalize(symbol);
  if (key.isEmpty()) {
    return std::nullopt;
  }
  const auto found = splits_.find(key);
  // An unscripted symbol yields a present but empty list, meaning no splits; only an empty symbol
  // or a scripted absence yields an absent result.
  return found == splits_.end() ? std::vector<SplitEvent>() : found->second;
}

// Keeps call order and repeats, so a test can see how often each symbol was requested. The name
// must equal the method's name exactly, such as "get_splits".
QStringList FakeMarketDataProvider::calls_of(const QString& operation) const {
  QStringList symbols;
  for (const Call& call : calls_) {
    if (call.operation == operation) {
      symbols.append(call.symbol);
    }
  }
  return symbols;
}

}  // namespace tallyvane
