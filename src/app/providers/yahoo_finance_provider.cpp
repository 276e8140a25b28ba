/*
 * Answers lookups of price, asset type, sector, fund look-through and splits, one symbol at a
 * time. A lookup normalises the symbol, answers an unusable one without a request, opens a ticker
 * through the prefetched store and turns the raw fields into its result. The work runs inside
 * guarded(), whose second lambda logs a fault and builds the unsuccessful answer. The prefetch
 * calls hand that same store a whole batch under the same normalised symbols, so they belong
 * before the lookups they are meant for, and discarding comes after.
 */
#include "app/providers/yahoo_finance_provider.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/config/logging.h"
#include "app/providers/market_data_guard.h"
#include "app/providers/yahoo_price_chain.h"
#include "app/providers/yahoo_failures.h"
#include "app/providers/yahoo_values.h"
#include "app/utils/constants.h"
#include "app/utils/market_codes.h"

namespace tallyvane {

namespace {

const QString SYMBOL_REQUIRED_MESSAGE = QStringLiteral("Symbol is required.");
// The limit is spelled out in the text, so it has to follow MAX_SYMBOL_LENGTH, which
// is_requestable checks against.
const QString SYMBOL_TOO_LONG_MESSAGE = QStringLiteral("Symbol is longer than 32 characters.");
const QString NO_PRICE_MESSAGE = QStringLiteral("No latest price was available for this symbol.");
const QString NO_LOOKTHROUGH_MESSAGE = QStringLiteral("No ETF look-through data was available.");
const QString NO_USABLE_LOOKTHROUGH_MESSAGE = QStringLiteral("No usable ETF look-through data was available.");
const QString ESTIMATE_NOTE = QStringLiteral("Estimated from Yahoo Finance fund sector weights and top holdings.");
const QString NO_FUND_DATA_NOTE = QStringLiteral("Yahoo Finance returned no fund data for this symbol.");
const QString FETCH_FAILED_NOTE = QStringLiteral("ETF look-through fetch failed.");
const QString UNKNOWN_ERROR_MESSAGE = QStringLiteral("Unexpected error while reading market data.");

// The keys are compared with lower-cased input, so they must be lower case themselves.
// "realestate" cannot do without its entry: normalize_label sees one word there and would give
// "Realestate".
const std::vector<std::pair<QString, QString>> SECTOR_LABELS = {
    {QStringLiteral("basic_materials"), QStringLiteral("Basic Materials")},
    {QStringLiteral("communication_services"), QStringLiteral("Communication Services")},
    {QStringLiteral("consumer_cyclical"), QStringLiteral("Consumer Cyclical")},
    {QStringLiteral("consumer_defensive"), QStringLiteral("Consumer Defensive")},
    {QStringLiteral("financial_services"), QStringLiteral("Financial Services")},
    {QStringLiteral("realestate"), QStringLiteral("Real Estate")},
};

std::shared_ptr<spdlog::logger> logger() {
  // Created on the first call rather than at program start, so it does not depend on the order in
  // which static objects are initialised.
  static const auto instance = get_logger("app.providers.yahoo_finance_provider");
  return instance;
}

// Only these reach the client: an empty or overlong symbol is answered here without a request.
bool is_requestable(const QString& normalized) {
  return !normalized.isEmpty() && normalized.size() <= MAX_SYMBOL_LENGTH;
}

// A quote that found nothing at all: price, currency and name absent.
PriceQuote failed_quote(const QString& symbol, const QString& message, MarketDataFailure failure) {
  PriceQuote quote;
  quote.symbol = symbol;
  quote.success = false;
  quote.error_message = message;
  quote.failure = failure;
  return quote;
}

// Later keys that normalise to an existing label replace its value in place.
void put_weight(WeightMap& weights, const QString& label, const Decimal& weight) {
  // WeightMap is a plain sequence of pairs, so this scan is what keeps labels unique; labels stay
  // in the order in which they were first seen.
  for (auto& entry : weights) {
    if (entry.first == label) {
      entry.second = weight;
      return;
    }
  }
  weights.emplace_back(label, weight);
}

}  // namespace

YahooFinanceProvider::YahooFinanceProvider(std::shared_ptr<YahooClient> client, QString market_data_cache_dir)
    : client_(std::move(client)), prefetched_(std::move(market_data_cache_dir)) {
  // The parameter has already been moved from, so the member is the one to test.
  if (!client_) {
    throw std::invalid_argument("The market data provider needs a market data client.");
  }
}

void YahooFinanceProvider::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  client_->set_deadline(deadline);
}

