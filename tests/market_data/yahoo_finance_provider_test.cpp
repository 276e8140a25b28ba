/*
 * Drives YahooFinanceProvider through a scripted fake client, checking both the answers and the
 * requests made to get them. A lookup trims and upper-cases the symbol, makes sure the cache
 * folder exists and the client knows it, takes a ticker handle, and then reads just the sources it
 * needs. Price lookups go from quick quote to information to five-day history, while type and
 * sector come from the information and look-through from the fund data. Tests script the fake
 * first, call the provider, then compare the result and the fake's call log. Failures come back as
 * unsuccessful records or absent values; only a null client throws.
 */
#include "app/providers/yahoo_finance_provider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "app/config/paths.h"
#include "app/providers/yahoo_conversion_service.h"
#include "fakes/fake_yahoo_client.h"
#include "support/core/market_literals.h"
#include "support/core/case_name.h"

namespace tallyvane {
namespace {

// Expected in two situations: no source had a figure, or the figure found was refused as
// implausible. Tests that must tell a failed request from a missing price compare against the
// request's own error text instead.
const QString NO_PRICE = QStringLiteral("No latest price was available for this symbol.");
// Expected on a record built from fund data that was read, even when nothing in it was usable. A
// read that failed carries a different note, so the note tells the two apart.
const QString ESTIMATE_NOTE = QStringLiteral("Estimated from Yahoo Finance fund sector weights and top holdings.");

// Gives each test a fresh fake and a provider bound to it, so scripts and call logs do not carry
// over. The cache folder on disk is not cleared here; a test that depends on its state has to
// arrange that itself, as BlockedCacheFolder does.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_shared<FakeYahooClient>();
    provider_ = std::make_unique<YahooFinanceProvider>(client_, app_paths().market_data_cache_dir);
  }

  // Returns a reference into the fake, so a test may call this repeatedly for one symbol and add
  // to the same script. The symbol is used exactly as written: "vwce.de" and "VWCE.DE" are two
  // scripts.
  FakeSymbolScript& script(const char* symbol) { return client_->script(QString::fromLatin1(symbol)); }

  // Matches a whole log entry, such as "history ABC 5d", not a part of one. An expectation that
  // something was not requested therefore means something only while its text has the exact form
  // the fake logs.
  bool requested(const QString& call) const { return client_->calls().contains(call); }

  // Shared with provider_, which is why scripts added after SetUp still take effect. A test that
  // replaces the client has to rebuild the provider as well, or lookups would go on using the old
  // fake.
  std::shared_ptr<FakeYahooClient> client_;
  std::unique_ptr<YahooFinanceProvider> provider_;
};

// --- Common start --------------------------------------------------------------------------

class BlankSymbolTest : public ProviderTest, public ::testing::WithParamInterface<const char*> {};

// A blank symbol still gets a quote, because a price lookup reports its reason in the quote
// itself. The other lookups answer with an absent value, which here means there was nothing to ask
// about.
TEST_P(BlankSymbolTest, AnswersWithoutAskingTheClient) {
  const QString symbol = QString::fromLatin1(GetParam());

  const PriceQuote quote = provider_->get_latest_price(symbol);
  EXPECT_FALSE(quote.success);
  EXPECT_EQ(quote.symbol, QString());
  EXPECT_FALSE(quote.price);
  EXPECT_FALSE(quote.currency);
  EXPECT_FALSE(quote.name);
  EXPECT_EQ(quote.error_message, QStringLiteral("Symbol is required."));

  EXPECT_FALSE(provider_->detect_asset_type(symbol));
  EXPECT_FALSE(provider_->get_sector(symbol));
  EXPECT_FALSE(provider_->get_etf_lookthrough_data(symbol));
  EXPECT_FALSE(provider_->get_splits(symbol));
  // The cache set-up is logged as a call too, so an empty log shows that the blank check comes
  // before the set-up as well as before any request.
  EXPECT_TRUE(client_->calls().isEmpty()) << client_->calls().join(QStringLiteral("; ")).toStdString();
}

// The tab and newline case shows that any white space counts as blank, not just spaces.
INSTANTIATE_TEST_SUITE_P(Blanks, BlankSymbolTest, ::testing::Values("", " ", "   ", "\t\n "), CaseName{});

// A symbol no instrument has is answered here: it never becomes a request (a huge one made a header
// the service could not read).
TEST_F(ProviderTest, SymbolsLongerThanThirtyTwoCharactersNeverReachTheClient) {
  // The longest length still accepted. It is asked for last, after the refused symbols, so that
  // the request count can first be checked at zero.
  const QString longest(32, QLatin1Char('L'));
  // 33 is the first length refused, which pins the limit from above; 10000 stands for input far
  // beyond it.
  for (const QString& symbol : {QString(33, QLatin1Char('L')), QString(10000, QLatin1Char('x'))}) {
    const PriceQuote quote = provider_->get_latest_price(symbol);
    EXPECT_FALSE(quote.success);
    EXPECT_FALSE(quote.price);
    EXPECT_EQ(quote.failure, MarketDataFailure::UnknownSymbol);
    EXPECT_EQ(quote.error_message, QStringLiteral("Symbol is longer than 32 characters."));
    EXPECT_FALSE(provider_->detect_asset_type(symbol));
    EXPECT_FALSE(provider_->get_sector(symbol));
    EXPECT_FALSE(provider_->get_etf_lookthrough_data(symbol));
    EXPECT_FALSE(provider_->get_splits(symbol));
    // Prefetching returns nothing to inspect, so the request count below is the proof that
    // overlong symbols are dropped on these paths too.
    provider_->prefetch_latest_prices({symbol});
    provider_->prefetch_sectors({symbol});
    provider_->prefetch_etf_lookthrough_data({symbol});
    provider_->prefetch_splits({symbol});
  }
  EXPECT_EQ(client_->request_count(), 0) << client_->calls().join(QStringLiteral("; ")).toStdString();

  // Asking in lower case checks two things at once: 32 characters pass the limit, and the request
  // that goes out carries the upper-cased symbol.
  provider_->get_latest_price(longest.toLower());
  EXPECT_TRUE(requested(QStringLiteral("ticker ") + longest))
      << client_->calls().join(QStringLiteral("; ")).toStdString();
}

TEST_F(ProviderTest, LowerCaseSymbolWithBlanksIsTrimmedAndUpperCased) {
  // A decoy: if the provider asked with the caller's spelling, the price would come out as 999
  // instead of 101.5.
  script("vwce.de").quick_quote = {{QStringLiteral("lastPrice"), 999.0}};
  script("VWCE.DE").quick_quote = {{QStringLiteral("lastPrice"), 101.5}};
  // There is no sector key, so the sector lookup falls back to the category and turns "technology"
  // into "Technology".
  script("VWCE.DE").info = {{QStringLiteral("quoteType"), QStringLiteral("ETF")},
                            {QStringLiteral("category"), QStringLiteral("technology")}};
  script("VWCE.DE").fund_data = FundData{{{QStringLiteral("technology"), 0.3}}, {}, {}};

  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("  vwce.de \t"));
  EXPECT_TRUE(quote.success);
  EXPECT_EQ(quote.symbol, QStringLiteral("VWCE.DE"));
  EXPECT_EQ(quote.price, Decimal::from_double(101.5));

  EXPECT_EQ(provider_->detect_asset_type(QStringLiteral(" vwce.de ")), QStringLiteral("ETF"));
  EXPECT_EQ(provider_->get_sector(QStringLiteral("vwce.de  ")), QStringLiteral("Technology"));
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral(" Vwce.De"));
  ASSERT_TRUE(lookthrough);
  EXPECT_EQ(lookthrough->symbol, QStringLiteral("VWCE.DE"));
  EXPECT_TRUE(lookthrough->success);

  // The results above could be right even if a stray handle had been made for another spelling, so
  // every handle in the log is checked.
  for (const QString& call : client_->calls()) {
    if (call.startsWith(QStringLiteral("ticker "))) {
      EXPECT_EQ(call, QStringLiteral("ticker VWCE.DE"));
    }
  }
}

