#include "app/platform/yahoo_http_client.h"

#include "app/config/logging.h"
#include "app/platform/yahoo_parsers.h"
#include "app/platform/yahoo_requests.h"
#include "app/utils/text.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace tallyvane {

namespace {

constexpr const char* DATA_ACCEPT = "application/json,text/plain,*/*";
constexpr const char* ACCEPT_LANGUAGE = "en-US,en;q=0.5";

// Symbols per v7 quote request of a batch.
constexpr std::size_t QUOTE_SYMBOLS_PER_REQUEST = 50;

std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.yahoo_http_client");
  return log;
}

}  // namespace

YahooHttpClientOptions YahooHttpClientOptions::from_environment() {
  YahooHttpClientOptions options;
  if (const char* base = std::getenv(YAHOO_BASE_URL_ENV_VAR); base != nullptr) {
    options.base_url = trim_ascii_space(base);
  }
  return options;
}

// Shared by the client and its tickers: the handshake handle with the cookie jar and the crumb,
// the batch handle for data requests, and the response cache.
class YahooReader {
 public:
  explicit YahooReader(YahooHttpClientOptions options)
      : options_(std::move(options)),
        deadline_(std::make_shared<HttpDeadline>()),
        multi_(data_http_options(options_, deadline_), options_.max_connections_per_host),
        pool_(options_.handshakes ? options_.handshakes : std::make_shared<YahooHandshakePool>()),
        clock_(options_.clock ? options_.clock : std::shared_ptr<const Clock>(&system_clock(), [](const Clock*) {})),
        cache_(options_.cache ? options_.cache->state() : std::make_shared<YahooResponseCache::State>()),
        keeps_answers_(options_.cache != nullptr) {
    std::string base = trim_ascii_space(options_.base_url);
    while (!base.empty() && base.back() == '/') {
      base.pop_back();
    }
    if (!options_.base_url.empty()) {
      const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
      const QString scheme = url.scheme().toLower();
      base_url_valid_ = url.isValid() && !url.host().isEmpty() &&
                        (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.hasQuery() &&
                        !url.hasFragment();
      if (!base_url_valid_) {
        logger()->warn("{} is not an http(s) URL; Yahoo requests will fail", YAHOO_BASE_URL_ENV_VAR);
      }
    }
    base_url_ = base;
    HttpClientOptions handshake_http = http_options(options_, deadline_);
    handshake_http.max_body_bytes = YAHOO_HANDSHAKE_MAX_REPLY_BYTES;
    handshake_ = std::make_unique<YahooHandshake>(handshake_http, pool_, clock_, base_url_);
  }

  bool has_cache_location() const { return !pool_->cache_folder().isEmpty(); }

  void set_cache_location(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.trimmed().isEmpty() || !info.isDir()) {
      throw YahooHttpError(YahooFailure::InvalidRequest, 0,
                           fmt::format("Market data cache folder does not exist: {}", folder.toStdString()));
    }
    pool_->set_cache_folder(info.absoluteFilePath());
  }