std::unique_ptr<YahooTicker> YahooFinanceProvider::open_ticker(const QString& symbol) {
  // Expects a normalised symbol, because the store is keyed that way; a raw spelling could miss
  // the entry a prefetch made.
  return prefetched_.open(*client_, symbol);
}

// Builds one entry for each distinct usable symbol, and the same flags apply to the whole batch.
// Callers pass the flags by position, so their order here must not change without changing the
// calls too.
void YahooFinanceProvider::prefetch(const std::vector<QString>& symbols, bool quote, bool info, bool fund_data,
                                    bool splits) {
  std::vector<YahooPrefetch> wanted;
  for (const QString& symbol : symbols) {
    const QString normalized = normalize_symbol(symbol);
    // Compared after normalising, so two spellings of one symbol lead to a single entry.
    const bool seen = std::any_of(wanted.begin(), wanted.end(),
                                  [&normalized](const YahooPrefetch& entry) { return entry.symbol == normalized; });
    // Unusable symbols are dropped silently here; the later lookup gives its own answer for them.
    if (!is_requestable(normalized) || seen) {
      continue;
    }
    YahooPrefetch entry;
    entry.symbol = normalized;
    entry.quick_quote = quote;
    entry.info = info;
    entry.fund_data = fund_data;
    entry.splits = splits;
    wanted.push_back(std::move(entry));
  }
  prefetched_.fetch(*client_, wanted, *logger(), "Market data prefetch failed");
}

void YahooFinanceProvider::prefetch_latest_prices(const std::vector<QString>& symbols) {
  // A price lookup reads the quick quote and the information, and the five-day history of the
  // same chart when neither has a price.
  prefetch(symbols, true, true, false);
}

void YahooFinanceProvider::prefetch_sectors(const std::vector<QString>& symbols) {
  // Only the quote information is wanted, which is all get_sector reads; detect_asset_type reads
  // the same information.
  prefetch(symbols, false, true, false);
}

void YahooFinanceProvider::prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) {
  prefetch(symbols, false, false, true);
}

void YahooFinanceProvider::prefetch_splits(const std::vector<QString>& symbols) {
  prefetch(symbols, false, false, false, true);
}

void YahooFinanceProvider::discard_prefetched() { prefetched_.clear(); }

void YahooFinanceProvider::set_bypass_quote_cache(bool bypass) { client_->set_bypass_quote_cache(bypass); }

PriceQuote YahooFinanceProvider::get_latest_price(const QString& symbol) {
  const QString normalized = normalize_symbol(symbol);
  // Empty input is tested separately because is_requestable rejects it too, and the two cases need
  // different messages and failure kinds. Past this point only an overlong symbol can be refused.
  if (normalized.isEmpty()) {
    return failed_quote(QString(), SYMBOL_REQUIRED_MESSAGE, MarketDataFailure::Other);
  }
  if (!is_requestable(normalized)) {
    return failed_quote(normalized, SYMBOL_TOO_LONG_MESSAGE, MarketDataFailure::UnknownSymbol);
  }
  return guarded(
      [&] {
        auto ticker = open_ticker(normalized);
        PriceChainOutcome found = run_price_chain(*ticker, normalized, instrument_price_chain(), *logger());
        PriceQuote quote;
        quote.symbol = normalized;
        // Currency and name are copied before the price is tested, so a quote without a price
        // still carries what was found.
        quote.currency = found.currency;
        quote.name = found.name;
        if (!found.price) {
          quote.error_message = NO_PRICE_MESSAGE;
          // A figure that was found but dropped as implausible is NoPrice, even if another read
          // failed. Otherwise the failed reads are ranked: a quick quote that timed out and
          // information that was not found give UnknownSymbol, and no failed read at all gives
          // NoPrice.
          quote.failure = found.implausible_price ? MarketDataFailure::NoPrice : no_price_failure(found.read_failures);
          return quote;
        }
        quote.price = Decimal::from_double(*found.price);
        quote.success = true;
        return quote;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Latest price lookup for {} failed", normalized.toStdString()), fault);
        // The chain absorbs failed reads into read_failures, so a fault that arrives here was
        // thrown outside them, for instance while opening the ticker. The answer then has no
        // currency or name.
        return failed_quote(normalized, fault.message(UNKNOWN_ERROR_MESSAGE), fault.kind);
      });
}