// --- Latest price ----------------------------------------------------------------------------

struct PriceChainCase {
  const char* name;
  // Fills in a script that starts empty; whatever a case leaves out is a source without a value.
  std::function<void(FakeSymbolScript&)> arrange;
  // The expected price; absent means the quote must fail with the no-price message.
  std::optional<double> price;
  // Whether the five-day history may be asked for. It is the last resort, so a case that finds a
  // figure earlier expects no such request.
  bool history_requested;
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes. The other case types below
// have one for the same reason.
void PrintTo(const PriceChainCase& c, std::ostream* os) { *os << c.name; }

class PriceChainTest : public ProviderTest, public ::testing::WithParamInterface<PriceChainCase> {};

// Each case makes the competing sources disagree, so the price alone reveals which one was used.
// Success and the error message must agree with the price: a price comes without a message, and no
// price comes with one.
TEST_P(PriceChainTest, TakesTheFirstSourceWithAValue) {
  const PriceChainCase& c = GetParam();
  FakeSymbolScript& s = script("ABC");
  c.arrange(s);

  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("ABC"));

  EXPECT_EQ(quote.price, decimal_or_absent(c.price));
  EXPECT_EQ(quote.success, c.price.has_value());
  if (c.price) {
    EXPECT_FALSE(quote.error_message);
  } else {
    EXPECT_EQ(quote.error_message, NO_PRICE);
  }
  // The information is needed for the name and as a fallback for the currency, so it is read even
  // when the quick quote already gave a price.
  EXPECT_TRUE(requested(QStringLiteral("info ABC"))) << "the information is always read";
  EXPECT_EQ(requested(QStringLiteral("history ABC 5d")), c.history_requested);
}

