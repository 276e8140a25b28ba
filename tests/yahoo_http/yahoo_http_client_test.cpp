/*
 * Tests a Yahoo market data client over real HTTP against a server on the loopback address, and
 * the function that classifies its replies. A test registers canned replies on the server, starts
 * it, builds a client pointed at it, then checks both the values read and the log of requests the
 * server received. The scripted session hands out a cookie and then a crumb, and guarded routes
 * answer 401 unless the request carries both. The fixture's clients share one handshake pool and
 * one fake clock, so a session or a back-off outlives a single client until a test swaps the pool.
 * Routes are registered before the server starts and the requests follow, so request counts show
 * what was cached, retried or never sent.
 */
#include "app/platform/yahoo_http_client.h"
#include "app/config/paths.h"
#include "app/providers/market_data_provider.h"
#include "app/providers/yahoo_finance_provider.h"
#include "app/services/app_context.h"
#include "fakes/fake_clock.h"
#include "support/core/scoped_env.h"
#include "yahoo_http/local_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tallyvane {
namespace {

const char* const JSON_TYPE = "application/json;charset=utf-8";

// Cookie and crumb endpoints; a crumb is valid only while it is the newest one issued.
struct SessionScript {
  // Guards the fields below: handlers read them on the server's threads while a test may change
  // them between requests.
  std::mutex mutex;
  // Handed out in order, the last one repeating once the list is used up. The list must not be
  // empty, because the index arithmetic subtracts one from its size.
  std::vector<std::string> crumbs{"crumbA1"};
  // Counts crumb requests that came with the cookie, including those answered with a failing
  // crumb_status or an overriding crumb_body.
  std::size_t issued = 0;
  int crumb_status = 200;
  std::string crumb_body;  // overrides the crumb text when set
  std::string crumb_type = "text/plain;charset=utf-8";

  // Needs the cookie as well as the newest crumb. The newest is at min(issued, size) - 1: with two
  // crumbs, issued = 1 gives index 0, while issued = 2 and issued = 3 both give index 1. Testing
  // issued > 0 first keeps the unsigned subtraction from wrapping before a crumb has been handed
  // out.
  bool valid(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    return issued > 0 && request.get_header_value("Cookie").find("A3=c1") != std::string::npos &&
           request.get_param_value("crumb") == crumbs[std::min(issued, crumbs.size()) - 1];
  }
};

// Registers the two steps of the session: the root page gives the cookie, and the crumb route
// demands it. The crumb handler holds its own shared pointer, so the script lives as long as the
// route does.
void serve_session(LocalServer& server, const std::shared_ptr<SessionScript>& script) {
  server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
    // The page that sets the cookie is itself a 404, so the client has to keep cookies from a
    // failed reply; without A3=c1 the crumb route below answers 401.
    response.status = 404;
    response.set_header("Set-Cookie", "A3=c1; Max-Age=31536000; Path=/; HttpOnly");
    response.set_content("<html>gone</html>", "text/html");
  });
  server.server().Get("/v1/test/getcrumb", [script](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(script->mutex);
    // A request without the cookie gets no crumb and leaves the issued count alone, so the
    // sequence of crumbs does not move on.
    if (request.get_header_value("Cookie").find("A3=c1") == std::string::npos) {
      response.status = 401;
      response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
      return;
    }
    response.status = script->crumb_status;
    // Indexed before the increment: issued = 0 gives the first crumb, and the clamp to size - 1
    // repeats the last. After the increment, valid() computes the same index and so accepts
    // exactly this crumb.
    const std::string crumb = script->crumbs[std::min(script->issued, script->crumbs.size() - 1)];
    ++script->issued;
    response.set_content(script->crumb_body.empty() ? crumb : script->crumb_body, script->crumb_type);
  });
}

// Answers a route with a fixture file, read once at registration. With a session script, a request
// that fails valid() gets a 401 with the unauthorized body; with the default null pointer the
// route answers anyone.
void serve_fixture(LocalServer& server, const std::string& pattern, const std::string& fixture,
                   const std::shared_ptr<SessionScript>& needs_session = nullptr) {
  const std::string body = yahoo_fixture(fixture);
  server.server().Get(pattern, [body, needs_session](const httplib::Request& request, httplib::Response& response) {
    if (needs_session && !needs_session->valid(request)) {
      response.status = 401;
      response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
      return;
    }
    response.set_content(body, JSON_TYPE);
  });
}

// Gives a marker text for a missing parameter, so that a test can tell a parameter that was not
// sent from one sent empty.
std::string param(const SeenRequest& request, const std::string& key) {
  const auto found = request.params.find(key);
  return found == request.params.end() ? std::string("<absent>") : found->second;
}

// Holds the server, the session script, the pool and the clock for one test. GoogleTest builds a
// new fixture object per test, so counts, sessions and clock time start afresh each time.
class YahooHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a proxy configured on the machine from catching the loopback requests. Both spellings
    // are set because HTTP libraries differ in which one they read.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    serve_session(server_, session_);
  }

  // Builds a new client on each call, joined to the others by pool_ and clock_. No response cache
  // is set, so repeated reads reach the server and can be counted. The server must already be
  // started, since its base URL is copied into the options here.
  std::shared_ptr<YahooHttpClient> client(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    YahooHttpClientOptions options;
    options.base_url = server_.base_url();
    options.total_timeout = timeout;
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.handshakes = pool_;
    options.clock = clock_;
    return std::make_shared<YahooHttpClient>(options);
  }

  // As in a new process: the clients made from now on share nothing with the earlier ones.
  void start_new_pool() { pool_ = std::make_shared<YahooHandshakePool>(); }

  // Carries the session, and the back-off after a refused one, from one client to the next.
  // Replacing it does not affect clients that still hold the old pool.
  std::shared_ptr<YahooHandshakePool> pool_ = std::make_shared<YahooHandshakePool>();
  // Moves only when a test advances it, so cache expiry and back-off are tested without waiting.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();

  // Picks the logged requests whose path starts with the prefix, in the order of the server's log.
  // The rfind call with position 0 can match only at the start, which makes it a starts-with test.
  std::vector<SeenRequest> seen(const std::string& prefix) const {
    std::vector<SeenRequest> matching;
    for (const auto& request : server_.seen()) {
      if (request.path.rfind(prefix, 0) == 0) {
        matching.push_back(request);
      }
    }
    return matching;
  }

  // The handlers registered on this server keep their own shared pointers to the session script,
  // so it does not matter that session_ is destroyed before the server.
  LocalServer server_;
  std::shared_ptr<SessionScript> session_ = std::make_shared<SessionScript>();
};

