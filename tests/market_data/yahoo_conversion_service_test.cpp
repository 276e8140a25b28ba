/*
 * Checks how YahooConversionService turns a pair of currency codes into a rate, using a fake
 * client that serves scripted replies and logs its calls as text. A test scripts prices under rate
 * symbols, asks for a latest or a historical rate, and compares both the result and the logged
 * requests. Latest rates come from the chain of quick quote, information and five-day history,
 * historical ones from a window of daily rows that ends at the wanted date. Prefetches are
 * followed by ordinary lookups to show what is remembered until it is discarded. The tests use one
 * cache folder from app_paths(), so the state of that folder carries over from one test to the
 * next.
 */
#include "app/providers/yahoo_conversion_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <limits>
#include <ostream>

#include "app/config/paths.h"
#include "app/providers/yahoo_daily_history.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_yahoo_client.h"
#include "support/core/market_literals.h"
#include "support/core/case_name.h"

namespace tallyvane {
namespace {

// The two dates belong together: weekday series have no row on the Sunday, so a lookup there has
// to step back two days to this Friday.
const QDate FRIDAY(2024, 3, 8);
const QDate SUNDAY(2024, 3, 10);

// Gives each test its own client and service. Both hold the same client object, so scripts may be
// changed after the service is built and the log can be read after a lookup.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_shared<FakeYahooClient>();
    service_ = std::make_unique<YahooConversionService>(client_, app_paths().market_data_cache_dir);
  }

  // Repeated calls with the same symbol reach the same script, so a test can set the quote in one
  // statement and the history in the next.
  FakeSymbolScript& script(const char* symbol) { return client_->script(QString::fromLatin1(symbol)); }

  // Tickers requested, in order.
  QStringList tickers() const { return client_->calls().filter(QStringLiteral("ticker ")); }

  std::shared_ptr<FakeYahooClient> client_;
  // Held through the interface, so the fixture's tests use just the calls that
  // CurrencyConversionService offers.
  std::unique_ptr<CurrencyConversionService> service_;
};

// Weekday closes from 2024-02-26 to 2024-03-15; the close is 1.0 + day-of-month / 100.
HistoryTable weekday_series() {
  std::vector<HistoryRow> rows;
  for (QDate d(2024, 2, 26); d <= QDate(2024, 3, 15); d = d.addDays(1)) {
    // Qt counts Monday as 1, so values up to 5 are the weekdays.
    if (d.dayOfWeek() <= 5) {
      // The month plays no part in the close: 8 March gives 1.08, and 29 February gives 1.29.
      rows.push_back(close_row(d, 1.0 + d.day() / 100.0));
    }
  }
  // The flags stand for the close, adjusted close and open columns in that order. Here the table
  // has closes and nothing to fall back on.
  return make_history(rows, true, false, false);
}

// A close for every calendar day, 60000 + day of month.
HistoryTable daily_series() {
  std::vector<HistoryRow> rows;
  for (QDate d(2024, 2, 26); d <= QDate(2024, 3, 15); d = d.addDays(1)) {
    // Weekends are included, so Sunday 10 March has its own close of 60010, and no step back to
    // Friday is due.
    rows.push_back(close_row(d, 60000.0 + d.day()));
  }
  return make_history(rows, true, false, false);
}

// --- Codes -----------------------------------------------------------------------------------

struct SameCurrencyCase {
  // Codes are kept as a caller might type them, with blanks and mixed case. The suite for
  // unsupported codes uses the same type.
  const char* from;
  const char* to;
};

// GoogleTest finds this overload through the namespace of its argument. The quotes make blank and
// padded codes visible in a failure message.
void PrintTo(const SameCurrencyCase& c, std::ostream* os) { *os << '"' << c.from << "\" -> \"" << c.to << '"'; }

class SameCurrencyTest : public ConversionTest, public ::testing::WithParamInterface<SameCurrencyCase> {};

// Codes are trimmed and upper-cased before they are compared, so " eur " equals "EUR". The log
// must be empty altogether, which rules out even the cache set-up that precedes a first request.
TEST_P(SameCurrencyTest, IsOneWithoutAnyRequest) {
  const QString from = QString::fromLatin1(GetParam().from);
  const QString to = QString::fromLatin1(GetParam().to);
  EXPECT_EQ(service_->get_latest_rate(from, to), Decimal::from_double(1.0));
  EXPECT_EQ(service_->get_historical_rate(from, to, SUNDAY), Decimal::from_double(1.0));
  EXPECT_TRUE(client_->calls().isEmpty());
}

// The tab in "\tBtc " shows that trimming covers white space other than blanks.
INSTANTIATE_TEST_SUITE_P(Codes, SameCurrencyTest,
                         ::testing::Values(SameCurrencyCase{"USD", "USD"}, SameCurrencyCase{"EUR", "EUR"},
                                           SameCurrencyCase{"BTC", "BTC"}, SameCurrencyCase{" eur ", "EUR"},
                                           SameCurrencyCase{"btc", "\tBtc "}, SameCurrencyCase{"GBP", "GBP"},
                                           SameCurrencyCase{" dkk", "DKK"}),
                         CaseName{});

class UnsupportedCurrencyTest : public ConversionTest, public ::testing::WithParamInterface<SameCurrencyCase> {};

// The code check comes before the shortcut for equal codes: "GBPX" to "GBPX" has no rate, although
// the two sides match.
TEST_P(UnsupportedCurrencyTest, IsAbsentWithoutAnyRequest) {
  const QString from = QString::fromLatin1(GetParam().from);
  const QString to = QString::fromLatin1(GetParam().to);
  // A price is on offer, yet the log must show that nobody asked for it.
  script("EURUSD=X").quick_quote = {{QStringLiteral("lastPrice"), 1.1}};
  EXPECT_FALSE(service_->get_latest_rate(from, to));
  EXPECT_FALSE(service_->get_historical_rate(from, to, FRIDAY));
  EXPECT_TRUE(client_->calls().isEmpty());
}

