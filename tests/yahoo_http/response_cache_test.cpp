// The client's response cache and batches against a local server: what is asked, how often, and
// which failure kind a price lookup reports.
#include "app/platform/yahoo_http_client.h"
#include "app/providers/yahoo_finance_provider.h"
#include "fakes/fake_clock.h"
#include "yahoo_http/local_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace tallyvane {
namespace {

const char* const JSON_TYPE = "application/json;charset=utf-8";

// Only the first symbol field of the recorded AAPL reply is rewritten, so the prices stay the same
// whichever symbol is asked for. Tests can therefore expect a last price of 244.6 for AAA as well
// as for AAPL. If the fixture lacks that exact text, the body goes out unchanged.
std::string chart_body(const std::string& symbol) {
  std::string body = yahoo_fixture("chart_aapl_5d.json");
  const std::string from = "\"symbol\":\"AAPL\"";
  if (const auto at = body.find(from); at != std::string::npos) {
    body.replace(at, from.size(), "\"symbol\":\"" + symbol + "\"");
  }
  return body;
}

// A v7 reply naming every requested symbol.
std::string quote_body(const std::string& symbols) {
  std::string results;
  // Empty parts are dropped, so an empty symbols parameter gives an empty result array instead of
  // an entry with a blank symbol.
  for (const QString& symbol : QString::fromStdString(symbols).split(',', Qt::SkipEmptyParts)) {
    // The comma goes in front of an entry once results holds something: "AAA,BBB" becomes two
    // objects with one comma between them and none at either end, which keeps the JSON valid.
    results += std::string(results.empty() ? "" : ",") + "{\"symbol\":\"" + symbol.toStdString() +
               "\",\"shortName\":\"" + symbol.toStdString() + " short\",\"currency\":\"USD\"}";
  }
  return "{\"quoteResponse\":{\"result\":[" + results + "],\"error\":null}}";
}

// Holds one local server and the session pool, response cache and fake clock that its clients
// share. gtest builds a new object for each test, so nothing cached or counted carries over. A
// test registers its routes, starts the server and then calls client(), which reads the server's
// address at that moment.
class ResponseCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback requests must reach the local server even where the environment names a proxy. Both
    // spellings are set because programs differ in which one they read, and the last argument
    // replaces a value already present.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // A batch keeps several connections open; the server must not run out of threads for them.
    server_.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The cookie arrives on a 404 page, so the client has to keep cookies from a reply whose
    // status is an error.
    server_.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_header("Set-Cookie", "A3=c1; Max-Age=31536000; Path=/; HttpOnly");
      response.set_content("<html>gone</html>", "text/html");
    });
    server_.server().Get("/v1/test/getcrumb", [this](const httplib::Request&, httplib::Response& response) {
      // The increment and the read are one atomic step, so two crumb requests on different server
      // threads cannot both count as the first. Request 1 gets first_crumb_, requests 2, 3 and so
      // on get fresh2.
      const int issued = ++crumbs_issued_;
      response.set_content(issued == 1 ? first_crumb_ : "fresh2", "text/plain");
    });
  }

  // With reject_first_crumb_, only the second crumb issued is accepted.
  bool crumb_ok(const httplib::Request& request) const {
    // Without the flag any crumb passes, even an absent one, so tests that are not about sessions
    // need no crumb set-up.
    return !reject_first_crumb_ || request.get_param_value("crumb") == "fresh2";
  }

  // Answers the chart path for symbols made of capital letters and digits. delay_ms holds the
  // reply back on the server's thread, which gives other lookups time to start while the first is
  // still in flight.
  void serve_charts(int delay_ms = 0) {
    server_.server().Get(R"(/v8/finance/chart/([A-Z0-9]+))",
                         [delay_ms](const httplib::Request& request, httplib::Response& response) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                           response.set_content(chart_body(request.matches[1].str()), JSON_TYPE);
                         });
  }

  // Serves the summary path and, unless told otherwise, the many-symbol quote path. Both check the
  // crumb first and answer 401 when it is refused, which is what makes a client renew its session.
  void serve_information(bool with_quote = true) {
    server_.server().Get(R"(/v10/finance/quoteSummary/([A-Z0-9]+))", [this](const httplib::Request& request,
                                                                            httplib::Response& response) {
      if (!crumb_ok(request)) {
        response.status = 401;
        response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
        return;
      }
      // Company information and fund data use the same path and differ in the modules they ask
      // for. A count on that path therefore adds both kinds together for a symbol.
      const bool fund = request.get_param_value("modules").find("topHoldings") != std::string::npos;
      response.set_content(yahoo_fixture(fund ? "quote_summary_vti_fund.json" : "quote_summary_aapl.json"), JSON_TYPE);
    });
    // The server takes the first registered route that matches. A test that wants its own quote
    // handler has to keep this one out, since a handler added later for the same path would not be
    // reached.
    if (!with_quote) {
      return;
    }
    server_.server().Get("/v7/finance/quote", [this](const httplib::Request& request, httplib::Response& response) {
      if (!crumb_ok(request)) {
        response.status = 401;
        response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
        return;
      }
      response.set_content(quote_body(request.get_param_value("symbols")), JSON_TYPE);
    });
  }

  // Each call makes a separate client, but all of them get the same pool, cache and clock. An
  // answer stored through one is thus visible to the others, while the time-out belongs to the
  // single client.
  std::shared_ptr<YahooHttpClient> client(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    YahooHttpClientOptions options;
    options.base_url = server_.base_url();
    options.total_timeout = timeout;
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.sessions = pool_;
    options.clock = clock_;
    options.cache = cache_;
    return std::make_shared<YahooHttpClient>(options);
  }

  std::shared_ptr<YahooSessionPool> pool_ = std::make_shared<YahooSessionPool>();
  std::shared_ptr<YahooResponseCache> cache_ = std::make_shared<YahooResponseCache>();
  // Stands still until a test advances it, so cache ages are exact and no test waits for real time
  // to pass.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Atomic because crumb requests may be handled on several server threads at once.
  std::atomic<int> crumbs_issued_{0};
  // This and the flag below are plain members read by server threads, so a test sets them before
  // it starts the server.
  std::string first_crumb_ = "crumbA1";
  bool reject_first_crumb_ = false;
  // Declared last and so destroyed first, while the members its handlers reach through the
  // captured this pointer still exist.
  LocalServer server_;
};

