/*
 * Answers exchange rates by pricing Yahoo symbols one after the other and crossing through USD
 * when a pair has no price of its own. A lookup runs from lookup_rate through hop_rate to
 * symbol_price, which reads the remembered prices first and fetches only what is not there. The
 * prefetches try the same candidates in the same order, but in batches, and fill that memory, so
 * later lookups take the same path with fewer requests. A null date stands for the latest price
 * all the way down. What was remembered stays until discard_prefetched.
 */
#include "app/providers/yahoo_conversion_service.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/config/logging.h"
#include "app/platform/yahoo_client.h"
#include "app/providers/market_data_guard.h"
#include "app/providers/yahoo_price_chain.h"
#include "app/providers/yahoo_history.h"
#include "app/providers/yahoo_values.h"
#include "app/utils/constants.h"
#include "app/utils/market_codes.h"

namespace tallyvane {

namespace {

// The name the log has always shown for exchange rates.
std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.currency_conversion_service");
  return instance;
}

// The days searched for the last close on or before a trade date: the week before it. The prefetch
// asks for exactly this range, so that the lookup finds its answer in the batch.
std::pair<QDate, QDate> history_window(const QDate& on_date) { return {on_date.addDays(-7), on_date.addDays(1)}; }

// A reference, so binding it does not depend on the order in which global strings are constructed.
const QString& USD = RATE_CROSS_CURRENCY;

}  // namespace

YahooConversionService::YahooConversionService(std::shared_ptr<YahooClient> client,
                                               const QString& market_data_cache_dir,
                                               std::shared_ptr<DailyHistorySource> daily_histories)
    : client_(std::move(client)),
      daily_histories_(std::move(daily_histories)),
      prefetched_latest_(market_data_cache_dir),
      prefetched_historical_(market_data_cache_dir) {
  // Tests the member, not the parameter: the parameter has been moved from and is empty by now.
  if (!client_) {
    throw std::invalid_argument("The exchange-rate service needs a market data client.");
  }
}

YahooConversionService::~YahooConversionService() = default;

// Tries the pair itself first and the cross last, because a cross multiplies two prices and costs
// up to four symbol lookups. A null `on_date` asks for the latest rate.
std::optional<Decimal> YahooConversionService::lookup_rate(const QString& from_currency, const QString& to_currency,
                                                           const QDate& on_date) {
  const auto currencies = normalize_currencies(from_currency, to_currency);
  if (!currencies) {
    return std::nullopt;
  }
  const auto& [source, target] = *currencies;
  // Compared after normalising, so two spellings of one code also give 1 without a request.
  if (source == target) {
    return Decimal::from_double(1.0);
  }
  if (const std::optional<Decimal> rate = hop_rate({source, target, on_date})) {
    return rate;
  }
  if (!rate_may_cross(source, target)) {
    return std::nullopt;
  }
  // Each leg goes through hop_rate and not through this method, which keeps a leg from being
  // crossed in turn. When the first leg has no rate, the second is not asked for.
  const std::optional<Decimal> to_usd = hop_rate({source, USD, on_date});
  if (!to_usd) {
    return std::nullopt;
  }
  const std::optional<Decimal> from_usd = hop_rate({USD, target, on_date});
  if (!from_usd) {
    return std::nullopt;
  }
  // With GBP to USD at 1.25 and USD to JPY at 150, GBP to JPY is 1.25 * 150 = 187.5.
  return *to_usd * *from_usd;
}

// The first candidate that gives a rate wins. A price that rate_from_price rejects counts as no
// answer, so the inverse symbol still gets its turn.
std::optional<Decimal> YahooConversionService::hop_rate(const RateLookup& lookup) {
  for (const RateSymbol& candidate : rate_hop_symbols(lookup.source, lookup.target)) {
    if (auto rate = rate_from_price(symbol_price(candidate.symbol, lookup.on_date), candidate.inverted)) {
      return rate;
    }
  }
  return std::nullopt;
}

std::optional<Decimal> YahooConversionService::get_latest_rate(const QString& from_currency,
                                                               const QString& to_currency) {
  return lookup_rate(from_currency, to_currency, QDate());
}

