/*
 * Answers a batch of YahooLead reads through multi_, leaving a reply or an error in each lead. run
 * hands the leads to execute, which gets a crumb and cookies where needed, calls send, and repeats
 * rejected leads once after a fresh handshake. send groups quote leads into joint requests,
 * run_requests performs them, and take writes the replies back. Between these steps a lead's
 * failure field marks a result that may still be retried; execute turns those that remain into
 * errors. The steps pass pointers to the caller's leads, so the vector must not change during a
 * run.
 */
#include "app/platform/yahoo_batch.h"

#include "app/config/logging.h"
#include "app/platform/yahoo_parsers.h"

#include <QStringList>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <thread>

namespace tallyvane {

namespace {

constexpr const char* DATA_ACCEPT = "application/json,text/plain,*/*";
constexpr const char* ACCEPT_LANGUAGE = "en-US,en;q=0.5";

// Symbols per v7 quote request of a batch.
constexpr std::size_t QUOTE_SYMBOLS_PER_REQUEST = 50;

// The client's log lines keep the client's name.
std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.platform.yahoo_http_client");
  return log;
}

// The settings that data and handshake requests share. Both are given the same deadline object, so
// time spent on the handshake also counts against the data requests.
HttpClientOptions http_options(const YahooHttpClientOptions& options, std::shared_ptr<HttpDeadline> deadline) {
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
HttpClientOptions data_http_options(const YahooHttpClientOptions& options, std::shared_ptr<HttpDeadline> deadline) {
  HttpClientOptions http = http_options(options, std::move(deadline));
  http.follow_redirects = false;
  return http;
}

}  // namespace

YahooBatchRunner::YahooBatchRunner(const YahooHttpClientOptions& options, std::shared_ptr<HttpDeadline> deadline,
                                   std::shared_ptr<YahooHandshakePool> pool, std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)),
      multi_(data_http_options(options, deadline), options.max_connections_per_host),
      endpoint_(options.base_url) {
  // Only logged here; execute then fails each lead without sending anything.
  if (!endpoint_.valid()) {
    logger()->warn("{} is not an http(s) URL; Yahoo requests will fail", YAHOO_BASE_URL_ENV_VAR);
  }
  // The deadline is moved here because this is its last use; the initialiser of multi_ had to copy
  // it.
  HttpClientOptions handshake_http = http_options(options, std::move(deadline));
  // This limit is for the handshake's replies only; data requests bring their own in
  // max_reply_bytes.
  handshake_http.max_body_bytes = YAHOO_HANDSHAKE_MAX_REPLY_BYTES;
  handshake_ = std::make_unique<YahooHandshake>(handshake_http, std::move(pool), clock_, endpoint_.base());
}

// Lets no exception out: whatever execute throws becomes the error of the leads that have no
// result yet, and leads already answered keep their reply.
void YahooBatchRunner::run(std::vector<YahooLead>& leads) {
  try {
    execute(leads);
  } catch (...) {
    for (YahooLead& lead : leads) {
      if (!lead.outcome.root && !lead.outcome.error) {
        lead.outcome.error = std::current_exception();
      }
    }
  }
}

// Builds the one error text used for data and handshake failures. A status of 0 means no HTTP
// status is known, and the "(HTTP ...)" part is then left out.
YahooHttpError YahooBatchRunner::error(const std::string& what, const QString& symbol, YahooFailure failure,
                                       long status) const {
  std::string message = symbol.isEmpty()
                            ? fmt::format("Yahoo Finance {} failed: {}", what, describe_yahoo_failure(failure))
                            : fmt::format("Yahoo Finance {} for {} failed: {}", what, symbol.toStdString(),
                                          describe_yahoo_failure(failure));
  if (status > 0) {
    message += fmt::format(" (HTTP {})", status);
  }
  if (failure == YahooFailure::InvalidRequest && !endpoint_.valid()) {
    message += fmt::format(" ({} is not a usable URL)", YAHOO_BASE_URL_ENV_VAR);
  }
  return YahooHttpError(failure, status, message);
}

// Replaces the whole outcome, so a lead never holds both a root and an error.
void YahooBatchRunner::fail(YahooLead& lead, const YahooHttpError& failure) {
  lead.outcome = YahooCacheOutcome{nullptr, std::make_exception_ptr(failure)};
}

void YahooBatchRunner::fail(YahooLead& lead, const YahooHandshakeFailure& failure) {
  // The suffix shows that the session step failed and not the read the caller asked for.
  fail(lead, error(failure.handshake_suffix ? lead.want.what + " (session)" : lead.want.what, lead.want.symbol,
                   failure.failure, failure.status));
}