// The 300 ms delay lets the four lookups overlap, so the later ones have to join the request in
// flight. One that starts after the reply finds the stored answer instead, as the clock does not
// move; either way the server sees a single request.
TEST_F(ResponseCacheTest, ConcurrentIdenticalLookupsShareOneRequest) {
  serve_charts(300);
  server_.start();
  // Two clients of one context, as a page and the dashboard worker hold them, on two threads.
  auto page = client();
  auto worker = client();
  std::vector<std::thread> threads;
  std::atomic<int> priced{0};
  // Each client appears twice, which covers two threads on one client as well as two clients side
  // by side.
  for (const auto& yahoo : {page, worker, page, worker}) {
    threads.emplace_back([yahoo, &priced] {
      const auto quote = yahoo->ticker("AAPL")->quick_quote();
      priced += quote && quote->value("lastPrice").toDouble() > 0.0 ? 1 : 0;
    });
  }
  // The threads are joined before priced is checked, since until then a lookup may still be adding
  // to it.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(priced.load(), 4);
  EXPECT_EQ(server_.count("/v8/finance/chart/AAPL"), 1u);
  // And the answer is kept: the five-day history is the same chart.
  EXPECT_FALSE(page->ticker("AAPL")->history("5d").rows.empty());
  EXPECT_EQ(server_.count("/v8/finance/chart/AAPL"), 1u);
}