std::optional<Decimal> YahooConversionService::get_historical_rate(const QString& from_currency,
                                                                   const QString& to_currency, const QDate& on_date) {
  // Must be caught before lookup_rate: further down an invalid date means "latest", and today's
  // rate would be passed off as a historical one.
  if (!on_date.isValid()) {
    // Equal codes still give 1; anything else has no day to look at.
    const auto currencies = normalize_currencies(from_currency, to_currency);
    return currencies && currencies->first == currencies->second ? std::optional(Decimal::from_double(1.0))
                                                                 : std::nullopt;
  }
  return lookup_rate(from_currency, to_currency, on_date);
}

// Reads the memory but does not add to it; only the prefetch path does. The lock is released
// before the fetch, so a slow request does not hold up other readers.
std::optional<double> YahooConversionService::symbol_price(const QString& symbol, const QDate& on_date) {
  {
    std::lock_guard lock(remembered_mutex_);
    // An entry without a price is an answer too: the symbol was tried and gave nothing, so it is
    // returned as absent and not fetched again.
    if (const auto found = remembered_prices_.find({symbol, on_date}); found != remembered_prices_.end()) {
      return found->second;
    }
  }
  return on_date.isValid() ? fetch_historical_price(symbol, on_date) : fetch_latest_price(symbol);
}

std::optional<double> YahooConversionService::remember_symbol_price(const QString& symbol, const QDate& on_date) {
  std::optional<double> price = symbol_price(symbol, on_date);
  // Taken only after symbol_price has returned, since that locks the same non-recursive mutex and
  // would deadlock.
  std::lock_guard lock(remembered_mutex_);
  remembered_prices_.insert_or_assign({symbol, on_date}, price);
  return price;
}

// Codes that do not normalise and equal codes are dropped here, as lookup_rate settles both
// without a symbol.
void YahooConversionService::prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) {
  std::vector<RateLookup> lookups;
  for (const auto& [from_currency, to_currency] : pairs) {
    if (const auto currencies = normalize_currencies(from_currency, to_currency);
        currencies && currencies->first != currencies->second) {
      lookups.push_back({currencies->first, currencies->second, QDate()});
    }
  }
  prefetch_rates(lookups);
}

// Invalid dates are dropped as well: prefetch_hops tells a dated batch from a latest one by its
// first date, so the two kinds must not mix.
void YahooConversionService::prefetch_historical_rates(
    const std::vector<std::tuple<QString, QString, QDate>>& lookups) {
  std::vector<RateLookup> dated;
  for (const auto& [from_currency, to_currency, on_date] : lookups) {
    if (const auto currencies = normalize_currencies(from_currency, to_currency);
        currencies && currencies->first != currencies->second && on_date.isValid()) {
      dated.push_back({currencies->first, currencies->second, on_date});
    }
  }
  prefetch_rates(dated);
}

// Works in two rounds: the pairs themselves, then the USD legs of those that neither of their
// symbols answered. `fetched` lives across both, so the second round knows what the first already
// asked for.
void YahooConversionService::prefetch_rates(const std::vector<RateLookup>& lookups) {
  FetchedSymbols fetched;
  std::vector<RateLookup> legs;
  for (const RateLookup& open : prefetch_hops(lookups, fetched)) {
    // Such a pair cannot be crossed, since one of its legs would be USD to USD.
    if (open.source == USD || open.target == USD) {
      continue;
    }
    for (RateLookup leg : {RateLookup{open.source, USD, open.on_date}, RateLookup{USD, open.target, open.on_date}}) {
      // Open pairs often share a leg: GBP to JPY and GBP to CHF on one date both need GBP to USD,
      // which is listed once.
      if (std::find(legs.begin(), legs.end(), leg) == legs.end()) {
        legs.push_back(std::move(leg));
      }
    }
  }
  // The hops given back are ignored. A leg without an answer is remembered as absent, and the
  // lookup then ends without a rate.
  prefetch_hops(legs, fetched);
}