// A quick quote needs a single daily chart of five days. The chart request carries no crumb and
// the crumb route is never called, so prices stay readable when no session can be had.
TEST_F(YahooHttpClientTest, QuickQuoteComesFromTheChartWithoutASession) {
  serve_fixture(server_, "/v8/finance/chart/AAPL", "chart_aapl_5d.json");
  server_.start();
  const auto quote = client()->ticker("AAPL")->quick_quote();
  ASSERT_NE(quote, nullptr);
  EXPECT_DOUBLE_EQ(quote->value("lastPrice").number().value_or(0.0), 244.6);
  EXPECT_DOUBLE_EQ(quote->value("regularMarketPrice").number().value_or(0.0), 244.6);
  EXPECT_DOUBLE_EQ(quote->value("previousClose").number().value_or(0.0), 241.53);
  EXPECT_EQ(quote->value("currency").text().value_or(QString()), "USD");
  // An unknown key gives an absent value rather than an error.
  EXPECT_TRUE(quote->value("noSuchKey").is_absent());

  const auto charts = seen("/v8/finance/chart/");
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(param(charts[0], "range"), "5d");
  EXPECT_EQ(param(charts[0], "interval"), "1d");
  EXPECT_EQ(param(charts[0], "crumb"), "<absent>");
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 0u);
}

TEST_F(YahooHttpClientTest, SplitsComeFromOneQuarterlyChartOfTheWholeHistoryKeptForAnHour) {
  serve_fixture(server_, "/v8/finance/chart/AAPL", "chart_aapl_splits.json");
  server_.start();
  YahooHttpClientOptions options;
  options.base_url = server_.base_url();
  options.handshakes = pool_;
  options.clock = clock_;
  // Both clients are built from the same options and so point at one response cache; this is what
  // lets the second answer without a request.
  options.cache = std::make_shared<YahooResponseCache>();
  auto first = std::make_shared<YahooHttpClient>(options);
  auto second = std::make_shared<YahooHttpClient>(options);
  // Each split is its date followed by the two sides of the ratio: 7.0 and 1.0 stand for seven new
  // shares for one old.
  const std::vector<YahooSplit> expected = {{QDate(2014, 6, 9), 7.0, 1.0}, {QDate(2020, 8, 31), 4.0, 1.0}};

  EXPECT_EQ(first->ticker("AAPL")->splits(), expected);
  // Another client of the context and a batch both take the kept answer.
  EXPECT_EQ(second->ticker("AAPL")->splits(), expected);
  YahooPrefetch wanted;
  wanted.symbol = QStringLiteral("AAPL");
  wanted.splits = true;
  auto batch = second->prefetch({wanted});
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]->splits(), expected);

  const auto charts = seen("/v8/finance/chart/");
  // Three reads by two clients, one of them through a batch, come down to one request.
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(param(charts[0], "range"), "max");
  EXPECT_EQ(param(charts[0], "interval"), "3mo");
  EXPECT_NE(param(charts[0], "events").find("split"), std::string::npos);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 0u);

  // One second past the keeping time, so the next read has to ask again and the chart count goes
  // from 1 to 2.
  clock_->advance_seconds(YAHOO_FUND_CACHE_SECONDS + 1);
  EXPECT_EQ(first->ticker("AAPL")->splits(), expected);
  EXPECT_EQ(seen("/v8/finance/chart/").size(), 2u);

  // A client that keeps nothing between reads answers a batch's handle from the batch's reply.
  auto uncached = client()->prefetch({wanted});
  ASSERT_EQ(uncached.size(), 1u);
  EXPECT_EQ(uncached[0]->splits(), expected);
  EXPECT_EQ(seen("/v8/finance/chart/").size(), 3u);
}

// A null cell must neither drop its row nor turn into zero. The five rows stay in place, and each
// column is missing on its own: row 1 has no close but still has its open of 229.2.
TEST_F(YahooHttpClientTest, NullCellsStayMissing) {
  serve_fixture(server_, "/v8/finance/chart/AAPL", "chart_null_cells.json");
  server_.start();
  auto ticker = client()->ticker("AAPL");
  const HistoryTable table = ticker->history("5d");
  ASSERT_EQ(table.rows.size(), 5u);
  EXPECT_TRUE(table.has_close && table.has_open && table.has_adj_close);
  EXPECT_FALSE(table.rows[1].close.has_value());
  EXPECT_FALSE(table.rows[1].adj_close.has_value());
  EXPECT_DOUBLE_EQ(*table.rows[1].open, 229.2);
  EXPECT_FALSE(table.rows[2].open.has_value());
  // These are tests for presence, not for value: the fields are optionals, and a price of 0.0
  // would count as present.
  EXPECT_FALSE(table.rows[4].close || table.rows[4].open || table.rows[4].adj_close);
  EXPECT_EQ(table.rows[4].date, QDate(2025, 2, 14));

  // The last close is missing: the quote falls back to the market price, and the previous close
  // is still the day before.
  const auto quote = ticker->quick_quote();
  ASSERT_NE(quote, nullptr);
  EXPECT_DOUBLE_EQ(quote->value("lastPrice").number().value_or(0.0), 244.6);
  EXPECT_DOUBLE_EQ(quote->value("previousClose").number().value_or(0.0), 241.53);
}