// The handler fails its first call with 503 and succeeds from then on. The first lookup throws, so
// the client does not quietly repeat a 503 itself; the second asks again and the third is answered
// from the cache, which makes two requests for three lookups.
TEST_F(ResponseCacheTest, FailureIsNotCached) {
  std::atomic<int> calls{0};
  server_.server().Get("/v8/finance/chart/FLAKY", [&calls](const httplib::Request&, httplib::Response& response) {
    if (++calls == 1) {
      response.status = 503;
      response.set_content("<html>Will be right back</html>", "text/html");
      return;
    }
    response.set_content(chart_body("FLAKY"), JSON_TYPE);
  });
  server_.start();
  auto yahoo = client();
  EXPECT_THROW(yahoo->ticker("FLAKY")->quick_quote(), YahooHttpError);
  EXPECT_NE(yahoo->ticker("FLAKY")->quick_quote(), nullptr);  // asked again, not the kept failure
  EXPECT_NE(yahoo->ticker("FLAKY")->quick_quote(), nullptr);  // the success is kept
  EXPECT_EQ(server_.count("/v8/finance/chart/FLAKY"), 2u);
}

// Reads the same five things at fake times 0, 59 and 60 seconds and compares request totals. The
// read at 59 seconds is served from the cache and yet the entries are stale at 60, so age runs
// from the moment of storing, not from the last use.
TEST_F(ResponseCacheTest, EntriesExpireByKind) {
  serve_charts();
  serve_information();
  server_.start();
  auto yahoo = client();
  // A window ending 30 days back lies wholly in the past, so its bars are treated as final.
  const QDate past_end = clock_->today().addDays(-30);
  // The results are dropped on purpose, because the test looks at what reached the server and not
  // at the values.
  const auto read_all = [&] {
    yahoo->ticker("AAPL")->quick_quote();
    yahoo->ticker("AAPL")->info();
    yahoo->ticker("VTI")->fund_data();
    yahoo->ticker("AAPL")->history(past_end.addDays(-7), past_end);
    // The end date is exclusive, so today plus one day is needed for the window to take in today.
    yahoo->ticker("AAPL")->history(clock_->today().addDays(-7), clock_->today().addDays(1));
  };
  // The order is AAPL charts, AAPL summaries, many-symbol quotes, VTI summaries; the expected
  // lists below follow it. One info() call adds to both the second and the third number.
  const auto counts = [&] {
    return std::vector<std::size_t>{server_.count("/v8/finance/chart/AAPL"),
                                    server_.count("/v10/finance/quoteSummary/AAPL"), server_.count("/v7/finance/quote"),
                                    server_.count("/v10/finance/quoteSummary/VTI")};
  };
  read_all();
  // Three charts (five days, a past window, a window up to today), information, fund data.
  EXPECT_EQ(counts(), (std::vector<std::size_t>{3, 1, 1, 1}));

  clock_->advance_seconds(59);
  read_all();
  EXPECT_EQ(counts(), (std::vector<std::size_t>{3, 1, 1, 1}));

  // A minute on: quotes, information and the window reaching today are asked again; the past
  // window is kept for good and fund data for an hour.
  clock_->advance_seconds(1);
  read_all();
  EXPECT_EQ(counts(), (std::vector<std::size_t>{5, 2, 2, 1}));

  // The fund entry was stored at time 0 and the clock already stands at 60, so this step takes it
  // past its lifetime. Quotes are left out of the reads that follow, because they would be stale
  // too and would raise the chart count above 5.
  clock_->advance_seconds(YAHOO_FUND_CACHE_SECONDS);
  yahoo->ticker("VTI")->fund_data();
  yahoo->ticker("AAPL")->history(past_end.addDays(-7), past_end);
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/VTI"), 2u);
  EXPECT_EQ(server_.count("/v8/finance/chart/AAPL"), 5u);
}