std::vector<YahooConversionService::RateLookup> YahooConversionService::prefetch_hops(
    const std::vector<RateLookup>& hops, FetchedSymbols& fetched) {
  std::vector<RateLookup> pending = hops;
  // One flag serves the whole batch, so the hops must be all dated or all latest. An empty list
  // skips the loop, and the flag is not used.
  const bool historical = !pending.empty() && !pending.front().on_date.isNull();
  // First every hop's first symbol in one batch, then the inverse for those it left unanswered.
  for (std::size_t step = 0; step < 2 && !pending.empty(); ++step) {
    std::vector<std::pair<QString, QDate>> wanted;
    for (const RateLookup& hop : pending) {
      const auto candidates = rate_hop_symbols(hop.source, hop.target);
      if (step < candidates.size()) {
        wanted.emplace_back(candidates[step].symbol, hop.on_date);
      }
    }
    // Must run before the prices are read below: it opens the tickers, or fills the memory from
    // the daily histories, and remember_symbol_price then draws on either.
    fetch_batch(wanted, historical, fetched);
    std::vector<RateLookup> unanswered;
    for (const RateLookup& hop : pending) {
      const auto candidates = rate_hop_symbols(hop.source, hop.target);
      // The three pairs have one symbol and no second try: nothing to learn ahead for them.
      if (candidates.size() < 2 || step >= candidates.size()) {
        continue;
      }
      const RateSymbol& candidate = candidates[step];
      // Judged by the finished rate and not by the mere presence of a price, so prefetch and
      // hop_rate agree on when to move on to the inverse.
      if (!rate_from_price(remember_symbol_price(candidate.symbol, hop.on_date), candidate.inverted)) {
        unanswered.push_back(hop);
      }
    }
    pending = std::move(unanswered);
  }
  return pending;
}

// Latest prices need one handle per symbol, dated ones also the ranges each handle is to hold.
// `fetched` is updated before the request goes out, so a symbol counts as asked for even if the
// request fails.
void YahooConversionService::fetch_batch(const std::vector<std::pair<QString, QDate>>& wanted, bool historical,
                                         FetchedSymbols& fetched) {
  std::vector<YahooPrefetch> batch;
  if (!historical) {
    for (const auto& [symbol, on_date] : wanted) {
      // Happens when a leg was also a pair: after GBP to USD in the first round, the cross of GBP
      // to JPY needs GBPUSD=X again.
      if (fetched.contains(symbol)) {
        continue;
      }
      // The quick quote usually answers; the information is asked only when it does not.
      YahooPrefetch entry;
      entry.symbol = symbol;
      entry.quick_quote = true;
      batch.push_back(std::move(entry));
    }
    for (const YahooPrefetch& entry : batch) {
      // Only the key matters here; a latest price has no ranges to note.
      fetched[entry.symbol];
    }
    prefetched_latest_.fetch(*client_, batch, *logger(), "Exchange rate prefetch failed");
    return;
  }
  // Dates the daily histories have settled, with or without a price, drop out here; only the
  // others need a window of their own.
  for (const auto& [symbol, on_date] : remember_from_daily_histories(wanted)) {
    // Gathers all dates of a symbol in one entry, so that one handle serves them all.
    auto entry = std::find_if(batch.begin(), batch.end(),
                              [&symbol](const YahooPrefetch& item) { return item.symbol == symbol; });
    if (entry == batch.end()) {
      batch.push_back(YahooPrefetch{});
      entry = batch.end() - 1;
      entry->symbol = symbol;
    }
    // A trade date of 10 March adds 3 to 11 March.
    entry->history_ranges.push_back(history_window(on_date));
  }
  // A symbol fetched again replaces its handle, so the new one carries the earlier ranges too; one
  // that wants nothing new keeps its handle.
  std::vector<YahooPrefetch> needed;
  for (YahooPrefetch& entry : batch) {
    const auto earlier = fetched.find(entry.symbol);
    if (earlier != fetched.end()) {
      // Ranges are compared whole: one that merely lies inside an earlier range still counts as
      // new, as fetch_historical_price asks for its exact window.
      const bool anything_new = std::any_of(
          entry.history_ranges.begin(), entry.history_ranges.end(), [&earlier](const std::pair<QDate, QDate>& range) {
            return std::find(earlier->second.begin(), earlier->second.end(), range) == earlier->second.end();
          });
      if (!anything_new) {
        continue;
      }
      // With 3 to 11 March fetched earlier and 13 to 21 March wanted now, the new request carries
      // both.
      for (const auto& range : earlier->second) {
        if (std::find(entry.history_ranges.begin(), entry.history_ranges.end(), range) == entry.history_ranges.end()) {
          entry.history_ranges.push_back(range);
        }
      }
    }
    // Copied before the entry is moved away on the next line. It holds the merged ranges, so a
    // further round carries all of them again.
    fetched[entry.symbol] = entry.history_ranges;
    needed.push_back(std::move(entry));
  }
  prefetched_historical_.fetch(*client_, needed, *logger(), "Exchange rate prefetch failed");
}

