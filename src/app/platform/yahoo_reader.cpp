/*
 * Answers a list of reads from kept answers, from requests already in flight for another caller,
 * and from one batch for the remainder. read() claims each distinct key, runs the batch for the
 * keys it leads, completes those claims, and only then waits on other callers. fetch() is the
 * single-want form, which throws a failure instead of returning it.
 */
#include "app/platform/yahoo_reader.h"

#include <QFileInfo>

#include <fmt/format.h>

#include <exception>
#include <future>
#include <map>
#include <string>
#include <utility>

namespace tallyvane {

// Without a configured cache the reader gets a state of its own that still shares requests in
// flight but keeps no answers. The system clock's pointer has a deleter that does nothing, because
// the reader does not own that clock.
YahooReader::YahooReader(const YahooHttpClientOptions& options)
    : deadline_(std::make_shared<HttpDeadline>()),
      pool_(options.handshakes ? options.handshakes : std::make_shared<YahooHandshakePool>()),
      clock_(options.clock ? options.clock : std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})),
      cache_(options.cache ? options.cache->state() : std::make_shared<YahooResponseCache::State>()),
      keeps_answers_(options.cache != nullptr),
      batch_(options, deadline_, pool_, clock_) {}

bool YahooReader::has_cache_location() const { return !pool_->cache_folder().isEmpty(); }

void YahooReader::set_cache_location(const QString& folder) {
  const QFileInfo info(folder);
  if (folder.trimmed().isEmpty() || !info.isDir()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0,
                         fmt::format("Market data cache folder does not exist: {}", folder.toStdString()));
  }
  // Made absolute so that a later change of working directory does not move the cache.
  pool_->set_cache_folder(info.absoluteFilePath());
}

std::shared_ptr<const YahooJson> YahooReader::fetch(const YahooRead& want) {
  YahooCacheOutcome outcome = read({want}).front();
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  return outcome.root;
}

std::vector<YahooCacheOutcome> YahooReader::read(const std::vector<YahooRead>& wants) {
  // The cache's side of a lead: its key, the promise the waiters hold, and where its answer goes.
  struct Claimed {
    std::string key;
    std::shared_ptr<YahooResponseCache::State::Promise> promise;
    std::vector<std::size_t> places;
  };
  std::vector<YahooCacheOutcome> results(wants.size());
  std::vector<YahooLead> leads;
  std::vector<Claimed> claimed;
  std::map<std::string, std::size_t> lead_by_key;
  std::vector<std::pair<std::size_t, std::shared_future<YahooCacheOutcome>>> waits;
  const qint64 now = clock_->seconds_since_epoch();
  const bool bypass = bypass_quote_cache_.load();
  for (std::size_t i = 0; i < wants.size(); ++i) {
    // With the origin in the key, readers with different origins can share one cache without
    // mixing answers.
    const std::string key = batch_.origin() + " " + wants[i].key;
    // A repeated key joins the lead made earlier in this call. For wants A, B, A with nothing kept
    // or in flight, leads holds A and B, and A's places are 0 and 2.
    if (const auto led = lead_by_key.find(key); led != lead_by_key.end()) {
      claimed[led->second].places.push_back(i);
      continue;
    }
    auto claim = cache_->claim(key, now, keeps_answers_ && !(bypass && wants[i].quote_like));
    if (claim.ready) {
      results[i] = *claim.ready;
    } else if (claim.wait.valid()) {
      waits.emplace_back(i, claim.wait);
    } else {
      // The index is taken before the push; leads and claimed must grow together, since it is used
      // for both.
      lead_by_key.emplace(key, leads.size());
      leads.push_back(YahooLead{wants[i], {}, std::nullopt, 0, std::nullopt});
      claimed.push_back(Claimed{key, claim.lead, {i}});
    }
  }
  if (!leads.empty()) {
    batch_.run(leads);
    const qint64 done = clock_->seconds_since_epoch();
    for (std::size_t l = 0; l < leads.size(); ++l) {
      const YahooLead& lead = leads[l];
      // An answer's age counts from its own arrival, not from the end of the slowest request.
      const qint64 arrived_at = lead.arrived_at.value_or(done);
      // Lifetime 0 means the answer is not kept, which covers failures and a reader without a
      // configured cache.
      const qint64 lifetime =
          keeps_answers_ && lead.outcome.root ? yahoo_answer_lifetime(lead.want, *lead.outcome.root, arrived_at) : 0;
      cache_->complete(claimed[l].key, claimed[l].promise, lead.outcome, arrived_at, lifetime);
      for (const std::size_t slot : claimed[l].places) {
        results[slot] = lead.outcome;
      }
    }
  }
  // Only after our own requests are complete: whoever waits on them is not kept waiting on us.
  for (auto& [slot, future] : waits) {
    results[slot] = future.get();
  }
  return results;
}

}  // namespace tallyvane