// Whichever source gives the figure, an implausible one is a failed quote that names why (also
// when another read failed on the way), never a price a page would show or a snapshot store.
TEST_F(ProviderTest, ImplausiblePriceIsAFailedQuoteWithNoPrice) {
  // Builds a one-row table with nothing but a close. The has_close flag has to be set as well,
  // because a column the table is said to lack is skipped even if its cells hold values.
  const auto history = [](double close) {
    HistoryTable table;
    table.has_close = true;
    table.rows = {HistoryRow{QDate(2024, 3, 8), close, std::nullopt, std::nullopt}};
    return table;
  };
  struct Case {
    const char* name;
    std::function<void(FakeSymbolScript&)> arrange;
  };
  // One case for each source. The figures are finite numbers, so they are not passed over like
  // text or NaN: the source counts as having answered, and its answer is then refused.
  const std::vector<Case> cases = {
      {"negative quick quote", [](FakeSymbolScript& s) { s.quick_quote[QStringLiteral("lastPrice")] = -930.54; }},
      {"huge quote information",
       [](FakeSymbolScript& s) {
         s.quick_quote_absent = true;
         s.info[QStringLiteral("currentPrice")] = 1e308;
       }},
      {"zero in the five-day history, the information failing",
       [history](FakeSymbolScript& s) {
         // With the quick quote and the information both failing, the history is the only source
         // left. Its zero is refused, and the quote must report the missing price rather than the
         // error of an earlier read.
         s.quick_quote_throws = true;
         s.info_throws = true;
         s.history_by_period[QStringLiteral("5d")] = history(0.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts would otherwise pile up from case to case, since the loop runs inside a single test.
    // The provider is rebuilt along with the client because it keeps the one it was given.
    client_ = std::make_shared<FakeYahooClient>();
    provider_ = std::make_unique<YahooFinanceProvider>(client_, app_paths().market_data_cache_dir);
    FakeSymbolScript& s = script("ABC");
    // A common base without a price. It is set before the case's own arrangement, which adds to
    // it: the first case ends up with both a currency and a last price of -930.54.
    s.quick_quote = {{QStringLiteral("currency"), QStringLiteral("USD")}};
    s.info = {{QStringLiteral("shortName"), QStringLiteral("Abc Corp")}};
    c.arrange(s);
    const PriceQuote quote = provider_->get_latest_price(QStringLiteral("ABC"));
    EXPECT_FALSE(quote.success);
    EXPECT_FALSE(quote.price);
    EXPECT_EQ(quote.failure, MarketDataFailure::NoPrice);
    EXPECT_EQ(quote.error_message, NO_PRICE);
  }
}

// Builds a row for a day in March 2024. The three figures share a type, so a mix-up in their order
// would compile: close, then adjusted close, then open.
HistoryRow row(int day, std::optional<double> close, std::optional<double> adj_close, std::optional<double> open) {
  return HistoryRow{QDate(2024, 3, day), close, adj_close, open};
}

// Stands for a number that is present but unusable. It must be treated like a missing value, so
// that the search goes on to the next source.
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Together the cases fix the order: last price, regular market price and previous close from the
// quick quote; then current price, regular market price, previous close and NAV price from the
// information; then close, adjusted close and open from the history. The numbers show the source:
// 10 to 12.5 is the quick quote, 20 to 23.25 the information, and below 10 the history.
INSTANTIATE_TEST_SUITE_P(
    Order, PriceChainTest,
    ::testing::Values(
        PriceChainCase{"SnapshotLastPriceBeatsEverything",
                       [](FakeSymbolScript& s) {
                         s.quick_quote = {{QStringLiteral("lastPrice"), 10.0},
                                          {QStringLiteral("regularMarketPrice"), 11.0},
                                          {QStringLiteral("previousClose"), 12.0}};
                         // The information is read in any case, so this value is within the
                         // provider's reach and must still lose to the quick quote.
                         s.info = {{QStringLiteral("currentPrice"), 20.0}};
                       },
                       10.0, false},
        PriceChainCase{
            "SnapshotRegularMarketPriceSecond",
            [](FakeSymbolScript& s) {
              s.quick_quote = {{QStringLiteral("regularMarketPrice"), 11.0}, {QStringLiteral("previousClose"), 12.0}};
              s.info = {{QStringLiteral("currentPrice"), 20.0}};
            },
            11.0, false},
        PriceChainCase{"SnapshotPreviousCloseThird",
                       [](FakeSymbolScript& s) {
                         s.quick_quote = {{QStringLiteral("previousClose"), 12.0}};
                         s.info = {{QStringLiteral("currentPrice"), 20.0}};
                       },
                       12.0, false},
        PriceChainCase{"UnconvertibleSnapshotValueIsSkipped",
                       [](FakeSymbolScript& s) {
                         // Text that is not a number is passed over, while text that holds one is
                         // converted after trimming: "n/a" is skipped, there is no regular market
                         // price, and " 12.5 " gives 12.5.
                         s.quick_quote = {{QStringLiteral("lastPrice"), QStringLiteral("n/a")},
                                          {QStringLiteral("previousClose"), QStringLiteral(" 12.5 ")}};
                       },
                       12.5, false},
        PriceChainCase{
            "FailingSnapshotKeyOnlyLeavesThatKeyOut",
            [](FakeSymbolScript& s) {
              s.quick_quote = {{QStringLiteral("lastPrice"), 10.0}, {QStringLiteral("regularMarketPrice"), 11.0}};
              // The key has a value and fails when read. If the failure were ignored the price
              // would be 10, and if it spoiled the whole quick quote there would be no price at
              // all; 11 shows that just this key is lost.
              s.quick_quote_failing_keys = {QStringLiteral("lastPrice")};
            },
            11.0, false},
        PriceChainCase{"NonFiniteSnapshotValueIsNoPrice",
                       [](FakeSymbolScript& s) {
                         // NaN is skipped and the next key is tried. Zero behaves differently: it
                         // counts as an answer and ends the search, as ZeroPriceIsNoPrice shows.
                         s.quick_quote = {{QStringLiteral("lastPrice"), NOT_A_NUMBER},
                                          {QStringLiteral("regularMarketPrice"), 11.0}};
                       },
                       11.0, false},
        PriceChainCase{
            "AbsentSnapshotFallsToInfoCurrentPrice",
            [](FakeSymbolScript& s) {
              // No quick quote at all, as opposed to one that has no price keys or one that
              // throws. All three must lead on to the information.
              s.quick_quote_absent = true;
              s.info = {{QStringLiteral("currentPrice"), 20.0}, {QStringLiteral("regularMarketPrice"), 21.0}};
            },
            20.0, false},
        PriceChainCase{
            "FailingSnapshotFallsToInfo",
            [](FakeSymbolScript& s) {
              // An exception from the quick quote is contained within the price lookup, so the
              // remaining sources still get their turn.
              s.quick_quote_throws = true;
              s.info = {{QStringLiteral("regularMarketPrice"), 21.0}, {QStringLiteral("previousClose"), 22.0}};
            },
            21.0, false},
        PriceChainCase{"InfoPreviousCloseBeforeNavPrice",
                       [](FakeSymbolScript& s) {
                         s.info = {{QStringLiteral("previousClose"), 22.0}, {QStringLiteral("navPrice"), 23.0}};
                       },
                       22.0, false},
        PriceChainCase{"InfoNavPriceLast",
                       [](FakeSymbolScript& s) {
                         // An empty text is not a number, so the current price is skipped, and the
                         // NAV price is converted from its text form.
                         s.info = {{QStringLiteral("currentPrice"), QStringLiteral("")},
                                   {QStringLiteral("navPrice"), QStringLiteral("23.25")}};
                       },
                       23.25, false},
        PriceChainCase{"HistoryLatestPresentClose",
                       [](FakeSymbolScript& s) {
                         // Within a column the newest usable cell wins: the 6th has no close, so
                         // the 5th gives 2.0 and the older 1.0 is not reached. The 9.0 cells are
                         // decoys showing that an older close is preferred to a newer adjusted
                         // close or open.
                         s.history_by_period[QStringLiteral("5d")] = make_history(
                             {row(4, 1.0, 9.0, 9.0), row(5, 2.0, 9.0, 9.0), row(6, std::nullopt, 9.0, 9.0)});
                       },
                       2.0, true},
        PriceChainCase{"HistoryAdjCloseWhenNoCloseCell",
                       [](FakeSymbolScript& s) {
                         // The search goes column by column, not row by row. Neither close is
                         // usable, so the adjusted closes are tried and the 4th gives 3.0. Going
                         // row by row would have stopped at the open of the 5th, 9.0.
                         s.history_by_period[QStringLiteral("5d")] =
                             make_history({row(4, std::nullopt, 3.0, 9.0), row(5, NOT_A_NUMBER, std::nullopt, 9.0)});
                       },
                       3.0, true},
        PriceChainCase{"HistoryOpenLast",
                       [](FakeSymbolScript& s) {
                         s.history_by_period[QStringLiteral("5d")] =
                             make_history({row(4, std::nullopt, std::nullopt, 4.0)});
                       },
                       4.0, true},
        PriceChainCase{"HistoryColumnTheTableLacksIsSkipped",
                       [](FakeSymbolScript& s) {
                         // The row does hold a close of 7.0, but the table is marked as lacking
                         // that column. The mark decides, so the adjusted close of 3.0 is taken.
                         s.history_by_period[QStringLiteral("5d")] =
                             make_history({row(4, 7.0, 3.0, 9.0)}, /*close*/ false);
                       },
                       3.0, true},
        PriceChainCase{"FailingInfoStillReachesHistory",
                       [](FakeSymbolScript& s) {
                         // Failing information costs the quote its name and fallback currency but
                         // does not end the lookup. Contrast a failing ticker handle, which does.
                         s.info_throws = true;
                         s.history_by_period[QStringLiteral("5d")] = make_history({row(4, 5.0, 9.0, 9.0)});
                       },
                       5.0, true},
        PriceChainCase{"EmptyHistoryGivesNoPrice", [](FakeSymbolScript&) {}, std::nullopt, true},
        PriceChainCase{"FailingHistoryGivesNoPrice", [](FakeSymbolScript& s) { s.history_period_throws = true; },
                       std::nullopt, true},
        PriceChainCase{"HistoryWithOnlyMissingCellsGivesNoPrice",
                       [](FakeSymbolScript& s) {
                         // Rows without a single usable cell must end the same way as a table
                         // without rows.
                         s.history_by_period[QStringLiteral("5d")] =
                             make_history({row(4, std::nullopt, std::nullopt, std::nullopt)});
                       },
                       std::nullopt, true}),
    CaseName{});

// Price and currency are looked up separately, each preferring the quick quote. The code keeps its
// case because case carries meaning here: "GBp" is pence and "GBP" is pounds.
TEST_F(ProviderTest, SnapshotCurrencyWinsOverInformation) {
  script("ABC").quick_quote = {{QStringLiteral("lastPrice"), 1.0}, {QStringLiteral("currency"), QStringLiteral("eur")}};
  script("ABC").info = {{QStringLiteral("currency"), QStringLiteral("USD")}, {QStringLiteral("currentPrice"), 2.0}};
  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("ABC"));
  EXPECT_EQ(quote.price, Decimal::from_double(1.0));
  EXPECT_EQ(quote.currency, QStringLiteral("eur")) << "passed on as reported, not upper-cased";
}

TEST_F(ProviderTest, CurrencyFromInformationWhenSnapshotHasNone) {
  // A currency of nothing but blanks counts as missing, so the information's code is used,
  // trimmed.
  script("ABC").quick_quote = {{QStringLiteral("lastPrice"), 1.0}, {QStringLiteral("currency"), QStringLiteral("  ")}};
  script("ABC").info = {{QStringLiteral("currency"), QStringLiteral(" CHF ")}};
  EXPECT_EQ(provider_->get_latest_price(QStringLiteral("ABC")).currency, QStringLiteral("CHF"));
}

// --- Minor units -----------------------------------------------------------------------------

struct MinorUnitCase {
  const char* name;
  std::function<void(FakeSymbolScript&)> arrange;
  // In the major unit, after any conversion; absent when no price is expected.
  std::optional<double> price;
  // The code the quote must carry, which is the major unit's code whenever the reported one was a
  // minor unit.
  std::optional<QString> currency;
};

void PrintTo(const MinorUnitCase& c, std::ostream* os) { *os << c.name; }

class MinorUnitTest : public ProviderTest, public ::testing::WithParamInterface<MinorUnitCase> {};

// Price and currency are checked together because converting just one of them would give a quote
// wrong by a factor of 100.
TEST_P(MinorUnitTest, QuoteIsInTheMajorUnit) {
  GetParam().arrange(script("VOD.L"));
  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("VOD.L"));
  EXPECT_EQ(quote.price, decimal_or_absent(GetParam().price));
  EXPECT_EQ(quote.currency, GetParam().currency);
}

// A snapshot priced 1234.5 in the given currency.
std::function<void(FakeSymbolScript&)> snapshot_in(const char* currency) {
  // The lambda keeps the pointer, not a copy of the text, and runs later, when the test does. The
  // argument must therefore outlive it, as the string literals passed below do.
  return [currency](FakeSymbolScript& s) {
    s.quick_quote = {{QStringLiteral("lastPrice"), 1234.5},
                     {QStringLiteral("currency"), QString::fromLatin1(currency)}};
  };
}

// Minor units are divided by 100, so 1234.5 in "GBp" becomes 12.345 in "GBP". The codes are
// matched with their exact case: "gbp" and "ZAC" are not taken for pence or cents, and both the
// price and the code pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Codes, MinorUnitTest,
    ::testing::Values(MinorUnitCase{"PenceLowerP", snapshot_in("GBp"), 12.345, QStringLiteral("GBP")},
                      MinorUnitCase{"PenceGBX", snapshot_in("GBX"), 12.345, QStringLiteral("GBP")},
                      MinorUnitCase{"RandCents", snapshot_in("ZAc"), 12.345, QStringLiteral("ZAR")},
                      MinorUnitCase{"Agorot", snapshot_in("ILA"), 12.345, QStringLiteral("ILS")},
                      MinorUnitCase{"PoundsStayPounds", snapshot_in("GBP"), 1234.5, QStringLiteral("GBP")},
                      MinorUnitCase{"CaseMattersForPence", snapshot_in("gbp"), 1234.5, QStringLiteral("gbp")},
                      MinorUnitCase{"CaseMattersForCents", snapshot_in("ZAC"), 1234.5, QStringLiteral("ZAC")},
                      MinorUnitCase{"OtherCurrencyUnchanged", snapshot_in("DKK"), 1234.5, QStringLiteral("DKK")},
                      MinorUnitCase{"PriceFromSnapshotCurrencyFromInformation",
                                    [](FakeSymbolScript& s) {
                                      // The unit is known only from the information here, so the
                                      // conversion has to wait until both price and currency have
                                      // been settled: 250 pence become 2.5 pounds.
                                      s.quick_quote = {{QStringLiteral("lastPrice"), 250.0}};
                                      s.info = {{QStringLiteral("currency"), QStringLiteral("GBp")}};
                                    },
                                    2.5, QStringLiteral("GBP")},
                      MinorUnitCase{"PriceFromFiveDayHistory",
                                    [](FakeSymbolScript& s) {
                                      // A history close is in the same minor unit as the live
                                      // price and needs the same division: 98 pence become 0.98
                                      // pounds.
                                      s.quick_quote_absent = true;
                                      s.info = {{QStringLiteral("currency"), QStringLiteral("GBp")}};
                                      s.history_by_period[QStringLiteral("5d")] =
                                          make_history({close_row(QDate(2024, 3, 8), 98.0)});
                                    },
                                    0.98, QStringLiteral("GBP")},
                      MinorUnitCase{"NoPriceStillNamesTheMajorUnit",
                                    [](FakeSymbolScript& s) {
                                      // The code is translated even without a price to convert, so
                                      // a failed quote does not name a unit that successful ones
                                      // never use.
                                      s.info = {{QStringLiteral("currency"), QStringLiteral("GBp")}};
                                    },
                                    std::nullopt, QStringLiteral("GBP")}),
    CaseName{});

