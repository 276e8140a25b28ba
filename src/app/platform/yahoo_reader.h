#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_batch.h"
#include "app/platform/yahoo_handshake.h"
#include "app/platform/yahoo_http_client.h"
#include "app/platform/yahoo_requests.h"
#include "app/platform/yahoo_response_cache.h"
#include "app/utils/clock.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tallyvane {

// What the client and its tickers share: reads through the response cache, where a kept answer
// or a request in flight elsewhere answers first and the rest go out in one batch.
class YahooReader {
 public:
  explicit YahooReader(const YahooHttpClientOptions& options);

  bool has_cache_location() const;
  void set_cache_location(const QString& folder);
  void set_bypass_quote_cache(bool bypass) { bypass_quote_cache_ = bypass; }
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_->set(deadline); }

  // The parsed reply of one read; throws the read's error.
  std::shared_ptr<const YahooJson> fetch(const YahooRead& want);

  // One outcome per want, in order: kept answers, requests in flight elsewhere, and the rest asked
  // now, all at once.
  std::vector<YahooCacheOutcome> read(const std::vector<YahooRead>& wants);

 private:
  std::shared_ptr<HttpDeadline> deadline_;  // the handshake's and the batches' requests alike
  std::shared_ptr<YahooHandshakePool> pool_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<YahooResponseCache::State> cache_;
  bool keeps_answers_ = false;
  std::atomic<bool> bypass_quote_cache_{false};
  YahooBatchRunner batch_;
};

}  // namespace tallyvane
