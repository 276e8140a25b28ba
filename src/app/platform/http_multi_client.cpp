#include "app/platform/http_client.h"

#include "app/platform/http_transfer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

namespace tallyvane {
namespace {

using detail::http_logger;

// One transfer of a batch: its handle, its buffers and where its outcome goes.
struct BatchTransfer {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  detail::Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {0};
  std::size_t index = 0;
  std::string host;
  std::chrono::steady_clock::time_point started;

  BatchTransfer() = default;
  BatchTransfer(const BatchTransfer&) = delete;
  BatchTransfer& operator=(const BatchTransfer&) = delete;
  ~BatchTransfer() { release(); }

  // Frees the handle and its header list; the handle must no longer be on the multi handle.
  void release() {
    if (curl != nullptr) {
      curl_easy_cleanup(curl);
      curl = nullptr;
    }
    curl_slist_free_all(headers);
    headers = nullptr;
  }
};

// The transfer of one request, ready to be added to the multi handle. Throws HttpTransportError
// when none can be made, or when the deadline leaves no time for it.
std::unique_ptr<BatchTransfer> set_up_transfer(const HttpRequest& request, std::size_t index, const std::string& host,
                                               const HttpClientOptions& options) {
  auto batch = std::make_unique<BatchTransfer>();
  batch->index = index;
  batch->host = host;
  batch->transfer.max_body_bytes = request.max_body_bytes.value_or(options.max_body_bytes);
  batch->curl = curl_easy_init();
  if (batch->curl == nullptr) {
    throw HttpTransportError(HttpTransportFailure::Other, "could not create an HTTP handle");
  }
  batch->headers = detail::header_list_of(request.headers);
  CURL* curl = batch->curl;
  detail::configure_handle(curl, options);
  // Checked as each request starts: those still waiting for room when time runs out never go.
  if (!detail::apply_time_limits(curl, options)) {
    throw detail::deadline_passed();
  }
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  // Over TLS, wait for the first connection's protocol before opening more: with HTTP/2 every
  // request of the batch then shares it. Plain HTTP is HTTP/1.1 here, where waiting only
  // serialises the first requests.
  if (host.rfind("https://", 0) == 0) {
    curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, batch->headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, batch->error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &batch->transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &batch->transfer);
  curl_easy_setopt(curl, CURLOPT_PRIVATE, batch.get());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  return batch;
}

// One call of get_all: its requests, their outcomes and the transfers on the multi handle.
class BatchRun {
 public:
  BatchRun(CURLM* multi, const HttpClientOptions& options, int max_per_host, const std::vector<HttpRequest>& requests)
      : multi_(multi),
        options_(options),
        max_per_host_(max_per_host),
        requests_(requests),
        outcomes_(requests.size()),
        transfers_(requests.size()) {}

  std::vector<HttpOutcome> run() {
    start_waiting();
    run_transfers();
    abandon_running();
    fail_unsent();
    return std::move(outcomes_);
  }

 private:
  void done(std::size_t index) {
    if (requests_[index].on_done) {
      requests_[index].on_done();
    }
  }

  // The request's outcome is this failure, and its caller hears of it at once like of any other.
  void fail(std::size_t index, HttpTransportError error) {
    outcomes_[index].error = std::move(error);
    done(index);
  }

  // Whether the request has started or already has its outcome.
  bool handled(std::size_t index) const { return transfers_[index] || outcomes_[index].error; }

  // Starts waiting requests whose host has room; a request that cannot start fails on its own.
  void start_waiting() {
    for (std::size_t i = next_; i < requests_.size(); ++i) {
      if (handled(i)) {
        continue;
      }
      if (detail::cancel_requested(options_)) {
        fail(i, detail::request_cancelled());
        continue;
      }
      const std::string host = detail::host_key(requests_[i].url);
      if (active_per_host_[host] >= max_per_host_) {
        continue;
      }
      try {
        start(set_up_transfer(requests_[i], i, host, options_));
      } catch (const HttpTransportError& error) {
        fail(i, error);
      }
    }
    while (next_ < requests_.size() && handled(next_)) {
      ++next_;
    }
  }

