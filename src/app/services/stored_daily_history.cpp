/*
 * Answers daily history requests from the database and asks the inner source only for the days it
 * lacks. A call reads the stored ranges, fetches the missing parts of the requests as one batch,
 * stores what came back and then reads the answers out of the store, so that old and new days come
 * out as one history. A part has the same index in the part list and in the fetched outcomes.
 * Database errors are logged, and what the inner source gave stands in where it can.
 */
#include "app/services/stored_daily_history.h"

#include "app/config/logging.h"
#include "app/db/market_store.h"
#include "app/db/session.h"
#include "app/utils/market_codes.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.stored_daily_history");
  return instance;
}

// The days of `request` that the stored range does not hold, as at most two fetches, each reaching
// the stored range so that the stored days stay one interval.
std::vector<DailyHistoryRequest> missing_parts(const DailyHistoryRequest& request,
                                               const std::optional<HistoryRange>& stored) {
  if (!stored) {
    return {request};
  }
  std::vector<DailyHistoryRequest> parts;
  // With 10 to 20 March stored, a request for 5 to 25 March gives 5 to 9 and 21 to 25, and a
  // request for 1 to 3 March gives 1 to 9, because the part runs up to the day before the stored
  // range. A request inside the range gives no part.
  if (request.first_day < stored->first_day) {
    parts.push_back({request.symbol, request.first_day, stored->first_day.addDays(-1)});
  }
  if (request.last_day > stored->last_day) {
    parts.push_back({request.symbol, stored->last_day.addDays(1), request.last_day});
  }
  return parts;
}

// The part of a fetched history that is over, as the store takes it.
void store_fetched(Session& session, const DailyHistoryRequest& part, const DailyHistory& history,
                   const QDateTime& fetched_at) {
  // A part for 21 to 25 March whose history is complete through the 23rd is stored as 21 to 23, so
  // the 24th and 25th still count as missing and are asked for next time.
  const QDate last = std::min(part.last_day, history.complete_through);
  if (last < part.first_day) {
    return;  // nothing of it is over yet
  }
  const auto within = [&](const QDate& day) { return day >= part.first_day && day <= last; };
  std::vector<DailyClose> closes;
  std::copy_if(history.closes.begin(), history.closes.end(), std::back_inserter(closes),
               [&](const DailyClose& close) { return within(close.day); });
  MarketEvents events;
  std::copy_if(history.splits.begin(), history.splits.end(), std::back_inserter(events.splits),
               [&](const SplitEvent& split) { return within(split.date); });
  std::copy_if(history.dividends.begin(), history.dividends.end(), std::back_inserter(events.dividends),
               [&](const DividendEvent& dividend) { return within(dividend.date); });
  // The range is saved as asked, not as the closes found, so a day without a close, such as a
  // weekend, counts as held and is not fetched again.
  save_closes(session, part.symbol, HistoryRange{part.first_day, last, history.currency}, closes, fetched_at);
  save_events(session, part.symbol, part.first_day, last, events);
}

// The stored days of `request` as a history, when the stored range holds its first day.
std::optional<DailyHistory> stored_history(Session& session, const DailyHistoryRequest& request) {
  const std::optional<HistoryRange> range = load_history_range(session, request.symbol);
  // Only the first day has to be held: a range that ends early still answers, and complete_through
  // tells the caller where it stops. Asked for 5 to 25 March with 5 to 20 stored, it gives 5 to
  // 20.
  if (!range || range->first_day > request.first_day || range->last_day < request.first_day) {
    return std::nullopt;
  }
  DailyHistory history;
  history.currency = range->currency;
  history.complete_through = std::min(request.last_day, range->last_day);
  history.closes = load_closes(session, request.symbol, request.first_day, history.complete_through);
  const auto within = [&](const QDate& day) { return day >= request.first_day && day <= history.complete_through; };
  const MarketEvents events = load_events(session, request.symbol);
  std::copy_if(events.splits.begin(), events.splits.end(), std::back_inserter(history.splits),
               [&](const SplitEvent& split) { return within(split.date); });
  std::copy_if(events.dividends.begin(), events.dividends.end(), std::back_inserter(history.dividends),
               [&](const DividendEvent& dividend) { return within(dividend.date); });
  return history;
}

}  // namespace

StoredDailyHistorySource::StoredDailyHistorySource(std::shared_ptr<DatabaseEngine> database,
                                                   std::shared_ptr<DailyHistorySource> inner,
                                                   std::shared_ptr<const Clock> clock)
    : database_(std::move(database)), inner_(std::move(inner)), clock_(std::move(clock)) {
  // The members are tested because the parameters were moved from and are null by now.
  if (!database_ || !inner_ || !clock_) {
    throw std::invalid_argument("The stored daily history needs a database, a source and a clock.");
  }
}