// Bars are stamped in UTC, but a row must carry the trading day of its exchange. The cases cover
// zones where the two dates differ, a repeated day and a chart without rows.
TEST_F(YahooHttpClientTest, HistoryRowsCarryTheExchangeDate) {
  struct Case {
    const char* symbol;
    const char* fixture;
    std::vector<QDate> dates;
    std::optional<double> last_close;
    bool has_adj_close;
  };
  // For Sydney in February, at UTC+11, a bar stamped 23:00 UTC on the 10th is 10:00 on the 11th,
  // so the first expected date is the 11th. For London in July, at UTC+1, 23:00 UTC on the 3rd is
  // midnight on the 4th. Taking the UTC date would put both a day early.
  const std::vector<Case> cases = {
      {"AAPL",
       "chart_aapl_5d.json",
       {QDate(2025, 2, 10), QDate(2025, 2, 11), QDate(2025, 2, 12), QDate(2025, 2, 13), QDate(2025, 2, 14)},
       244.6,
       true},
      // Sydney opens at 23:00 UTC of the day before.
      {"APS.AX", "chart_no_adjclose.json", {QDate(2025, 2, 11), QDate(2025, 2, 12)}, 1.23, false},
      // London midnight in summer is 23:00 UTC of the day before.
      {"EURUSD=X", "chart_eurusd_summer.json", {QDate(2025, 7, 4), QDate(2025, 7, 7), QDate(2025, 7, 8)}, 1.1718, true},
      // A live bar repeating today's date replaces the day's opening bar.
      {"LIVE", "chart_live_duplicate.json", {QDate(2025, 2, 13), QDate(2025, 2, 14)}, 245.1, true},
      {"EMPTY", "chart_empty_window.json", {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    serve_fixture(server_, std::string("/v8/finance/chart/") + c.symbol, c.fixture);
  }
  server_.start();
  auto yahoo = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const HistoryTable table = yahoo->ticker(c.symbol)->history("5d");
    std::vector<QDate> dates;
    for (const auto& row : table.rows) {
      dates.push_back(row.date);
    }
    EXPECT_EQ(dates, c.dates);
    EXPECT_EQ(table.has_adj_close, c.has_adj_close);
    // The empty chart has no last close to compare. For the others the assertion on rows comes
    // first, because back() on an empty vector is undefined.
    if (c.last_close) {
      ASSERT_FALSE(table.rows.empty());
      EXPECT_DOUBLE_EQ(*table.rows.back().close, *c.last_close);
    }
  }
}

// The end date is exclusive: asking from 1 to 3 January gives rows for the 1st and 2nd. The
// request may reach beyond those dates, and the client then drops rows outside them.
TEST_F(YahooHttpClientTest, DateRangeAsksAWiderWindowAndKeepsOnlyRequestedDates) {
  serve_fixture(server_, "/v8/finance/chart/BTC-USD", "chart_btc_range.json");
  server_.start();
  const HistoryTable table = client()->ticker("BTC-USD")->history(QDate(2020, 1, 1), QDate(2020, 1, 3));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0].date, QDate(2020, 1, 1));
  EXPECT_EQ(table.rows[1].date, QDate(2020, 1, 2));
  EXPECT_DOUBLE_EQ(*table.rows[1].close, 6985.47021484375);

  const auto charts = seen("/v8/finance/chart/");
  ASSERT_EQ(charts.size(), 1u);
  // 1577836800 is midnight UTC on 1 January 2020 and 1578009600 is 172800 seconds, two days,
  // later. The bounds are inequalities because the window may be wider on either side, but it must
  // not be narrower.
  EXPECT_LE(std::stoll(param(charts[0], "period1")), 1577836800LL);
  EXPECT_GE(std::stoll(param(charts[0], "period2")), 1578009600LL);
  EXPECT_EQ(param(charts[0], "range"), "<absent>");
  EXPECT_EQ(param(charts[0], "interval"), "1d");
}

// With an exclusive end, a start equal to the end holds no day. The whole request log is empty, so
// not even the cookie page is fetched.
TEST_F(YahooHttpClientTest, EmptyDateRangeMakesNoRequest) {
  server_.start();
  const HistoryTable table = client()->ticker("BTC-USD")->history(QDate(2020, 1, 3), QDate(2020, 1, 3));
  EXPECT_TRUE(table.rows.empty());
  EXPECT_EQ(server_.seen().size(), 0u);
}

// The information is put together from two guarded endpoints. Where both give a field the quote
// takes precedence: regularMarketPrice is 244.6 here, but 245.55 in the next test, where the quote
// is not usable.
TEST_F(YahooHttpClientTest, InfoMergesQuoteSummaryAndQuote) {
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl.json", session_);
  serve_fixture(server_, "/v7/finance/quote", "quote_aapl.json", session_);
  server_.start();
  const YahooFields info = client()->ticker("AAPL")->info();
  EXPECT_DOUBLE_EQ(info.value("currentPrice").number().value_or(0.0), 245.55);
  EXPECT_DOUBLE_EQ(info.value("regularMarketPrice").number().value_or(0.0), 244.6);  // the quote wins
  EXPECT_DOUBLE_EQ(info.value("regularMarketPreviousClose").number().value_or(0.0), 241.53);
  EXPECT_DOUBLE_EQ(info.value("previousClose").number().value_or(0.0), 245.83);
  EXPECT_EQ(info.value("sector").text().value_or(QString()), "Technology");
  EXPECT_EQ(info.value("industryDisp").text().value_or(QString()), "Consumer Electronics");
  EXPECT_EQ(info.value("displayName").text().value_or(QString()), "Apple");
  EXPECT_EQ(info.value("typeDisp").text().value_or(QString()), "Equity");
  EXPECT_EQ(info.value("quoteType").text().value_or(QString()), "EQUITY");
  EXPECT_EQ(info.value("currency").text().value_or(QString()), "USD");
  // Non-breaking spaces must not survive in the description text.
  EXPECT_FALSE(info.value("longBusinessSummary").text().value_or(QString()).contains(QChar(0x00A0)));
  EXPECT_FALSE(info.contains("category"));  // null in the reply
  EXPECT_FALSE(info.contains("fundFamily"));
  // Kept in a named variable because the pointers below point into it; they would dangle if taken
  // from a temporary.
  const YahooValue company_officers = info.value("companyOfficers");
  const auto* officers = std::get_if<YahooValue::List>(&company_officers.kind());
  ASSERT_NE(officers, nullptr);
  ASSERT_EQ(officers->size(), 1u);
  const auto* officer = std::get_if<YahooValue::Object>(&(*officers)[0].kind());
  ASSERT_NE(officer, nullptr);
  // The amount must come out as a plain 64-bit integer, so the comparison covers the stored type
  // as well as the number.
  EXPECT_EQ(officer->at(QStringLiteral("totalPay")), YahooValue(qint64{16239562}));

  const auto summaries = seen("/v10/finance/quoteSummary/");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(param(summaries[0], "crumb"), "crumbA1");
  EXPECT_EQ(param(summaries[0], "formatted"), "false");
  EXPECT_NE(param(summaries[0], "modules").find("summaryDetail"), std::string::npos);
  const auto quotes = seen("/v7/finance/quote");
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(param(quotes[0], "symbols"), "AAPL");
}

// A quote reply for a different symbol is dropped as a whole. The price then comes from the
// summary, 245.55, and displayName, which the summary does not supply, is missing instead of being
// taken from the other symbol.
TEST_F(YahooHttpClientTest, InfoNeverTakesAnotherSymbolsQuote) {
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl.json", session_);
  serve_fixture(server_, "/v7/finance/quote", "quote_other_symbol.json", session_);
  server_.start();
  const YahooFields info = client()->ticker("AAPL")->info();
  EXPECT_FALSE(info.contains("displayName"));
  EXPECT_DOUBLE_EQ(info.value("regularMarketPrice").number().value_or(0.0), 245.55);
  EXPECT_EQ(info.value("shortName").text().value_or(QString()), "Apple Inc.");
}

