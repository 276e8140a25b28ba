/*
 * Puts the database behind live prices and exchange rates, so that a lookup the service cannot
 * answer can still return the last value that arrived. Both wrappers ask the inner service first,
 * hand what succeeds to their own StoredMarketData and turn to it when the live answer is missing.
 * That object collects new values in memory and writes them in batches: when 256 are waiting, when
 * prefetched data is discarded, or on destruction. Its mutex guards the maps and the waiting list,
 * and is not held while a batch is written.
 */
#include "app/services/stored_market_data.h"

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/utils/market_codes.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.stored_market_data");
  return instance;
}

// Once this many are waiting, they are written without waiting for the batch's end.
constexpr std::size_t KEPT_WRITE_THRESHOLD = 256;

// An absent failure counts as no answer too. Any other failure value rules the store out, and
// get_latest_price then goes straight to the manual price.
bool store_may_answer(const PriceQuote& quote) {
  // The service answered about the symbol: a stored price would contradict it.
  return !quote.success && (!quote.failure || *quote.failure == MarketDataFailure::Unreachable ||
                            *quote.failure == MarketDataFailure::Other);
}

// Euros to dollars give EURUSD=X. Each direction has its own symbol, so a stored EURUSD=X does not
// answer dollars to euros.
QString pair_symbol(const QString& from_currency, const QString& to_currency) {
  return normalize_currency_code(from_currency) + normalize_currency_code(to_currency) + QStringLiteral("=X");
}

}  // namespace

StoredMarketData::StoredMarketData(std::shared_ptr<DatabaseEngine> database, std::shared_ptr<const Clock> clock)
    : database_(std::move(database)), clock_(std::move(clock)) {
  if (!database_ || !clock_) {
    throw std::invalid_argument("Stored market data needs a database and a clock.");
  }
}

StoredMarketData::~StoredMarketData() { write_kept(); }

void StoredMarketData::keep(const QString& symbol, const Decimal& price, const std::optional<QString>& currency) {
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    StoredQuote quote{normalize_symbol(symbol), price, currency, std::nullopt, clock_->now().toUTC()};
    // Once the map is loaded it is not read again, so the new value has to go in here; before
    // that, stored() merges kept_ itself.
    if (stored_) {
      stored_->insert(quote.symbol, quote);
    }
    kept_.push_back(std::move(quote));
    full = kept_.size() >= KEPT_WRITE_THRESHOLD;
  }
  // write_kept takes the same non-recursive mutex, so it may run only after the block above has
  // released it.
  if (full) {
    write_kept();
  }
}

std::optional<StoredQuote> StoredMarketData::stored(const QString& symbol) {
  std::lock_guard lock(mutex_);
  if (!stored_) {
    // Set before reading, so a failed read leaves an empty map and is not tried again on each
    // lookup.
    stored_.emplace();
    try {
      auto session = database_->open_session();
      for (StoredQuote& quote : load_quotes(*session)) {
        stored_->insert(quote.symbol, std::move(quote));
      }
    } catch (const std::exception& error) {
      logger()->warn("Stored quotes could not be read: {}", error.what());
    }
    // Values still waiting are newer than their rows in the database, so they go in last and
    // replace them.
    for (const StoredQuote& quote : kept_) {
      stored_->insert(quote.symbol, quote);
    }
  }
  const auto found = stored_->constFind(normalize_symbol(symbol));
  return found == stored_->constEnd() ? std::nullopt : std::optional<StoredQuote>(*found);
}

std::optional<ManualPrice> StoredMarketData::manual_price(const QString& symbol) {
  std::lock_guard lock(mutex_);
  if (!manual_) {
    // Read once per object, with the day of the first call. On 10 June, prices dated 1, 5 and 20
    // June leave the one of the 5th: it overwrites the 1st, and the 20th is still ahead.
    manual_.emplace();
    const QDate today = clock_->today();
    try {
      auto session = database_->open_session();
      // By symbol and day: the last one on or before today wins.
      for (ManualPrice& price : list_manual_prices(*session)) {
        if (price.day <= today) {
          manual_->insert(price.symbol, std::move(price));
        }
      }
    } catch (const std::exception& error) {
      logger()->warn("Manual prices could not be read: {}", error.what());
    }
  }
  const auto found = manual_->constFind(normalize_symbol(symbol));
  return found == manual_->constEnd() ? std::nullopt : std::optional<ManualPrice>(*found);
}

