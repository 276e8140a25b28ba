/*
 * Keeps successful answers by key and tracks requests in flight, so that callers wanting the same
 * key share one request. A caller that gets a lead from claim() must end it with complete(), which
 * frees the key and wakes the waiters.
 */
#include "app/platform/yahoo_response_cache.h"

namespace tallyvane {

YahooResponseCache::State::Claim YahooResponseCache::State::claim(const std::string& key, qint64 now, bool use_kept) {
  std::lock_guard lock(mutex_);
  Claim result;
  if (use_kept) {
    const auto kept = entries_.find(key);
    if (kept != entries_.end() && fresh(kept->second, now)) {
      result.ready = YahooCacheOutcome{kept->second.root, nullptr};
      return result;
    }
  }
  const auto flying = in_flight_.find(key);
  if (flying != in_flight_.end()) {
    result.wait = flying->second;
    return result;
  }
  // Registered under the same lock as the lookups above, so two callers cannot both become lead
  // for one key.
  result.lead = std::make_shared<Promise>();
  in_flight_.emplace(key, result.lead->get_future().share());
  return result;
}

void YahooResponseCache::State::complete(const std::string& key, const std::shared_ptr<Promise>& promise,
                                         const YahooCacheOutcome& outcome, qint64 now, qint64 lifetime) {
  {
    // Removing the flight and storing the answer under one lock leaves no gap in which another
    // caller would ask again. The promise is set after the lock is released.
    std::lock_guard lock(mutex_);
    in_flight_.erase(key);
    if (outcome.root && !outcome.error && lifetime != 0) {
      // Only expired entries go, so the map can still grow past the threshold while its answers
      // are fresh.
      if (entries_.size() >= YAHOO_CACHE_PURGE_THRESHOLD) {
        std::erase_if(entries_, [now](const auto& entry) { return !fresh(entry.second, now); });
      }
      entries_[key] = Entry{outcome.root, now, lifetime};
    }
  }
  promise->set_value(outcome);
}

void YahooResponseCache::State::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t YahooResponseCache::State::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool YahooResponseCache::State::fresh(const Entry& entry, qint64 now) {
  // With a lifetime of 60, an answer fetched at 1000 is fresh at 1059 and expired at 1060.
  return entry.lifetime == YAHOO_CACHE_KEEP_FOREVER || now - entry.fetched_at < entry.lifetime;
}

YahooResponseCache::YahooResponseCache() : state_(std::make_shared<State>()) {}
YahooResponseCache::~YahooResponseCache() = default;
void YahooResponseCache::clear() { state_->clear(); }
std::size_t YahooResponseCache::size() const { return state_->size(); }

}  // namespace tallyvane