// Sectors, holdings and asset classes are sequences whose order is part of the result, so the test
// checks positions. Storing them in a map sorted by key would break it.
TEST_F(YahooHttpClientTest, FundDataKeepsSourceOrder) {
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", session_);
  server_.start();
  const auto fund = client()->ticker("VTI")->fund_data();
  ASSERT_TRUE(fund.has_value());
  ASSERT_EQ(fund->sector_weightings.size(), 11u);
  EXPECT_EQ(fund->sector_weightings.front().first, "realestate");
  EXPECT_DOUBLE_EQ(fund->sector_weightings.front().second.number().value_or(0.0), 0.0294);
  EXPECT_EQ(fund->sector_weightings.back().first, "healthcare");

  ASSERT_EQ(fund->top_holdings.size(), 5u);
  EXPECT_EQ(fund->top_holdings[0].symbol, "AAPL");
  EXPECT_EQ(fund->top_holdings[0].name, "Apple Inc");
  EXPECT_DOUBLE_EQ(fund->top_holdings[0].holding_percent.number().value_or(0.0), 0.0612);
  EXPECT_EQ(fund->top_holdings[3].symbol, "BRK-B");
  // A holding without a symbol keeps an empty index and its name; a null weight stays missing.
  EXPECT_EQ(fund->top_holdings[4].symbol, "");
  EXPECT_EQ(fund->top_holdings[4].name, "Cash collateral");
  EXPECT_TRUE(fund->top_holdings[4].holding_percent.is_absent());

  std::vector<QString> keys;
  for (const auto& [key, value] : fund->asset_classes) {
    keys.push_back(key);
  }
  // The asset classes come in this fixed order of six, which the index checks here and in the next
  // test rely on.
  EXPECT_EQ(keys, (std::vector<QString>{"cashPosition", "stockPosition", "bondPosition", "preferredPosition",
                                        "convertiblePosition", "otherPosition"}));
  EXPECT_DOUBLE_EQ(fund->asset_classes[1].second.number().value_or(0.0), 0.9978);
  EXPECT_DOUBLE_EQ(fund->asset_classes[2].second.number().value_or(0.0), 0.0);

  const auto summaries = seen("/v10/finance/quoteSummary/");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_NE(param(summaries[0], "modules").find("topHoldings"), std::string::npos);
}

// Some replies wrap a number in an object instead of giving it bare. The reader must unwrap it to
// the same kind of value, and an empty wrapper must become absent, not zero.
TEST_F(YahooHttpClientTest, FundDataUnwrapsFormattedValues) {
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund_formatted.json", session_);
  server_.start();
  const auto fund = client()->ticker("VTI")->fund_data();
  ASSERT_TRUE(fund.has_value());
  ASSERT_EQ(fund->sector_weightings.size(), 3u);
  EXPECT_DOUBLE_EQ(fund->sector_weightings[0].second.number().value_or(0.0), 0.3118);
  EXPECT_EQ(fund->sector_weightings[1].first, "energy");
  EXPECT_TRUE(fund->sector_weightings[1].second.is_absent());  // {} means no value
  ASSERT_EQ(fund->top_holdings.size(), 2u);
  EXPECT_DOUBLE_EQ(fund->top_holdings[1].holding_percent.number().value_or(0.0), 0.0043);
  EXPECT_EQ(fund->top_holdings[1].symbol, "");
  EXPECT_DOUBLE_EQ(fund->asset_classes[0].second.number().value_or(0.0), 0.0021);
  // A class missing from the reply keeps its place in the list with an absent value, so index 3 is
  // still preferredPosition and index 5 still otherPosition.
  EXPECT_TRUE(fund->asset_classes[3].second.is_absent());  // preferredPosition absent
  EXPECT_TRUE(fund->asset_classes[5].second.is_absent());  // otherPosition {}
}

// The request succeeds but describes no fund, which is an empty optional and not an exception.
TEST_F(YahooHttpClientTest, StockHasNoFundData) {
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl_fund_modules.json", session_);
  server_.start();
  EXPECT_FALSE(client()->ticker("AAPL")->fund_data().has_value());
}

// Each reply must map to one failure kind after a single request. None of them is a rejected
// session, so no crumb is fetched either.
TEST_F(YahooHttpClientTest, FailedRepliesBecomeClassifiedErrorsWithoutRetry) {
  struct Case {
    const char* symbol;
    int status;
    std::string body;
    const char* type;
    YahooFailure expected;
  };
  // The cases show what decides the kind. HTML is recognised from the body even when it is
  // labelled JSON and starts with blanks, a 503 stays a server error although its body is HTML,
  // and an error inside a reply with status 200 counts as that error.
  const std::vector<Case> cases = {
      {"NF", 404, yahoo_fixture("chart_not_found.json"), JSON_TYPE, YahooFailure::NotFound},
      {"RL", 429, "Too Many Requests\r\n", "text/plain", YahooFailure::RateLimited},
      {"HTML", 200, "<!DOCTYPE html><html><body>Will be right back</body></html>", "text/html", YahooFailure::HtmlPage},
      {"HTMLJSON", 200, "  <html><body>consent</body></html>", JSON_TYPE, YahooFailure::HtmlPage},
      {"TRUNC", 200, "{\"chart\":{\"result\":[{\"meta\":", JSON_TYPE, YahooFailure::MalformedReply},
      {"EMPTYBODY", 200, "", JSON_TYPE, YahooFailure::MalformedReply},
      {"NORESULT", 200, "{\"chart\":{\"result\":[],\"error\":null}}", JSON_TYPE, YahooFailure::MalformedReply},
      {"DOWN", 503, "<html>Will be right back</html>", "text/html", YahooFailure::ServerError},
      {"BAD", 400, "{\"chart\":{\"result\":null,\"error\":{\"code\":\"Bad Request\",\"description\":\"x\"}}}",
       JSON_TYPE, YahooFailure::BadRequest},
      {"ENV", 200, yahoo_fixture("chart_not_found.json"), JSON_TYPE, YahooFailure::NotFound},
  };
  for (const auto& c : cases) {
    server_.server().Get(std::string("/v8/finance/chart/") + c.symbol,
                         [c](const httplib::Request&, httplib::Response& response) {
                           response.status = c.status;
                           response.set_content(c.body, c.type);
                         });
  }
  server_.start();
  auto yahoo = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    try {
      yahoo->ticker(c.symbol)->quick_quote();
      // Records the failure and carries on, so one wrong case does not hide the results of the
      // cases after it.
      ADD_FAILURE() << "expected an error";
    } catch (const YahooHttpError& error) {
      EXPECT_EQ(error.failure(), c.expected);
      EXPECT_NE(std::string(error.what()).find(c.symbol), std::string::npos);
      // The message names the status only where the status tells something; for a reply with
      // status 200 just the symbol is required.
      if (c.status != 200) {
        EXPECT_NE(std::string(error.what()).find(std::to_string(c.status)), std::string::npos);
      }
    }
    // The count goes by path prefix, so the path ending in HTML would also count requests for
    // HTMLJSON. It is still 1 here because HTML comes earlier in the list; keep that order when
    // adding symbols.
    EXPECT_EQ(server_.count(std::string("/v8/finance/chart/") + c.symbol), 1u);
  }
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 0u);
}