// The information a case supplies and the name the quote should carry; absent when no key gives
// one.
struct NameCase {
  const char* name;
  YahooFields info;
  std::optional<QString> expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameTest : public ProviderTest, public ::testing::WithParamInterface<NameCase> {};

// The quick quote always has a price, so the lookup succeeds and the name is the only thing that
// varies between cases.
TEST_P(NameTest, FirstNonBlankNameKey) {
  script("ABC").quick_quote = {{QStringLiteral("lastPrice"), 1.0}};
  script("ABC").info = GetParam().info;
  EXPECT_EQ(provider_->get_latest_price(QStringLiteral("ABC")).name, GetParam().expected);
}

// The order is short name, long name, display name. Blank values are skipped and the chosen one is
// trimmed, and a value that is not text is taken in its text form, so the number 3 becomes "3".
INSTANTIATE_TEST_SUITE_P(
    Keys, NameTest,
    ::testing::Values(NameCase{"ShortName",
                               {{QStringLiteral("shortName"), QStringLiteral(" Apple Inc. ")},
                                {QStringLiteral("longName"), QStringLiteral("Apple Incorporated")}},
                               QStringLiteral("Apple Inc.")},
                      NameCase{"BlankShortNameFallsToLongName",
                               {{QStringLiteral("shortName"), QStringLiteral("   ")},
                                {QStringLiteral("longName"), QStringLiteral("Apple Incorporated")},
                                {QStringLiteral("displayName"), QStringLiteral("Apple")}},
                               QStringLiteral("Apple Incorporated")},
                      NameCase{"DisplayNameLast",
                               {{QStringLiteral("displayName"), QStringLiteral("Apple")}},
                               QStringLiteral("Apple")},
                      NameCase{"NumberTakenInTextForm", {{QStringLiteral("shortName"), 3}}, QStringLiteral("3")},
                      NameCase{"NoName", {}, std::nullopt}),
    CaseName{});

TEST_F(ProviderTest, NoPriceAnywhereKeepsNameAndCurrency) {
  // The key is there but its value is null, which must count the same as a missing key.
  script("ABC").quick_quote = {{QStringLiteral("lastPrice"), YahooValue()}};
  script("ABC").info = {{QStringLiteral("shortName"), QStringLiteral("Abc Corp")},
                        {QStringLiteral("currency"), QStringLiteral("USD")}};
  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("abc"));
  EXPECT_FALSE(quote.success);
  EXPECT_EQ(quote.symbol, QStringLiteral("ABC"));
  EXPECT_FALSE(quote.price);
  // A failed quote keeps what was learned on the way. This holds when the sources answered without
  // a price; when the handle itself fails, name and currency are absent too.
  EXPECT_EQ(quote.currency, QStringLiteral("USD"));
  EXPECT_EQ(quote.name, QStringLiteral("Abc Corp"));
  EXPECT_EQ(quote.error_message, NO_PRICE);
}

// Zero is a figure, so the search stops at it and the figure is then refused. The previous close
// of 5 must not be used in its place, as it would be if the last price were missing.
TEST_F(ProviderTest, ZeroPriceIsNoPrice) {
  script("ABC").quick_quote = {{QStringLiteral("lastPrice"), 0.0}, {QStringLiteral("previousClose"), 5.0}};
  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("ABC"));
  EXPECT_FALSE(quote.success);
  EXPECT_FALSE(quote.price);
  EXPECT_EQ(quote.failure, MarketDataFailure::NoPrice);
}