std::optional<QString> YahooFinanceProvider::detect_asset_type(const QString& symbol) {
  const QString normalized = normalize_symbol(symbol);
  if (!is_requestable(normalized)) {
    return std::nullopt;
  }
  return guarded(
      [&]() -> std::optional<QString> {
        auto ticker = open_ticker(normalized);
        // A failed information read becomes an empty field set. No rule matches that, so the type
        // is simply absent and the fault handler is not involved.
        return map_asset_type(load_info(*ticker).value_or(YahooFields()));
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Asset type lookup for {} failed", normalized.toStdString()), fault);
        return std::nullopt;
      });
}

std::optional<QString> YahooFinanceProvider::get_sector(const QString& symbol) {
  const QString normalized = normalize_symbol(symbol);
  if (!is_requestable(normalized)) {
    return std::nullopt;
  }
  return guarded(
      [&]() -> std::optional<QString> {
        auto ticker = open_ticker(normalized);
        const YahooFields info = load_info(*ticker).value_or(YahooFields());
        // The order is the precedence: the first key with a text value decides. A sector of
        // "Technology" therefore hides an industry of "Semiconductors", which counts only when the
        // three keys before it give nothing.
        for (const QString& key : {QStringLiteral("sector"), QStringLiteral("category"), QStringLiteral("industryDisp"),
                                   QStringLiteral("industry")}) {
          if (auto value = extract_string(info, key)) {
            return normalize_label(*value);
          }
        }
        return std::nullopt;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Sector lookup for {} failed", normalized.toStdString()), fault);
        return std::nullopt;
      });
}

// An absent result means only that the symbol was not requestable. Missing fund data and faults
// both return a record with a message and a note, so a caller has to look at the record and not
// just at its presence.
std::optional<ETFLookthroughData> YahooFinanceProvider::get_etf_lookthrough_data(const QString& symbol) {
  const QString normalized = normalize_symbol(symbol);
  if (!is_requestable(normalized)) {
    return std::nullopt;
  }
  return guarded(
      [&]() -> std::optional<ETFLookthroughData> {
        auto ticker = open_ticker(normalized);
        const std::optional<FundData> fund_data = ticker->fund_data();
        if (!fund_data) {
          // The last field, which holds the failure kind, stays empty because the read itself did
          // not fail; the fault handler below fills it.
          return ETFLookthroughData{normalized, false,        NO_LOOKTHROUGH_MESSAGE, {},
                                    {},         std::nullopt, NO_FUND_DATA_NOTE,      std::nullopt};
        }
        WeightMap sector_weightings = extract_sector_weightings(*fund_data);
        std::vector<HoldingExposure> top_holdings = extract_top_holdings(*fund_data);
        std::optional<WeightMap> asset_classes = extract_asset_classes(*fund_data);
        // One non-empty part is enough. This has to be worked out before the return statement,
        // which moves the three containers away.
        const bool usable =
            !sector_weightings.empty() || !top_holdings.empty() || (asset_classes && !asset_classes->empty());
        return ETFLookthroughData{normalized,
                                  usable,
                                  usable ? std::nullopt : std::optional<QString>(NO_USABLE_LOOKTHROUGH_MESSAGE),
                                  std::move(sector_weightings),
                                  std::move(top_holdings),
                                  std::move(asset_classes),
                                  ESTIMATE_NOTE,
                                  std::nullopt};
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Look-through lookup for {} failed", normalized.toStdString()), fault);
        return ETFLookthroughData{
            normalized,        false,     fault.message(UNKNOWN_ERROR_MESSAGE), {}, {}, std::nullopt,
            FETCH_FAILED_NOTE, fault.kind};
      });
}