// The first literal is split because a hex escape takes in all hex digits that follow, and B and C
// are hex digits. Read as Latin-1 the byte is a letter outside A to Z, so being a letter is not
// enough. "US D" shows that a blank inside a code is not removed.
INSTANTIATE_TEST_SUITE_P(Codes, UnsupportedCurrencyTest,
                         ::testing::Values(SameCurrencyCase{"GBPX", "GBPX"}, SameCurrencyCase{"GB", "USD"},
                                           SameCurrencyCase{"USD", "C1F"},
                                           SameCurrencyCase{"\xE4"
                                                            "BC",
                                                            "EUR"},
                                           SameCurrencyCase{"GB-", "USD"}, SameCurrencyCase{"", ""},
                                           SameCurrencyCase{"  ", "USD"}, SameCurrencyCase{"EUR", ""},
                                           SameCurrencyCase{"US D", "EUR"}),
                         CaseName{});

// --- Pairs and inversion ---------------------------------------------------------------------

struct PairCase {
  const char* from;
  const char* to;
  const char* symbol;
  // When set, the symbol quotes the opposite direction and the expected rate is 1 divided by its
  // price.
  bool inverted;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.from << " -> " << c.to << " via " << c.symbol; }

class PairTest : public ConversionTest, public ::testing::WithParamInterface<PairCase> {};

// A price of 4.0 gives 4.0 directly and 0.25 inverted. The request log must hold exactly one
// ticker, so these pairs try no second symbol.
TEST_P(PairTest, LatestRateUsesOneSymbolDirectOrInverted) {
  const PairCase& c = GetParam();
  script(c.symbol).quick_quote = {{QStringLiteral("lastPrice"), 4.0}};

  const auto rate = service_->get_latest_rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to));

  ASSERT_TRUE(rate);
  EXPECT_DOUBLE_EQ(rate->to_double(), c.inverted ? 0.25 : 4.0);
  EXPECT_EQ(tickers(), QStringList{QStringLiteral("ticker ") + QString::fromLatin1(c.symbol)})
      << "no rate is crossed through a second symbol";
}

// The same rule holds for a past day: a close of 5.0 gives 5.0, or 0.2 when the symbol is
// inverted.
TEST_P(PairTest, HistoricalRateUsesOneSymbolDirectOrInverted) {
  const PairCase& c = GetParam();
  script(c.symbol).daily_history = make_history({close_row(FRIDAY, 5.0)});

  const auto rate = service_->get_historical_rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to), FRIDAY);

  ASSERT_TRUE(rate);
  EXPECT_DOUBLE_EQ(rate->to_double(), c.inverted ? 0.2 : 5.0);
  EXPECT_EQ(tickers(), QStringList{QStringLiteral("ticker ") + QString::fromLatin1(c.symbol)});
}

// The figure has to be judged before it is inverted. Inverting 1e308 would give a tiny positive
// number that looks like a rate, and inverting infinity would give 0.
TEST_P(PairTest, ZeroNegativeInfiniteOrImplausiblePriceIsAbsent) {
  const PairCase& c = GetParam();
  for (const double price : {0.0, -1.5, std::numeric_limits<double>::infinity(), 1.0000001e12, 1e308}) {
    // Nothing is remembered between plain lookups, so replacing the quote in the same script is
    // enough for the next round to see the new price.
    script(c.symbol).quick_quote = {{QStringLiteral("lastPrice"), price}};
    script(c.symbol).daily_history = make_history({close_row(FRIDAY, price)});
    EXPECT_FALSE(service_->get_latest_rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to))) << price;
    EXPECT_FALSE(service_->get_historical_rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to), FRIDAY))
        << price;
  }
}

// The pair "usd" to " btc" also covers clean-up of the codes before the symbol is looked up.
INSTANTIATE_TEST_SUITE_P(
    SupportedPairs, PairTest,
    ::testing::Values(PairCase{"EUR", "USD", "EURUSD=X", false}, PairCase{"USD", "EUR", "EURUSD=X", true},
                      PairCase{"BTC", "USD", "BTC-USD", false}, PairCase{"usd", " btc", "BTC-USD", true},
                      PairCase{"BTC", "EUR", "BTC-EUR", false}, PairCase{"EUR", "BTC", "BTC-EUR", true}),
    CaseName{});

TEST(DirectRateSymbols, HoldTheThreeYahooPairs) {
  // The size check matters as much as the entries: a reversed pair has no entry of its own and is
  // reached by inverting the one listed.
  EXPECT_EQ(DIRECT_RATE_SYMBOLS.size(), 3u);
  EXPECT_EQ(DIRECT_RATE_SYMBOLS.at({QStringLiteral("EUR"), QStringLiteral("USD")}), QStringLiteral("EURUSD=X"));
  EXPECT_EQ(DIRECT_RATE_SYMBOLS.at({QStringLiteral("BTC"), QStringLiteral("USD")}), QStringLiteral("BTC-USD"));
  EXPECT_EQ(DIRECT_RATE_SYMBOLS.at({QStringLiteral("BTC"), QStringLiteral("EUR")}), QStringLiteral("BTC-EUR"));
}

// --- Any other pair: direct, inverse, cross through USD ---------------------------------------

struct AnyPairCase {
  const char* name;
  const char* from;
  const char* to;
  std::vector<std::pair<const char*, double>> served;  // rate symbols and their price
  // Empty when the pair must end without a rate.
  std::optional<double> rate;
  // Compared as a whole list, so an extra request, a missing one or a changed order fails the
  // case.
  QStringList asked;  // rate symbols asked, in order
};

