#include "app/providers/daily_rate_series.h"

#include "app/providers/rate_symbols.h"
#include "app/utils/market_codes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace tallyvane {

namespace {

// How far a leg's last rate reaches forward in a cross, as a trade date's rate does.
constexpr int LOOK_BACK_DAYS = 7;

struct Hop {
  QString from;
  QString to;
  QDate first_day;
  QDate last_day;
};

// The closes each symbol gave over the days asked, fetched in one batch; a symbol without a
// history or without closes gives none.
class Closes {
 public:
  explicit Closes(DailyHistorySource& source) : source_(source) {}

  // Asks every symbol of `wanted` not asked before, over the union of its days.
  void fetch(const std::vector<std::pair<QString, Hop>>& wanted) {
    std::map<QString, DailyHistoryRequest> spans;
    for (const auto& [symbol, hop] : wanted) {
      if (asked_.contains(symbol)) {
        continue;
      }
      auto [span, added] = spans.try_emplace(symbol, DailyHistoryRequest{symbol, hop.first_day, hop.last_day});
      if (!added) {
        span->second.first_day = std::min(span->second.first_day, hop.first_day);
        span->second.last_day = std::max(span->second.last_day, hop.last_day);
      }
    }
    std::vector<DailyHistoryRequest> requests;
    for (const auto& [symbol, span] : spans) {
      requests.push_back(span);
      asked_.insert(symbol);
    }
    if (requests.empty()) {
      return;
    }
    std::vector<DailyHistoryOutcome> outcomes = source_.fetch_daily_histories(requests);
    for (std::size_t i = 0; i < requests.size() && i < outcomes.size(); ++i) {
      if (outcomes[i].history) {
        closes_[requests[i].symbol] = std::move(outcomes[i].history->closes);
      }
    }
  }

  // The hop's rates from its first answering symbol, or absent.
  std::optional<std::vector<DatedRate>> rates(const Hop& hop) const {
    for (const RateSymbol& candidate : rate_hop_symbols(hop.from, hop.to)) {
      const auto found = closes_.find(candidate.symbol);
      if (found == closes_.end()) {
        continue;
      }
      std::vector<DatedRate> rates;
      for (const DailyClose& close : found->second) {
        if (close.day < hop.first_day || close.day > hop.last_day) {
          continue;
        }
        if (std::optional<Decimal> rate = rate_from_price(close.close, candidate.inverted)) {
          rates.push_back({close.day, *rate});
        }
      }
      if (!rates.empty()) {
        return rates;
      }
    }
    return std::nullopt;
  }

 private:
  DailyHistorySource& source_;
  std::set<QString> asked_;
  std::map<QString, std::vector<DailyClose>> closes_;
};

// Asks each hop's candidates in turn (the first symbol of all of them in one batch, then the
// inverse of those still without rates) and gives each hop's rates.
std::vector<std::optional<std::vector<DatedRate>>> hop_rates(const std::vector<Hop>& hops, Closes& closes) {
  std::vector<std::optional<std::vector<DatedRate>>> answers(hops.size());
  for (std::size_t step = 0; step < 2; ++step) {
    std::vector<std::pair<QString, Hop>> wanted;
    for (std::size_t i = 0; i < hops.size(); ++i) {
      const auto candidates = rate_hop_symbols(hops[i].from, hops[i].to);
      if (!answers[i] && step < candidates.size()) {
        wanted.emplace_back(candidates[step].symbol, hops[i]);
      }
    }
    closes.fetch(wanted);
    for (std::size_t i = 0; i < hops.size(); ++i) {
      if (!answers[i]) {
        answers[i] = closes.rates(hops[i]);
      }
    }
  }
  return answers;
}

// The rate of `rates` on `day`: its last one on or before it, at most LOOK_BACK_DAYS earlier.
std::optional<Decimal> rate_on(const std::vector<DatedRate>& rates, const QDate& day) {
  const auto after = std::upper_bound(rates.begin(), rates.end(), day,
                                      [](const QDate& d, const DatedRate& rate) { return d < rate.day; });
  if (after == rates.begin() || std::prev(after)->day.daysTo(day) > LOOK_BACK_DAYS) {
    return std::nullopt;
  }
  return std::prev(after)->rate;
}

std::vector<DatedRate> crossed(const std::vector<DatedRate>& to_usd, const std::vector<DatedRate>& from_usd) {
  std::set<QDate> days;
  for (const DatedRate& rate : to_usd) {
    days.insert(rate.day);
  }
  for (const DatedRate& rate : from_usd) {
    days.insert(rate.day);
  }
  std::vector<DatedRate> rates;
  for (const QDate& day : days) {
    const std::optional<Decimal> first = rate_on(to_usd, day);
    const std::optional<Decimal> second = rate_on(from_usd, day);
    if (first && second) {
      rates.push_back({day, *first * *second});
    }
  }
  return rates;
}

}  // namespace

std::vector<std::optional<std::vector<DatedRate>>> daily_rate_series(const std::vector<DailyRateRequest>& requests,
                                                                     DailyHistorySource& source) {
  std::vector<std::optional<std::vector<DatedRate>>> answers(requests.size());
  std::vector<Hop> hops;
  std::vector<std::size_t> hop_of;  // request -> its hop, or requests.size()
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const DailyRateRequest& request = requests[i];
    const QString from = normalize_currency_code(request.from_currency);
    const QString to = normalize_currency_code(request.to_currency);
    hop_of.push_back(requests.size());
    if (!is_rate_currency_code(from) || !is_rate_currency_code(to) || !request.first_day.isValid() ||
        !request.last_day.isValid() || request.first_day > request.last_day) {
      continue;
    }
    if (from == to) {
      answers[i] = std::vector<DatedRate>{};
      continue;
    }
    hop_of.back() = hops.size();
    hops.push_back({from, to, request.first_day.addDays(-LOOK_BACK_DAYS), request.last_day});
  }
  Closes closes(source);
  const auto direct = hop_rates(hops, closes);

  // The pairs left open cross through USD: both legs of all of them at once.
  std::vector<Hop> legs;
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> legs_of;  // hop -> (to USD, from USD)
  for (std::size_t h = 0; h < hops.size(); ++h) {
    if (direct[h] || !rate_may_cross(hops[h].from, hops[h].to)) {
      continue;
    }
    legs_of[h] = {legs.size(), legs.size() + 1};
    legs.push_back({hops[h].from, RATE_CROSS_CURRENCY, hops[h].first_day, hops[h].last_day});
    legs.push_back({RATE_CROSS_CURRENCY, hops[h].to, hops[h].first_day, hops[h].last_day});
  }
  const auto leg_rates = hop_rates(legs, closes);

  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::size_t h = hop_of[i];
    if (h == requests.size()) {
      continue;
    }
    std::vector<DatedRate> rates;
    if (direct[h]) {
      rates = *direct[h];
    } else if (const auto legs_found = legs_of.find(h); legs_found != legs_of.end()) {
      const auto& first = leg_rates[legs_found->second.first];
      const auto& second = leg_rates[legs_found->second.second];
      if (first && second) {
        rates = crossed(*first, *second);
      }
    }
    if (!rates.empty()) {
      answers[i] = std::move(rates);
    }
  }
  return answers;
}

}  // namespace tallyvane
