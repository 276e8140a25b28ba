/*
 * Fetches closes, splits and dividends for many symbols in one client batch and gives back one
 * outcome per request, in the order of the requests. fetch_daily_histories sends the valid
 * requests and reads each ticker; daily_history_of then cuts the table to finished days and turns
 * minor-unit amounts into major units. A failure while reading one ticker stays with its own
 * request.
 */
#include "app/providers/yahoo_daily_history.h"

#include "app/config/logging.h"
#include "app/providers/yahoo_failures.h"
#include "app/providers/yahoo_tickers.h"
#include "app/providers/yahoo_values.h"
#include "app/utils/currency_codes.h"

#include <QDateTime>
#include <cmath>
#include <exception>
#include <utility>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.providers.yahoo_daily_history");
  return instance;
}

// A bar's day is over everywhere once it is over at UTC-12.
constexpr int LAST_ZONE_OFFSET_SECONDS = -12 * 3600;

// A currency as sent and what its amounts are divided by to be in its major unit.
struct MajorUnit {
  std::optional<QString> currency;
  bool minor = false;

  double of(double amount) const { return minor ? yahoo_in_major_unit(amount) : amount; }
};

// A known minor-unit code is replaced by its major one and flagged for conversion. Any other code,
// or none, passes through and leaves amounts as they are.
MajorUnit major_unit_of(std::optional<QString> currency) {
  if (currency) {
    if (std::optional<QString> major = major_unit_of_minor_code(*currency)) {
      return {std::move(major), true};
    }
  }
  return {std::move(currency), false};
}

DailyHistory daily_history_of(const HistoryTable& table, const DailyHistoryRequest& request, qint64 now) {
  // Without an exchange date from the table, the latest zone decides: at 06:00 UTC on 10 March it
  // is still 9 March at UTC-12, so 8 March is the last finished day.
  const QDate exchange_today =
      yahoo_exchange_date(table, now)
          .value_or(QDateTime::fromSecsSinceEpoch(now, Qt::OffsetFromUTC, LAST_ZONE_OFFSET_SECONDS).date());
  DailyHistory history;
  // The exchange's current day is left out because its close can still change. Closes, splits and
  // dividends are all cut at this day.
  history.complete_through = std::min(request.last_day, exchange_today.addDays(-1));
  const MajorUnit unit = major_unit_of(table.currency);
  history.currency = unit.currency;
  for (const HistoryRow& row : table.rows) {
    // A day without a usable close is left out rather than stored as zero, so a reader looking
    // backwards lands on the day before.
    if (row.date < request.first_day || row.date > history.complete_through || !row.close ||
        !std::isfinite(*row.close) || *row.close <= 0) {
      continue;
    }
    history.closes.push_back(DailyClose{row.date, unit.of(*row.close)});
  }
  for (const YahooSplit& split : table.splits) {
    if (split.date >= request.first_day && split.date <= history.complete_through) {
      history.splits.push_back(
          SplitEvent{split.date, Decimal::from_double(split.numerator), Decimal::from_double(split.denominator)});
    }
  }
  for (const YahooDividend& dividend : table.dividends) {
    if (dividend.date >= request.first_day && dividend.date <= history.complete_through) {
      // A dividend may name its own currency, which then decides the conversion; otherwise it
      // follows the prices' unit.
      const MajorUnit paid_in = dividend.currency ? major_unit_of(dividend.currency) : unit;
      history.dividends.push_back(DividendEvent{dividend.date, paid_in.of(dividend.amount), paid_in.currency});
    }
  }
  return history;
}

}  // namespace

YahooDailyHistorySource::YahooDailyHistorySource(std::shared_ptr<YahooClient> client,
                                                 std::shared_ptr<const Clock> clock, QString market_data_cache_dir)
    : client_(std::move(client)), clock_(std::move(clock)), market_data_cache_dir_(std::move(market_data_cache_dir)) {
  if (!client_ || !clock_) {
    throw std::invalid_argument("The daily history source needs a market data client and a clock.");
  }
}

std::vector<DailyHistoryOutcome> YahooDailyHistorySource::fetch_daily_histories(
    const std::vector<DailyHistoryRequest>& requests) {
  std::vector<YahooPrefetch> wanted;
  // Maps each request to its position in `wanted`. The value requests.size() marks one that was
  // not sent; no real position can reach it, as `wanted` is never longer than the requests already
  // passed.
  std::vector<std::size_t> places(requests.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!requests[i].is_valid()) {
      continue;
    }
    places[i] = wanted.size();
    YahooPrefetch entry;
    entry.symbol = requests[i].symbol.trimmed();
    entry.history_ranges.emplace_back(requests[i].first_day, requests[i].last_day.addDays(1));
    wanted.push_back(std::move(entry));
  }
  std::vector<std::unique_ptr<YahooTicker>> tickers;
  try {
    if (!wanted.empty()) {
      // Must come before the prefetch, so that the client's requests already use the cache folder.
      configure_cache_location_once(*client_, market_data_cache_dir_);
      tickers = client_->prefetch(wanted);
    }
  } catch (const std::exception& error) {
    logger()->warn("Daily histories could not be fetched: {}", error.what());
  }
  // Read once, so that all requests are cut by the same moment.
  const qint64 now = clock_->seconds_since_epoch();
  std::vector<DailyHistoryOutcome> outcomes(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const DailyHistoryRequest& request = requests[i];
    DailyHistoryOutcome& outcome = outcomes[i];
    if (places[i] == requests.size()) {
      outcome.failure = MarketDataFailure::Other;
      continue;
    }
    YahooTicker* ticker = places[i] < tickers.size() ? tickers[places[i]].get() : nullptr;
    if (ticker == nullptr) {
      outcome.failure = MarketDataFailure::Unreachable;
      continue;
    }
    try {
      // Asks for exactly the range given to the prefetch.
      outcome.history = daily_history_of(ticker->history(request.first_day, request.last_day.addDays(1)), request, now);
    } catch (const std::exception& error) {
      outcome.failure = market_data_failure_of(error);
      logger()->warn("Daily history of {} from {} to {} failed: {}", request.symbol.toStdString(),
                     request.first_day.toString(Qt::ISODate).toStdString(),
                     request.last_day.toString(Qt::ISODate).toStdString(), error.what());
    }
  }
  return outcomes;
}

}  // namespace tallyvane