void PrintTo(const AnyPairCase& c, std::ostream* os) { *os << c.name; }

class AnyPairTest : public ConversionTest, public ::testing::WithParamInterface<AnyPairCase> {
 protected:
  QStringList asked() const {
    QStringList symbols;
    for (const QString& call : tickers()) {
      // Drops the seven characters of "ticker " and leaves the symbol.
      symbols << call.mid(7);
    }
    return symbols;
  }
};

// A symbol without a script entry answers with no price, which moves the lookup on to the inverse
// and then to the legs through USD.
TEST_P(AnyPairTest, LatestRate) {
  const AnyPairCase& c = GetParam();
  for (const auto& [symbol, price] : c.served) {
    script(symbol).quick_quote = {{QStringLiteral("lastPrice"), price}};
  }
  const auto rate = service_->get_latest_rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to));
  // This has to stop the test on a mismatch, because the rate is dereferenced below. The message
  // prints -1 for an absent rate.
  ASSERT_EQ(rate.has_value(), c.rate.has_value()) << (rate ? rate->to_double() : -1.0);
  if (c.rate) {
    EXPECT_DOUBLE_EQ(rate->to_double(), *c.rate);
  }
  EXPECT_EQ(asked(), c.asked);
}

// The rows are dated Friday and the lookup asks for Sunday, so each route also has to step back
// two days. The order of symbols must match that of the latest rate.
TEST_P(AnyPairTest, HistoricalRate) {
  const AnyPairCase& c = GetParam();
  for (const auto& [symbol, price] : c.served) {
    script(symbol).daily_history = make_history({close_row(FRIDAY, price)});
  }
  const auto rate = service_->get_historical_rate(QString::fromLatin1(c.from), QString::fromLatin1(c.to), SUNDAY);
  ASSERT_EQ(rate.has_value(), c.rate.has_value()) << (rate ? rate->to_double() : -1.0);
  if (c.rate) {
    EXPECT_DOUBLE_EQ(rate->to_double(), *c.rate);
  }
  EXPECT_EQ(asked(), c.asked);
}

QStringList symbols(std::initializer_list<const char*> list) {
  QStringList result;
  for (const char* symbol : list) {
    result << QString::fromLatin1(symbol);
  }
  return result;
}

// For DKK to EUR the first leg is 1 / 6.4 = 0.15625 and the second 1 / 1.6 = 0.625, which gives
// 0.09765625. Five symbols are asked: direct, inverse, both ways for the first leg, and EURUSD=X
// alone for the second, as that pair has one fixed symbol. A first leg without a rate ends the
// cross before the second is asked. EUR to BTC stays absent although both legs are priced, because
// the three fixed pairs do not cross.
INSTANTIATE_TEST_SUITE_P(
    Routes, AnyPairTest,
    ::testing::Values(
        AnyPairCase{"Direct", "GBP", "USD", {{"GBPUSD=X", 1.25}}, 1.25, symbols({"GBPUSD=X"})},
        AnyPairCase{"Inverse", "usd", "gbp", {{"GBPUSD=X", 1.25}}, 0.8, symbols({"USDGBP=X", "GBPUSD=X"})},
        AnyPairCase{"InverseAgainstEuro", "GBP", "EUR", {{"EURGBP=X", 0.8}}, 1.25, symbols({"GBPEUR=X", "EURGBP=X"})},
        AnyPairCase{"ZeroDirectTakesInverse",
                    "GBP",
                    "USD",
                    {{"GBPUSD=X", 0.0}, {"USDGBP=X", 0.8}},
                    1.25,
                    symbols({"GBPUSD=X", "USDGBP=X"})},
        AnyPairCase{"CrossThroughUsdEachLegItsOwnWay",
                    "DKK",
                    "EUR",
                    {{"USDDKK=X", 6.4}, {"EURUSD=X", 1.6}},
                    (1.0 / 6.4) * (1.0 / 1.6),
                    symbols({"DKKEUR=X", "EURDKK=X", "DKKUSD=X", "USDDKK=X", "EURUSD=X"})},
        AnyPairCase{"CrossIntoBitcoin",
                    "GBP",
                    "BTC",
                    {{"GBPUSD=X", 1.25}, {"BTC-USD", 50000.0}},
                    1.25 / 50000.0,
                    symbols({"GBPBTC=X", "BTCGBP=X", "GBPUSD=X", "BTC-USD"})},
        AnyPairCase{"DirectWinsOverCross",
                    "DKK",
                    "EUR",
                    {{"DKKEUR=X", 0.134}, {"USDDKK=X", 6.4}, {"EURUSD=X", 1.6}},
                    0.134,
                    symbols({"DKKEUR=X"})},
        AnyPairCase{"PairWithUsdNeverCrosses", "USD", "CHF", {}, std::nullopt, symbols({"USDCHF=X", "CHFUSD=X"})},
        AnyPairCase{"MissingSecondLegIsAbsent",
                    "DKK",
                    "SEK",
                    {{"USDDKK=X", 6.4}},
                    std::nullopt,
                    symbols({"DKKSEK=X", "SEKDKK=X", "DKKUSD=X", "USDDKK=X", "USDSEK=X", "SEKUSD=X"})},
        AnyPairCase{"MissingFirstLegEndsTheCross",
                    "SEK",
                    "DKK",
                    {{"USDDKK=X", 6.4}},
                    std::nullopt,
                    symbols({"SEKDKK=X", "DKKSEK=X", "SEKUSD=X", "USDSEK=X"})},
        AnyPairCase{"ThreeOldPairsNeverCross",
                    "EUR",
                    "BTC",
                    {{"EURUSD=X", 1.6}, {"BTC-USD", 50000.0}},
                    std::nullopt,
                    symbols({"BTC-EUR"})}),
    CaseName{});