  void set_bypass_quote_cache(bool bypass) { bypass_quote_cache_ = bypass; }

  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_->set(deadline); }

  // The parsed reply of one read; throws the read's error.
  std::shared_ptr<const YahooJson> fetch(const YahooRead& want) {
    YahooCacheOutcome outcome = read({want}).front();
    if (outcome.error) {
      std::rethrow_exception(outcome.error);
    }
    return outcome.root;
  }

  // One outcome per want, in order: kept answers, requests in flight elsewhere, and the rest asked
  // now, all at once.
  std::vector<YahooCacheOutcome> read(const std::vector<YahooRead>& wants) {
    std::vector<YahooCacheOutcome> results(wants.size());
    std::vector<Lead> leads;
    std::map<std::string, std::size_t> lead_by_key;
    std::vector<std::pair<std::size_t, std::shared_future<YahooCacheOutcome>>> waits;
    const qint64 now = clock_->seconds_since_epoch();
    const bool bypass = bypass_quote_cache_.load();
    for (std::size_t i = 0; i < wants.size(); ++i) {
      const std::string key = handshake_origin() + " " + wants[i].key;
      if (const auto led = lead_by_key.find(key); led != lead_by_key.end()) {
        leads[led->second].places.push_back(i);
        continue;
      }
      auto claim = cache_->claim(key, now, keeps_answers_ && !(bypass && wants[i].quote_like));
      if (claim.ready) {
        results[i] = *claim.ready;
      } else if (claim.wait.valid()) {
        waits.emplace_back(i, claim.wait);
      } else {
        lead_by_key.emplace(key, leads.size());
        leads.push_back(Lead{wants[i], key, claim.lead, {i}, {}, std::nullopt, 0, std::nullopt});
      }
    }
    if (!leads.empty()) {
      try {
        execute(leads);
      } catch (...) {
        for (Lead& lead : leads) {
          if (!lead.outcome.root && !lead.outcome.error) {
            lead.outcome.error = std::current_exception();
          }
        }
      }
      const qint64 done = clock_->seconds_since_epoch();
      for (Lead& lead : leads) {
        // An answer's age counts from its own arrival, not from the end of the slowest request.
        const qint64 arrived_at = lead.arrived_at.value_or(done);
        const qint64 lifetime =
            keeps_answers_ && lead.outcome.root ? yahoo_answer_lifetime(lead.want, *lead.outcome.root, arrived_at) : 0;
        cache_->complete(lead.key, lead.promise, lead.outcome, arrived_at, lifetime);
        for (const std::size_t slot : lead.places) {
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

 private:
  struct Lead {
    YahooRead want;
    std::string key;
    std::shared_ptr<YahooResponseCache::State::Promise> promise;
    std::vector<std::size_t> places;
    YahooCacheOutcome outcome;
    std::optional<YahooFailure> failure;  // of the last attempt, while one more may follow
    long status = 0;
    std::optional<qint64> arrived_at;  // clock seconds when the answer in `outcome` arrived
  };

  // One HTTP request of a batch and the leads it answers (several only for v7 quotes).
  struct Request {
    std::vector<Lead*> leads;
    std::string what;
    QString symbols;
    std::string url;
    std::size_t max_reply_bytes = 0;
    std::optional<qint64> arrived_at = std::nullopt;
  };

  static HttpClientOptions http_options(const YahooHttpClientOptions& options, std::shared_ptr<HttpDeadline> deadline) {
    HttpClientOptions http;
    http.deadline = std::move(deadline);
    http.user_agent = options.user_agent;
    http.connect_timeout = options.connect_timeout;
    http.total_timeout = options.total_timeout;
    http.enable_cookies = true;
    return http;
  }

  // Data requests follow no redirect: one to another host would drop the handshake's cookie and
  // come back as a rejected handshake, which no new handshake mends.
  static HttpClientOptions data_http_options(const YahooHttpClientOptions& options,
                                             std::shared_ptr<HttpDeadline> deadline) {
    HttpClientOptions http = http_options(options, std::move(deadline));
    http.follow_redirects = false;
    return http;
  }

  std::string data_url(const std::string& host) const { return base_url_.empty() ? host : base_url_; }

  std::string handshake_origin() const { return handshake_->origin(); }

  YahooHttpError error(const std::string& what, const QString& symbol, YahooFailure failure, long status) const {
    std::string message = symbol.isEmpty()
                              ? fmt::format("Yahoo Finance {} failed: {}", what, describe_yahoo_failure(failure))
                              : fmt::format("Yahoo Finance {} for {} failed: {}", what, symbol.toStdString(),
                                            describe_yahoo_failure(failure));
    if (status > 0) {
      message += fmt::format(" (HTTP {})", status);
    }
    if (failure == YahooFailure::InvalidRequest && !base_url_valid_) {
      message += fmt::format(" ({} is not a usable URL)", YAHOO_BASE_URL_ENV_VAR);
    }
    return YahooHttpError(failure, status, message);
  }

  void fail(Lead& lead, const YahooHttpError& failure) {
    lead.outcome = YahooCacheOutcome{nullptr, std::make_exception_ptr(failure)};
  }

  void fail(Lead& lead, const YahooHandshakeFailure& failure) {
    fail(lead, error(failure.handshake_suffix ? lead.want.what + " (session)" : lead.want.what, lead.want.symbol,
                     failure.failure, failure.status));
  }

  // Sends what the leads need: requests without a crumb at once, alongside the handshake request
  // when there is no handshake yet; then the ones that need it. A rejected handshake is refreshed once
  // for the whole batch and the rejected requests asked again.
  void execute(std::vector<Lead>& leads) {
    std::lock_guard lock(mutex_);
    if (!base_url_valid_) {
      for (Lead& lead : leads) {
        fail(lead, error(lead.want.what, lead.want.symbol, YahooFailure::InvalidRequest, 0));
      }
      return;
    }
    std::vector<Lead*> plain;
    std::vector<Lead*> crumbed;
    for (Lead& lead : leads) {
      (lead.want.needs_crumb ? crumbed : plain).push_back(&lead);
    }

    std::optional<YahooHandshakeFailure> handshake_failure;
    std::exception_ptr handshake_error;
    if (!crumbed.empty() && handshake_->crumb().empty()) {
      const std::string plain_cookies = handshake_->cookie_header();
      std::thread handshake([&] {
        try {
          handshake_->ensure();
        } catch (const YahooHandshakeFailure& failure) {
          handshake_failure = failure;
        } catch (...) {
          handshake_error = std::current_exception();
        }
      });
      try {
        send(plain, false, plain_cookies);
      } catch (...) {
        handshake.join();
        throw;
      }
      handshake.join();
    } else {
      crumbed.insert(crumbed.begin(), plain.begin(), plain.end());
      plain.clear();
    }
    if (handshake_error) {
      std::rethrow_exception(handshake_error);
    }
    if (handshake_failure) {
      for (Lead* lead : crumbed) {
        fail(*lead, *handshake_failure);
      }
      crumbed.clear();
    }
    if (!crumbed.empty()) {
      send(crumbed, false, handshake_->cookie_header());
    }

    std::vector<Lead*> rejected;
    for (Lead& lead : leads) {
      if (lead.failure == YahooFailure::Unauthorized) {
        rejected.push_back(&lead);
      }
    }
    if (!rejected.empty()) {
      logger()->info("Yahoo Finance rejected the session; fetching a new one");
      try {
        handshake_->refresh();
        send(rejected, true, handshake_->cookie_header());
      } catch (const YahooHandshakeFailure& failure) {
        for (Lead* lead : rejected) {
          fail(*lead, failure);
        }
      }
    }
    for (Lead& lead : leads) {
      if (lead.failure && !lead.outcome.error) {
        fail(lead, error(lead.want.what, lead.want.symbol, *lead.failure, lead.status));
      }
    }
  }

  // Asks for the leads once, with the crumb when one is needed (or, after a refresh, always);
  // sets each lead's outcome, or its failure when it may still be retried.
  void send(const std::vector<Lead*>& leads, bool after_refresh, const std::string& cookies) {
    std::vector<Request> requests;
    std::vector<Lead*> quotes;
    for (Lead* lead : leads) {
      lead->failure.reset();
      lead->status = 0;
      if (lead->want.kind == YahooRead::Kind::Quote) {
        quotes.push_back(lead);
      } else {
        requests.push_back(Request{{lead},
                                   lead->want.what,
                                   lead->want.symbol,
                                   url_of(lead->want, lead->want.query, after_refresh),
                                   lead->want.max_reply_bytes});
      }
    }
    for (std::size_t first = 0; first < quotes.size(); first += QUOTE_SYMBOLS_PER_REQUEST) {
      requests.push_back(quote_request(
          std::vector<Lead*>(
              quotes.begin() + static_cast<std::ptrdiff_t>(first),
              quotes.begin() + static_cast<std::ptrdiff_t>(std::min(quotes.size(), first + QUOTE_SYMBOLS_PER_REQUEST))),
          after_refresh));
    }
    run(requests, cookies);

    // A v7 request for many symbols that failed is asked again symbol by symbol, so one symbol's
    // trouble is never every symbol's.
    std::vector<Request> singles;
    for (const Request& request : requests) {
      if (request.leads.size() > 1 && request.leads.front()->failure &&
          request.leads.front()->failure != YahooFailure::Unauthorized) {
        for (Lead* lead : request.leads) {
          singles.push_back(quote_request({lead}, after_refresh));
        }
      }
    }
    if (!singles.empty()) {
      run(singles, cookies);
    }
  }

  Request quote_request(const std::vector<Lead*>& leads, bool after_refresh) const {
    QStringList symbols;
    for (const Lead* lead : leads) {
      symbols << lead->want.symbol;
    }
    const QString joined = symbols.join(QLatin1Char(','));
    return Request{leads, "quote request", joined,
                   url_of(*leads.front(), yahoo_quote_query(joined.toStdString()), after_refresh),
                   leads.front()->want.max_reply_bytes};
  }

  std::string url_of(const YahooRead& want, const YahooQuery& query, bool after_refresh) const {
    YahooQuery full_query = query;
    const std::string& crumb = handshake_->crumb();
    if ((want.needs_crumb || after_refresh) && !crumb.empty()) {
      full_query.emplace_back("crumb", crumb);
    }
    return data_url(want.host) + want.path + encode_yahoo_query(full_query);
  }
  std::string url_of(const Lead& lead, const YahooQuery& query, bool after_refresh) const {
    return url_of(lead.want, query, after_refresh);
  }

  void run(std::vector<Request>& requests, const std::string& cookies) {
    if (requests.empty()) {
      return;
    }
    std::vector<HttpRequest> http_requests;
    http_requests.reserve(requests.size());
    for (Request& request : requests) {
      HttpHeaders headers = {{"Accept", DATA_ACCEPT}, {"Accept-Language", ACCEPT_LANGUAGE}};
      if (!cookies.empty()) {
        headers.emplace_back("Cookie", cookies);
      }
      request.arrived_at.reset();
      http_requests.push_back(HttpRequest{
          .url = request.url,
          .headers = std::move(headers),
          .max_body_bytes = request.max_reply_bytes > 0 ? std::optional(request.max_reply_bytes) : std::nullopt,
          .on_done = [this, &request] { request.arrived_at = clock_->seconds_since_epoch(); },
      });
    }
    const std::vector<HttpOutcome> outcomes = multi_.get_all(http_requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      take(requests[i], outcomes[i]);
    }
  }

  // Classifies one reply and hands each of its leads its outcome or failure.
  void take(const Request& request, const HttpOutcome& outcome) {
    YahooReplyFacts facts;
    auto root = std::make_shared<YahooJson>();
    if (outcome.error) {
      facts.transport = outcome.error->failure();
      logger()->warn("Yahoo Finance {} for {}: {}", request.what, request.symbols.toStdString(), outcome.error->what());
    } else {
      facts = yahoo_reply_facts(*outcome.response, *root);
    }
    const auto failure = classify_yahoo_reply(facts);
    for (Lead* lead : request.leads) {
      if (failure) {
        lead->failure = failure;
        lead->status = facts.status;
      } else if (lead->want.kind == YahooRead::Kind::Quote && request.leads.size() > 1) {
        lead->failure.reset();
        lead->outcome = YahooCacheOutcome{yahoo_quote_root_for(*root, lead->want.symbol), nullptr};
        lead->arrived_at = request.arrived_at;
      } else {
        lead->failure.reset();
        lead->outcome = YahooCacheOutcome{root, nullptr};
        lead->arrived_at = request.arrived_at;
      }
    }
  }

  YahooHttpClientOptions options_;
  std::shared_ptr<HttpDeadline> deadline_;  // the handshake's and the batches' requests alike
  std::mutex mutex_;  // one batch at a time per client: the handles and the crumb are the client's
  HttpMultiClient multi_;
  std::shared_ptr<YahooHandshakePool> pool_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<YahooResponseCache::State> cache_;
  bool keeps_answers_ = false;
  std::atomic<bool> bypass_quote_cache_{false};
  std::string base_url_;
  bool base_url_valid_ = true;
  std::unique_ptr<YahooHandshake> handshake_;
};

namespace {

void check_period(const QString& period) {
  if (period.trimmed().isEmpty()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs a period");
  }
}

void check_range(const QDate& start, const QDate& end) {
  if (!start.isValid() || !end.isValid()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs valid dates");
  }
}

const YahooJson& answer(const YahooCacheOutcome& outcome) {
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  return *outcome.root;
}

class HttpTicker : public YahooTicker {
 public:
  HttpTicker(std::shared_ptr<YahooReader> reader, QString symbol)
      : reader_(std::move(reader)), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    return parse_yahoo_quick_quote(*reader_->fetch(yahoo_period_chart_read(symbol_, QStringLiteral("5d"))), symbol_);
  }

  YahooFields info() override {
    YahooFields info = parse_yahoo_summary_info(*reader_->fetch(yahoo_info_summary_read(symbol_)), symbol_);
    merge_yahoo_quote(info, *reader_->fetch(yahoo_quote_read(symbol_)), symbol_);
    return info;
  }

  HistoryTable history(const QString& period) override {
    check_period(period);
    return parse_yahoo_chart(*reader_->fetch(yahoo_period_chart_read(symbol_, period)), symbol_, std::nullopt,
                             std::nullopt)
        .table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    check_range(start, end);
    if (end <= start) {
      return {};
    }
    return parse_yahoo_chart(*reader_->fetch(yahoo_range_chart_read(symbol_, start, end)), symbol_, start, end).table;
  }

  std::optional<FundData> fund_data() override {
    return parse_yahoo_fund_data(*reader_->fetch(yahoo_fund_read(symbol_)), symbol_);
  }

 private:
  std::shared_ptr<YahooReader> reader_;
  QString symbol_;
};

// A handle whose prefetched reads answer from what the batch got, failures included; the rest go
// out as usual.
class PrefetchedTicker : public YahooTicker {
 public:
  PrefetchedTicker(std::shared_ptr<YahooReader> reader, QString symbol)
      : live_(std::move(reader), symbol), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    if (!five_day_) {
      return live_.quick_quote();
    }
    return parse_yahoo_quick_quote(answer(*five_day_), symbol_);
  }

  YahooFields info() override {
    if (!summary_ || !quote_) {
      return live_.info();
    }
    YahooFields info = parse_yahoo_summary_info(answer(*summary_), symbol_);
    merge_yahoo_quote(info, answer(*quote_), symbol_);
    return info;
  }

  HistoryTable history(const QString& period) override {
    check_period(period);
    if (!five_day_ || period.trimmed() != QStringLiteral("5d")) {
      return live_.history(period);
    }
    return parse_yahoo_chart(answer(*five_day_), symbol_, std::nullopt, std::nullopt).table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    check_range(start, end);
    const auto found = ranges_.find({start, end});
    if (found == ranges_.end() || end <= start) {
      return live_.history(start, end);
    }
    return parse_yahoo_chart(answer(found->second), symbol_, start, end).table;
  }

  std::optional<FundData> fund_data() override {
    if (!fund_) {
      return live_.fund_data();
    }
    return parse_yahoo_fund_data(answer(*fund_), symbol_);
  }

  std::optional<YahooCacheOutcome> five_day_;
  std::optional<YahooCacheOutcome> summary_;
  std::optional<YahooCacheOutcome> quote_;
  std::optional<YahooCacheOutcome> fund_;
  std::map<std::pair<QDate, QDate>, YahooCacheOutcome> ranges_;

 private:
  HttpTicker live_;
  QString symbol_;
};

}  // namespace

std::vector<std::unique_ptr<YahooTicker>> YahooClient::prefetch(const std::vector<YahooPrefetch>& wanted) {
  std::vector<std::unique_ptr<YahooTicker>> tickers;
  tickers.reserve(wanted.size());
  for (const YahooPrefetch& entry : wanted) {
    try {
      tickers.push_back(ticker(entry.symbol));
    } catch (const std::exception&) {
      tickers.push_back(nullptr);  // the lookup itself will meet the same error
    }
  }
  return tickers;
}

YahooHttpClient::YahooHttpClient(YahooHttpClientOptions options)
    : reader_(std::make_shared<YahooReader>(std::move(options))) {}

YahooHttpClient::~YahooHttpClient() = default;

void YahooHttpClient::set_cache_location(const QString& folder) { reader_->set_cache_location(folder); }

bool YahooHttpClient::has_cache_location() const { return reader_->has_cache_location(); }

std::unique_ptr<YahooTicker> YahooHttpClient::ticker(const QString& symbol) {
  const QString trimmed = symbol.trimmed();
  if (trimmed.isEmpty()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance needs a symbol");
  }
  return std::make_unique<HttpTicker>(reader_, trimmed);
}

void YahooHttpClient::set_bypass_quote_cache(bool bypass) { reader_->set_bypass_quote_cache(bypass); }

void YahooHttpClient::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  reader_->set_deadline(deadline);
}