// The reply goes out with the default status 200, so the not-found error has to be read from its
// body.
TEST_F(YahooHttpClientTest, UnknownSymbolInInfoIsNotFound) {
  serve_fixture(server_, "/v10/finance/quoteSummary/ZZZZNOTREAL", "quote_summary_not_found.json");
  server_.start();
  try {
    client()->ticker("ZZZZNOTREAL")->info();
    FAIL() << "expected an error";
  } catch (const YahooHttpError& error) {
    EXPECT_EQ(error.failure(), YahooFailure::NotFound);
  }
}

TEST_F(YahooHttpClientTest, ExpiredCrumbIsRefreshedOnceAndTheRequestRetried) {
  // The second crumb is handed out only when the client asks again, after stale1 has been turned
  // down.
  session_->crumbs = {"stale1", "fresh2"};
  serve_fixture(server_, "/v7/finance/quote", "quote_aapl.json", session_);
  // The first crumb is rejected: the server only accepts the second one.
  server_.server().Get("/v10/finance/quoteSummary/AAPL",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         if (request.get_param_value("crumb") != "fresh2") {
                           response.status = 401;
                           response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
                           return;
                         }
                         response.set_content(yahoo_fixture("quote_summary_aapl.json"), JSON_TYPE);
                       });
  server_.start();
  const YahooFields info = client()->ticker("AAPL")->info();
  EXPECT_EQ(info.value("displayName").text().value_or(QString()), "Apple");
  // Two crumbs and two summary requests are one rejection and one retry. The quote is asked for
  // once, so a refresh repeats the rejected request and not the whole read.
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 2u);
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 2u);
  EXPECT_EQ(server_.count("/v7/finance/quote"), 1u);
}

// The chart needs no crumb at first; once the service rejects it, the retry carries the session
// just fetched.
TEST_F(YahooHttpClientTest, RejectedChartIsRetriedWithTheNewCrumb) {
  serve_fixture(server_, "/v8/finance/chart/AAPL", "chart_aapl_5d.json", session_);
  server_.start();
  const auto quote = client()->ticker("AAPL")->quick_quote();
  ASSERT_NE(quote, nullptr);
  EXPECT_DOUBLE_EQ(quote->value("lastPrice").number().value_or(0.0), 244.6);
  const auto charts = seen("/v8/finance/chart/");
  // The first request goes out without a crumb and gets a 401. The client then fetches cookie and
  // crumb and repeats the chart with crumbA1, the newest one issued, which valid() accepts.
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(param(charts[0], "crumb"), "<absent>");
  EXPECT_EQ(param(charts[1], "crumb"), "crumbA1");
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
}

// The route rejects whatever it is sent. The client may fetch a session, be refused, fetch another
// and try once more; the second 401 is final, which bounds the work at two requests of each sort.
TEST_F(YahooHttpClientTest, PersistentRejectionFailsAfterOneRefresh) {
  server_.server().Get("/v10/finance/quoteSummary/AAPL", [](const httplib::Request&, httplib::Response& response) {
    response.status = 401;
    response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
  });
  server_.start();
  try {
    client()->ticker("AAPL")->info();
    FAIL() << "expected an error";
  } catch (const YahooHttpError& error) {
    EXPECT_EQ(error.failure(), YahooFailure::Unauthorized);
    EXPECT_EQ(error.status(), 401);
  }
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 2u);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 2u);
}

// A reply from the crumb route must look like a crumb before it is used. An error text sent with
// status 200, an HTML page and a blank body are each refused, and the failure is raised before a
// data request goes out.
TEST_F(YahooHttpClientTest, UnusableCrumbRepliesAreNeverUsedAsACrumb) {
  struct Case {
    int status;
    std::string body;
    std::string type;
    YahooFailure expected;
  };
  const std::vector<Case> cases = {
      {429, "Too Many Requests\r\n", "text/plain", YahooFailure::RateLimited},
      {200, "Too Many Requests\r\n", "text/plain", YahooFailure::MalformedReply},
      {200, "<html><body>consent</body></html>", "text/html", YahooFailure::HtmlPage},
      {200, " ", "text/plain", YahooFailure::MalformedReply},
  };
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl.json", session_);
  server_.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    {
      std::lock_guard lock(session_->mutex);
      session_->crumb_status = c.status;
      session_->crumb_body = c.body;
      session_->crumb_type = c.type;
    }
    // Without a new pool the back-off left by the 429 of the first case would still hold, and the
    // later cases would fail without asking for a crumb.
    start_new_pool();
    // The server's counts add up over the cases, so each case is measured from its own starting
    // value.
    const std::size_t before = server_.count("/v1/test/getcrumb");
    try {
      client()->ticker("AAPL")->info();
      ADD_FAILURE() << "expected an error";
    } catch (const YahooHttpError& error) {
      EXPECT_EQ(error.failure(), c.expected);
    }
    EXPECT_EQ(server_.count("/v1/test/getcrumb"), before + 1);
  }
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 0u);
}

// Each attempt uses a new client, so the back-off has to be remembered in the shared pool. The
// three attempts together cost one crumb request.
TEST_F(YahooHttpClientTest, RateLimitedSessionIsNotAskedForAgainAtOnce) {
  {
    std::lock_guard lock(session_->mutex);
    session_->crumb_status = 429;
    session_->crumb_body = "Too Many Requests\r\n";
  }
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl.json", session_);
  server_.start();
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      client()->ticker("AAPL")->fund_data();
      ADD_FAILURE() << "expected an error";
    } catch (const YahooHttpError& error) {
      EXPECT_EQ(error.failure(), YahooFailure::RateLimited);
    }
  }
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 0u);

  // The back-off ends after a minute; then the session is asked for again.
  clock_->advance_seconds(59);
  EXPECT_THROW(client()->ticker("AAPL")->fund_data(), YahooHttpError);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
  clock_->advance_seconds(2);
  EXPECT_THROW(client()->ticker("AAPL")->fund_data(), YahooHttpError);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 2u);
}

TEST_F(YahooHttpClientTest, SlowReplyTimesOut) {
  server_.server().Get("/v8/finance/chart/SLOW", [](const httplib::Request&, httplib::Response& response) {
    // The server waits 1500 ms while the client allows 250 ms in total. The reply itself is a good
    // chart, so the time limit is the sole reason to fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content(yahoo_fixture("chart_aapl_5d.json"), JSON_TYPE);
  });
  server_.start();
  try {
    client(std::chrono::milliseconds(250))->ticker("SLOW")->history("5d");
    FAIL() << "expected a time-out";
  } catch (const YahooHttpError& error) {
    EXPECT_EQ(error.failure(), YahooFailure::Timeout);
  }
}

