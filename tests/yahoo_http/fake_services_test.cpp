/*
 * Runs YahooHttpClient against a fake server process on this machine and checks what the client
 * makes of its replies. Each test starts its own FakeServicesProcess first, because client_for
 * needs its base URL, then asks tickers for quotes, information, fund data, history or splits. The
 * results are compared with the tables here, with fixed limits or with a second request. Faults
 * are switched on through arguments to the server, and its request counters show how many calls
 * the client really made.
 */
#include "app/platform/yahoo_http_client.h"
#include "support/core/fake_services_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace tallyvane {
namespace {

struct ExampleSymbol {
  const char* symbol;
  const char* quote_type;
  const char* currency;
  bool is_fund;
};

// Currencies are compared exactly, case included: VOD.L is quoted in GBp, not GBP. For a currency
// pair it is the second half, as in USDDKK=X with DKK.
const ExampleSymbol EXAMPLE_SYMBOLS[] = {
    {"VTI", "ETF", "USD", true},
    {"VXUS", "ETF", "USD", true},
    {"AAPL", "EQUITY", "USD", false},
    {"MSFT", "EQUITY", "USD", false},
    {"BND", "ETF", "USD", true},
    {"BTC-USD", "CRYPTOCURRENCY", "USD", false},
    {"NVDA", "EQUITY", "USD", false},
    {"IEF", "ETF", "USD", true},
    {"ETH-USD", "CRYPTOCURRENCY", "USD", false},
    {"KO", "EQUITY", "USD", false},
    {"EURUSD=X", "CURRENCY", "USD", false},
    {"BTC-EUR", "CRYPTOCURRENCY", "EUR", false},
    {"GBPUSD=X", "CURRENCY", "USD", false},
    {"EURGBP=X", "CURRENCY", "GBP", false},
    {"USDDKK=X", "CURRENCY", "DKK", false},
    {"VOD.L", "EQUITY", "GBp", false},
    {"NOVO-B.CO", "EQUITY", "DKK", false},
};

std::shared_ptr<YahooHttpClient> client_for(const FakeServicesProcess& server,
                                            std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  YahooHttpClientOptions options;
  options.base_url = server.base_url().toStdString();
  options.total_timeout = timeout;
  return std::make_shared<YahooHttpClient>(options);
}

class FakeServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both spellings are set, since programs differ in which one they read; a proxy from the
    // environment could otherwise swallow the requests to the local server.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
};

TEST_F(FakeServicesTest, ServesQuotesInformationAndFundDataForEveryExampleSymbol) {
  FakeServicesProcess server;
  auto yahoo = client_for(server);
  QTemporaryDir cache;
  ASSERT_TRUE(cache.isValid());
  yahoo->set_cache_location(cache.path());
  for (const auto& example : EXAMPLE_SYMBOLS) {
    SCOPED_TRACE(example.symbol);
    auto ticker = yahoo->ticker(example.symbol);
    const auto quote = ticker->quick_quote();
    ASSERT_NE(quote, nullptr);
    // A missing field becomes 0.0 or an empty string here and so fails its check instead of
    // throwing.
    EXPECT_GT(quote->value("lastPrice").number().value_or(0.0), 0.0);
    EXPECT_GT(quote->value("previousClose").number().value_or(0.0), 0.0);
    EXPECT_EQ(quote->value("currency").text().value_or(QString()), example.currency);

    const YahooFields info = ticker->info();
    EXPECT_EQ(info.value("quoteType").text().value_or(QString()), example.quote_type);
    EXPECT_FALSE(info.value("shortName").text().value_or(QString()).isEmpty());
    EXPECT_GT(info.value("regularMarketPrice").number().value_or(0.0), 0.0);
    if (QString::fromLatin1(example.quote_type) == "EQUITY") {
      EXPECT_FALSE(info.value("sector").text().value_or(QString()).isEmpty());
      EXPECT_GT(info.value("currentPrice").number().value_or(0.0), 0.0);
    }

    const auto fund = ticker->fund_data();
    EXPECT_EQ(fund.has_value(), example.is_fund);
    if (fund) {
      EXPECT_FALSE(fund->top_holdings.empty());
      EXPECT_EQ(fund->asset_classes.size(), 6u);
    }
  }
  // The handshake made for these requests is kept in the cache folder.
  EXPECT_TRUE(QFile::exists(QDir(cache.path()).filePath(YAHOO_HANDSHAKE_FILENAME)));
}

