#pragma once

#include "app/platform/yahoo_reply.h"

#include <QtGlobal>

#include <cstddef>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tallyvane {

// How long the response cache keeps an answer: quotes, quote information and five-day histories
// for a minute, fund data for an hour; a daily history whose last day is over at its exchange for
// the life of the process (YAHOO_CACHE_KEEP_FOREVER; see yahoo_answer_lifetime). Each answer's
// age counts from its own arrival.
inline constexpr qint64 YAHOO_QUOTE_CACHE_SECONDS = 60;
inline constexpr qint64 YAHOO_FUND_CACHE_SECONDS = 3600;
inline constexpr qint64 YAHOO_CACHE_KEEP_FOREVER = -1;
// Once this many answers are kept, expired ones are dropped as the next one arrives.
inline constexpr std::size_t YAHOO_CACHE_PURGE_THRESHOLD = 4096;

// A reply's parsed body, or the exception its request ended in (exactly one is set).
struct YahooCacheOutcome {
  std::shared_ptr<const YahooJson> root;
  std::exception_ptr error;
};

// Successful answers of the market-data service, kept in memory for the clients of one context
// (see the lifetimes above; failures are never kept), and the requests in flight, so that two
// callers asking for the same thing at the same moment share one request. Times come from the
// clients' Clock. Safe to use from several threads.
class YahooResponseCache {
 public:
  YahooResponseCache();
  ~YahooResponseCache();
  YahooResponseCache(const YahooResponseCache&) = delete;
  YahooResponseCache& operator=(const YahooResponseCache&) = delete;

  // Forgets every kept answer; requests in flight finish as they are.
  void clear();
  // Answers kept, expired ones included until they are replaced or dropped.
  std::size_t size() const;

  class State;
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// The shared part: what the clients see of the cache.
class YahooResponseCache::State {
 public:
  using Promise = std::promise<YahooCacheOutcome>;

  // What a caller does about one key: take the kept answer, wait for someone else's request, or
  // lead: ask itself and complete() the key.
  struct Claim {
    std::optional<YahooCacheOutcome> ready;
    std::shared_future<YahooCacheOutcome> wait;
    std::shared_ptr<Promise> lead;
  };

  // `use_kept` false ignores a kept answer (a request in flight is still shared).
  Claim claim(const std::string& key, qint64 now, bool use_kept);

  // Ends a led request: keeps a success for `lifetime` seconds (0: not at all), then wakes
  // everyone who waited.
  void complete(const std::string& key, const std::shared_ptr<Promise>& promise, const YahooCacheOutcome& outcome,
                qint64 now, qint64 lifetime);

  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<const YahooJson> root;
    qint64 fetched_at = 0;
    qint64 lifetime = 0;
  };

  static bool fresh(const Entry& entry, qint64 now);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::shared_future<YahooCacheOutcome>> in_flight_;
};

}  // namespace tallyvane