// A reply bigger than its kind ever is stops as it arrives; a chart of a long history still fits.
TEST_F(YahooHttpClientTest, RepliesBeyondWhatTheirKindHoldsFail) {
  constexpr std::size_t KB = 1024;
  constexpr std::size_t MB = 1024 * KB;
  struct Case {
    const char* symbol;
    std::size_t chart = 0;  // padded reply sizes; 0 leaves the reply as it is
    std::size_t summary = 0;
    std::size_t quote = 0;
    std::size_t crumb = 0;
    bool info = false;  // read the information instead of the quick quote
    bool ok = true;
  };
  const std::vector<Case> cases = {
      {.symbol = "LONGCHART", .chart = 3 * MB},
      {.symbol = "HUGECHART", .chart = 5 * MB, .ok = false},
      {.symbol = "LONGSUMMARY", .summary = 200 * KB, .info = true},
      {.symbol = "HUGESUMMARY", .summary = 2 * MB, .info = true, .ok = false},
      {.symbol = "HUGEQUOTE", .quote = 2 * MB, .info = true, .ok = false},
      {.symbol = "HUGECRUMB", .crumb = 2 * MB, .info = true, .ok = false},
  };
  // Blanks after the opening brace: still the same JSON, only bigger.
  const auto padded = [](const std::string& json, std::size_t size) {
    return size <= json.size() ? json : "{" + std::string(size - json.size(), ' ') + json.substr(1);
  };
  for (const Case& c : cases) {
    const std::string symbol = c.symbol;
    const std::string chart = padded(yahoo_fixture("chart_aapl_5d.json"), c.chart);
    const std::string summary = padded(yahoo_fixture("quote_summary_aapl.json"), c.summary);
    server_.server().Get("/v8/finance/chart/" + symbol, [chart](const httplib::Request&, httplib::Response& response) {
      response.set_content(chart, JSON_TYPE);
    });
    server_.server().Get(
        "/v10/finance/quoteSummary/" + symbol,
        [summary](const httplib::Request&, httplib::Response& response) { response.set_content(summary, JSON_TYPE); });
  }
  // The quote route has one path for all symbols, so the handler looks up the size by the symbols
  // parameter. It refers to the local list of cases, so no request may reach it after the test
  // body has ended.
  server_.server().Get("/v7/finance/quote",
                       [&cases, padded](const httplib::Request& request, httplib::Response& response) {
                         std::size_t size = 0;
                         for (const Case& c : cases) {
                           size = request.get_param_value("symbols") == c.symbol ? c.quote : size;
                         }
                         response.set_content(padded(yahoo_fixture("quote_aapl.json"), size), JSON_TYPE);
                       });
  server_.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    start_new_pool();  // a session of its own, so the crumb case asks for one
    {
      std::lock_guard lock(session_->mutex);
      // An empty override brings back the normal crumb, which undoes the setting of an earlier
      // case.
      session_->crumb_body = c.crumb > 0 ? "crumbA1" + std::string(c.crumb, ' ') : std::string();
    }
    auto ticker = client()->ticker(c.symbol);
    try {
      if (c.info) {
        EXPECT_FALSE(ticker->info().isEmpty());
      } else {
        EXPECT_NE(ticker->quick_quote(), nullptr);
      }
      // Reached only when the read did not throw; the handler below checks the opposite, so a case
      // fails whichever way it goes wrong.
      EXPECT_TRUE(c.ok) << "a reply beyond its limit was taken";
    } catch (const YahooHttpError& error) {
      EXPECT_FALSE(c.ok) << error.what();
      EXPECT_EQ(error.failure(), YahooFailure::Transport);
    }
  }
}

// A data request sent on to another host fails, once: the session's cookie would not go along,
// and a new session would only meet the same redirect again.
TEST_F(YahooHttpClientTest, RedirectToAnotherHostFailsTheRequestOnceWithoutANewSession) {
  LocalServer elsewhere;
  // If the client did follow the redirect, this 401 would look like a rejected session and set off
  // a new one, which the crumb count at the end would show.
  elsewhere.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) {
    response.status = 401;
    response.set_content(yahoo_fixture("unauthorized_crumb.json"), JSON_TYPE);
  });
  elsewhere.start();
  const std::string other_host = elsewhere.base_url();
  for (const char* pattern : {R"(/v8/finance/chart/.*)", R"(/v10/finance/quoteSummary/.*)", "/v7/finance/quote"}) {
    server_.server().Get(pattern, [other_host](const httplib::Request& request, httplib::Response& response) {
      // The target holds path and query, so the redirect leads to the same request on the other
      // host. The library's default status for a redirect is 302, which is the status the error
      // must report.
      response.set_redirect(other_host + request.target);
    });
  }
  server_.start();
  auto yahoo = client();
  std::vector<YahooPrefetch> wanted;
  for (const char* symbol : {"AAA", "BBB", "CCC"}) {
    YahooPrefetch entry;
    entry.symbol = symbol;
    entry.quick_quote = true;
    entry.info = true;
    wanted.push_back(entry);
  }
  // The batch does not throw when its requests fail. Each handle keeps its failure and raises it
  // when the value is read.
  auto tickers = yahoo->prefetch(wanted);
  for (auto& ticker : tickers) {
    ASSERT_NE(ticker, nullptr);
    SCOPED_TRACE(ticker->symbol().toStdString());
    try {
      ticker->quick_quote();
      ADD_FAILURE() << "a redirected chart was taken";
    } catch (const YahooHttpError& error) {
      EXPECT_EQ(error.failure(), YahooFailure::UnexpectedStatus);
      EXPECT_EQ(error.status(), 302);
    }
    EXPECT_THROW(ticker->info(), YahooHttpError);
  }
  EXPECT_TRUE(elsewhere.seen().empty());
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
  // Three charts and three summaries are the batch's own requests, one per symbol. Reading the
  // handles afterwards adds none, because their failures are already known.
  EXPECT_EQ(server_.count("/v8/finance/chart/"), 3u);
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 3u);
  EXPECT_EQ(server_.count("/v7/finance/quote"), 4u);  // the batch's request, then symbol by symbol

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  yahoo->set_cache_location(folder.path());
  // The same holds through the provider: the redirect comes back as a failure value instead of an
  // exception, and no second session is fetched.
  EXPECT_EQ(YahooFinanceProvider(yahoo, folder.path()).get_latest_price("DDD").failure, MarketDataFailure::Other);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
  EXPECT_TRUE(elsewhere.seen().empty());
}