// What a prefetch tried is remembered until it is discarded: the lookups after it, the inverse and
// the cross ask no symbol twice, and the inverse is fetched only for the pairs the direct symbol
// left unanswered.
TEST_F(ConversionTest, PrefetchAsksEachRateSymbolOnce) {
  // GBP to USD is answered by its direct symbol. DKK to EUR has neither a direct nor an inverse
  // price, which forces the prefetch through all its stages.
  script("GBPUSD=X").quick_quote = {{QStringLiteral("lastPrice"), 1.25}};
  script("USDDKK=X").quick_quote = {{QStringLiteral("lastPrice"), 6.4}};
  script("EURUSD=X").quick_quote = {{QStringLiteral("lastPrice"), 1.6}};
  const std::vector<std::pair<QString, QString>> pairs = {{QStringLiteral("GBP"), QStringLiteral("USD")},
                                                          {QStringLiteral("DKK"), QStringLiteral("EUR")}};
  // In the third batch both legs are asked together, DKKUSD=X and EURUSD=X. Then USDDKK=X follows
  // as the inverse of the leg that stayed open.
  service_->prefetch_latest_rates(pairs);
  // Batches: the direct symbols, the inverse of the one left open, then the legs through USD.
  EXPECT_EQ(tickers(), QStringList({QStringLiteral("ticker GBPUSD=X"), QStringLiteral("ticker DKKEUR=X"),
                                    QStringLiteral("ticker EURDKK=X"), QStringLiteral("ticker DKKUSD=X"),
                                    QStringLiteral("ticker EURUSD=X"), QStringLiteral("ticker USDDKK=X")}));

  // From here on the lookups are served from what the prefetch learned, including the symbols that
  // gave nothing.
  EXPECT_EQ(service_->get_latest_rate(QStringLiteral("GBP"), QStringLiteral("USD")), Decimal::from_double(1.25));
  EXPECT_EQ(service_->get_latest_rate(QStringLiteral("DKK"), QStringLiteral("EUR")),
            Decimal::from_double((1.0 / 6.4) * (1.0 / 1.6)));
  // Quick-quote reads are counted apart from ticker requests, since a handle fetched once could
  // still be read twice.
  const QStringList snapshots = client_->calls().filter(QStringLiteral("quick_quote "));
  for (const QString& call : snapshots) {
    EXPECT_EQ(snapshots.count(call), 1) << call.toStdString();
  }
  // The count is still the six of the prefetch, so neither lookup asked for another ticker.
  EXPECT_EQ(tickers().size(), 6);

  service_->discard_prefetched();
  EXPECT_TRUE(service_->get_latest_rate(QStringLiteral("DKK"), QStringLiteral("EUR")));
  // One read comes from the prefetch and one from the lookup after the discard.
  EXPECT_EQ(client_->calls().filter(QStringLiteral("quick_quote DKKEUR=X")).size(), 2)
      << "nothing is remembered past the prefetch";
}

TEST_F(ConversionTest, HistoricalPrefetchAsksEachRangeOnce) {
  script("USDDKK=X").daily_history = weekday_series();
  script("EURUSD=X").daily_history = weekday_series();
  const QString dkk = QStringLiteral("DKK");
  const QString eur = QStringLiteral("EUR");
  // The same pair on two dates gives two windows for each of its symbols, while USD to EUR shares
  // EURUSD=X with the second leg of the cross.
  service_->prefetch_historical_rates({{dkk, eur, FRIDAY}, {dkk, eur, SUNDAY}, {QStringLiteral("USD"), eur, FRIDAY}});

  const auto friday = service_->get_historical_rate(dkk, eur, FRIDAY);
  const auto sunday = service_->get_historical_rate(dkk, eur, SUNDAY);
  ASSERT_TRUE(friday && sunday);
  // Both legs close at 1.08 on Friday 8 March, and both are inverted. Sunday has no row of its own
  // and gives the same product.
  EXPECT_DOUBLE_EQ(friday->to_double(), (1.0 / 1.08) * (1.0 / 1.08));
  EXPECT_DOUBLE_EQ(sunday->to_double(), (1.0 / 1.08) * (1.0 / 1.08));
  EXPECT_EQ(service_->get_historical_rate(QStringLiteral("USD"), eur, FRIDAY), Decimal::from_double(1.0 / 1.08));

  // The symbols tried for the new pair are read once per day; EURUSD=X is read from its batched
  // handle like any lookup of the three pairs.
  const QStringList histories = client_->calls().filter(QStringLiteral("history "));
  for (const QString& call : histories) {
    if (!call.contains(QStringLiteral("EURUSD=X"))) {
      EXPECT_EQ(histories.count(call), 1) << call.toStdString();
    }
  }
  // The two ranges are the windows of Friday and Sunday. This service was given no daily history
  // source, so the dates are not merged into one request.
  EXPECT_EQ(client_->requested_ranges(QStringLiteral("DKKEUR=X")).size(), 2u);
  EXPECT_EQ(client_->requested_ranges(QStringLiteral("USDDKK=X")).size(), 2u);
}