// Sends what the leads need: requests without a crumb at once, alongside the handshake request
// when there is no handshake yet; then the ones that need it. A rejected handshake is refreshed
// once for the whole batch and the rejected requests asked again.
void YahooBatchRunner::execute(std::vector<YahooLead>& leads) {
  // Held for the whole batch, network time included, so concurrent runs on one runner take turns
  // with multi_ and the handshake.
  std::lock_guard lock(mutex_);
  if (!endpoint_.valid()) {
    for (YahooLead& lead : leads) {
      fail(lead, error(lead.want.what, lead.want.symbol, YahooFailure::InvalidRequest, 0));
    }
    return;
  }
  std::vector<YahooLead*> plain;
  std::vector<YahooLead*> crumbed;
  for (YahooLead& lead : leads) {
    (lead.want.needs_crumb ? crumbed : plain).push_back(&lead);
  }

  std::optional<YahooHandshakeFailure> handshake_failure;
  std::exception_ptr handshake_error;
  // An empty crumb means there is no handshake yet. It is fetched only if some lead needs it.
  if (!crumbed.empty() && handshake_->crumb().empty()) {
    // Copied before the thread starts, since ensure may change the cookies while send is running.
    // The plain requests do not read the crumb either, because url_of asks for it only when it is
    // needed.
    const std::string plain_cookies = handshake_->cookie_header();
    std::thread handshake([&] {
      try {
        handshake_->ensure();
      } catch (const YahooHandshakeFailure& failure) {
        handshake_failure = failure;
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is stored here and
        // rethrown after the join.
        handshake_error = std::current_exception();
      }
    });
    try {
      send(plain, false, plain_cookies);
    } catch (...) {
      // Destroying a thread that has not been joined ends the program, so the join must come
      // before the exception moves on.
      handshake.join();
      throw;
    }
    handshake.join();
  } else {
    // With a crumb at hand, or none needed, nothing has to wait, and all leads go out in a single
    // send. url_of still decides for each whether the crumb is added.
    crumbed.insert(crumbed.begin(), plain.begin(), plain.end());
    plain.clear();
  }
  if (handshake_error) {
    std::rethrow_exception(handshake_error);
  }
  // Only leads that need a crumb fail with the handshake; the plain ones were already sent and
  // keep their results.
  if (handshake_failure) {
    for (YahooLead* lead : crumbed) {
      fail(*lead, *handshake_failure);
    }
    crumbed.clear();
  }
  if (!crumbed.empty()) {
    // The cookies are read only now, after the join, so they are those of the finished handshake.
    send(crumbed, false, handshake_->cookie_header());
  }

  std::vector<YahooLead*> rejected;
  for (YahooLead& lead : leads) {
    // All leads are looked at, since a request without a crumb can be rejected as well.
    if (lead.failure == YahooFailure::Unauthorized) {
      rejected.push_back(&lead);
    }
  }
  if (!rejected.empty()) {
    logger()->info("Yahoo Finance rejected the session; fetching a new one");
    try {
      handshake_->refresh();
      // With after_refresh true the crumb is added even for leads that did not ask for one. This
      // happens once: a second rejection stays in failure and becomes an error below.
      send(rejected, true, handshake_->cookie_header());
    } catch (const YahooHandshakeFailure& failure) {
      for (YahooLead* lead : rejected) {
        fail(*lead, failure);
      }
    }
  }
  for (YahooLead& lead : leads) {
    // Leads failed by the handshake already have their error, which must not be overwritten by the
    // older rejection.
    if (lead.failure && !lead.outcome.error) {
      fail(lead, error(lead.want.what, lead.want.symbol, *lead.failure, lead.status));
    }
  }
}