// --- Catch-all failures ----------------------------------------------------------------------

TEST_F(ProviderTest, FailingHandleEndsEveryLookupInItsFailureResult) {
  // The handle comes before every read, so its failure ends the lookup at once. The price and
  // currency scripted below would have given a good quote, and their absence from the result shows
  // that nothing was read afterwards.
  script("ABC").ticker_throws = true;
  script("ABC").error_message = QStringLiteral("HTTP 500 from quote endpoint");
  script("ABC").quick_quote = {{QStringLiteral("lastPrice"), 1.0}, {QStringLiteral("currency"), QStringLiteral("USD")}};

  const PriceQuote quote = provider_->get_latest_price(QStringLiteral(" abc"));
  EXPECT_FALSE(quote.success);
  EXPECT_EQ(quote.symbol, QStringLiteral("ABC"));
  EXPECT_FALSE(quote.price);
  EXPECT_FALSE(quote.currency);
  EXPECT_FALSE(quote.name);
  EXPECT_EQ(quote.error_message, QStringLiteral("HTTP 500 from quote endpoint"));

  EXPECT_FALSE(provider_->detect_asset_type(QStringLiteral("ABC")));
  EXPECT_FALSE(provider_->get_sector(QStringLiteral("ABC")));

  // Unlike type and sector, a failed look-through is a record that carries the error. An absent
  // result is kept for symbols that are refused before anything is asked, such as blank or
  // overlong ones.
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("abc"));
  ASSERT_TRUE(lookthrough);
  EXPECT_EQ(lookthrough->symbol, QStringLiteral("ABC"));
  EXPECT_FALSE(lookthrough->success);
  EXPECT_EQ(lookthrough->error_message, QStringLiteral("HTTP 500 from quote endpoint"));
  EXPECT_TRUE(lookthrough->sector_weightings.empty());
  EXPECT_TRUE(lookthrough->top_holdings.empty());
  EXPECT_FALSE(lookthrough->asset_classes);
  EXPECT_EQ(lookthrough->source_note, QStringLiteral("ETF look-through fetch failed."));
}

// Here the handle is made and the later read fails. The caller must not see a difference: the
// record has the same shape and the same note as after a failed handle.
TEST_F(ProviderTest, FailingFundDataReadFailsTheLookThrough) {
  script("SPY").fund_data_throws = true;
  script("SPY").error_message = QStringLiteral("Too Many Requests");
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("SPY"));
  ASSERT_TRUE(lookthrough);
  EXPECT_FALSE(lookthrough->success);
  EXPECT_EQ(lookthrough->error_message, QStringLiteral("Too Many Requests"));
  EXPECT_EQ(lookthrough->source_note, QStringLiteral("ETF look-through fetch failed."));
}

// Type and sector have no other source than the information, so its failure leaves them without an
// answer. A price lookup carries on past the same failure.
TEST_F(ProviderTest, FailingInformationGivesAbsentTypeAndSector) {
  script("ABC").info_throws = true;
  EXPECT_FALSE(provider_->detect_asset_type(QStringLiteral("ABC")));
  EXPECT_FALSE(provider_->get_sector(QStringLiteral("ABC")));
}

// --- Asset type ------------------------------------------------------------------------------

struct AssetTypeCase {
  const char* name;
  YahooFields info;
  // Absent means that no rule matched. The provider reports no type in that case rather than
  // guessing one.
  std::optional<QString> expected;
};

void PrintTo(const AssetTypeCase& c, std::ostream* os) { *os << c.name; }

class AssetTypeTest : public ProviderTest, public ::testing::WithParamInterface<AssetTypeCase> {};

TEST_P(AssetTypeTest, MapsInformationToAnAssetType) {
  script("X").info = GetParam().info;
  EXPECT_EQ(provider_->detect_asset_type(QStringLiteral("X")), GetParam().expected);
  // The type is decided from the information alone. Asking for prices as well would cost extra
  // requests for nothing.
  EXPECT_FALSE(requested(QStringLiteral("quick_quote X")));
  EXPECT_FALSE(requested(QStringLiteral("history X 5d")));
}

// Keeps the tables below short for cases where all values are text. A case that needs a number or
// a null has to write the map out, as NameTest does with 3.
YahooFields info_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  YahooFields map;
  for (const auto& [key, value] : entries) {
    map.insert(QString::fromLatin1(key), QString::fromLatin1(value));
  }
  return map;
}

// The rules are tried in the order crypto, fund, bond, stock, and the first match wins: an ETF
// named "Bitwise Crypto Index Fund" is Crypto, a bond ETF is an ETF, and an equity named "Bond
// Street Ltd" is a Bond. Keywords are looked for in the values without regard to case, and not in
// the key names, so a "fundFamily" of "Vanguard" does not make a fund. Reordering the rules or
// adding a keyword can change the type of symbols that match several.
INSTANTIATE_TEST_SUITE_P(
    Rules, AssetTypeTest,
    ::testing::Values(
        AssetTypeCase{"CryptoQuoteType", info_of({{"quoteType", "CRYPTOCURRENCY"}, {"shortName", "Bitcoin USD"}}),
                      QStringLiteral("Crypto")},
        AssetTypeCase{"CryptoFromLowerCaseQuoteType", info_of({{"quoteType", "cryptocurrency"}}),
                      QStringLiteral("Crypto")},
        AssetTypeCase{"DigitalCurrencyInSummary",
                      info_of({{"quoteType", "EQUITY"}, {"longBusinessSummary", "A digital currency miner."}}),
                      QStringLiteral("Crypto")},
        AssetTypeCase{"CryptoBeatsFund", info_of({{"quoteType", "ETF"}, {"longName", "Bitwise Crypto Index Fund"}}),
                      QStringLiteral("Crypto")},
        AssetTypeCase{"EtfQuoteType", info_of({{"quoteType", "ETF"}}), QStringLiteral("ETF")},
        AssetTypeCase{"MutualFundQuoteType", info_of({{"quoteType", "MUTUALFUND"}}), QStringLiteral("ETF")},
        AssetTypeCase{"EquityWithFundInSummaryIsEtf",
                      info_of({{"quoteType", "EQUITY"}, {"longBusinessSummary", "The fund seeks to track an index."}}),
                      QStringLiteral("ETF")},
        AssetTypeCase{"BondEtfIsEtf",
                      info_of({{"quoteType", "ETF"}, {"longName", "iShares Core US Aggregate Bond ETF"}}),
                      QStringLiteral("ETF")},
        AssetTypeCase{"FundFamilyWithoutKeywords", info_of({{"fundFamily", "Vanguard"}, {"category", "Large Blend"}}),
                      std::nullopt},
        AssetTypeCase{"TypeDisplayEtf", info_of({{"typeDisp", "etf"}}), QStringLiteral("ETF")},
        // Plain substring tests: "NETFLIX" contains "ETF", "REFUND" contains "FUND".
        AssetTypeCase{"SubstringTrapNetflix", info_of({{"quoteType", "EQUITY"}, {"shortName", "Netflix, Inc."}}),
                      QStringLiteral("ETF")},
        AssetTypeCase{"SubstringTrapRefund",
                      info_of({{"quoteType", "EQUITY"}, {"longBusinessSummary", "Tax refund services."}}),
                      QStringLiteral("ETF")},
        AssetTypeCase{"SubstringTrapBondholder",
                      info_of({{"quoteType", "EQUITY"}, {"longName", "Bondholder Services Corp"}}),
                      QStringLiteral("Bond")},
        AssetTypeCase{"SubstringTrapStockholm", info_of({{"shortName", "Stockholm Holdings"}}),
                      QStringLiteral("Stock")},
        AssetTypeCase{"BondQuoteType", info_of({{"quoteType", "BOND"}}), QStringLiteral("Bond")},
        AssetTypeCase{"FixedIncomeCategory", info_of({{"category", "Fixed Income"}}), QStringLiteral("Bond")},
        AssetTypeCase{"TreasuryName", info_of({{"shortName", "US Treasury 10Y"}}), QStringLiteral("Bond")},
        AssetTypeCase{"BondBeatsEquity", info_of({{"quoteType", "EQUITY"}, {"longName", "Bond Street Ltd"}}),
                      QStringLiteral("Bond")},
        AssetTypeCase{"EquityQuoteType", info_of({{"quoteType", "EQUITY"}, {"shortName", "Apple Inc."}}),
                      QStringLiteral("Stock")},
        AssetTypeCase{"StockQuoteType", info_of({{"quoteType", "stock"}}), QStringLiteral("Stock")},
        AssetTypeCase{"OrdinarySharesInSummary",
                      info_of({{"quoteType", "INDEX"}, {"longBusinessSummary", "Ordinary shares of a bank."}}),
                      QStringLiteral("Stock")},
        AssetTypeCase{"CommonStockTypeDisplay", info_of({{"typeDisp", "Common Stock"}}), QStringLiteral("Stock")},
        AssetTypeCase{"UnknownQuoteTypeWithoutKeywords", info_of({{"quoteType", "CURRENCY"}, {"shortName", "EUR/USD"}}),
                      std::nullopt},
        AssetTypeCase{"BlankValuesOnly", info_of({{"quoteType", "  "}, {"shortName", ""}}), std::nullopt},
        AssetTypeCase{"EmptyInformation", YahooFields(), std::nullopt}),
    CaseName{});

