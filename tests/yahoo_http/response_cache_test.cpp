// The client's response cache and batches against a local server: what is asked, how often, and
// which failure kind a price lookup reports.
#include "app/platform/yahoo_http_client.h"
#include "app/providers/yahoo_finance_provider.h"
#include "fakes/fake_clock.h"
#include "support/core/scoped_env.h"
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

// The five-day chart of `symbol` with its exchange in `zone`; an empty zone leaves out both the
// zone and the offset, as a reply that names neither.
std::string chart_body_in_zone(const std::string& symbol, const std::string& zone) {
  std::string body = chart_body(symbol);
  const std::string named = "\"exchangeTimezoneName\":\"America/New_York\",";
  const std::string offset = "\"gmtoffset\":-18000,";
  body.replace(body.find(named), named.size(), zone.empty() ? "" : "\"exchangeTimezoneName\":\"" + zone + "\",");
  if (zone.empty()) {
    body.replace(body.find(offset), offset.size(), "");
  }
  return body;
}

// A clock the server's threads may move while the client reads it.
class SharedClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(seconds_.load()); }
  void advance_seconds(qint64 seconds) { seconds_ += seconds; }

 private:
  std::atomic<qint64> seconds_{QDateTime(QDate(2024, 6, 14), QTime(12, 0), Qt::UTC).toSecsSinceEpoch()};
};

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

  YahooHttpClientOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const {
    YahooHttpClientOptions options;
    options.base_url = server_.base_url();
    options.total_timeout = timeout;
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.handshakes = pool_;
    options.clock = clock_;
    options.cache = cache_;
    return options;
  }

  std::shared_ptr<YahooHttpClient> client(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    return std::make_shared<YahooHttpClient>(options(timeout));
  }

  std::shared_ptr<YahooHandshakePool> pool_ = std::make_shared<YahooHandshakePool>();
  std::shared_ptr<YahooResponseCache> cache_ = std::make_shared<YahooResponseCache>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::atomic<int> crumbs_issued_{0};
  std::string first_crumb_ = "crumbA1";
  bool reject_first_crumb_ = false;
  LocalServer server_;
};