// With daily histories a prefetch asks each rate symbol once for all its dates, and every rate is
// what the week's window of each date gives.
TEST(ConversionWithDailyHistories, AsksEachSymbolOnceForAllItsDatesWithTheWindowsRates) {
  const QString eur = QStringLiteral("EUR");
  const QString usd = QStringLiteral("USD");
  const QString dkk = QStringLiteral("DKK");
  // The list is used for both services, so their rates can be compared entry by entry.
  std::vector<std::tuple<QString, QString, QDate>> lookups;
  for (QDate d(2024, 2, 27); d <= QDate(2024, 3, 15); d = d.addDays(1)) {
    lookups.emplace_back(eur, usd, d);  // weekends included: they take the Friday
  }
  lookups.emplace_back(dkk, eur, FRIDAY);
  lookups.emplace_back(dkk, eur, SUNDAY);
  lookups.emplace_back(eur, usd, QDate(2024, 2, 20));  // no close in its week
  // Two clients with equal scripts keep the request logs apart while the market data stays the
  // same.
  const auto scripted = [] {
    auto client = std::make_shared<FakeYahooClient>();
    client->script(QStringLiteral("EURUSD=X")).daily_history = weekday_series();
    client->script(QStringLiteral("USDDKK=X")).daily_history = weekday_series();
    return client;
  };
  auto plain_client = scripted();
  // Built without a daily history source, this service reads a window for each date. Its rates are
  // the yardstick for the batched ones.
  YahooConversionService plain(plain_client, app_paths().market_data_cache_dir);
  plain.prefetch_historical_rates(lookups);

  // At 10:00 UTC on the 14th it is 22:00 on the 13th at UTC-12: the 12th is the last day over
  // everywhere, and the 13th to the 15th are asked for their own windows.
  auto client = scripted();
  // The clock is fixed because the days counted as over depend on the current time, and so do the
  // expected ranges below.
  auto clock = std::make_shared<FakeClock>(QDateTime(QDate(2024, 3, 14), QTime(10, 0), Qt::UTC));
  YahooConversionService service(
      client, app_paths().market_data_cache_dir,
      std::make_shared<YahooDailyHistorySource>(client, clock, app_paths().market_data_cache_dir));
  service.prefetch_historical_rates(lookups);
  // Absent rates are compared too: a date without a close in its week must be empty on both sides.
  for (const auto& [from, to, on_date] : lookups) {
    EXPECT_EQ(service.get_historical_rate(from, to, on_date), plain.get_historical_rate(from, to, on_date))
        << from.toStdString() << to.toStdString() << ' ' << on_date.toString(Qt::ISODate).toStdString();
  }
  EXPECT_EQ(service.get_historical_rate(eur, usd, QDate(2024, 2, 20)), std::nullopt);

  using Ranges = std::vector<std::pair<QDate, QDate>>;
  // Each range ends on the day after its last wanted day. The 13 March window therefore runs from
  // the 6th, seven days back, to the 14th, and the next two shift by one day each. The long first
  // range serves the remaining dates.
  const Ranges eurusd = {{QDate(2024, 2, 13), QDate(2024, 3, 16)},  // a week before the 20th to the 15th
                         {QDate(2024, 3, 6), QDate(2024, 3, 14)},
                         {QDate(2024, 3, 7), QDate(2024, 3, 15)},
                         {QDate(2024, 3, 8), QDate(2024, 3, 16)}};
  EXPECT_EQ(client->requested_ranges(QStringLiteral("EURUSD=X")), eurusd);
  // DKK to EUR: the direct symbol, its inverse, then the legs through USD (EURUSD=X already has
  // those days), each once.
  const Ranges dkk_days = {{QDate(2024, 3, 1), QDate(2024, 3, 11)}};
  // One range covers both dates: 1 March is a week before the Friday, and 11 March is the day
  // after the Sunday.
  for (const char* symbol : {"DKKEUR=X", "EURDKK=X", "DKKUSD=X", "USDDKK=X"}) {
    EXPECT_EQ(client->requested_ranges(QString::fromLatin1(symbol)), dkk_days) << symbol;
  }
  ASSERT_TRUE(service.get_historical_rate(dkk, eur, SUNDAY));
  EXPECT_DOUBLE_EQ(service.get_historical_rate(dkk, eur, SUNDAY)->to_double(), (1.0 / 1.08) * (1.0 / 1.08));
}

// --- Latest price chain ----------------------------------------------------------------------

struct LatestChainCase {
  const char* name;
  // Receives the script of EURUSD=X, which is untouched up to then, so any source a case does not
  // set yields no price.
  std::function<void(FakeSymbolScript&)> arrange;
  std::optional<double> rate;
};

void PrintTo(const LatestChainCase& c, std::ostream* os) { *os << c.name; }

class LatestChainTest : public ConversionTest, public ::testing::WithParamInterface<LatestChainCase> {};

// EUR to USD is quoted directly, so the figure the chain settles on is the rate itself, without an
// inversion to account for.
TEST_P(LatestChainTest, TakesTheFirstSourceWithAValue) {
  GetParam().arrange(script("EURUSD=X"));
  EXPECT_EQ(service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")),
            decimal_or_absent(GetParam().rate));
}

// Dates the row in March 2024. The figures follow in the order close, adjusted close, open, which
// is the order in which those columns are tried.
HistoryRow row(int day, std::optional<double> close, std::optional<double> adj_close, std::optional<double> open) {
  return HistoryRow{QDate(2024, 3, day), close, adj_close, open};
}