std::vector<DailyHistoryOutcome> StoredDailyHistorySource::fetch_daily_histories(
    const std::vector<DailyHistoryRequest>& requests) {
  // Ranges are saved under the normalised symbol, so lookups have to use the same form; the
  // caller's list stays as given for the fallbacks.
  std::vector<DailyHistoryRequest> normalized = requests;
  for (DailyHistoryRequest& request : normalized) {
    request.symbol = normalize_symbol(request.symbol);
  }
  // What the store holds, in one statement: a symbol missing from it has nothing stored.
  std::map<QString, std::optional<HistoryRange>> stored;
  try {
    auto session = database_->open_session();
    for (SymbolHistoryRange& range : load_history_ranges(*session)) {
      stored[range.symbol] = std::move(range.range);
    }
  } catch (const std::exception& error) {
    logger()->warn("Stored market data could not be read; asking the service for everything: {}", error.what());
    return inner_->fetch_daily_histories(requests);
  }

  // Every missing part of every request in one batch; a part asked by two requests is asked once.
  std::vector<DailyHistoryRequest> parts;
  std::vector<std::vector<std::size_t>> parts_of(normalized.size());
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    const DailyHistoryRequest& request = normalized[i];
    if (!request.is_valid()) {
      continue;
    }
    for (const DailyHistoryRequest& part : missing_parts(request, stored[request.symbol])) {
      const auto same = std::find(parts.begin(), parts.end(), part);
      // When the part is new, same is the end of the list, so this index equals parts.size() and
      // is the place the push_back below gives it.
      parts_of[i].push_back(static_cast<std::size_t>(same - parts.begin()));
      if (same == parts.end()) {
        parts.push_back(part);
      }
    }
  }
  std::vector<DailyHistoryOutcome> fetched;
  if (!parts.empty()) {
    fetched = inner_->fetch_daily_histories(parts);
    // Keeps fetched[p] a valid index for each part even when the source returns a shorter list.
    fetched.resize(parts.size());
  }

  // Stored before answered: one unit of work per symbol, so one symbol's trouble loses no other's.
  const QDateTime fetched_at = clock_->now().toUTC();
  std::map<QString, std::vector<std::size_t>> parts_by_symbol;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (fetched[p].history) {
      parts_by_symbol[parts[p].symbol].push_back(p);
    }
  }
  for (auto& [symbol, indexes] : parts_by_symbol) {
    // The part before the stored range first, so that each save reaches what is stored.
    std::sort(indexes.begin(), indexes.end(),
              [&](std::size_t a, std::size_t b) { return parts[a].first_day > parts[b].first_day; });
    try {
      auto session = database_->open_session();
      for (std::size_t p : indexes) {
        store_fetched(*session, parts[p], *fetched[p].history, fetched_at);
      }
      // One commit covers the symbol's parts, so a save that throws leaves none of them stored.
      session->commit();
    } catch (const std::exception& error) {
      logger()->warn("Daily closes of {} could not be stored: {}", symbol.toStdString(), error.what());
    }
  }

  std::vector<DailyHistoryOutcome> outcomes(requests.size());
  std::optional<std::unique_ptr<Session>> reading;
  try {
    // Opened after the commits above so that it reads the days just stored; the one session serves
    // all requests.
    reading = database_->open_session();
  } catch (const std::exception& error) {
    logger()->warn("Stored market data could not be read; asking the service for everything: {}", error.what());
    return inner_->fetch_daily_histories(requests);
  }
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    const DailyHistoryRequest& request = normalized[i];
    DailyHistoryOutcome& outcome = outcomes[i];
    if (!request.is_valid()) {
      outcome.failure = MarketDataFailure::Other;
      continue;
    }
    try {
      outcome.history = stored_history(**reading, request);
    } catch (const std::exception& error) {
      logger()->warn("Stored closes of {} could not be read: {}", request.symbol.toStdString(), error.what());
    }
    if (outcome.history) {
      continue;
    }
    // Not stored (a failed fetch, or a file that takes no writes): the fetch's own answer.
    for (std::size_t p : parts_of[i]) {
      // Only the part that starts on the request's first day can stand in for the answer, since a
      // later part alone would leave the beginning out. A part with no day over yet also comes
      // this way, because store_fetched skipped it.
      if (parts[p].first_day == request.first_day && fetched[p].history) {
        outcome.history = fetched[p].history;
        // The answer must not claim days beyond the part that was asked for: a history complete
        // through 31 March for a part ending on the 9th is cut to the 9th.
        outcome.history->complete_through = std::min(outcome.history->complete_through, parts[p].last_day);
      }
    }
    if (!outcome.history) {
      // Unreachable stands unless a part of the request brought its own failure; with two failed
      // parts the later one's is kept.
      outcome.failure = MarketDataFailure::Unreachable;
      for (std::size_t p : parts_of[i]) {
        if (fetched[p].failure) {
          outcome.failure = fetched[p].failure;
        }
      }
    }
  }
  return outcomes;
}

}  // namespace tallyvane