TEST_F(ResponseCacheTest, ConcurrentIdenticalLookupsShareOneRequest) {
  serve_charts(300);
  server_.start();
  // Two clients of one context, as a page and the dashboard worker hold them, on two threads.
  auto page = client();
  auto worker = client();
  std::vector<std::thread> threads;
  std::atomic<int> priced{0};
  for (const auto& yahoo : {page, worker, page, worker}) {
    threads.emplace_back([yahoo, &priced] {
      const auto quote = yahoo->ticker("AAPL")->quick_quote();
      priced += quote && quote->value("lastPrice").number().value_or(0.0) > 0.0 ? 1 : 0;
    });
  }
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

// The answers of one batch arrive one after the other; each one's minute starts when it came.
TEST_F(ResponseCacheTest, EachAnswerOfABatchAgesFromItsOwnArrival) {
  auto clock = std::make_shared<SharedClock>();
  server_.server().Get(R"(/v8/finance/chart/([A-Z]+))",
                       [clock](const httplib::Request& request, httplib::Response& response) {
                         const std::string symbol = request.matches[1].str();
                         if (symbol == "SLOW") {
                           clock->advance_seconds(50);  // the slow reply comes 50 s after the fast one
                         }
                         response.set_content(chart_body(symbol), JSON_TYPE);
                       });
  server_.start();
  YahooHttpClientOptions settings = options();
  settings.clock = clock;
  // One transfer at a time: the slow request starts only after the fast answer is in.
  settings.max_connections_per_host = 1;
  auto yahoo = std::make_shared<YahooHttpClient>(settings);
  std::vector<YahooPrefetch> wanted(2);
  wanted[0].symbol = QStringLiteral("FAST");
  wanted[1].symbol = QStringLiteral("SLOW");
  wanted[0].quick_quote = wanted[1].quick_quote = true;
  yahoo->prefetch(wanted);
  ASSERT_EQ(server_.count("/v8/finance/chart/"), 2u);

  // 65 s after the fast answer came and 15 s after the slow one.
  clock->advance_seconds(15);
  yahoo->ticker(QStringLiteral("FAST"))->quick_quote();
  yahoo->ticker(QStringLiteral("SLOW"))->quick_quote();
  EXPECT_EQ(server_.count("/v8/finance/chart/FAST"), 2u);
  EXPECT_EQ(server_.count("/v8/finance/chart/SLOW"), 1u);
}

// A date window is final only once its last day is over where the exchange is; until then it
// lives as long as a five-day history.
TEST_F(ResponseCacheTest, DateWindowIsKeptForGoodOnlyOnceItsLastDayIsOverAtTheExchange) {
  struct Case {
    const char* name;
    QByteArray user_zone;
    QDateTime user_time;  // local wall time of the user
    QDateTime utc;        // the same instant, to show the zone took effect
    const char* symbol;   // whose reply names the exchange zone
    QDate end;            // history(end - 7, end): the window's last day is end - 1
    bool asked_again;     // after the short lifetime
  };
  const auto local = [](int day, int hour, int minute) { return QDateTime(QDate(2024, 6, day), QTime(hour, minute)); };
  const auto utc = [](int day, int hour, int minute) {
    return QDateTime(QDate(2024, 6, day), QTime(hour, minute), Qt::UTC);
  };
  // 14 June 18:00 UTC is 14:00 in New York; 15 June 01:00 in Tokyo is 14 June 12:00 there; 15 June
  // 00:30 in Berlin is 14 June 22:30 UTC, still the 14th for a market on UTC.
  const std::vector<Case> cases = {
      {"new york, ends yesterday", "UTC", local(14, 18, 0), utc(14, 18, 0), "NYC", QDate(2024, 6, 14), false},
      {"new york, ends today", "UTC", local(14, 18, 0), utc(14, 18, 0), "NYC", QDate(2024, 6, 15), true},
      {"new york, ends tomorrow", "UTC", local(14, 18, 0), utc(14, 18, 0), "NYC", QDate(2024, 6, 16), true},
      {"tokyo user, ends yesterday at the exchange", "Asia/Tokyo", local(15, 1, 0), utc(14, 16, 0), "NYC",
       QDate(2024, 6, 14), false},
      {"tokyo user, ends the user's yesterday, the exchange's today", "Asia/Tokyo", local(15, 1, 0), utc(14, 16, 0),
       "NYC", QDate(2024, 6, 15), true},
      {"24-hour market, ends yesterday", "Europe/Berlin", local(15, 0, 30), utc(14, 22, 30), "UTCX", QDate(2024, 6, 14),
       false},
      {"24-hour market, ends the berlin user's yesterday, the market's today", "Europe/Berlin", local(15, 0, 30),
       utc(14, 22, 30), "UTCX", QDate(2024, 6, 15), true},
      // No zone named: the last zone on Earth (UTC-12) is still on the 13th at 10:00 UTC.
      {"no zone, ends the day before yesterday in UTC", "UTC", local(14, 10, 0), utc(14, 10, 0), "NOZONE",
       QDate(2024, 6, 13), false},
      {"no zone, ends yesterday in UTC", "UTC", local(14, 10, 0), utc(14, 10, 0), "NOZONE", QDate(2024, 6, 14), true},
  };
  const std::map<std::string, std::string> zones = {{"NYC", "America/New_York"}, {"UTCX", "UTC"}, {"NOZONE", ""}};
  server_.server().Get(R"(/v8/finance/chart/([A-Z]+))",
                       [zones](const httplib::Request& request, httplib::Response& response) {
                         const std::string symbol = request.matches[1].str();
                         response.set_content(chart_body_in_zone(symbol, zones.at(symbol)), JSON_TYPE);
                       });
  server_.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTimeZone zone(c.user_zone);
    clock_->set(c.user_time);
    ASSERT_EQ(clock_->now().toUTC(), c.utc);
    cache_ = std::make_shared<YahooResponseCache>();
    auto yahoo = client();
    const std::string path = std::string("/v8/finance/chart/") + c.symbol;
    const std::size_t before = server_.count(path);
    yahoo->ticker(QString::fromLatin1(c.symbol))->history(c.end.addDays(-7), c.end);
    clock_->advance_seconds(YAHOO_QUOTE_CACHE_SECONDS);
    yahoo->ticker(QString::fromLatin1(c.symbol))->history(c.end.addDays(-7), c.end);
    EXPECT_EQ(server_.count(path) - before, c.asked_again ? 2u : 1u);
  }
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
  auto tickers = client()->prefetch(wanted);
  ASSERT_EQ(tickers.size(), wanted.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    SCOPED_TRACE(symbols[i].toStdString());
    ASSERT_NE(tickers[i], nullptr);
    EXPECT_DOUBLE_EQ(tickers[i]->quick_quote()->value("lastPrice").number().value_or(0.0), 244.6);
    EXPECT_FALSE(tickers[i]->history("5d").rows.empty());  // the same chart
    EXPECT_EQ(tickers[i]->info().value("shortName").text().value_or(QString()), symbols[i] + " short");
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
  EXPECT_EQ(tickers[0]->info().value("shortName").text().value_or(QString()), "AAA short");
  EXPECT_THROW(tickers[1]->info(), YahooHttpError);
  EXPECT_EQ(tickers[2]->info().value("shortName").text().value_or(QString()), "CCC short");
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
  serve_charts();  // any other symbol is priced
  server_.start();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  auto yahoo = client(std::chrono::milliseconds(300));
  yahoo->set_cache_location(folder.path());
  YahooFinanceProvider provider(yahoo, folder.path());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const PriceQuote quote = provider.get_latest_price(c.symbol);
    EXPECT_FALSE(quote.success);
    EXPECT_EQ(quote.error_message, QString("No latest price was available for this symbol."));
    EXPECT_EQ(quote.failure, c.expected);
  }
  {
    SCOPED_TRACE("time-out");
    EXPECT_EQ(provider.get_latest_price("SLOW").failure, MarketDataFailure::Unreachable);
  }
  {
    SCOPED_TRACE("blank symbol");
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
    LocalServer closed;
    closed.start();
    YahooHttpClientOptions options;
    options.base_url = closed.base_url();
    closed.stop();
    auto unreachable = std::make_shared<YahooHttpClient>(options);
    unreachable->set_cache_location(folder.path());
    EXPECT_EQ(YahooFinanceProvider(unreachable, folder.path()).get_latest_price("AAPL").failure,
              MarketDataFailure::Unreachable);
  }
}

}  // namespace
}  // namespace tallyvane

