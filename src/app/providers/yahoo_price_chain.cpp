/*
 * Looks for a price by working through an ordered list of reads: quick quote, quote information,
 * five-day history. Which keys each read tries is data in the two static chains, while ChainRun
 * carries them out and gathers price, currency, name and failures in one outcome. A failed read
 * does not end the run; its kind is recorded and the next step follows. Conversion to the major
 * unit and the plausibility check happen once, after the last step.
 */
#include "app/providers/yahoo_price_chain.h"

#include <exception>
#include <memory>

#include "app/config/logging.h"
#include "app/platform/yahoo_client.h"
#include "app/providers/yahoo_failures.h"
#include "app/providers/yahoo_history.h"
#include "app/providers/yahoo_values.h"

namespace tallyvane {

namespace {

const QString CURRENCY_KEY = QStringLiteral("currency");
const QStringList NAME_KEYS = {QStringLiteral("shortName"), QStringLiteral("longName"), QStringLiteral("displayName")};

// The key order is the precedence. A key whose value gives no number is passed over like a missing
// one, so the next key still gets its chance.
std::optional<double> first_price(const YahooFields& values, const QStringList& keys) {
  for (const QString& key : keys) {
    const auto found = values.constFind(key);
    if (found == values.constEnd()) {
      continue;
    }
    if (auto price = yahoo_value_to_double(*found)) {
      return price;
    }
  }
  return std::nullopt;
}

void take_currency(PriceChainOutcome& outcome, const YahooFields& values) {
  // The first source to name a currency keeps it; a later step only fills a gap.
  if (!outcome.currency) {
    outcome.currency = yahoo_text_value(values, CURRENCY_KEY);
  }
}

// Serves a single run, because run() moves the outcome out at its end. The ticker, chain and
// logger are held by reference and must outlive the object.
class ChainRun {
 public:
  ChainRun(YahooTicker& ticker, const QString& symbol, const PriceChain& chain, spdlog::logger& log)
      : ticker_(ticker), symbol_(symbol.toStdString()), chain_(chain), log_(log) {}

  PriceChainOutcome run() {
    for (const PriceStep& step : chain_.steps) {
      // Once a price is known, only steps marked read_when_priced still run. In the instrument
      // chain a priced quick quote is followed by the information, for the name, while the history
      // request is saved.
      if (outcome_.price && !step.read_when_priced) {
        continue;
      }
      switch (step.source) {
        case PriceSource::QuickQuote:
          quick_quote(step);
          break;
        case PriceSource::QuoteInformation:
          information(step);
          break;
        case PriceSource::FiveDayHistory:
          if (auto price = latest_five_day_price(ticker_, &outcome_.read_failures); price && !outcome_.price) {
            outcome_.price = price;
          }
          break;
      }
    }
    // Pence become pounds before anything else sees the quote.
    YahooQuotedPrice major = yahoo_major_unit(outcome_.price, std::move(outcome_.currency));
    outcome_.price = major.price;
    outcome_.currency = std::move(major.currency);
    // Like a non-positive rate, a figure no market quotes is no price (and no reason to look on).
    if (outcome_.price && !yahoo_plausible_price(outcome_.price)) {
      // Judged after the conversion, so 250 pence is tested as 2.50 pounds. Currency and name
      // stay, and the flag lets the caller tell a dropped figure from a failed read.
      outcome_.price.reset();
      outcome_.implausible_price = true;
    }
    return std::move(outcome_);
  }

 private:
  void failed(const char* what, const std::exception& error) {
    log_.debug("{} for {} failed: {}", what, symbol_, error.what());
    outcome_.read_failures.push_back(market_data_failure_of(error));
  }

  void quick_quote(const PriceStep& step) {
    std::shared_ptr<const QuickQuote> snapshot;
    try {
      snapshot = ticker_.quick_quote();
    } catch (const std::exception& error) {
      failed("Quick quote", error);
    }
    if (!snapshot) {
      return;
    }
    // Whole reads every price key and the currency, even when the first key already has a price.
    if (chain_.snapshot_reading == SnapshotReading::Whole) {
      YahooFields values;
      QStringList keys = step.price_keys;
      keys << CURRENCY_KEY;
      for (const QString& key : keys) {
        try {
          YahooValue value = snapshot->value(key);
          if (!value.is_absent()) {
            values.insert(key, std::move(value));
          }
        } catch (const std::exception& error) {
          // One unreadable key leaves only that key out.
          log_.debug("Quick quote key {} failed: {}", key.toStdString(), error.what());
        }
      }
      if (!outcome_.price) {
        outcome_.price = first_price(values, step.price_keys);
      }
      take_currency(outcome_, values);
      return;
    }
    // Stops at the first key with a number, so later keys are not read, and the currency is not
    // asked for. The price is set without checking for an earlier one, which relies on run()
    // having skipped this step when a price exists.
    for (const QString& key : step.price_keys) {
      try {
        if (auto price = yahoo_value_to_double(snapshot->value(key))) {
          outcome_.price = price;
          return;
        }
      } catch (const std::exception& error) {
        log_.debug("Quick quote key {} for {} failed: {}", key.toStdString(), symbol_, error.what());
      }
    }
  }

  void information(const PriceStep& step) {
    YahooFields info;
    try {
      info = ticker_.info();
    } catch (const std::exception& error) {
      failed("Quote information", error);
    }
    // After a failed read `info` is empty, so the lines below find nothing and leave the outcome
    // as it was.
    if (!outcome_.price) {
      outcome_.price = first_price(info, step.price_keys);
    }
    take_currency(outcome_, info);
    if (!outcome_.name) {
      for (const QString& key : NAME_KEYS) {
        if ((outcome_.name = yahoo_text_value(info, key))) {
          break;
        }
      }
    }
  }

  YahooTicker& ticker_;
  std::string symbol_;
  const PriceChain& chain_;
  spdlog::logger& log_;
  PriceChainOutcome outcome_;
};

}  // namespace

// The information step carries the read_when_priced flag because it is the only step that supplies
// a name. The chain is a static local, so the reference stays valid after the call.
const PriceChain& instrument_price_chain() {
  static const PriceChain chain{
      {{PriceSource::QuickQuote,
        {QStringLiteral("lastPrice"), QStringLiteral("regularMarketPrice"), QStringLiteral("previousClose")}},
       {PriceSource::QuoteInformation,
        {QStringLiteral("currentPrice"), QStringLiteral("regularMarketPrice"), QStringLiteral("previousClose"),
         QStringLiteral("navPrice")},
        true},
       {PriceSource::FiveDayHistory, {}}},
      SnapshotReading::Whole};
  return chain;
}

// No step is flagged, so the run ends its reading at the first price. A rate found in the quick
// quote therefore comes back without a currency or name.
const PriceChain& rate_price_chain() {
  static const PriceChain chain{
      {{PriceSource::QuickQuote, {QStringLiteral("lastPrice"), QStringLiteral("previousClose")}},
       {PriceSource::QuoteInformation,
        {QStringLiteral("currentPrice"), QStringLiteral("regularMarketPrice"), QStringLiteral("previousClose"),
         QStringLiteral("navPrice")}},
       {PriceSource::FiveDayHistory, {}}},
      SnapshotReading::AsNeeded};
  return chain;
}

PriceChainOutcome run_price_chain(YahooTicker& ticker, const QString& symbol, const PriceChain& chain,
                                  spdlog::logger& log) {
  return ChainRun(ticker, symbol, chain, log).run();
}

}  // namespace tallyvane
