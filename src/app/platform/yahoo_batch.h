#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_handshake.h"
#include "app/platform/yahoo_http_client.h"
#include "app/platform/yahoo_reply.h"
#include "app/platform/yahoo_requests.h"
#include "app/platform/yahoo_response_cache.h"
#include "app/utils/clock.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallyvane {

// One read a batch asks for, and what came of it.
struct YahooLead {
  YahooRead want;
  YahooCacheOutcome outcome;
  std::optional<YahooFailure> failure;  // of the last attempt, while one more may follow
  long status = 0;
  std::optional<qint64> arrived_at;  // clock seconds when the answer in `outcome` arrived
};

// Asks the service for a batch of reads at once over one multi handle: one v7 quote request for
// up to 50 symbols, the handshake fetched alongside the requests that need no crumb, and a
// rejected handshake refreshed once for the whole batch. One batch at a time per client.
class YahooBatchRunner {
 public:
  YahooBatchRunner(const YahooHttpClientOptions& options, std::shared_ptr<HttpDeadline> deadline,
                   std::shared_ptr<YahooHandshakePool> pool, std::shared_ptr<const Clock> clock);

  // Where a kept handshake (and so a kept answer) came from: answers of one server are never
  // handed to requests for another.
  std::string origin() const { return handshake_->origin(); }

  // Gives every lead its outcome: the answer, or the error its request (or the batch) ended in.
  void run(std::vector<YahooLead>& leads);

 private:
  // One HTTP request of a batch and the leads it answers (several only for v7 quotes).
  struct Request {
    std::vector<YahooLead*> leads;
    std::string what;
    QString symbols;
    std::string url;
    std::size_t max_reply_bytes = 0;
    std::optional<qint64> arrived_at = std::nullopt;
  };

  YahooHttpError error(const std::string& what, const QString& symbol, YahooFailure failure, long status) const;
  void fail(YahooLead& lead, const YahooHttpError& failure);
  void fail(YahooLead& lead, const YahooHandshakeFailure& failure);
  void execute(std::vector<YahooLead>& leads);
  void send(const std::vector<YahooLead*>& leads, bool after_refresh, const std::string& cookies);
  Request quote_request(const std::vector<YahooLead*>& leads, bool after_refresh) const;
  std::string url_of(const YahooRead& want, const YahooQuery& query, bool after_refresh) const;
  void run_requests(std::vector<Request>& requests, const std::string& cookies);
  void take(const Request& request, const HttpOutcome& outcome);

  std::mutex mutex_;  // one batch at a time per client: the handles and the crumb are the client's
  std::shared_ptr<const Clock> clock_;
  HttpMultiClient multi_;
  YahooEndpoint endpoint_;
  std::unique_ptr<YahooHandshake> handshake_;
};

}  // namespace tallyvane