TEST_F(YahooHttpClientTest, UnreachableServerIsAConnectionFailure) {
  // The server is started so that it gets an address, and the client is made while that address is
  // known. Stopping it then leaves a port where nothing listens.
  server_.start();
  auto yahoo = client();
  server_.stop();
  try {
    yahoo->ticker("AAPL")->quick_quote();
    FAIL() << "expected a connection failure";
  } catch (const YahooHttpError& error) {
    EXPECT_EQ(error.failure(), YahooFailure::Connection);
  }
}

// The characters /, ? and # would otherwise split the path, start the query or cut off the rest of
// the address. They must travel as %2F, %3F and %23, so that the symbol reaches the server whole.
TEST_F(YahooHttpClientTest, SymbolIsOneEncodedPathSegment) {
  // The pattern takes any characters because the server matches the decoded path, in which the
  // symbol contains a slash again.
  server_.server().Get(R"(/v8/finance/chart/(.+))", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(yahoo_fixture("chart_aapl_5d.json"), JSON_TYPE);
  });
  server_.server().Get(R"(/v10/finance/quoteSummary/(.+))", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(yahoo_fixture("quote_summary_aapl.json"), JSON_TYPE);
  });
  serve_fixture(server_, "/v7/finance/quote", "quote_aapl.json");
  server_.start();
  auto ticker = client()->ticker("BRK/B?x#");
  ticker->history("5d");
  ticker->info();

  const auto charts = seen("/v8/finance/chart/");
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].path, "/v8/finance/chart/BRK/B?x#");
  // The raw target shows the encoding, which the decoded path hides. The question mark at the end
  // of the expected prefix makes sure the query starts right after the symbol.
  EXPECT_EQ(charts[0].target.rfind("/v8/finance/chart/BRK%2FB%3Fx%23?", 0), 0u) << charts[0].target;
  EXPECT_EQ(param(charts[0], "range"), "5d");
  EXPECT_EQ(param(charts[0], "x"), "<absent>");
  const auto summaries = seen("/v10/finance/quoteSummary/");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].target.rfind("/v10/finance/quoteSummary/BRK%2FB%3Fx%23?", 0), 0u) << summaries[0].target;
  const auto quotes = seen("/v7/finance/quote");
  ASSERT_EQ(quotes.size(), 1u);
  EXPECT_EQ(param(quotes[0], "symbols"), "BRK/B?x#");
}

TEST_F(YahooHttpClientTest, CrumbIsEncodedInTheQuery) {
  // The slash must be encoded and the dot may stay. The guarded route compares the decoded
  // parameter with this text, so a crumb encoded twice would be rejected.
  session_->crumbs = {"ab/c.d"};
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", session_);
  server_.start();
  ASSERT_TRUE(client()->ticker("VTI")->fund_data().has_value());
  const auto summaries = seen("/v10/finance/quoteSummary/");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_NE(summaries[0].target.find("crumb=ab%2Fc.d"), std::string::npos) << summaries[0].target;
}

TEST_F(YahooHttpClientTest, OneCrumbServesEveryTickerAndLaterClients) {
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl.json", session_);
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", session_);
  serve_fixture(server_, "/v7/finance/quote", "quote_aapl.json", session_);
  server_.start();
  auto yahoo = client();
  yahoo->ticker("AAPL")->info();
  yahoo->ticker("AAPL")->info();
  yahoo->ticker("VTI")->fund_data();
  client()->ticker("VTI")->fund_data();  // a second client of the pool, no cache folder
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
  // Two information reads and two fund reads make four summaries. Nothing is cached between them,
  // so the single crumb request is due to the shared session alone.
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 4u);
}

TEST_F(YahooHttpClientTest, SessionIsKeptInTheCacheFolderForTheSameServerOnly) {
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", session_);
  server_.start();
  QTemporaryDir cache;
  ASSERT_TRUE(cache.isValid());

  auto first = client();
  first->set_cache_location(cache.path());
  ASSERT_TRUE(first->ticker("VTI")->fund_data().has_value());
  const QString file = QDir(cache.path()).filePath(YAHOO_HANDSHAKE_FILENAME);
  ASSERT_TRUE(QFile::exists(file));
  // The file holds the cookie and the crumb, so group and others must not be able to read it.
  EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

  // As in a new process: only the file is left.
  start_new_pool();
  auto second = client();
  second->set_cache_location(cache.path());
  second->set_cache_location(cache.path());  // setting it again changes nothing
  ASSERT_TRUE(second->ticker("VTI")->fund_data().has_value());
  // Still the one crumb request of the first client: the second client, in a new pool, took its
  // session from the file.
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);

  // Another server never receives this server's cookies or crumb.
  LocalServer other;
  auto other_session = std::make_shared<SessionScript>();
  other_session->crumbs = {"otherCrumb"};
  serve_session(other, other_session);
  serve_fixture(other, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", other_session);
  other.start();
  // No pool is given, so the third client has the cache folder as its only link to the stored
  // session. It listens to another address, and its own crumb request shows that the stored
  // session was not used.
  YahooHttpClientOptions options;
  options.base_url = other.base_url();
  YahooHttpClient third(options);
  third.set_cache_location(cache.path());
  ASSERT_TRUE(third.ticker("VTI")->fund_data().has_value());
  EXPECT_EQ(other.count("/v1/test/getcrumb"), 1u);
}

TEST_F(YahooHttpClientTest, CacheFolderIsSharedByThePool) {
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", session_);
  server_.start();
  QTemporaryDir cache;
  ASSERT_TRUE(cache.isValid());
  // The client is a temporary and is gone after this line. The folder it was given stays with the
  // pool, where the next client finds it.
  client()->set_cache_location(cache.path());
  // A client that was never told the folder still keeps its session there.
  ASSERT_TRUE(client()->ticker("VTI")->fund_data().has_value());
  EXPECT_TRUE(QFile::exists(QDir(cache.path()).filePath(YAHOO_HANDSHAKE_FILENAME)));
}

TEST_F(YahooHttpClientTest, StaleStoredSessionIsRefreshed) {
  serve_fixture(server_, "/v10/finance/quoteSummary/VTI", "quote_summary_vti_fund.json", session_);
  server_.start();
  QTemporaryDir cache;
  ASSERT_TRUE(cache.isValid());
  // A stored session whose crumb the server no longer accepts.
  QFile file(QDir(cache.path()).filePath(YAHOO_HANDSHAKE_FILENAME));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The stored form names the server it belongs to. The cookie is a tab-separated line in the
  // Netscape cookie file format, with an expiry of 4102444800, the start of 2100 in UTC. The
  // cookie therefore still holds, and the crumb is the only part that is out of date.
  const std::string stored =
      "{\"origin\":\"" + server_.base_url() +
      "\",\"crumb\":\"oldCrumb\",\"cookies\":[\"127.0.0.1\\tFALSE\\t/\\tFALSE\\t4102444800\\tA3\\tc1\"]}";
  file.write(stored.data(), static_cast<qint64>(stored.size()));
  // Closing writes out the buffered text, which has to be on disk before the client reads the
  // file.
  file.close();

  auto yahoo = client();
  yahoo->set_cache_location(cache.path());
  ASSERT_TRUE(yahoo->ticker("VTI")->fund_data().has_value());
  // The stored crumb is tried first and gets a 401, since this server has issued none yet. One new
  // crumb and one repeated request then succeed.
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/"), 2u);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
}