std::vector<std::unique_ptr<YahooTicker>> YahooHttpClient::prefetch(const std::vector<YahooPrefetch>& wanted) {
  // Every read of every entry, in one batch; then each handle gets its share of the outcomes.
  std::vector<YahooRead> wants;
  struct Places {
    std::optional<std::size_t> five_day, summary, quote, fund;
    std::vector<std::pair<std::pair<QDate, QDate>, std::size_t>> ranges;
  };
  std::vector<Places> places(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const YahooPrefetch& entry = wanted[i];
    const QString symbol = entry.symbol.trimmed();
    if (symbol.isEmpty()) {
      continue;
    }
    if (entry.quick_quote) {
      places[i].five_day = wants.size();
      wants.push_back(yahoo_period_chart_read(symbol, QStringLiteral("5d")));
    }
    if (entry.info) {
      places[i].summary = wants.size();
      wants.push_back(yahoo_info_summary_read(symbol));
      places[i].quote = wants.size();
      wants.push_back(yahoo_quote_read(symbol));
    }
    if (entry.fund_data) {
      places[i].fund = wants.size();
      wants.push_back(yahoo_fund_read(symbol));
    }
    for (const auto& [start, end] : entry.history_ranges) {
      if (start.isValid() && end.isValid() && start < end) {
        places[i].ranges.push_back({{start, end}, wants.size()});
        wants.push_back(yahoo_range_chart_read(symbol, start, end));
      }
    }
  }
  const std::vector<YahooCacheOutcome> outcomes = reader_->read(wants);

  std::vector<std::unique_ptr<YahooTicker>> tickers;
  tickers.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const QString symbol = wanted[i].symbol.trimmed();
    if (symbol.isEmpty()) {
      tickers.push_back(nullptr);
      continue;
    }
    auto ticker = std::make_unique<PrefetchedTicker>(reader_, symbol);
    const auto take = [&outcomes](const std::optional<std::size_t>& slot) -> std::optional<YahooCacheOutcome> {
      return slot ? std::optional<YahooCacheOutcome>(outcomes[*slot]) : std::nullopt;
    };
    ticker->five_day_ = take(places[i].five_day);
    ticker->summary_ = take(places[i].summary);
    ticker->quote_ = take(places[i].quote);
    ticker->fund_ = take(places[i].fund);
    for (const auto& [range, slot] : places[i].ranges) {
      ticker->ranges_.emplace(range, outcomes[slot]);
    }
    tickers.push_back(std::move(ticker));
  }
  return tickers;
}

std::shared_ptr<YahooClient> make_default_yahoo_client() { return std::make_shared<YahooHttpClient>(); }

namespace {

class LentTicker : public YahooTicker {
 public:
  explicit LentTicker(std::shared_ptr<YahooTicker> inner) : inner_(std::move(inner)) {}
  QString symbol() const override { return inner_->symbol(); }
  std::shared_ptr<const QuickQuote> quick_quote() override { return inner_->quick_quote(); }
  YahooFields info() override { return inner_->info(); }
  HistoryTable history(const QString& period) override { return inner_->history(period); }
  HistoryTable history(const QDate& start, const QDate& end) override { return inner_->history(start, end); }
  std::optional<FundData> fund_data() override { return inner_->fund_data(); }

 private:
  std::shared_ptr<YahooTicker> inner_;
};

}  // namespace

std::unique_ptr<YahooTicker> lend_ticker(std::shared_ptr<YahooTicker> shared) {
  return std::make_unique<LentTicker>(std::move(shared));
}

}  // namespace tallyvane