// The bypass flag belongs to one client while the cache is shared. The refreshing client skips the
// stored quote but writes its new answer back, so the chart count goes from 1 to 2 and stays there
// for the later reads of both clients.
TEST_F(ResponseCacheTest, BypassAsksQuotesAfreshAndRefreshesTheCache) {
  serve_charts();
  serve_information();
  server_.start();
  auto page = client();
  auto refresh = client();
  page->ticker("AAPL")->quick_quote();
  page->ticker("VTI")->fund_data();
  refresh->set_bypass_quote_cache(true);
  refresh->ticker("AAPL")->quick_quote();
  refresh->ticker("VTI")->fund_data();  // fund data is not a quote: still kept
  EXPECT_EQ(server_.count("/v8/finance/chart/AAPL"), 2u);
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/VTI"), 1u);
  // The page's client (no bypass) sees the refreshed answer without asking.
  page->ticker("AAPL")->quick_quote();
  EXPECT_EQ(server_.count("/v8/finance/chart/AAPL"), 2u);
  // With the flag off this client reads the cache again and finds the answer it stored itself.
  refresh->set_bypass_quote_cache(false);
  refresh->ticker("AAPL")->quick_quote();
  EXPECT_EQ(server_.count("/v8/finance/chart/AAPL"), 2u);
}

// Six entries for five symbols cost five charts, five summaries, one quote request and one crumb.
// The reads after prefetch() add nothing to these totals.
TEST_F(ResponseCacheTest, BatchAsksEachThingOnceAndQuotesManySymbolsInOneRequest) {
  serve_charts();
  serve_information();
  server_.start();
  const std::vector<QString> symbols = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  std::vector<YahooPrefetch> wanted;
  for (const QString& symbol : symbols) {
    YahooPrefetch entry;
    entry.symbol = symbol;
    entry.quick_quote = true;
    entry.info = true;
    wanted.push_back(entry);
  }
  wanted.push_back(wanted.front());  // asked twice in one batch: still one request
  // The result has one ticker per entry, in the order of the entries and with the duplicate
  // included. The temporary client is released at the end of this statement, and the tickers have
  // to stay usable without it.
  auto tickers = client()->prefetch(wanted);
  ASSERT_EQ(tickers.size(), wanted.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    SCOPED_TRACE(symbols[i].toStdString());
    ASSERT_NE(tickers[i], nullptr);
    EXPECT_DOUBLE_EQ(tickers[i]->quick_quote()->value("lastPrice").toDouble(), 244.6);
    EXPECT_FALSE(tickers[i]->history("5d").rows.empty());  // the same chart
    // The summary fixture is the same for all five symbols, so a name such as "AAA short" can only
    // have come from the shared quote reply, matched to its symbol.
    EXPECT_EQ(tickers[i]->info().value("shortName").toString(), symbols[i] + " short");
    EXPECT_EQ(server_.count("/v8/finance/chart/" + symbols[i].toStdString()), 1u);
    EXPECT_EQ(server_.count("/v10/finance/quoteSummary/" + symbols[i].toStdString()), 1u);
  }
  EXPECT_EQ(server_.count("/v7/finance/quote"), 1u);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
}

// Ten symbols with information and fund data make 20 summary requests. All 20 go out with the
// stale crumb, are refused and go out again, which gives 40. The quote request for all ten is
// likewise sent twice, while the crumb is fetched once at the start and once for the renewal,
// however many requests were refused.
TEST_F(ResponseCacheTest, StaleSessionDuringABatchRefreshesTheCrumbOnce) {
  reject_first_crumb_ = true;
  first_crumb_ = "stale1";
  serve_information();
  server_.start();
  std::vector<YahooPrefetch> wanted;
  for (const char* symbol : {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF", "GGG", "HHH", "III", "JJJ"}) {
    YahooPrefetch entry;
    entry.symbol = symbol;
    entry.info = true;
    entry.fund_data = true;
    wanted.push_back(entry);
  }
  auto tickers = client()->prefetch(wanted);
  for (auto& ticker : tickers) {
    ASSERT_NE(ticker, nullptr);
    EXPECT_FALSE(ticker->info().isEmpty());
    EXPECT_TRUE(ticker->fund_data().has_value());
  }
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 2u);
  // Every rejected request asked once more, no more.
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 40u);
  EXPECT_EQ(server_.count("/v7/finance/quote"), 2u);
}