// Taken together the cases fix the order: quick quote first, then the information, then the
// five-day history. Lower sources often hold a different number, so a wrong choice shows up as a
// wrong rate and not merely as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Order, LatestChainTest,
    ::testing::Values(
        LatestChainCase{
            "LastPriceFirst",
            [](FakeSymbolScript& s) {
              s.quick_quote = {{QStringLiteral("lastPrice"), 1.08}, {QStringLiteral("previousClose"), 1.07}};
              s.info = {{QStringLiteral("currentPrice"), 1.5}};
            },
            1.08},
        LatestChainCase{"PreviousCloseSecond",
                        [](FakeSymbolScript& s) {
                          s.quick_quote = {{QStringLiteral("previousClose"), 1.07}};
                          s.info = {{QStringLiteral("currentPrice"), 1.5}};
                        },
                        1.07},
        LatestChainCase{
            "FailingLastPriceKeyFallsToPreviousClose",
            [](FakeSymbolScript& s) {
              s.quick_quote = {{QStringLiteral("lastPrice"), 1.08}, {QStringLiteral("previousClose"), 1.07}};
              // The good 1.08 is still in the map, but reading its key fails. The lookup must go
              // on within the same quote instead of dropping it.
              s.quick_quote_failing_keys = {QStringLiteral("lastPrice")};
            },
            1.07},
        LatestChainCase{"SnapshotRegularMarketPriceIsNotConsulted",
                        [](FakeSymbolScript& s) {
                          // 9.0 is there to be ignored: this key of the quick quote belongs to the
                          // instrument chain and not to the rate chain.
                          s.quick_quote = {{QStringLiteral("regularMarketPrice"), 9.0}};
                          s.info = {{QStringLiteral("currentPrice"), 1.5}};
                        },
                        1.5},
        LatestChainCase{"UnconvertibleSnapshotValueFallsThrough",
                        [](FakeSymbolScript& s) {
                          // Text that is no number counts as no figure, so the chain moves on. A
                          // number that is zero would end it instead.
                          s.quick_quote = {{QStringLiteral("lastPrice"), QStringLiteral("-")}};
                          s.info = {{QStringLiteral("regularMarketPrice"), 1.4}};
                        },
                        1.4},
        LatestChainCase{"FailingSnapshotFallsToInformation",
                        [](FakeSymbolScript& s) {
                          s.quick_quote_throws = true;
                          s.info = {{QStringLiteral("currentPrice"), 1.5}};
                        },
                        1.5},
        LatestChainCase{
            "InfoRegularMarketPrice",
            [](FakeSymbolScript& s) {
              s.quick_quote_absent = true;
              s.info = {{QStringLiteral("regularMarketPrice"), 1.4}, {QStringLiteral("previousClose"), 1.3}};
            },
            1.4},
        LatestChainCase{"InfoPreviousClose",
                        [](FakeSymbolScript& s) {
                          // In the information previousClose is preferred to navPrice, so 1.3 wins
                          // over 1.2.
                          s.info = {{QStringLiteral("previousClose"), 1.3}, {QStringLiteral("navPrice"), 1.2}};
                        },
                        1.3},
        LatestChainCase{"InfoNavPrice",
                        [](FakeSymbolScript& s) {
                          // Text that holds a number is accepted, so "1.2" counts while "n/a" is
                          // passed over.
                          s.info = {{QStringLiteral("currentPrice"), QStringLiteral("n/a")},
                                    {QStringLiteral("navPrice"), QStringLiteral("1.2")}};
                        },
                        1.2},
        LatestChainCase{"HistoryLatestPresentClose",
                        [](FakeSymbolScript& s) {
                          // The column is settled before the day. The 8th has no close, so the
                          // close of the 7th, 1.02, wins over the newer adjusted close of 9.0.
                          s.history_by_period[QStringLiteral("5d")] = make_history(
                              {row(6, 1.01, 9.0, 9.0), row(7, 1.02, 9.0, 9.0), row(8, std::nullopt, 9.0, 9.0)});
                        },
                        1.02},
        LatestChainCase{"HistoryAdjClose",
                        [](FakeSymbolScript& s) {
                          s.info_throws = true;
                          // With no close in either row, the adjusted close is used, and its
                          // latest present value is the 1.03 of the 7th. The open of the 8th is
                          // newer but ranks lower.
                          s.history_by_period[QStringLiteral("5d")] =
                              make_history({row(7, std::nullopt, 1.03, 9.0), row(8, std::nullopt, std::nullopt, 9.0)});
                        },
                        1.03},
        LatestChainCase{"HistoryOpen",
                        [](FakeSymbolScript& s) {
                          s.history_by_period[QStringLiteral("5d")] =
                              make_history({row(8, std::nullopt, std::nullopt, 1.04)});
                        },
                        1.04},
        LatestChainCase{"ZeroLastPriceEndsTheChainAsAbsent",
                        [](FakeSymbolScript& s) {
                          // Zero is a figure that was read, so the chain ends there without a rate
                          // and the 1.07 behind it is not used.
                          s.quick_quote = {{QStringLiteral("lastPrice"), 0.0}, {QStringLiteral("previousClose"), 1.07}};
                        },
                        std::nullopt},
        LatestChainCase{"FailingHistoryIsAbsent", [](FakeSymbolScript& s) { s.history_period_throws = true; },
                        std::nullopt},
        LatestChainCase{"NothingAnywhereIsAbsent", [](FakeSymbolScript&) {}, std::nullopt},
        LatestChainCase{"FailingHandleIsAbsent",
                        [](FakeSymbolScript& s) {
                          // The handle itself cannot be obtained, so the price scripted below is
                          // out of reach and the failure shows as an absent rate, not as an
                          // exception.
                          s.ticker_throws = true;
                          s.quick_quote = {{QStringLiteral("lastPrice"), 1.08}};
                        },
                        std::nullopt}),
    CaseName{});

// Without a prefetch two equal lookups make two requests, so a caller sees a new price at once.
TEST_F(ConversionTest, NothingIsRememberedBetweenCalls) {
  script("EURUSD=X").quick_quote = {{QStringLiteral("lastPrice"), 1.08}};
  service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD"));
  service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD"));
  EXPECT_EQ(tickers().size(), 2);
}

// --- Historical price ------------------------------------------------------------------------