TEST_F(FakeServicesTest, HistoryCoversAnyRecentDateRangeTheSameWayTwice) {
  FakeServicesProcess server;
  auto yahoo = client_for(server);
  const QDate end = QDate::currentDate().addDays(-200);
  const QDate start = end.addDays(-7);
  for (const char* symbol : {"EURUSD=X", "BTC-USD", "BTC-EUR", "VTI"}) {
    SCOPED_TRACE(symbol);
    // The end date is exclusive, hence the extra day: start to end is eight days, and the end
    // itself may appear in the rows.
    const HistoryTable first = yahoo->ticker(symbol)->history(start, end.addDays(1));
    const HistoryTable again = yahoo->ticker(symbol)->history(start, end.addDays(1));
    ASSERT_FALSE(first.rows.empty());
    EXPECT_TRUE(first.has_close);
    ASSERT_EQ(first.rows.size(), again.rows.size());
    for (std::size_t i = 0; i < first.rows.size(); ++i) {
      EXPECT_GE(first.rows[i].date, start);
      EXPECT_LE(first.rows[i].date, end);
      EXPECT_EQ(first.rows[i].date, again.rows[i].date);
      EXPECT_EQ(first.rows[i].close, again.rows[i].close);
      EXPECT_GT(first.rows[i].close.value_or(0.0), 0.0);
    }
  }
  // Coins trade every day; currencies only on weekdays (five or six of these eight days).
  std::size_t weekdays = 0;
  // Eight days are one whole week with five weekdays plus one more day: six when that day is a
  // weekday, five otherwise. Qt counts Monday as 1, so up to 5 is a weekday.
  for (QDate day = start; day <= end; day = day.addDays(1)) {
    weekdays += day.dayOfWeek() <= 5 ? 1 : 0;
  }
  EXPECT_EQ(yahoo->ticker("BTC-USD")->history(start, end.addDays(1)).rows.size(), 8u);
  EXPECT_EQ(yahoo->ticker("EURUSD=X")->history(start, end.addDays(1)).rows.size(), weekdays);
}

TEST_F(FakeServicesTest, FaultFlagsReachTheClientAsErrors) {
  FakeServicesProcess server(
      {"--status", "AAPL=404", "--status", "MSFT=429", "--malformed", "KO", "--hang", "NVDA", "--hang-seconds", "5"});
  // Well above a first reply from a sanitizer build on a loaded machine, well below the hang.
  auto yahoo = client_for(server, std::chrono::milliseconds(1500));
  struct Case {
    const char* symbol;
    YahooFailure expected;
  };
  // NOSUCH has no flag: a symbol the server does not know gives the same failure as the forced 404
  // of AAPL.
  for (const Case& c : {Case{"AAPL", YahooFailure::NotFound}, Case{"MSFT", YahooFailure::RateLimited},
                        Case{"KO", YahooFailure::MalformedReply}, Case{"NVDA", YahooFailure::Timeout},
                        Case{"NOSUCH", YahooFailure::NotFound}}) {
    SCOPED_TRACE(c.symbol);
    try {
      yahoo->ticker(c.symbol)->quick_quote();
      // Not fatal, so the remaining symbols are still tried.
      ADD_FAILURE() << "expected an error";
    } catch (const YahooHttpError& error) {
      EXPECT_EQ(error.failure(), c.expected);
    }
  }
  // Other symbols are unaffected.
  EXPECT_NE(yahoo->ticker("VTI")->quick_quote(), nullptr);
}

TEST_F(FakeServicesTest, CountsRequestsPerEndpointAndServesSyntheticSymbols) {
  FakeServicesProcess server;
  // A client of its own, so reading the counters leaves the connection and cookies of the one
  // under test alone.
  HttpClient stats;
  const auto counts = [&] {
    return nlohmann::json::parse(stats.get(server.base_url().toStdString() + "/__fake/requests").body);
  };
  // The default of -1 makes a missing counter fail, where 0 would pass for no requests.
  EXPECT_EQ(counts().value("total", -1), 0);
  auto yahoo = client_for(server);
  EXPECT_GT(yahoo->ticker("SYN42")->quick_quote()->value("lastPrice").number().value_or(0.0), 0.0);
  EXPECT_EQ(yahoo->ticker("SYN42")->info().value("shortName").text().value_or(QString()), "Synthetic SYN42");
  const auto after = counts();
  // The two calls above cost five requests: one each for chart, quoteSummary and quote, and a
  // single cookie and crumb for both calls together.
  EXPECT_EQ(after.value("chart", -1), 1);
  EXPECT_EQ(after.value("quoteSummary", -1), 1);
  EXPECT_EQ(after.value("quote", -1), 1);
  EXPECT_EQ(after.value("cookie", -1), 1);
  EXPECT_EQ(after.value("getcrumb", -1), 1);
  EXPECT_EQ(after.value("total", -1), 5);  // the count requests themselves are not counted
  // SYN with a number behind it is served, SYN with a letter is not.
  EXPECT_THROW(yahoo->ticker("SYNX")->quick_quote(), YahooHttpError);
}

TEST_F(FakeServicesTest, ReportsSplitsOfTheWholeHistoryAsChartEvents) {
  FakeServicesProcess server;
  auto yahoo = client_for(server);
  // Each split is the date, then new shares for old ones: 4 for 1 on AAPL, and the reverse, 1 for
  // 2, on KO. NVDA expects the older split first, and VTI an empty list, not an error.
  const std::vector<std::pair<const char*, std::vector<YahooSplit>>> cases = {
      {"AAPL", {{QDate(2020, 8, 31), 4.0, 1.0}}},
      {"NVDA", {{QDate(2021, 7, 20), 4.0, 1.0}, {QDate(2024, 6, 10), 10.0, 1.0}}},
      {"KO", {{QDate(2019, 4, 1), 1.0, 2.0}}},
      {"VTI", {}},
  };
  for (const auto& [symbol, expected] : cases) {
    EXPECT_EQ(yahoo->ticker(symbol)->splits(), expected) << symbol;
  }
  // The daily charts that price the portfolio still come as before.
  EXPECT_GT(yahoo->ticker("AAPL")->history("5d").rows.size(), 0u);
}

}  // namespace
}  // namespace tallyvane