// Asks for the leads once, with the crumb when one is needed (or, after a refresh, always);
// sets each lead's outcome, or its failure when it may still be retried.
void YahooBatchRunner::send(const std::vector<YahooLead*>& leads, bool after_refresh, const std::string& cookies) {
  std::vector<Request> requests;
  std::vector<YahooLead*> quotes;
  for (YahooLead* lead : leads) {
    // Clears what an earlier send left behind, so a repeated lead is judged by its new reply
    // alone.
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
  // 120 quote leads make three requests, of 50, 50 and 20 symbols; std::min keeps the last range
  // inside the vector.
  for (std::size_t first = 0; first < quotes.size(); first += QUOTE_SYMBOLS_PER_REQUEST) {
    requests.push_back(quote_request(
        std::vector<YahooLead*>(
            quotes.begin() + static_cast<std::ptrdiff_t>(first),
            quotes.begin() + static_cast<std::ptrdiff_t>(std::min(quotes.size(), first + QUOTE_SYMBOLS_PER_REQUEST))),
        after_refresh));
  }
  run_requests(requests, cookies);

  // A v7 request for many symbols that failed is asked again symbol by symbol, so one symbol's
  // trouble is never every symbol's.
  std::vector<Request> singles;
  for (const Request& request : requests) {
    // take gives all leads of a request the same failure, so the first one speaks for them all.
    // Rejected requests are left out because execute repeats them after a new handshake, and
    // single-symbol ones because nothing is left to split.
    if (request.leads.size() > 1 && request.leads.front()->failure &&
        request.leads.front()->failure != YahooFailure::Unauthorized) {
      for (YahooLead* lead : request.leads) {
        singles.push_back(quote_request({lead}, after_refresh));
      }
    }
  }
  if (!singles.empty()) {
    run_requests(singles, cookies);
  }
}

// Needs at least one lead: the first one's want sets the address, the crumb and the reply limit
// for all. Two leads for AAA and BBB ask for "AAA,BBB".
YahooBatchRunner::Request YahooBatchRunner::quote_request(const std::vector<YahooLead*>& leads,
                                                          bool after_refresh) const {
  QStringList symbols;
  for (const YahooLead* lead : leads) {
    symbols << lead->want.symbol;
  }
  const QString joined = symbols.join(QLatin1Char(','));
  return Request{leads, "quote request", joined,
                 url_of(leads.front()->want, yahoo_quote_query(joined.toStdString()), after_refresh),
                 leads.front()->want.max_reply_bytes};
}

std::string YahooBatchRunner::url_of(const YahooRead& want, const YahooQuery& query, bool after_refresh) const {
  // For a lead that needs no crumb this stays false on the first send, which keeps url_of away
  // from the handshake while its thread may be changing it.
  const bool with_crumb = want.needs_crumb || after_refresh;
  return endpoint_.url(want, query, with_crumb ? handshake_->crumb() : std::string());
}

void YahooBatchRunner::run_requests(std::vector<Request>& requests, const std::string& cookies) {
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
    // Cleared so that the time of an earlier reply cannot be taken for this one's.
    request.arrived_at.reset();
    // on_done refers to the element in requests, so that vector must not grow or shrink until
    // get_all returns.
    http_requests.push_back(HttpRequest{
        .url = request.url,
        .headers = std::move(headers),
        .max_body_bytes = request.max_reply_bytes > 0 ? std::optional(request.max_reply_bytes) : std::nullopt,
        .on_done = [this, &request] { request.arrived_at = clock_->seconds_since_epoch(); },
    });
  }
  const std::vector<HttpOutcome> outcomes = multi_.get_all(http_requests);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Outcomes are matched to requests by position alone.
    take(requests[i], outcomes[i]);
  }
}

// Classifies one reply and hands each of its leads its outcome or failure.
void YahooBatchRunner::take(const Request& request, const HttpOutcome& outcome) {
  // One classification is made per request and applies to every lead in it.
  YahooReplyFacts facts;
  auto root = std::make_shared<YahooJson>();
  if (outcome.error) {
    facts.transport = outcome.error->failure();
    logger()->warn("Yahoo Finance {} for {}: {}", request.what, request.symbols.toStdString(), outcome.error->what());
  } else {
    facts = yahoo_reply_facts(*outcome.response, *root);
  }
  const auto failure = classify_yahoo_reply(facts);
  for (YahooLead* lead : request.leads) {
    if (failure) {
      // Only marks the lead; outcome is left alone because send or execute may still ask again.
      lead->failure = failure;
      lead->status = facts.status;
    } else if (lead->want.kind == YahooRead::Kind::Quote && request.leads.size() > 1) {
      lead->failure.reset();
      // A joint reply holds many symbols, so each lead gets a root made for its own symbol.
      lead->outcome = YahooCacheOutcome{yahoo_quote_root_for(*root, lead->want.symbol), nullptr};
      lead->arrived_at = request.arrived_at;
    } else {
      lead->failure.reset();
      // Leads of one request share this root through the shared_ptr instead of copying it.
      lead->outcome = YahooCacheOutcome{root, nullptr};
      lead->arrived_at = request.arrived_at;
    }
  }
}

}  // namespace tallyvane
