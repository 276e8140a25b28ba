/*
 * Runs the two price chains, the one for instruments and the one for rates, against a scripted
 * fake client. A test fills the script of symbol X, takes a ticker from the client and hands it
 * with a chain to run_price_chain. It then compares the outcome's price, implausible_price,
 * currency, name and read_failures with what the script offered. The fake also logs its calls as
 * text, which is how the order of the reads is checked.
 */
#include "app/providers/yahoo_price_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/config/logging.h"
#include "fakes/fake_yahoo_client.h"

namespace tallyvane {
namespace {

// Keys are read as Latin-1 and inserted one by one, so a key given twice keeps its last value.
QVariantMap values(std::initializer_list<std::pair<const char*, QVariant>> pairs) {
  QVariantMap map;
  for (const auto& [key, value] : pairs) {
    map.insert(QString::fromLatin1(key), value);
  }
  return map;
}

// One row is enough here, since the fake picks the table by its period name. The adjusted close
// and the open stay empty, so a price can come from the close alone.
HistoryTable five_days(double close) {
  HistoryTable table;
  table.has_close = true;
  table.rows.push_back(HistoryRow{QDate(2024, 3, 8), close, std::nullopt, std::nullopt});
  return table;
}

// Which reads each caller's chain makes, in which order, and which price wins. The provider
// always reads the quote information (the name); the rate lookup stops at the first price.
TEST(PriceChain, EachCallerReadsItsStepsInOrder) {
  // The chain is held by reference, so a case must not outlive the chain object it was built from.
  struct Case {
    const char* label;
    std::function<void(FakeSymbolScript&)> script;
    const PriceChain& chain;
    QStringList reads;
    std::optional<double> price;
  };
  const auto quick = [](FakeSymbolScript& s) { s.quick_quote = values({{"lastPrice", 2.0}}); };
  // This script is where the chains part. The instrument chain accepts regularMarketPrice and
  // gives 3.0, while the rate chain passes over it and takes navPrice, 4.0, from the information.
  const auto regular_only = [](FakeSymbolScript& s) {
    s.quick_quote = values({{"regularMarketPrice", 3.0}});
    s.info = values({{"navPrice", 4.0}});
  };
  const auto info_only = [](FakeSymbolScript& s) {
    s.quick_quote_absent = true;
    s.info = values({{"previousClose", 5.0}});
  };
  // Both earlier sources throw. The chain must carry on to the history, and the failed reads still
  // show in the call log.
  const auto history_only = [](FakeSymbolScript& s) {
    s.quick_quote_throws = true;
    s.info_throws = true;
    s.history_by_period[QStringLiteral("5d")] = five_days(6.0);
  };
  // Entries are spelled as the fake logs them. The shorter lists are prefixes of this one because
  // a chain stops early but does not reorder its reads.
  const QStringList all = {QStringLiteral("quick_quote X"), QStringLiteral("info X"), QStringLiteral("history X 5d")};
  const QStringList quote_and_info = all.mid(0, 2);
  const QStringList quote_only = all.mid(0, 1);
  const std::vector<Case> cases = {
      {"instrument, quick quote priced", quick, instrument_price_chain(), quote_and_info, 2.0},
      {"rate, quick quote priced", quick, rate_price_chain(), quote_only, 2.0},
      {"instrument takes the regular market price", regular_only, instrument_price_chain(), quote_and_info, 3.0},
      {"rate skips the regular market price", regular_only, rate_price_chain(), quote_and_info, 4.0},
      {"instrument, information priced", info_only, instrument_price_chain(), quote_and_info, 5.0},
      {"rate, information priced", info_only, rate_price_chain(), quote_and_info, 5.0},
      {"instrument, history priced", history_only, instrument_price_chain(), all, 6.0},
      {"rate, history priced", history_only, rate_price_chain(), all, 6.0},
  };
  const auto log = get_logger("tests.price_chain");
  for (const Case& c : cases) {
    FakeYahooClient client;
    c.script(client.script(QStringLiteral("X")));
    auto ticker = client.ticker(QStringLiteral("X"));
    // Getting the ticker is itself logged. Clearing must come after that step, or the comparison
    // with the expected reads would start with an extra entry.
    client.clear_calls();
    const PriceChainOutcome outcome = run_price_chain(*ticker, QStringLiteral("X"), c.chain, *log);
    EXPECT_EQ(client.calls(), c.reads) << c.label;
    EXPECT_EQ(outcome.price, c.price) << c.label;
  }
}

// A figure no market quotes is no price, wherever the chain reads it.
TEST(PriceChain, ImplausibleValuesAreNoPriceInEverySource) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double not_a_number = std::numeric_limits<double>::quiet_NaN();
  struct Value {
    double reply;
    bool plausible;
  };
  // The edges matter most: 1e-9 and exactly 1e12 still count as prices, while 0 and 1.0000001e12
  // do not.
  const std::vector<Value> values_read = {
      {-1.0, false},  {0.0, false},      {1e-9, true},       {1e12, true},          {1.0000001e12, false},
      {1e308, false}, {infinity, false}, {-infinity, false}, {not_a_number, false},
  };
  struct Source {
    const char* name;
    std::function<void(FakeSymbolScript&, const QVariant&)> script;
  };
  const std::vector<Source> sources = {
      {"quick quote",
       [](FakeSymbolScript& s, const QVariant& v) {
         // With the information failing and no history scripted, no other source can supply a
         // price in place of the tested figure.
         s.quick_quote = values({{"lastPrice", v}});
         s.info_throws = true;
       }},
      {"quick quote as text",
       [](FakeSymbolScript& s, const QVariant& v) {
         // Seventeen significant digits carry a double through text and back unchanged, so a
         // plausible value can be compared for equality. The figure sits under previousClose,
         // which also covers the second key.
         s.quick_quote = values({{"previousClose", QString::number(v.toDouble(), 'g', 17)}});
       }},
      {"quote information",
       [](FakeSymbolScript& s, const QVariant& v) {
         s.quick_quote_absent = true;
         s.info = values({{"currentPrice", v}});
       }},
      {"five-day history",
       [](FakeSymbolScript& s, const QVariant& v) {
         // Both earlier reads must fail for the chain to reach the history.
         s.quick_quote_throws = true;
         s.info_throws = true;
         s.history_by_period[QStringLiteral("5d")] = five_days(v.toDouble());
       }},
  };
  const auto log = get_logger("tests.price_chain");
  for (const auto* chain : {&instrument_price_chain(), &rate_price_chain()}) {
    for (const Source& source : sources) {
      for (const Value& value : values_read) {
        SCOPED_TRACE(std::string(chain == &rate_price_chain() ? "rate, " : "instrument, ") + source.name + ", " +
                     QString::number(value.reply, 'g', 17).toStdString());
        // A fresh client for each value keeps the script and log of the previous round out of this
        // one.
        FakeYahooClient client;
        source.script(client.script(QStringLiteral("X")), QVariant(value.reply));
        auto ticker = client.ticker(QStringLiteral("X"));
        const PriceChainOutcome outcome = run_price_chain(*ticker, QStringLiteral("X"), *chain, *log);
        // Not-a-number is marked implausible, so the expected side is empty and two such values
        // are never compared, which would fail even if they matched.
        EXPECT_EQ(outcome.price, value.plausible ? std::optional<double>(value.reply) : std::nullopt);
        // Not-a-number and infinities are not figures at all: they were never read as a price.
        EXPECT_EQ(outcome.implausible_price, !value.plausible && std::isfinite(value.reply));
      }
    }
  }
}

// Like a non-positive rate, an implausible figure ends the lookup without a price: a later key
// holding a plausible one does not make a reply that quotes -930.54 trustworthy.
TEST(PriceChain, ImplausibleFigureIsNoPriceEvenWithAPlausibleOneBehindIt) {
  FakeYahooClient client;
  FakeSymbolScript& script = client.script(QStringLiteral("X"));
  // Both other figures are a plausible 41.5, so a chain that merely skipped the negative one would
  // return 41.5 and fail the test.
  script.quick_quote = values({{"lastPrice", -930.54}, {"previousClose", 41.5}});
  script.info = values({{"currentPrice", 41.5}});
  auto ticker = client.ticker(QStringLiteral("X"));
  const auto log = get_logger("tests.price_chain");
  for (const auto* chain : {&instrument_price_chain(), &rate_price_chain()}) {
    const PriceChainOutcome outcome = run_price_chain(*ticker, QStringLiteral("X"), *chain, *log);
    EXPECT_FALSE(outcome.price.has_value());
    EXPECT_TRUE(outcome.implausible_price);
  }
}

// The quick quote comes before the information, so its EUR wins over USD, and the name loses its
// outer blanks. No source gives a price. The failure list is expected to hold a single entry,
// although both a quick-quote key and the history read fail.
TEST(PriceChain, FailedReadsAreRecordedInOrderAndCurrencyComesFromTheFirstSourceNamingOne) {
  FakeYahooClient client;
  FakeSymbolScript& script = client.script(QStringLiteral("X"));
  script.quick_quote = values({{"currency", QStringLiteral("EUR")}});
  // A failure tied to one key leaves the rest of the quick quote readable, which is why its
  // currency can still be expected.
  script.quick_quote_failing_keys = {QStringLiteral("lastPrice")};
  script.info = values({{"currency", QStringLiteral("USD")}, {"longName", QStringLiteral("  Ex  ")}});
  script.history_period_throws = true;
  auto ticker = client.ticker(QStringLiteral("X"));
  const PriceChainOutcome outcome =
      run_price_chain(*ticker, QStringLiteral("X"), instrument_price_chain(), *get_logger("tests.price_chain"));
  EXPECT_FALSE(outcome.price.has_value());
  EXPECT_EQ(outcome.currency, QStringLiteral("EUR"));
  EXPECT_EQ(outcome.name, QStringLiteral("Ex"));
  EXPECT_EQ(outcome.read_failures, std::vector<MarketDataFailure>{MarketDataFailure::Other});
}

}  // namespace
}  // namespace tallyvane