TEST_F(ResponseCacheTest, FailedManySymbolQuoteIsAskedSymbolBySymbol) {
  // The quote route is left out here because this test registers its own below.
  serve_information(false);
  // The batch fails as a whole when it holds the troubled symbol; alone, the others answer.
  server_.server().Get("/v7/finance/quote", [](const httplib::Request& request, httplib::Response& response) {
    const std::string symbols = request.get_param_value("symbols");
    if (symbols.find("BAD") != std::string::npos) {
      response.status = 500;
      response.set_content("<html>down</html>", "text/html");
      return;
    }
    response.set_content(quote_body(symbols), JSON_TYPE);
  });
  server_.start();
  std::vector<YahooPrefetch> wanted;
  for (const char* symbol : {"AAA", "BAD", "CCC"}) {
    YahooPrefetch entry;
    entry.symbol = symbol;
    entry.info = true;
    wanted.push_back(entry);
  }
  auto tickers = client()->prefetch(wanted);
  EXPECT_EQ(tickers[0]->info().value("shortName").toString(), "AAA short");
  // One symbol's failure does not make prefetch() throw. It comes out when that symbol's own
  // information is read, so the neighbours remain usable.
  EXPECT_THROW(tickers[1]->info(), YahooHttpError);
  EXPECT_EQ(tickers[2]->info().value("shortName").toString(), "CCC short");
  // One request for all three symbols and then one for each alone: 1 + 3 = 4.
  EXPECT_EQ(server_.count("/v7/finance/quote"), 4u);
}