TEST_F(ConversionTest, HistoricalRequestCoversSevenDaysBackToTheDayAfter) {
  script("EURUSD=X").daily_history = weekday_series();
  service_->get_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), SUNDAY);
  const auto ranges = client_->requested_ranges(QStringLiteral("EURUSD=X"));
  ASSERT_EQ(ranges.size(), 1u);
  // Seven days before the 10th is the 3rd. The end is the 11th because the range stops short of
  // its last date, and the wanted day itself must be included.
  EXPECT_EQ(ranges[0].first, QDate(2024, 3, 3));
  EXPECT_EQ(ranges[0].second, QDate(2024, 3, 11));
  // A past rate must not be filled in from current prices, so these sources may not even be read.
  EXPECT_TRUE(client_->calls().filter(QStringLiteral("quick_quote")).isEmpty());
  EXPECT_TRUE(client_->calls().filter(QStringLiteral("info")).isEmpty());
}

// One historical lookup: the symbol to script, how to fill it, the day to ask for and the price
// expected, or none.
struct HistoricalCase {
  const char* name;
  const char* symbol;
  std::function<void(FakeSymbolScript&)> arrange;
  QDate on_date;
  std::optional<double> price;
};

void PrintTo(const HistoricalCase& c, std::ostream* os) { *os << c.name; }

class HistoricalTest : public ConversionTest, public ::testing::WithParamInterface<HistoricalCase> {};

// The expected price is the rate itself, as the codes are taken from the symbol in the direction
// it quotes.
TEST_P(HistoricalTest, TakesTheLatestTradingDayOnOrBefore) {
  const HistoricalCase& c = GetParam();
  c.arrange(script(c.symbol));
  // Each symbol here quotes its pair directly.
  const QString symbol = QString::fromLatin1(c.symbol);
  const QString from = symbol.left(3);
  // EURUSD=X has no separator, so its second code is given outright. In BTC-USD the second code
  // starts at index 4, after the dash.
  const QString to = symbol == QLatin1String("EURUSD=X") ? QStringLiteral("USD") : symbol.mid(4, 3);
  const auto rate = service_->get_historical_rate(from, to, c.on_date);
  ASSERT_EQ(rate.has_value(), c.price.has_value()) << (rate ? rate->to_double() : -1.0);
  if (c.price) {
    EXPECT_DOUBLE_EQ(rate->to_double(), *c.price);
  }
}

// For a lookup on 9 March the window opens on the 2nd: a close on the 2nd counts, and one on the
// 1st is too old. Within the window the closes are tried before the adjusted closes, and those
// before the opens. As in the latest chain, a zero that was read ends the search.
INSTANTIATE_TEST_SUITE_P(
    LookBack, HistoricalTest,
    ::testing::Values(
        HistoricalCase{"WeekdayOnlySymbolOnSundayTakesFriday", "EURUSD=X",
                       [](FakeSymbolScript& s) { s.daily_history = weekday_series(); }, SUNDAY, 1.08},
        HistoricalCase{"WeekdayOnlySymbolOnSaturdayTakesFriday", "EURUSD=X",
                       [](FakeSymbolScript& s) { s.daily_history = weekday_series(); }, QDate(2024, 3, 9), 1.08},
        HistoricalCase{"TradingDayItself", "EURUSD=X", [](FakeSymbolScript& s) { s.daily_history = weekday_series(); },
                       QDate(2024, 3, 6), 1.06},
        HistoricalCase{"DailySymbolOnSundayTakesSunday", "BTC-USD",
                       [](FakeSymbolScript& s) { s.daily_history = daily_series(); }, SUNDAY, 60010.0},
        HistoricalCase{"RowAfterTheDateIsNeverUsed", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         s.daily_history = weekday_series();
                         // The fake now returns rows up to 15 March as well, so the service has to
                         // drop the later ones itself to arrive at 1.08.
                         s.history_range_ignores_bounds = true;
                       },
                       SUNDAY, 1.08},
        HistoricalCase{"OnlyRowsAfterTheDateIsAbsent", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // The sole row is a day too late. A service that took the last row
                         // unchecked would return 1.11.
                         s.daily_history = make_history({close_row(QDate(2024, 3, 11), 1.11)});
                         s.history_range_ignores_bounds = true;
                       },
                       SUNDAY, std::nullopt},
        HistoricalCase{
            "NoTradingDayInTheWindowIsAbsent", "EURUSD=X",
            [](FakeSymbolScript& s) {
              // Both rows lie before 2 March, where the window for the 9th opens.
              s.daily_history = make_history({close_row(QDate(2024, 2, 29), 1.29), close_row(QDate(2024, 3, 1), 1.01)});
              // A current price is on offer to show that it does not stand in for the missing day.
              s.quick_quote = {{QStringLiteral("lastPrice"), 1.5}};
            },
            QDate(2024, 3, 9), std::nullopt},
        HistoricalCase{
            "OldestDayOfTheWindowCounts", "EURUSD=X",
            [](FakeSymbolScript& s) { s.daily_history = make_history({close_row(QDate(2024, 3, 2), 1.02)}); },
            QDate(2024, 3, 9), 1.02},
        HistoricalCase{"MissingLatestCloseTakesEarlierClose", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // The Friday row lacks a close, so the close of the 7th is taken. The
                         // adjusted close of 2.1 is newer, but any close in the window ranks above
                         // it.
                         s.daily_history = make_history({HistoryRow{QDate(2024, 3, 7), 1.07, 2.0, 3.0},
                                                         HistoryRow{FRIDAY, std::nullopt, 2.1, 3.1}});
                       },
                       SUNDAY, 1.07},
        HistoricalCase{"NoCloseCellsTakesAdjClose", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // No row has a close, so the adjusted closes are used, and Friday's 2.1
                         // is the latest of them.
                         s.daily_history = make_history({HistoryRow{QDate(2024, 3, 7), std::nullopt, 2.0, 3.0},
                                                         HistoryRow{FRIDAY, std::nullopt, 2.1, 3.1}});
                       },
                       SUNDAY, 2.1},
        HistoricalCase{"CloseOnlyAfterTheDateTakesAdjClose", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // The one close is dated after the wanted day. Later rows must be dropped
                         // before the column is chosen: otherwise the close column would be picked
                         // and nothing usable would be left in it.
                         s.daily_history = make_history({HistoryRow{QDate(2024, 3, 7), std::nullopt, 2.0, 3.0},
                                                         HistoryRow{QDate(2024, 3, 11), 1.11, 2.1, 3.1}});
                         s.history_range_ignores_bounds = true;
                       },
                       SUNDAY, 2.0},
        HistoricalCase{"OpenWhenTableHasNoCloseColumns", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // The cells hold 9.0, but the flags say the table has no such columns, so
                         // the open of 3.1 is used.
                         s.daily_history = make_history({HistoryRow{FRIDAY, 9.0, 9.0, 3.1}}, false, false, true);
                       },
                       SUNDAY, 3.1},
        HistoricalCase{"UndatedRowIsSkipped", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // The undated row stands last, where taking the final row without looking
                         // at its date would return 9.9.
                         s.daily_history = make_history({close_row(QDate(2024, 3, 7), 1.07), close_row(QDate(), 9.9)});
                         s.history_range_ignores_bounds = true;
                       },
                       SUNDAY, 1.07},
        HistoricalCase{"ZeroCloseIsAbsent", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         // Friday's zero is the latest close and ends the lookup. Stepping back to
                         // the 1.07 of the day before would hide a bad quote behind an older
                         // price.
                         s.daily_history = make_history({close_row(QDate(2024, 3, 7), 1.07), close_row(FRIDAY, 0.0)});
                       },
                       SUNDAY, std::nullopt},
        HistoricalCase{"FailingHistoryIsAbsent", "EURUSD=X",
                       [](FakeSymbolScript& s) {
                         s.daily_history = weekday_series();
                         // The rows are there but the range read throws, which must come out as an
                         // absent rate and not reach the caller as an exception.
                         s.history_range_throws = true;
                       },
                       SUNDAY, std::nullopt},
        HistoricalCase{"EmptyTableNeverFallsBackToTheLatestRate", "BTC-EUR",
                       [](FakeSymbolScript& s) {
                         // Both sources of the latest rate are filled and the daily history is
                         // left empty, so a fallback to either would show as a rate.
                         s.quick_quote = {{QStringLiteral("lastPrice"), 55000.0}};
                         s.history_by_period[QStringLiteral("5d")] = daily_series();
                       },
                       SUNDAY, std::nullopt}),
    CaseName{});