// --- Sector ----------------------------------------------------------------------------------

struct SectorCase {
  const char* name;
  YahooFields info;
  // The normalised label; absent when none of the sector keys is present.
  std::optional<QString> expected;
};

void PrintTo(const SectorCase& c, std::ostream* os) { *os << c.name; }

class SectorTest : public ProviderTest, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(SectorTest, FirstNonBlankKeyNormalised) {
  script("X").info = GetParam().info;
  EXPECT_EQ(provider_->get_sector(QStringLiteral("X")), GetParam().expected);
}

// The order is sector, category, displayed industry, industry, and blank values are skipped. The
// chosen text is then made a label: underscores become spaces and each word gets a capital
// followed by lower case, so "semiconductor_equipment" becomes "Semiconductor Equipment" and
// "REIT" becomes "Reit".
INSTANTIATE_TEST_SUITE_P(
    Keys, SectorTest,
    ::testing::Values(
        SectorCase{"SectorFirst",
                   info_of({{"sector", "Technology"}, {"category", "Large Growth"}, {"industry", "Software"}}),
                   QStringLiteral("Technology")},
        SectorCase{"BlankSectorFallsToCategory",
                   info_of({{"sector", " \t "}, {"category", "Large Growth"}, {"industryDisp", "Software"}}),
                   QStringLiteral("Large Growth")},
        SectorCase{"IndustryDispBeforeIndustry",
                   info_of({{"industryDisp", "Consumer Electronics"}, {"industry", "consumer_electronics"}}),
                   QStringLiteral("Consumer Electronics")},
        SectorCase{"IndustryLast", info_of({{"industry", "semiconductor_equipment"}}),
                   QStringLiteral("Semiconductor Equipment")},
        SectorCase{"TitleCaseStays", info_of({{"sector", "Financial Services"}}), QStringLiteral("Financial Services")},
        SectorCase{"UpperCaseWordCapitalised", info_of({{"sector", "REIT"}}), QStringLiteral("Reit")},
        SectorCase{"NoSectorKeys", info_of({{"shortName", "Thing"}}), std::nullopt}),
    CaseName{});

// --- Look-through ----------------------------------------------------------------------------

TEST_F(ProviderTest, NoFundDataIsAnUnsuccessfulRecord) {
  // Nothing is scripted for this symbol, so the fake has no fund data to give. That is the
  // ordinary answer for a plain share and is reported as a record, not as an absent value.
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("aapl"));
  ASSERT_TRUE(lookthrough);
  EXPECT_EQ(lookthrough->symbol, QStringLiteral("AAPL"));
  EXPECT_FALSE(lookthrough->success);
  EXPECT_EQ(lookthrough->error_message, QStringLiteral("No ETF look-through data was available."));
  EXPECT_TRUE(lookthrough->sector_weightings.empty());
  EXPECT_TRUE(lookthrough->top_holdings.empty());
  EXPECT_FALSE(lookthrough->asset_classes);
  ASSERT_TRUE(lookthrough->source_note);
  EXPECT_FALSE(lookthrough->source_note->isEmpty());
  // Filtering on the symbol leaves out the cache set-up call. What remains must be exactly one
  // handle and one fund data read, in that order, so a symbol that is no fund costs no further
  // requests.
  EXPECT_EQ(client_->calls().filter(QStringLiteral(" AAPL")),
            (QStringList{QStringLiteral("ticker AAPL"), QStringLiteral("fund_data AAPL")}));
}

TEST_F(ProviderTest, EmptyFundDataIsNotUsable) {
  // Fund data that exists but is empty differs from none at all: the message says "usable", and
  // the source note is the one for data that was read.
  script("SPY").fund_data = FundData{};
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("SPY"));
  ASSERT_TRUE(lookthrough);
  EXPECT_FALSE(lookthrough->success);
  EXPECT_EQ(lookthrough->error_message, QStringLiteral("No usable ETF look-through data was available."));
  EXPECT_TRUE(lookthrough->sector_weightings.empty());
  EXPECT_TRUE(lookthrough->top_holdings.empty());
  EXPECT_FALSE(lookthrough->asset_classes);
  EXPECT_EQ(lookthrough->source_note, ESTIMATE_NOTE);
}

TEST_F(ProviderTest, FundDataWithOnlyUnconvertibleWeightsIsNotUsable) {
  // Both maps have entries, but neither "lots" nor a null converts to a weight. What counts is the
  // entries that survive conversion, not the ones received.
  script("SPY").fund_data = FundData{
      {{QStringLiteral("technology"), QStringLiteral("lots")}}, {}, {{QStringLiteral("stockPosition"), YahooValue()}}};
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("SPY"));
  ASSERT_TRUE(lookthrough);
  EXPECT_FALSE(lookthrough->success);
  // When no asset class survives, the field is absent rather than an empty map.
  EXPECT_FALSE(lookthrough->asset_classes);
}

TEST_F(ProviderTest, AssetClassesAloneMakeTheDataUsable) {
  // One usable part out of three is enough. A bond fund may well have no sector weights or
  // holdings to show.
  script("BND").fund_data = FundData{{}, {}, {{QStringLiteral("bondPosition"), 0.98}}};
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("BND"));
  ASSERT_TRUE(lookthrough);
  EXPECT_TRUE(lookthrough->success);
  EXPECT_FALSE(lookthrough->error_message);
}