// The one mapping from the client's failures to the reason a price lookup shows.
TEST_F(ResponseCacheTest, PriceLookupFailuresCarryTheirKind) {
  struct Case {
    const char* symbol;
    int status;
    std::string body;
    const char* type;
    MarketDataFailure expected;
  };
  // A well-formed chart with neither a market price in its meta block nor a close among its cells.
  // The client can read it, so the failure is a missing price and not a broken reply.
  const std::string no_price_chart =
      "{\"chart\":{\"result\":[{\"meta\":{\"symbol\":\"NOPRICE\",\"currency\":\"USD\"},"
      "\"indicators\":{\"quote\":[{}]}}],\"error\":null}}";
  const std::vector<Case> cases = {
      {"UNKNOWN", 404, yahoo_fixture("chart_not_found.json"), JSON_TYPE, MarketDataFailure::UnknownSymbol},
      {"EMPTY", 200, "{\"chart\":{\"result\":[],\"error\":null}}", JSON_TYPE, MarketDataFailure::UnknownSymbol},
      {"DOWN", 503, "<html>Will be right back</html>", "text/html", MarketDataFailure::Unreachable},
      {"LIMITED", 429, "Too Many Requests\r\n", "text/plain", MarketDataFailure::Unreachable},
      {"BROKEN", 200, "{\"chart\":{\"result\":[{\"meta\":", JSON_TYPE, MarketDataFailure::Other},
      {"NOPRICE", 200, no_price_chart, JSON_TYPE, MarketDataFailure::NoPrice},
  };
  for (const auto& c : cases) {
    // The chart and the quote summary of the symbol fail alike; the v7 quote has nothing.
    server_.server().Get(std::string("/v8/finance/chart/") + c.symbol,
                         [c](const httplib::Request&, httplib::Response& response) {
                           response.status = c.status;
                           response.set_content(c.body, c.type);
                         });
    // A lookup may go on from the chart to the summary, so the summary must fail in the same way.
    // NOPRICE and EMPTY need the summary's own envelope around an equally useless answer, a 404
    // gets the summary's not-found reply, and the others reuse the chart body: DOWN sends the same
    // HTML page twice.
    const std::string summary = std::string(c.symbol) == "NOPRICE"
                                    ? std::string(
                                          "{\"quoteSummary\":{\"result\":[{\"quoteType\":{\"quoteType\":\"EQUITY\"}}],"
                                          "\"error\":null}}")
                                : std::string(c.symbol) == "EMPTY"
                                    ? std::string("{\"quoteSummary\":{\"result\":[],\"error\":null}}")
                                : c.status == 404 ? yahoo_fixture("quote_summary_not_found.json")
                                                  : c.body;
    server_.server().Get(std::string("/v10/finance/quoteSummary/") + c.symbol,
                         [c, summary](const httplib::Request&, httplib::Response& response) {
                           response.status = c.status;
                           response.set_content(summary, c.type);
                         });
  }
  // The 800 ms delay is well beyond the client's 300 ms limit. The summary below is as slow, so
  // that a fallback to it cannot rescue the lookup.
  server_.server().Get("/v8/finance/chart/SLOW", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    response.set_content(chart_body("SLOW"), JSON_TYPE);
  });
  server_.server().Get("/v10/finance/quoteSummary/SLOW", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    response.set_content(yahoo_fixture("quote_summary_aapl.json"), JSON_TYPE);
  });
  server_.server().Get("/v7/finance/quote", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"quoteResponse\":{\"result\":[],\"error\":null}}", JSON_TYPE);
  });
  // Registered after the routes for single symbols, because the first match wins: placed earlier,
  // this pattern would answer DOWN or EMPTY with a good chart.
  serve_charts();  // any other symbol is priced
  server_.start();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  auto yahoo = client(std::chrono::milliseconds(300));
  yahoo->set_cache_location(folder.path());
  YahooFinanceProvider provider(yahoo);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const PriceQuote quote = provider.get_latest_price(c.symbol);
    EXPECT_FALSE(quote.success);
    // The text is the same for all these cases, so the failure kind is what tells a caller whether
    // the symbol is unknown or the service is down.
    EXPECT_EQ(quote.error_message, QString("No latest price was available for this symbol."));
    EXPECT_EQ(quote.failure, c.expected);
  }
  {
    SCOPED_TRACE("time-out");
    EXPECT_EQ(provider.get_latest_price("SLOW").failure, MarketDataFailure::Unreachable);
  }
  {
    SCOPED_TRACE("blank symbol");
    // Blanks alone count as no symbol. The message differs from the one for failed lookups.
    const PriceQuote quote = provider.get_latest_price("  ");
    EXPECT_EQ(quote.error_message, QString("Symbol is required."));
    EXPECT_EQ(quote.failure, MarketDataFailure::Other);
  }
  {
    SCOPED_TRACE("priced");
    const PriceQuote quote = provider.get_latest_price("ZZZ");
    EXPECT_TRUE(quote.success);
    EXPECT_FALSE(quote.failure.has_value());
  }
  {
    SCOPED_TRACE("nobody listening");
    // Started just to obtain a real address and then stopped, so that nothing listens there when
    // the lookup connects.
    LocalServer closed;
    closed.start();
    // The fixture's pool and cache are not passed on, so the AAPL lookup cannot be answered from
    // what the other clients have stored.
    YahooHttpClientOptions options;
    options.base_url = closed.base_url();
    closed.stop();
    auto unreachable = std::make_shared<YahooHttpClient>(options);
    unreachable->set_cache_location(folder.path());
    EXPECT_EQ(YahooFinanceProvider(unreachable).get_latest_price("AAPL").failure, MarketDataFailure::Unreachable);
  }
}

}  // namespace
}  // namespace tallyvane