namespace tallyvane {
namespace {

// Past its size limit the cache makes room by dropping what has expired, and only that.
TEST(ResponseCachePurge, PastItsLimitDropsExpiredAnswersAndKeepsFreshOnes) {
  struct Kind {
    const char* name;
    qint64 fetched_at;  // seconds after the start
    qint64 lifetime;
    bool fresh_at_purge;  // at 100 s
  };
  const std::vector<Kind> kinds = {
      {"quote, 100 s old", 0, YAHOO_QUOTE_CACHE_SECONDS, false},
      {"quote, exactly a minute old", 40, YAHOO_QUOTE_CACHE_SECONDS, false},
      {"quote, 50 s old", 50, YAHOO_QUOTE_CACHE_SECONDS, true},
      {"fund data, 100 s old", 0, YAHOO_FUND_CACHE_SECONDS, true},
      {"past window", 0, YAHOO_CACHE_KEEP_FOREVER, true},
  };
  const qint64 start = 1718366400;
  YahooResponseCache cache;
  YahooResponseCache::State& state = *cache.state();
  const auto keep = [&state](const std::string& key, qint64 at, qint64 lifetime) {
    const auto claim = state.claim(key, at, true);
    ASSERT_TRUE(claim.lead) << key;
    state.complete(key, claim.lead, YahooCacheOutcome{std::make_shared<const YahooJson>(key), nullptr}, at, lifetime);
  };
  // The cache filled to its limit, the kinds taking turns (oldest first, as answers come in).
  std::vector<std::pair<std::string, const Kind*>> kept;
  for (std::size_t i = 0; i < YAHOO_CACHE_PURGE_THRESHOLD; ++i) {
    const Kind& kind = kinds[i % kinds.size()];
    kept.emplace_back(std::string(kind.name) + " #" + std::to_string(i), &kind);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second->fetched_at < b.second->fetched_at; });
  for (const auto& [key, kind] : kept) {
    keep(key, start + kind->fetched_at, kind->lifetime);
  }
  ASSERT_EQ(state.size(), YAHOO_CACHE_PURGE_THRESHOLD);

  keep("newcomer", start + 100, YAHOO_QUOTE_CACHE_SECONDS);
  std::size_t fresh = 0;
  for (const auto& [key, kind] : kept) {
    fresh += kind->fresh_at_purge ? 1 : 0;
  }
  EXPECT_EQ(state.size(), fresh + 1);
  for (const auto& [key, kind] : kept) {
    const auto claim = state.claim(key, start + 100, true);
    if (kind->fresh_at_purge) {
      ASSERT_TRUE(claim.ready) << key;
      EXPECT_EQ(claim.ready->root->get<std::string>(), key);
    } else {
      EXPECT_FALSE(claim.ready) << key;
      ASSERT_TRUE(claim.lead) << key;  // gone: whoever asks leads a new request
      state.complete(key, claim.lead, YahooCacheOutcome{nullptr, std::make_exception_ptr(std::runtime_error("x"))},
                     start + 100, 0);
    }
  }
  EXPECT_TRUE(state.claim("newcomer", start + 100, true).ready);
}

}  // namespace
}  // namespace tallyvane