TEST_F(ConversionTest, InvalidDateIsAbsent) {
  // With history available, the missing rate can be put down to the invalid date.
  script("EURUSD=X").daily_history = weekday_series();
  EXPECT_FALSE(service_->get_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), QDate()));
}

// --- Cache set-up ----------------------------------------------------------------------------

TEST_F(ConversionTest, CacheLocationIsSetOnceBeforeTheFirstRequest) {
  script("EURUSD=X").quick_quote = {{QStringLiteral("lastPrice"), 1.08}};
  service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD"));
  service_->get_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), FRIDAY);
  // A second service object on the same client and folder must not set the location again.
  YahooConversionService(client_, app_paths().market_data_cache_dir)
      .get_latest_rate(QStringLiteral("USD"), QStringLiteral("EUR"));
  // Three lookups through two service objects leave a single entry.
  EXPECT_EQ(client_->cache_locations(), QStringList{app_paths().market_data_cache_dir});
  // The location has to come first in the log, because a request made before it would run without
  // the intended folder.
  EXPECT_TRUE(client_->calls().first().startsWith(QStringLiteral("set_cache_location")));
}

TEST_F(ConversionTest, FailedCacheSetUpIsAbsentAndRetried) {
  script("EURUSD=X").quick_quote = {{QStringLiteral("lastPrice"), 1.08}};
  // Quote and history are both ready, so the absent rates below come from the cache set-up alone.
  script("EURUSD=X").daily_history = weekday_series();

  const QString folder = app_paths().market_data_cache_dir;
  // Earlier tests may have left the folder behind. It has to go before a plain file can take its
  // path.
  QDir(folder).removeRecursively();
  // Run alone, the process has not made the parent folder yet.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
  {
    // Opening for writing creates an empty file where the folder should be, so the folder cannot
    // be made. The inner scope closes the file before it is removed further down.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  EXPECT_FALSE(service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")));
  EXPECT_FALSE(service_->get_historical_rate(QStringLiteral("EUR"), QStringLiteral("USD"), FRIDAY));
  // The log is empty altogether: when the folder cannot be made, not even the call that sets the
  // location goes out.
  EXPECT_TRUE(client_->calls().isEmpty());
  QFile::remove(folder);

  // The second kind of failure: the folder can be made now, but the client refuses the location.
  client_->fail_cache_location(QStringLiteral("read-only"));
  EXPECT_FALSE(service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")));
  client_->fail_cache_location(std::nullopt);

  // The same service object succeeds after failures of both kinds, so a failed set-up is not
  // remembered as final.
  EXPECT_EQ(service_->get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")), Decimal::from_double(1.08));
  // The refused attempt does not appear here, which leaves the one that worked.
  EXPECT_EQ(client_->cache_locations(), QStringList{folder});
  // The service has made the folder again in place of the removed file.
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

}  // namespace
}  // namespace tallyvane
