/*
 * Collects the quotes, rates, splits and fund data that the portfolio calculations need, then runs
 * those calculations on them. The core is a loop: a domain function names the lookups still
 * missing from the inputs gathered so far, one batch fetches and files them, and the function is
 * asked again until it names none. One end time covers all rounds of a gathering, and prefetched
 * data is dropped after each round. The public functions differ in which needs function drives the
 * loop and which calculation, if any, receives the finished inputs.
 */
#include "app/services/market_inputs_gathering.h"

#include "app/config/logging.h"
#include "app/providers/market_data_guard.h"
#include "app/providers/market_data_provider.h"
#include "app/providers/currency_conversion_service.h"

#include <exception>
#include <future>
#include <vector>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.market_inputs_gathering");
  return instance;
}

// The quote, or absent (with a log line) when the provider raised an error.
std::optional<PriceQuote> safe_get_latest_quote(MarketDataProvider& market_data_provider, const QString& symbol) {
  // A failed quote becomes an absent one, which fetch_lookups files like any answer, so the symbol
  // is not asked for again in this gathering.
  return guarded([&]() -> std::optional<PriceQuote> { return market_data_provider.get_latest_price(symbol); },
                 [&](const MarketDataFault& fault) {
                   log_market_data_fault(*logger(), spdlog::level::warn,
                                         fmt::format("Latest price lookup failed for {}", symbol.toStdString()), fault);
                   return std::nullopt;
                 });
}

// The splits, or absent (with a log line) when the provider raised an error: a split check that
// fails costs only its banner, never the page's figures.
std::optional<std::vector<SplitEvent>> safe_get_splits(MarketDataProvider& market_data_provider,
                                                       const QString& symbol) {
  // Absent and an empty vector differ: absent means the lookup failed, an empty vector that it
  // worked and returned no splits.
  return guarded([&]() -> std::optional<std::vector<SplitEvent>> { return market_data_provider.get_splits(symbol); },
                 [&](const MarketDataFault& fault) {
                   log_market_data_fault(*logger(), spdlog::level::warn,
                                         fmt::format("Splits lookup failed for {}", symbol.toStdString()), fault);
                   return std::nullopt;
                 });
}

// Drops what a batch fetched ahead once the lookups it was for are done, however they end.
class PrefetchScope {
 public:
  PrefetchScope(MarketDataProvider& provider, CurrencyConversionService& conversion)
      : provider_(provider), conversion_(conversion) {}
  // Runs on return and on an exception alike. Anything thrown must stop here, because an exception
  // leaving a destructor ends the program.
  ~PrefetchScope() {
    try {
      provider_.discard_prefetched();
      conversion_.discard_prefetched();
    } catch (...) {
      // Nothing to report: the next batch replaces what is left.
    }
  }
  PrefetchScope(const PrefetchScope&) = delete;
  PrefetchScope& operator=(const PrefetchScope&) = delete;

 private:
  MarketDataProvider& provider_;
  CurrencyConversionService& conversion_;
};

// Holds the provider and the conversion service to one end time while a gathering runs.
class LoadDeadline {
 public:
  // The end time is computed once and given to both services, so it bounds the whole gathering,
  // not each request: with a limit of 5,000 ms, a second round that starts after 3,000 ms has
  // 2,000 ms left. The steady clock keeps this unaffected by changes to the system time. Both
  // services must outlive this object.
  LoadDeadline(MarketDataProvider& provider, CurrencyConversionService& conversion,
               std::chrono::milliseconds time_limit)
      : provider_(provider),
        conversion_(conversion),
        time_limit_(time_limit),
        end_(std::chrono::steady_clock::now() + time_limit) {
    provider_.set_deadline(end_);
    conversion_.set_deadline(end_);
  }
  ~LoadDeadline() {
    try {
      if (std::chrono::steady_clock::now() >= end_) {
        logger()->warn("Market data took longer than {} ms; what had not arrived counts as unavailable",
                       time_limit_.count());
      }
      // Cleared also when the gathering failed; a left-over end time already in the past would
      // otherwise stay set for later use of the same provider and service.
      provider_.set_deadline(std::nullopt);
      conversion_.set_deadline(std::nullopt);
    } catch (...) {
      // Nothing to report: the next gathering sets its own end time.
    }
  }
  LoadDeadline(const LoadDeadline&) = delete;
  LoadDeadline& operator=(const LoadDeadline&) = delete;