// An empty list and an absent value differ: empty means the read worked and reported no splits,
// absent means that the symbol was unusable or the read failed.
std::optional<std::vector<SplitEvent>> YahooFinanceProvider::get_splits(const QString& symbol) {
  const QString normalized = normalize_symbol(symbol);
  if (!is_requestable(normalized)) {
    return std::nullopt;
  }
  return guarded(
      [&]() -> std::optional<std::vector<SplitEvent>> {
        auto ticker = open_ticker(normalized);
        std::vector<SplitEvent> events;
        for (const YahooSplit& split : ticker->splits()) {
          // Both sides of the ratio are kept instead of their quotient, so a 3-for-2 split stays 3
          // and 2 and a 1-for-3 split needs no rounding.
          events.push_back(
              SplitEvent{split.date, Decimal::from_double(split.numerator), Decimal::from_double(split.denominator)});
        }
        return events;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Splits lookup for {} failed", normalized.toStdString()), fault);
        return std::nullopt;
      });
}

// Turns a thrown failure into an absent value, so callers can carry on with empty fields. The
// error is logged at debug level only, and its kind is added to `failures` when a list is given.
std::optional<YahooFields> YahooFinanceProvider::load_info(YahooTicker& ticker,
                                                           std::vector<MarketDataFailure>* failures) {
  try {
    return ticker.info();
  } catch (const std::exception& error) {
    logger()->debug("Quote information for {} failed: {}", ticker.symbol().toStdString(), error.what());
    if (failures != nullptr) {
      failures->push_back(market_data_failure_of(error));
    }
  }
  return std::nullopt;
}

// Joins the type fields and the descriptive texts into one upper-case string and searches that for
// key words. The exact quote type is tested as well, so a type such as "MUTUALFUND", written
// without a space, is matched as a whole.
std::optional<QString> YahooFinanceProvider::map_asset_type(const YahooFields& info) {
  // An absent field becomes an empty string, which equals none of the types compared below.
  const QString quote_type = extract_string(info, QStringLiteral("quoteType")).value_or(QString()).toUpper();
  const QString type_display = extract_string(info, QStringLiteral("typeDisp")).value_or(QString()).toUpper();

  QStringList parts;
  for (const QString& part : {quote_type, type_display}) {
    if (!part.isEmpty()) {
      parts << part;
    }
  }
  for (const QString& key : {QStringLiteral("category"), QStringLiteral("fundFamily"), QStringLiteral("shortName"),
                             QStringLiteral("longName"), QStringLiteral("longBusinessSummary")}) {
    if (auto value = extract_string(info, key)) {
      parts << *value;
    }
  }
  // The descriptive parts were added in their own case, so the whole is upper-cased here; the
  // case-sensitive search below needs that, as its key words are in capitals.
  const QString candidate = parts.join(QLatin1Char(' ')).toUpper();

  // Plain substring tests in this order: the first rule that holds decides.
  if (contains_any(candidate,
                   {QStringLiteral("CRYPTO"), QStringLiteral("CRYPTOCURRENCY"), QStringLiteral("DIGITAL CURRENCY")})) {
    return QStringLiteral("Crypto");
  }
  // Funds are tested before bonds and stocks, so an ETF named "Treasury Bond" is an ETF and not a
  // Bond.
  if (quote_type == QLatin1String("ETF") || quote_type == QLatin1String("MUTUALFUND") ||
      contains_any(candidate, {QStringLiteral("ETF"), QStringLiteral("EXCHANGE TRADED FUND"),
                               QStringLiteral("INDEX FUND"), QStringLiteral("MUTUAL FUND"), QStringLiteral("FUND")})) {
    return QStringLiteral("ETF");
  }
  if (quote_type == QLatin1String("BOND") ||
      contains_any(candidate, {QStringLiteral("BOND"), QStringLiteral("FIXED INCOME"), QStringLiteral("TREASURY")})) {
    return QStringLiteral("Bond");
  }
  if (quote_type == QLatin1String("STOCK") || quote_type == QLatin1String("EQUITY") ||
      contains_any(candidate, {QStringLiteral("EQUITY"), QStringLiteral("STOCK"), QStringLiteral("COMMON STOCK"),
                               QStringLiteral("ORDINARY SHARE"), QStringLiteral("ORDINARY SHARES")})) {
    return QStringLiteral("Stock");
  }
  // No rule held, as for a quote type of "INDEX" whose texts contain none of the key words.
  return std::nullopt;
}