// Works out the days each symbol needs, asks for them in one call, then settles each date from
// what came back. A settled date goes into the memory, even when its price is absent; the rest is
// returned for the window requests.
std::vector<std::pair<QString, QDate>> YahooConversionService::remember_from_daily_histories(
    const std::vector<std::pair<QString, QDate>>& wanted) {
  if (!daily_histories_) {
    return wanted;
  }
  // Each symbol's days from the week before its first date (a date's window reaches that far back)
  // to its last, asked once; again, wider, only when a later lookup reaches outside them.
  std::map<QString, DailyHistoryRequest> spans;
  for (const auto& [symbol, on_date] : wanted) {
    if (!on_date.isValid()) {
      continue;
    }
    const QDate first = history_window(on_date).first;
    // Compares with the days asked for, not with the closes received, so a span that failed or
    // came back empty is not asked for again either.
    const auto known = daily_outcomes_.find(symbol);
    if (known != daily_outcomes_.end() && known->second.first.first_day <= first &&
        on_date <= known->second.first.last_day) {
      continue;
    }
    // Dates of 10 and 20 March for one symbol become a single span from 3 to 20 March: the first
    // date opens it, later ones only widen it.
    auto [span, added] = spans.try_emplace(symbol, DailyHistoryRequest{symbol, first, on_date});
    if (!added) {
      span->second.first_day = std::min(span->second.first_day, first);
      span->second.last_day = std::max(span->second.last_day, on_date);
    }
  }
  std::vector<DailyHistoryRequest> requests;
  for (auto& [symbol, span] : spans) {
    // The new outcome replaces the old one, so the span must also cover the old days, or dates
    // answered before would lose their closes.
    if (const auto known = daily_outcomes_.find(symbol); known != daily_outcomes_.end()) {
      span.first_day = std::min(span.first_day, known->second.first.first_day);
      span.last_day = std::max(span.last_day, known->second.first.last_day);
    }
    requests.push_back(span);
  }
  if (!requests.empty()) {
    std::vector<DailyHistoryOutcome> outcomes = daily_histories_->fetch_daily_histories(requests);
    // Stops at the shorter list. A symbol without an outcome is handled below like one never asked
    // for.
    for (std::size_t i = 0; i < requests.size() && i < outcomes.size(); ++i) {
      daily_outcomes_.insert_or_assign(requests[i].symbol, std::pair(requests[i], std::move(outcomes[i])));
    }
  }

  std::vector<std::pair<QString, QDate>> rest;
  for (const auto& [symbol, on_date] : wanted) {
    const auto found = daily_outcomes_.find(symbol);
    if (found == daily_outcomes_.end()) {
      rest.emplace_back(symbol, on_date);
      continue;
    }
    const DailyHistoryOutcome& outcome = found->second.second;
    if (outcome.failure == MarketDataFailure::UnknownSymbol) {
      // Not there for any date: the next candidate is tried and nothing is asked again.
      std::lock_guard lock(remembered_mutex_);
      remembered_prices_.insert_or_assign({symbol, on_date}, std::nullopt);
      continue;
    }
    // Past `complete_through` the day's close is not final, so the date is left to its own window,
    // as is one whose history failed for a reason other than an unknown symbol.
    if (!outcome.history || on_date > outcome.history->complete_through) {
      rest.emplace_back(symbol, on_date);
      continue;
    }
    // The last close on or before the date within its week, as the date's own window gives it.
    const std::vector<DailyClose>& closes = outcome.history->closes;
    // Needs the closes in ascending order of day. It finds the first close after the date, so the
    // one before it is the last on or before the date: with closes on 7 and 11 March, 9 March
    // takes the 7th.
    const auto after = std::upper_bound(closes.begin(), closes.end(), on_date,
                                        [](const QDate& day, const DailyClose& close) { return day < close.day; });
    std::optional<double> price;
    // The first test guards std::prev when no close is early enough. The second keeps out a close
    // older than a week, which the window request would not have seen; the price then stays
    // absent.
    if (after != closes.begin() && std::prev(after)->day >= history_window(on_date).first) {
      price = std::prev(after)->close;
    }
    std::lock_guard lock(remembered_mutex_);
    remembered_prices_.insert_or_assign({symbol, on_date}, price);
  }
  return rest;
}