  void start(std::unique_ptr<BatchTransfer> batch) {
    batch->started = std::chrono::steady_clock::now();
    if (curl_multi_add_handle(multi_, batch->curl) != CURLM_OK) {
      throw HttpTransportError(HttpTransportFailure::Other, "could not start the request");
    }
    ++active_per_host_[batch->host];
    ++active_;
    transfers_[batch->index] = std::move(batch);
  }

  // Drives the multi handle until no transfer runs, or it fails (what still runs then is abandoned).
  void run_transfers() {
    while (active_ > 0) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        return;
      }
      if (finish_completed()) {
        start_waiting();
        continue;
      }
      if (active_ > 0) {
        curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
      }
    }
  }

  // Records the outcome of every transfer libcurl reports complete; true when there was one.
  bool finish_completed() {
    int queued = 0;
    bool finished_any = false;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) {
        continue;
      }
      BatchTransfer* batch = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &batch);
      const CURLcode code = message->data.result;
      if (batch != nullptr) {
        finish(*batch, code);
        finished_any = true;
      }
    }
    return finished_any;
  }

  void finish(BatchTransfer& batch, CURLcode code) {
    curl_multi_remove_handle(multi_, batch.curl);
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - batch.started).count();
    const std::string& url = requests_[batch.index].url;
    if (code != CURLE_OK) {
      HttpTransportError error =
          detail::transport_error(code, batch.error_text, batch.transfer, batch.transfer.max_body_bytes);
      http_logger()->debug("GET {} failed after {} ms: {}", detail::url_for_log(url), elapsed_ms, error.what());
      outcomes_[batch.index].error = error;
    } else {
      detail::read_reply_facts(batch.curl, batch.transfer.response);
      http_logger()->debug("GET {} -> {} ({} bytes, {} ms)", detail::url_for_log(url), batch.transfer.response.status,
                           batch.transfer.response.body.size(), elapsed_ms);
      outcomes_[batch.index].response = std::move(batch.transfer.response);
    }
    batch.release();
    --active_per_host_[batch.host];
    --active_;
    done(batch.index);
  }

  // Anything still attached after a multi failure ends as a transport failure.
  void abandon_running() {
    for (auto& batch : transfers_) {
      if (batch && batch->curl != nullptr) {
        curl_multi_remove_handle(multi_, batch->curl);
        batch->release();
        fail(batch->index, HttpTransportError(HttpTransportFailure::Other, "the request was abandoned"));
      }
    }
  }

  void fail_unsent() {
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      if (!outcomes_[i].response && !outcomes_[i].error) {
        fail(i, HttpTransportError(HttpTransportFailure::Other, "the request was never sent"));
      }
    }
  }

  CURLM* multi_;
  const HttpClientOptions& options_;
  int max_per_host_;
  const std::vector<HttpRequest>& requests_;
  std::vector<HttpOutcome> outcomes_;
  std::vector<std::unique_ptr<BatchTransfer>> transfers_;
  std::map<std::string, int> active_per_host_;
  std::size_t next_ = 0;    // requests before this one have all started or ended
  std::size_t active_ = 0;  // transfers on the multi handle
};

}  // namespace

HttpMultiClient::HttpMultiClient(HttpClientOptions options, int max_per_host)
    : options_(std::move(options)), max_per_host_(std::max(1, max_per_host)) {
  detail::ensure_curl_initialised();
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    throw HttpTransportError(HttpTransportFailure::Other, "could not create an HTTP handle");
  }
  multi_ = multi;
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(max_per_host_));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(max_per_host_ * 4));
}

HttpMultiClient::~HttpMultiClient() {
  if (multi_ != nullptr) {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
  }
}

std::vector<HttpOutcome> HttpMultiClient::get_all(const std::vector<HttpRequest>& requests) {
  return BatchRun(static_cast<CURLM*>(multi_), options_, max_per_host_, requests).run();
}

}  // namespace tallyvane