void StoredMarketData::write_kept() noexcept {
  std::vector<StoredQuote> writing;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the list under the lock and the database work happens outside it, so keep
    // and the lookups do not wait for the write.
    writing.swap(kept_);
  }
  if (writing.empty()) {
    return;
  }
  // An exception leaving this noexcept function would end the program, so errors stop here. A
  // batch that fails is not put back.
  try {
    auto session = database_->open_session();
    for (const StoredQuote& quote : writing) {
      save_quote(*session, quote);
    }
    session->commit();
  } catch (const std::exception& error) {
    logger()->warn("{} latest price(s) could not be stored: {}", writing.size(), error.what());
  } catch (...) {
    logger()->warn("{} latest price(s) could not be stored", writing.size());
  }
}

StoredQuotesProvider::StoredQuotesProvider(std::shared_ptr<MarketDataProvider> inner,
                                           std::shared_ptr<DatabaseEngine> database, std::shared_ptr<const Clock> clock)
    : ForwardingMarketDataProvider(std::move(inner)), kept_(std::move(database), std::move(clock)) {}

PriceQuote StoredQuotesProvider::get_latest_price(const QString& symbol) {
  PriceQuote quote = inner().get_latest_price(symbol);
  if (quote.success && quote.price) {
    kept_.keep(quote.symbol.isEmpty() ? symbol : quote.symbol, *quote.price, quote.currency);
    return quote;
  }
  if (normalize_symbol(symbol).isEmpty()) {
    return quote;
  }
  // A price from the database answers like a live quote, with its name, and says where it is from.
  const auto answer_with = [&quote](const QString& stored_symbol, const Decimal& price,
                                    const std::optional<QString>& currency) {
    PriceQuote answer;
    answer.symbol = stored_symbol;
    answer.price = price;
    answer.currency = currency;
    answer.name = quote.name;
    answer.success = true;
    return answer;
  };
  // A stored price goes before a manual one. When the service is unreachable and nothing was kept,
  // the manual price still gets its turn.
  if (const std::optional<StoredQuote> stored = store_may_answer(quote) ? kept_.stored(symbol) : std::nullopt) {
    PriceQuote answer = answer_with(stored->symbol, stored->price, stored->currency);
    answer.stored_at = stored->fetched_at;
    return answer;
  }
  if (const std::optional<ManualPrice> manual = kept_.manual_price(symbol)) {
    PriceQuote answer = answer_with(manual->symbol, manual->price, manual->currency);
    answer.manual_price_on = manual->day;
    return answer;
  }
  return quote;
}

void StoredQuotesProvider::discard_prefetched() {
  kept_.write_kept();
  ForwardingMarketDataProvider::discard_prefetched();
}

StoredRatesConversionService::StoredRatesConversionService(std::shared_ptr<CurrencyConversionService> inner,
                                                           std::shared_ptr<DatabaseEngine> database,
                                                           std::shared_ptr<const Clock> clock)
    : ForwardingConversionService(std::move(inner)), kept_(std::move(database), std::move(clock)) {}

std::optional<Decimal> StoredRatesConversionService::get_latest_rate(const QString& from_currency,
                                                                     const QString& to_currency) {
  std::optional<Decimal> rate = inner().get_latest_rate(from_currency, to_currency);
  const QString from = normalize_currency_code(from_currency);
  const QString to = normalize_currency_code(to_currency);
  const QString symbol = pair_symbol(from, to);
  // The inner service still answers these, but a pair with equal or blank currencies is neither
  // kept nor marked.
  if (from == to || from.isEmpty() || to.isEmpty()) {
    return rate;
  }
  if (rate) {
    kept_.keep(symbol, *rate, to);
    std::lock_guard lock(mutex_);
    // A live answer clears the mark of an earlier stored one, so stored_latest_rate_at gives a
    // time only while the pair's last answer came from the store.
    stored_rate_at_.remove(symbol);
    return rate;
  }
  const std::optional<StoredQuote> stored = kept_.stored(symbol);
  if (!stored) {
    return rate;
  }
  std::lock_guard lock(mutex_);
  stored_rate_at_.insert(symbol, stored->fetched_at);
  return stored->price;
}

void StoredRatesConversionService::discard_prefetched() {
  kept_.write_kept();
  ForwardingConversionService::discard_prefetched();
}

std::optional<QDateTime> StoredRatesConversionService::stored_latest_rate_at(const QString& from_currency,
                                                                             const QString& to_currency) {
  std::lock_guard lock(mutex_);
  const auto found = stored_rate_at_.constFind(pair_symbol(from_currency, to_currency));
  return found == stored_rate_at_.constEnd() ? std::nullopt : std::optional<QDateTime>(*found);
}

}  // namespace tallyvane