// All stores go together: daily outcomes left behind would fill the memory with the old prices
// again at the next prefetch.
void YahooConversionService::discard_prefetched() {
  daily_outcomes_.clear();
  prefetched_latest_.clear();
  prefetched_historical_.clear();
  std::lock_guard lock(remembered_mutex_);
  remembered_prices_.clear();
}

void YahooConversionService::set_bypass_quote_cache(bool bypass) { client_->set_bypass_quote_cache(bypass); }

// The codes are checked only after normalising, and one bad code rejects the pair, so no symbol is
// built from malformed text.
std::optional<std::pair<QString, QString>> YahooConversionService::normalize_currencies(const QString& from_currency,
                                                                                        const QString& to_currency) {
  QString source = normalize_currency_code(from_currency);
  QString target = normalize_currency_code(to_currency);
  if (!is_rate_currency_code(source) || !is_rate_currency_code(target)) {
    return std::nullopt;
  }
  return std::make_pair(std::move(source), std::move(target));
}

void YahooConversionService::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  client_->set_deadline(deadline);
}

// A fault is logged and turned into an absent price, which lets hop_rate carry on with the next
// candidate.
std::optional<double> YahooConversionService::fetch_latest_price(const QString& symbol) {
  return guarded(
      [&] {
        auto ticker = prefetched_latest_.open(*client_, symbol);
        return run_price_chain(*ticker, symbol, rate_price_chain(), *logger()).price;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Latest price of rate symbol {} failed", symbol.toStdString()), fault);
        return std::nullopt;
      });
}

// Reads the same window the prefetch asked for, so an opened handle can answer it.
std::optional<double> YahooConversionService::fetch_historical_price(const QString& symbol, const QDate& on_date) {
  return guarded(
      [&]() -> std::optional<double> {
        if (!on_date.isValid()) {
          return std::nullopt;
        }
        auto ticker = prefetched_historical_.open(*client_, symbol);
        const auto [start, end] = history_window(on_date);
        const HistoryTable table = ticker->history(start, end);
        // One column is searched through all its rows before the next is tried, so an older value
        // in an earlier column wins over a newer one in a later column.
        for (const HistoryColumn column : history_price_columns(table)) {
          // Latest row first: a weekend or holiday takes the last trading day before it.
          for (auto row = table.rows.rbegin(); row != table.rows.rend(); ++row) {
            const std::optional<double> value = yahoo_finite((*row).*column);
            if (!value) {
              continue;
            }
            // The window ends a day after the trade date, so a later row can turn up and must not
            // be used.
            if (row->date.isValid() && row->date <= on_date) {
              return value;
            }
          }
        }
        return std::nullopt;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Historical price of rate symbol {} on {} failed", symbol.toStdString(),
                                          on_date.toString(Qt::ISODate).toStdString()),
                              fault);
        return std::nullopt;
      });
}

}  // namespace tallyvane