 private:
  MarketDataProvider& provider_;
  CurrencyConversionService& conversion_;
  std::chrono::milliseconds time_limit_;
  std::chrono::steady_clock::time_point end_;
};

// Asks for exactly `needed` and files every answer, an empty one included, so that the next
// round does not ask for it again.
void fetch_lookups(const NeededLookups& needed, MarketInputs& inputs, MarketDataProvider& market_data_provider,
                   CurrencyConversionService& conversion_service) {
  // Declared before anything is prefetched and destroyed last, after the lookups further down have
  // read what the batch brought in. The prefetch calls must therefore stay above those reads,
  // within this scope.
  const PrefetchScope scope(market_data_provider, conversion_service);

  // Everything of one round goes out at once: the trade-date rates on a second thread (the
  // conversion service has a client of its own), the rest on this one.
  if (!needed.trade_date_rates.empty()) {
    // std::launch::async starts this at once on its own thread; the default policy might put it
    // off until get() and lose the overlap. The lambda holds references, so both objects must stay
    // alive until it ends.
    auto rates_ahead = std::async(std::launch::async, [&conversion_service, &needed] {
      conversion_service.prefetch_historical_rates(needed.trade_date_rates);
    });
    try {
      if (!needed.quotes.empty()) {
        market_data_provider.prefetch_latest_prices(needed.quotes);
      }
    } catch (...) {
      // wait() lets the other thread finish but, unlike get(), does not raise its error, so the
      // quote error caught here is the one passed on.
      rates_ahead.wait();
      throw;
    }
    // Raises here whatever the rates thread threw. Only after this does the current thread use the
    // conversion service again.
    rates_ahead.get();
  } else if (!needed.quotes.empty()) {
    market_data_provider.prefetch_latest_prices(needed.quotes);
  }
  if (!needed.latest_rates.empty()) {
    conversion_service.prefetch_latest_rates(needed.latest_rates);
  }
  if (!needed.lookthrough.empty()) {
    market_data_provider.prefetch_etf_lookthrough_data(needed.lookthrough);
  }
  if (!needed.sectors.empty()) {
    market_data_provider.prefetch_sectors(needed.sectors);
  }
  if (!needed.splits.empty()) {
    market_data_provider.prefetch_splits(needed.splits);
  }

  // The key has no target currency: two entries with the same source currency and date but
  // different targets would share one slot, so one MarketInputs is good for a single reporting
  // currency.
  for (const auto& [from_currency, to_currency, on_date] : needed.trade_date_rates) {
    inputs.trade_date_rates.insert({from_currency, on_date},
                                   conversion_service.get_historical_rate(from_currency, to_currency, on_date));
  }
  // A provider error on a quote costs only that quote; the other lookups pass errors on.
  for (const QString& symbol : needed.quotes) {
    inputs.quotes.insert(symbol, safe_get_latest_quote(market_data_provider, symbol));
  }
  for (const auto& [from_currency, to_currency] : needed.latest_rates) {
    inputs.latest_rates.insert(from_currency, conversion_service.get_latest_rate(from_currency, to_currency));
    if (const auto stored_at = conversion_service.stored_latest_rate_at(from_currency, to_currency)) {
      inputs.stored_latest_rates_at.insert(from_currency, *stored_at);
    }
  }
  for (const QString& symbol : needed.lookthrough) {
    inputs.lookthrough.insert(symbol, market_data_provider.get_etf_lookthrough_data(symbol));
  }
  for (const QString& symbol : needed.sectors) {
    inputs.sectors.insert(symbol, market_data_provider.get_sector(symbol));
  }
  for (const QString& symbol : needed.splits) {
    inputs.splits.insert(symbol, safe_get_splits(market_data_provider, symbol));
  }
}

using NeededFor = NeededLookups (*)(const std::vector<Transaction>&, const QString&, const MarketInputs&);