TEST_F(YahooHttpClientTest, EnvironmentBaseUrlRedirectsTheDefaultClient) {
  serve_fixture(server_, "/v8/finance/chart/AAPL", "chart_aapl_5d.json");
  server_.start();
  ScopedEnv env;
  // The variable has to be set before the default client is made. The trailing slash is
  // deliberate: joined carelessly it would give a path with a double slash, which the route does
  // not match.
  env.set(YAHOO_BASE_URL_ENV_VAR, QByteArray::fromStdString(server_.base_url() + "/"));
  const auto quote = make_default_yahoo_client()->ticker("AAPL")->quick_quote();
  ASSERT_NE(quote, nullptr);
  EXPECT_DOUBLE_EQ(quote->value("lastPrice").number().value_or(0.0), 244.6);
}

// Pages and the dashboard's worker each get their own provider and conversion service from the
// context; they share one session and the context's cache folder, and another context shares
// nothing with them.
TEST_F(YahooHttpClientTest, ContextClientsShareOneSessionAndTheCacheFolder) {
  serve_fixture(server_, "/v10/finance/quoteSummary/AAPL", "quote_summary_aapl.json", session_);
  serve_fixture(server_, "/v7/finance/quote", "quote_aapl.json", session_);
  server_.start();
  ScopedEnv env;
  env.set(YAHOO_BASE_URL_ENV_VAR, QByteArray::fromStdString(server_.base_url()));
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  AppPaths paths;
  // This folder does not exist yet, so finding the session file in it later also shows that the
  // context's clients had it created.
  paths.market_data_cache_dir = QDir(home.path()).filePath(QStringLiteral("cache/market_data"));

  const auto context = make_production_context(paths);
  EXPECT_EQ(context->make_market_data_provider()->get_sector(QStringLiteral("AAPL")), QString("Technology"));
  // The second provider's lookup is answered from the context's response cache.
  EXPECT_EQ(context->make_market_data_provider()->get_sector(QStringLiteral("AAPL")), QString("Technology"));
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/AAPL"), 1u);
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 1u);
  EXPECT_TRUE(QFile::exists(QDir(paths.market_data_cache_dir).filePath(YAHOO_HANDSHAKE_FILENAME)));

  // A second context shares no answers and finds the first one's session only through the file
  // in the cache folder.
  paths.market_data_cache_dir = QDir(home.path()).filePath(QStringLiteral("other_cache"));
  const auto other = make_production_context(paths);
  other->make_market_data_provider()->get_sector(QStringLiteral("AAPL"));
  EXPECT_EQ(server_.count("/v10/finance/quoteSummary/AAPL"), 2u);
  // The second context has another folder and so finds no stored session. It asks for its own
  // crumb and its own summary, which raises each count from 1 to 2.
  EXPECT_EQ(server_.count("/v1/test/getcrumb"), 2u);
}

// Needs no server, since the input is refused before a request could matter. An address with the
// wrong scheme does not fail in the constructor but at the first read, while a blank symbol or an
// unusable cache folder throws at the call itself.
TEST(YahooHttpClientSetup, RejectsUnusableInput) {
  YahooHttpClientOptions options;
  options.base_url = "ftp://127.0.0.1:1";
  YahooHttpClient client(options);
  try {
    client.ticker("AAPL")->quick_quote();
    FAIL() << "expected an error";
  } catch (const YahooHttpError& error) {
    EXPECT_EQ(error.failure(), YahooFailure::InvalidRequest);
  }
  EXPECT_THROW(client.ticker("   "), YahooError);
  EXPECT_THROW(client.set_cache_location("/nonexistent/tallyvane/cache"), YahooError);
  EXPECT_THROW(client.set_cache_location(""), YahooError);
}

// Tests the classification alone, on facts filled in by hand, so the order in which the facts
// count is visible without a server.
TEST(YahooReplyClassification, UsesStatusBodyKindAndErrorCode) {
  struct Case {
    YahooReplyFacts facts;
    std::optional<YahooFailure> expected;
  };
  // Builds the facts of a reply that did arrive; the transport failures below leave these fields
  // at their defaults.
  const auto reply = [](long status, YahooBodyKind kind, bool parsed, std::string code = {}) {
    YahooReplyFacts facts;
    facts.status = status;
    facts.body_kind = kind;
    facts.json_parsed = parsed;
    facts.envelope_error_code = std::move(code);
    return facts;
  };
  YahooReplyFacts timeout;
  timeout.transport = HttpTransportFailure::Timeout;
  YahooReplyFacts tls;
  tls.transport = HttpTransportFailure::Tls;
  // An empty result means success. A 502 with an HTML body is a server error, so a failing status
  // outweighs the kind of body. With status 200 the error code in the body decides: Unauthorized
  // has its own kind, and an unfamiliar code such as Internal becomes a service error.
  const std::vector<Case> cases = {
      {reply(200, YahooBodyKind::Json, true), std::nullopt},
      {timeout, YahooFailure::Timeout},
      {tls, YahooFailure::Tls},
      {reply(429, YahooBodyKind::Text, false), YahooFailure::RateLimited},
      {reply(401, YahooBodyKind::Json, true, "Unauthorized"), YahooFailure::Unauthorized},
      {reply(200, YahooBodyKind::Json, true, "Unauthorized"), YahooFailure::Unauthorized},
      {reply(404, YahooBodyKind::Json, true, "Not Found"), YahooFailure::NotFound},
      {reply(422, YahooBodyKind::Json, true), YahooFailure::BadRequest},
      {reply(502, YahooBodyKind::Html, false), YahooFailure::ServerError},
      {reply(302, YahooBodyKind::Empty, false), YahooFailure::UnexpectedStatus},
      {reply(200, YahooBodyKind::Html, false), YahooFailure::HtmlPage},
      {reply(200, YahooBodyKind::Text, false), YahooFailure::MalformedReply},
      {reply(200, YahooBodyKind::Json, true, "Internal"), YahooFailure::ServiceError},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(classify_yahoo_reply(cases[i].facts), cases[i].expected) << "case " << i;
  }
}

}  // namespace
}  // namespace tallyvane