WeightMap YahooFinanceProvider::extract_sector_weightings(const FundData& fund_data) {
  WeightMap weightings;
  for (const auto& [key, raw_weight] : fund_data.sector_weightings) {
    const std::optional<double> weight = yahoo_value_to_double(raw_weight);
    // A weight that cannot be read leaves its sector out; storing zero would claim a known weight
    // of nothing.
    if (!weight) {
      continue;
    }
    // Different keys can end in one label: "realestate" through the table and "real_estate"
    // through normalize_label both give "Real Estate". The later one then replaces the earlier
    // weight, and the two are not added up.
    put_weight(weightings, normalize_sector_name(key), Decimal::from_double(*weight));
  }
  return weightings;
}

std::vector<HoldingExposure> YahooFinanceProvider::extract_top_holdings(const FundData& fund_data) {
  std::vector<HoldingExposure> holdings;
  holdings.reserve(fund_data.top_holdings.size());
  for (const FundHoldingRow& row : fund_data.top_holdings) {
    HoldingExposure holding;
    // Each row yields one holding in the source order. A blank symbol, a blank name or an
    // unreadable weight leaves only that field unset.
    if (const QString symbol = row.symbol.trimmed(); !symbol.isEmpty()) {
      holding.symbol = symbol;
    }
    if (const QString name = row.name.trimmed(); !name.isEmpty()) {
      holding.name = name;
    }
    if (const std::optional<double> weight = yahoo_value_to_double(row.holding_percent)) {
      holding.weight = Decimal::from_double(*weight);
    }
    holdings.push_back(std::move(holding));
  }
  return holdings;
}

std::optional<WeightMap> YahooFinanceProvider::extract_asset_classes(const FundData& fund_data) {
  WeightMap classes;
  for (const auto& [key, raw_weight] : fund_data.asset_classes) {
    if (const std::optional<double> weight = yahoo_value_to_double(raw_weight)) {
      // The keys go through normalize_label, which turns a name such as "stockPosition" into
      // "Stock".
      put_weight(classes, normalize_label(key), Decimal::from_double(*weight));
    }
  }
  // No readable class at all is reported as absent, so callers need not tell an empty map from a
  // missing one.
  if (classes.empty()) {
    return std::nullopt;
  }
  return classes;
}

QString YahooFinanceProvider::normalize_sector_name(const QString& name) {
  // Only the table lookup uses the trimmed, lower-case form; the fallback gets the name as it
  // came, since normalize_label searches for "Position" in exactly that case.
  const QString key = name.trimmed().toLower();
  for (const auto& [yahoo_key, label] : SECTOR_LABELS) {
    if (key == yahoo_key) {
      return label;
    }
  }
  return normalize_label(name);
}

// Makes a display label from a raw key: "financial_services" becomes "Financial Services" and
// "cashPosition" becomes "Cash". The result is never empty.
QString YahooFinanceProvider::normalize_label(const QString& label) {
  QString text = label;
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  // Has to happen before the words are re-cased, because the match is case-sensitive. Inside
  // "cashPosition" the suffix is not a word of its own, so splitting would not separate it.
  text.remove(QStringLiteral("Position"), Qt::CaseSensitive);
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  const QStringList words = text.split(whitespace, Qt::SkipEmptyParts);
  // Nothing is left when the label was blank or made only of removed parts. "Position" alone is
  // then returned as it stands, and a blank label becomes "Unknown".
  if (words.isEmpty()) {
    const QString trimmed = label.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Unknown") : trimmed;
  }
  QStringList capitalised;
  capitalised.reserve(words.size());
  for (const QString& word : words) {
    // Everything after the first letter is lower-cased, so an acronym loses its capitals: "REIT"
    // becomes "Reit".
    capitalised << word.left(1).toUpper() + word.mid(1).toLower();
  }
  return capitalised.join(QLatin1Char(' '));
}

std::optional<QString> YahooFinanceProvider::extract_string(const YahooFields& values, const QString& key) {
  return yahoo_text_value(values, key);
}

// Case-sensitive, so the text and the needles must already share one case. An empty needle would
// match any text.
bool YahooFinanceProvider::contains_any(const QString& text, const QStringList& needles) {
  for (const QString& needle : needles) {
    if (text.contains(needle, Qt::CaseSensitive)) {
      return true;
    }
  }
  return false;
}

}  // namespace tallyvane