// Asks the domain what it still needs and fetches that, until it needs nothing more.
MarketInputs gather(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                    MarketDataProvider& market_data_provider, CurrencyConversionService& conversion_service,
                    std::chrono::milliseconds time_limit, NeededFor needed_for) {
  const LoadDeadline deadline(market_data_provider, conversion_service, time_limit);
  MarketInputs inputs;
  inputs.reporting_currency = normalize_reporting_currency(reporting_currency);
  // Each round sees all earlier answers, so a later one can ask for something that only an answer
  // revealed. The loop ends because fetch_lookups files each answer, even an absent one: a needs
  // function must not name a lookup whose answer is already in the inputs, or this would never
  // stop.
  for (NeededLookups needed = needed_for(transactions, reporting_currency, inputs); !needed.empty();
       needed = needed_for(transactions, reporting_currency, inputs)) {
    fetch_lookups(needed, inputs, market_data_provider, conversion_service);
  }
  return inputs;
}

}  // namespace

MarketInputs gather_valuation_inputs(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                     MarketDataProvider& market_data_provider,
                                     CurrencyConversionService& conversion_service,
                                     std::chrono::milliseconds time_limit) {
  return gather(transactions, reporting_currency, market_data_provider, conversion_service, time_limit,
                &needed_valuation_lookups);
}

MarketInputs gather_exposure_inputs(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                    MarketDataProvider& market_data_provider,
                                    CurrencyConversionService& conversion_service,
                                    std::chrono::milliseconds time_limit) {
  return gather(transactions, reporting_currency, market_data_provider, conversion_service, time_limit,
                &needed_exposure_lookups);
}

std::vector<ReportingPositionSummary> value_reporting_positions(const std::vector<Transaction>& transactions,
                                                                const QString& reporting_currency,
                                                                MarketDataProvider& market_data_provider,
                                                                CurrencyConversionService& conversion_service) {
  // No time limit is passed, so the declared default applies. The inputs live only for this call:
  // another value_ function called afterwards gathers anew and may rest on different quotes.
  return compute_reporting_positions(
      transactions, reporting_currency,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

DashboardSummary value_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                              const QString& reporting_currency,
                                              MarketDataProvider& market_data_provider,
                                              CurrencyConversionService& conversion_service) {
  return compute_live_dashboard_summary(
      transactions, reporting_currency,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

AllocationSummary value_allocation_summary(const std::vector<Transaction>& transactions,
                                           const QString& reporting_currency,
                                           const AssetTypeAmounts& target_allocations,
                                           MarketDataProvider& market_data_provider,
                                           CurrencyConversionService& conversion_service) {
  // The targets enter the calculation only; they do not change what is fetched.
  return compute_allocation_summary(
      transactions, reporting_currency, target_allocations,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

PositionsWithSplits value_positions_with_splits(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency, const QDate& today,
                                                MarketDataProvider& market_data_provider,
                                                CurrencyConversionService& conversion_service) {
  // One gathering serves both results, so the positions and the splits rest on the same inputs,
  // and one time limit covers both.
  const MarketInputs inputs =
      gather(transactions, reporting_currency, market_data_provider, conversion_service, PAGE_LOAD_TIME_LIMIT,
             [](const std::vector<Transaction>& rows, const QString& currency, const MarketInputs& gathered) {
               // This lambda has to stay without captures, since gather takes a plain function
               // pointer; what it needs arrives through its parameters. The two sets of needs are
               // combined in each round, so the loop goes on until neither the valuation nor the
               // split check lacks anything.
               NeededLookups needed = needed_valuation_lookups(rows, currency, gathered);
               needed.splits = needed_split_lookups(rows, gathered).splits;
               return needed;
             });
  return {compute_reporting_positions(transactions, reporting_currency, inputs),
          unrecorded_splits(transactions, inputs, today)};
}

PortfolioExposureSummary value_portfolio_exposure_summary(const std::vector<Transaction>& transactions,
                                                          const QString& reporting_currency,
                                                          MarketDataProvider& market_data_provider,
                                                          CurrencyConversionService& conversion_service) {
  // Needs the inputs of gather_exposure_inputs; those of gather_valuation_inputs were collected
  // for a different set of needs and may lack what this calculation reads.
  return compute_portfolio_exposure_summary(
      transactions, reporting_currency,
      gather_exposure_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

}  // namespace tallyvane