TEST_F(ProviderTest, LookThroughExtractsAllThreeParts) {
  FundData fund;
  // Weights may arrive as text, so "0.13" is converted, while "n/a" drops the whole energy entry.
  // "realestate" and "Real Estate" lead to the same label, which makes the second one collide with
  // the first.
  fund.sector_weightings = {{QStringLiteral("technology"), 0.31},
                            {QStringLiteral("realestate"), 0.02},
                            {QStringLiteral("financial_services"), QStringLiteral("0.13")},
                            {QStringLiteral("energy"), QStringLiteral("n/a")},
                            {QStringLiteral("Real Estate"), 0.03}};
  // Each entry is symbol, name, weight. Unlike a sector, a holding is kept even when parts of it
  // are unusable: a blank symbol, an empty name or a weight that is not a number just leaves that
  // field absent.
  fund.top_holdings = {
      {QStringLiteral(" AAPL "), QStringLiteral(" Apple Inc "), 0.07},
      {QStringLiteral(""), QStringLiteral("Cash Component"), 0.01},
      {QStringLiteral("MSFT"), QString(), QStringLiteral("not a number")},
      {QStringLiteral("NVDA"), QStringLiteral("NVIDIA Corp"), QStringLiteral("0.05")},
  };
  // The "Position" ending is dropped and the rest capitalised, giving "Stock" and "Cash". The bond
  // entry goes because "?" is not a weight.
  fund.asset_classes = {{QStringLiteral("stockPosition"), 0.99},
                        {QStringLiteral("cashPosition"), 0.01},
                        {QStringLiteral("bondPosition"), QStringLiteral("?")}};
  script("SPY").fund_data = fund;

  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("SPY"));
  ASSERT_TRUE(lookthrough);
  EXPECT_TRUE(lookthrough->success);
  EXPECT_FALSE(lookthrough->error_message);
  EXPECT_EQ(lookthrough->source_note, ESTIMATE_NOTE);

  // A later key with the same label replaces the earlier value where it stood.
  const WeightMap expected_sectors = weight_map({{QStringLiteral("Technology"), 0.31},
                                                 {QStringLiteral("Real Estate"), 0.03},
                                                 {QStringLiteral("Financial Services"), 0.13}});
  EXPECT_EQ(lookthrough->sector_weightings, expected_sectors);

  ASSERT_EQ(lookthrough->top_holdings.size(), 4u);
  const auto& h = lookthrough->top_holdings;
  EXPECT_EQ(h[0].symbol, QStringLiteral("AAPL"));
  EXPECT_EQ(h[0].name, QStringLiteral("Apple Inc"));
  EXPECT_EQ(h[0].weight, Decimal::from_double(0.07));
  EXPECT_FALSE(h[1].symbol) << "empty index";
  EXPECT_EQ(h[1].name, QStringLiteral("Cash Component"));
  EXPECT_EQ(h[1].weight, Decimal::from_double(0.01));
  EXPECT_EQ(h[2].symbol, QStringLiteral("MSFT"));
  EXPECT_FALSE(h[2].name);
  EXPECT_FALSE(h[2].weight) << "unconvertible Holding Percent";
  EXPECT_EQ(h[3].weight, Decimal::from_double(0.05));

  const WeightMap expected_classes = weight_map({{QStringLiteral("Stock"), 0.99}, {QStringLiteral("Cash"), 0.01}});
  EXPECT_EQ(lookthrough->asset_classes, expected_classes);

  // Look-through relies on the fund data alone, so neither the information nor the quick quote is
  // requested.
  EXPECT_FALSE(requested(QStringLiteral("info SPY")));
  EXPECT_FALSE(requested(QStringLiteral("quick_quote SPY")));
}

struct LabelCase {
  const char* key;
  const char* label;
};

// The quotation marks make keys that are empty or padded with blanks visible in the output.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << '"' << c.key << "\" -> \"" << c.label << '"'; }

class SectorLabelTest : public ProviderTest, public ::testing::WithParamInterface<LabelCase> {};

// A single weight is scripted, so the label can be read from the first entry. The weight is
// checked too, to show that an odd key changes nothing but the label.
TEST_P(SectorLabelTest, SectorKeyBecomesLabel) {
  script("F").fund_data = FundData{{{QString::fromUtf8(GetParam().key), 0.5}}, {}, {}};
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("F"));
  ASSERT_TRUE(lookthrough);
  ASSERT_EQ(lookthrough->sector_weightings.size(), 1u);
  EXPECT_EQ(lookthrough->sector_weightings[0].first, QString::fromUtf8(GetParam().label));
  EXPECT_EQ(lookthrough->sector_weightings[0].second, Decimal::from_double(0.5));
}

// Keys are trimmed, underscores and runs of blanks become one space, and words are capitalised: "
// energy  sector " gives "Energy Sector". "realestate" has no separator to split at and needs its
// own rule. "otherPosition" loses its ending, but "Position" alone stays, since nothing would be
// left of it. Blank keys become "Unknown", while a lone underscore is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Keys, SectorLabelTest,
    ::testing::Values(LabelCase{"realestate", "Real Estate"}, LabelCase{" RealEstate ", "Real Estate"},
                      LabelCase{"Real Estate", "Real Estate"}, LabelCase{"basic_materials", "Basic Materials"},
                      LabelCase{"communication_services", "Communication Services"},
                      LabelCase{"consumer_cyclical", "Consumer Cyclical"},
                      LabelCase{"consumer_defensive", "Consumer Defensive"},
                      LabelCase{"financial_services", "Financial Services"}, LabelCase{"technology", "Technology"},
                      LabelCase{"utilities", "Utilities"}, LabelCase{"TECH", "Tech"},
                      LabelCase{"health__care", "Health Care"}, LabelCase{"  energy  sector ", "Energy Sector"},
                      LabelCase{"", "Unknown"}, LabelCase{"   ", "Unknown"}, LabelCase{"Position", "Position"},
                      LabelCase{" Position ", "Position"}, LabelCase{"otherPosition", "Other"},
                      LabelCase{"position", "Position"}, LabelCase{"_", "_"}),
    CaseName{});

// --- Splits ----------------------------------------------------------------------------------

TEST_F(ProviderTest, SplitsArriveAsDecimalRatiosOfTheNormalisedSymbol) {
  // The fake holds the ratios as floating-point numbers and the provider must return exact
  // decimals, so 1.5 has to equal the decimal read from "1.5". Both sides of the ratio are kept as
  // given, which leaves a reverse split as 1 to 10.
  script("BRK.B").splits = {
      {QDate(1996, 5, 9), 50.0, 1.0}, {QDate(2010, 1, 21), 1.5, 1.0}, {QDate(2023, 1, 3), 1.0, 10.0}};
  const auto splits = provider_->get_splits(QStringLiteral(" brk.b "));
  ASSERT_TRUE(splits);
  EXPECT_EQ(*splits, (std::vector<SplitEvent>{{QDate(1996, 5, 9), Decimal(50), Decimal(1)},
                                              {QDate(2010, 1, 21), Decimal::from_string("1.5"), Decimal(1)},
                                              {QDate(2023, 1, 3), Decimal(1), Decimal(10)}}));
  EXPECT_TRUE(requested(QStringLiteral("splits BRK.B")));

  const auto none = provider_->get_splits(QStringLiteral("KO"));
  ASSERT_TRUE(none);  // asked, and it never split
  EXPECT_TRUE(none->empty());
}

// The two symbols fail at different points, one while reading the splits and one when the handle
// is made. Both must give an absent value, because an empty list would claim that the symbol never
// split.
TEST_F(ProviderTest, FailedSplitsLookupIsAbsentNotThrown) {
  script("AAPL").splits_throw = true;
  script("MSFT").ticker_throws = true;
  EXPECT_FALSE(provider_->get_splits(QStringLiteral("AAPL")));
  EXPECT_FALSE(provider_->get_splits(QStringLiteral("MSFT")));
}

// --- Client --------------------------------------------------------------------------------

// Neither makes a client of its own behind the caller's back: without one there is none of them.
TEST(YahooClientRequired, ProviderAndConversionServiceRefuseANullClient) {
  // The extra parentheses are needed: braces do not shield a comma from the preprocessor, which
  // would otherwise split the expression into two macro arguments.
  EXPECT_THROW((YahooFinanceProvider{nullptr, app_paths().market_data_cache_dir}), std::invalid_argument);
  EXPECT_THROW((YahooConversionService{nullptr, app_paths().market_data_cache_dir}), std::invalid_argument);
}

// --- Cache set-up ----------------------------------------------------------------------------

TEST_F(ProviderTest, CacheLocationIsSetOncePerClient) {
  script("A").quick_quote = {{QStringLiteral("lastPrice"), 1.0}};
  provider_->get_latest_price(QStringLiteral("A"));
  provider_->detect_asset_type(QStringLiteral("A"));
  // Two lookups have been made, yet the list holds a single entry, so the set-up is not repeated
  // on every call.
  EXPECT_EQ(client_->cache_locations(), QStringList{app_paths().market_data_cache_dir});
  EXPECT_TRUE(QFileInfo(app_paths().market_data_cache_dir).isDir());
  EXPECT_TRUE(client_->calls().first().startsWith(QStringLiteral("set_cache_location")))
      << "the folder is set before the first handle is made";

  // Another provider or the conversion service on the same client finds the folder set.
  YahooFinanceProvider other(client_, app_paths().market_data_cache_dir);
  // The set-up is remembered for the client and not for each provider. If each user kept its own
  // flag, the folder would now be set a second time.
  other.get_sector(QStringLiteral("A"));
  YahooConversionService service(client_, app_paths().market_data_cache_dir);
  service.get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD"));
  EXPECT_EQ(client_->cache_locations(), QStringList{app_paths().market_data_cache_dir});

  // A fresh client is pointed at the folder by its first user.
  auto other_client = std::make_shared<FakeYahooClient>();
  // The counterpart to the check above: having set up one client must not make the provider skip
  // another one.
  YahooFinanceProvider fresh(other_client, app_paths().market_data_cache_dir);
  fresh.get_sector(QStringLiteral("A"));
  EXPECT_EQ(other_client->cache_locations(), QStringList{app_paths().market_data_cache_dir});
}

TEST_F(ProviderTest, FailedClientCacheSetUpIsRetriedOnTheNextLookup) {
  script("A").quick_quote = {{QStringLiteral("lastPrice"), 1.0}};
  // The failure comes from the client refusing the location, not from creating the folder, which
  // UncreatableCacheFolderFailsEveryLookupAndIsRetried covers.
  client_->fail_cache_location(QStringLiteral("cache folder is read-only"));

  const PriceQuote failed = provider_->get_latest_price(QStringLiteral("A"));
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error_message, QStringLiteral("cache folder is read-only"));
  // Without a cache location no handle may be made, so the lookup has to stop before this call.
  EXPECT_FALSE(requested(QStringLiteral("ticker A")));

  // Clears the failure. The next lookup must try the set-up again, which means a failed attempt
  // may not be remembered as done.
  client_->fail_cache_location(std::nullopt);
  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("A"));
  EXPECT_TRUE(quote.success);
  EXPECT_EQ(client_->cache_locations(), QStringList{app_paths().market_data_cache_dir});
}

// A file standing where the cache folder belongs makes the folder impossible to create.
class BlockedCacheFolder {
 public:
  // Whatever earlier tests left in the folder is deleted first, since a file cannot take the place
  // of an existing directory. The parent has to exist, or opening the file would fail. The file is
  // closed at the end of the constructor but stays on disk.
  BlockedCacheFolder() : path_(app_paths().market_data_cache_dir) {
    QDir(path_).removeRecursively();
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile file(path_);
    ok_ = file.open(QIODevice::WriteOnly);
  }
  // Clears the way for later tests even when an assertion ends this one early. If the folder has
  // been created in the meantime it stays, because QFile::remove does not delete directories.
  ~BlockedCacheFolder() { unblock(); }
  void unblock() { QFile::remove(path_); }
  // GoogleTest's fatal assertions cannot be used in a constructor, so the outcome is kept for the
  // test to assert. Without that check, a file that could not be created would make the test fail
  // for misleading reasons.
  bool ok() const { return ok_; }

 private:
  QString path_;
  bool ok_ = false;
};

TEST_F(ProviderTest, UncreatableCacheFolderFailsEveryLookupAndIsRetried) {
  // Everything the lookups need is scripted, so each failure below can come only from the folder.
  script("SPY").quick_quote = {{QStringLiteral("lastPrice"), 500.0}};
  script("SPY").info = {{QStringLiteral("quoteType"), QStringLiteral("ETF")},
                        {QStringLiteral("category"), QStringLiteral("Large Blend")}};
  script("SPY").fund_data = FundData{{{QStringLiteral("technology"), 0.3}}, {}, {}};
  BlockedCacheFolder blocked;
  ASSERT_TRUE(blocked.ok());

  const PriceQuote quote = provider_->get_latest_price(QStringLiteral("SPY"));
  EXPECT_FALSE(quote.success);
  ASSERT_TRUE(quote.error_message);
  // The message has to name the folder, so that a user can tell which path is in the way.
  EXPECT_TRUE(quote.error_message->contains(app_paths().market_data_cache_dir));
  EXPECT_FALSE(provider_->detect_asset_type(QStringLiteral("SPY")));
  EXPECT_FALSE(provider_->get_sector(QStringLiteral("SPY")));
  const auto lookthrough = provider_->get_etf_lookthrough_data(QStringLiteral("SPY"));
  ASSERT_TRUE(lookthrough);
  EXPECT_FALSE(lookthrough->success);
  EXPECT_EQ(lookthrough->source_note, QStringLiteral("ETF look-through fetch failed."));
  // The log does not even hold the cache set-up call: the folder is created first, and the client
  // is told of it only once that has worked.
  EXPECT_TRUE(client_->calls().isEmpty());

  // The same provider must recover without being rebuilt. The following lookup creates the folder
  // and sets the location, and the next one finds both done, which leaves a single entry in the
  // list.
  blocked.unblock();
  EXPECT_EQ(provider_->get_latest_price(QStringLiteral("SPY")).price, Decimal::from_double(500.0));
  EXPECT_EQ(provider_->get_sector(QStringLiteral("SPY")), QStringLiteral("Large Blend"));
  EXPECT_EQ(client_->cache_locations(), QStringList{app_paths().market_data_cache_dir});
  EXPECT_TRUE(QFileInfo(app_paths().market_data_cache_dir).isDir());
}

}  // namespace
}  // namespace tallyvane
