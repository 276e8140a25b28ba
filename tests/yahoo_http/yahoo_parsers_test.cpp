/*
 * Feeds hand-written Yahoo replies to the parsers and checks which values come out, which are
 * dropped and when a parser throws instead. The parser tests build a JSON tree from a literal,
 * hand it over with a symbol and compare the returned chart, splits, quote, fields or fund data. A
 * reply without a result raises YahooHttpError, whereas a result with malformed parts is read
 * without them. The last test starts one step earlier, from an HTTP response, and follows it
 * through its facts to a verdict. Tests share helpers and constants but no changing state, so they
 * can run in any order.
 */
#include "app/platform/yahoo_parsers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyvane {

// googletest finds PrintTo by argument-dependent lookup, so both overloads stand outside the
// unnamed namespace. Without them a failed list comparison would not show readable dates and
// ratios.
void PrintTo(const YahooSplit& split, std::ostream* out) {
  *out << split.date.toString(Qt::ISODate).toStdString() << ' ' << split.numerator << ':' << split.denominator;
}

// A dividend without its own currency prints "-", which keeps it apart from one whose currency is
// empty text.
void PrintTo(const YahooDividend& dividend, std::ostream* out) {
  *out << dividend.date.toString(Qt::ISODate).toStdString() << ' ' << dividend.amount << ' '
       << dividend.currency.value_or(QStringLiteral("-")).toStdString();
}

namespace {

// Text that is not JSON throws here, so a typing error in a literal fails the test before any
// parser runs.
YahooJson json(const char* text) { return YahooJson::parse(text); }

// A reply that holds no result for the symbol is an empty result of kind MalformedReply.
void expect_empty_result(const std::function<void()>& parse, const std::string& label) {
  // Only YahooHttpError is caught. An exception of another type leaves the helper and fails the
  // whole test, so a parser that trips over a wrong JSON type cannot pass as an empty result.
  try {
    parse();
    // This failure is not fatal, so the remaining readers and cases still run and report under
    // their own labels.
    ADD_FAILURE() << label << ": no error";
  } catch (const YahooHttpError& error) {
    EXPECT_EQ(error.failure(), YahooFailure::MalformedReply) << label;
    EXPECT_TRUE(error.empty_result()) << label;
    EXPECT_NE(std::string(error.what()).find("(no result)"), std::string::npos) << label;
  }
}

// Replies without the result each reader needs: all are empty results, never a crash or a value.
TEST(YahooReplyParsers, RepliesWithoutAResultAreEmptyResults) {
  struct Case {
    const char* label;
    const char* body;
  };
  // Each body but the first carries both envelopes, so one reply serves all five readers: the
  // chart, quick quote and splits readers look under "chart", the summary and fund readers under
  // "quoteSummary".
  const std::vector<Case> cases = {
      {"empty object", "{}"},
      {"null result", R"({"chart":null,"quoteSummary":null})"},
      {"empty result list", R"({"chart":{"result":[],"error":null},"quoteSummary":{"result":[],"error":null}})"},
      {"result of the wrong type", R"({"chart":{"result":{"a":1}},"quoteSummary":{"result":"x"}})"},
      {"result entry not an object", R"({"chart":{"result":[null]},"quoteSummary":{"result":[3]}})"},
      {"error object", R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data"}},
                           "quoteSummary":{"result":null,"error":{"code":"Not Found"}}})"},
  };
  const QString symbol = QStringLiteral("ABC");
  for (const Case& c : cases) {
    const YahooJson root = json(c.body);
    // The lambdas capture by reference, which holds because the helper calls them at once, while
    // root and symbol are still in scope.
    expect_empty_result([&] { parse_yahoo_chart(root, symbol); }, std::string(c.label) + " / chart");
    expect_empty_result([&] { parse_yahoo_quick_quote(root, symbol); }, std::string(c.label) + " / quick quote");
    expect_empty_result([&] { parse_yahoo_summary_info(root, symbol); }, std::string(c.label) + " / summary");
    expect_empty_result([&] { parse_yahoo_fund_data(root, symbol); }, std::string(c.label) + " / fund data");
    expect_empty_result([&] { parse_yahoo_splits(root, symbol); }, std::string(c.label) + " / splits");
  }
}

TEST(YahooReplyParsers, ChartCellsKeepOnlyFiniteNumbers) {
  // 2024-03-07, 03-08 and 03-11 at 14:30 UTC (New York open); nulls, text and a missing tail.
  const YahooJson root = json(R"({"chart":{"result":[{
      "meta":{"currency":"USD","exchangeTimezoneName":"America/New_York","regularMarketPrice":12.5,
              "chartPreviousClose":"n/a","symbol":7},
      "timestamp":[1709821800,1709908200,1710163800],
      "indicators":{"quote":[{"close":[10.0,null,"11"],"open":[9.5,9.8]}],"adjclose":[{"adjclose":[9.9,10.1,11.1]}]}
    }],"error":null}})");
  // Called without dates, the parser applies no window and every readable stamp yields a row.
  const YahooChart chart = parse_yahoo_chart(root, QStringLiteral("ABC"));
  EXPECT_EQ(chart.meta.value(QStringLiteral("currency")).text().value_or(QString()), QStringLiteral("USD"));
  EXPECT_DOUBLE_EQ(chart.meta.value(QStringLiteral("regularMarketPrice")).number().value_or(0.0), 12.5);
  EXPECT_FALSE(chart.meta.contains(QStringLiteral("chartPreviousClose")));  // text is no number
  EXPECT_FALSE(chart.meta.contains(QStringLiteral("symbol")));              // a number is no text
  // The stamps set the number of rows, not the columns: "open" has two cells but there are three
  // rows. A fatal check, because the lines below index into the list.
  ASSERT_EQ(chart.table.rows.size(), 3u);
  EXPECT_TRUE(chart.table.has_close && chart.table.has_open && chart.table.has_adj_close);
  EXPECT_EQ(chart.table.rows[0].date, QDate(2024, 3, 7));
  EXPECT_EQ(chart.table.rows[2].date, QDate(2024, 3, 11));
  // Comparing an optional with a plain number checks presence and value together, since an empty
  // optional equals no number.
  EXPECT_EQ(chart.table.rows[0].close, 10.0);
  EXPECT_FALSE(chart.table.rows[1].close.has_value());  // null
  EXPECT_FALSE(chart.table.rows[2].close.has_value());  // text
  EXPECT_FALSE(chart.table.rows[2].open.has_value());   // column too short
  EXPECT_EQ(chart.table.rows[2].adj_close, 11.1);

  // The first date belongs to the window and the last does not: of the 7th, 8th and 11th only the
  // 8th remains. Its row stays although its close is null.
  const YahooChart window = parse_yahoo_chart(root, QStringLiteral("ABC"), QDate(2024, 3, 8), QDate(2024, 3, 11));
  ASSERT_EQ(window.table.rows.size(), 1u);
  EXPECT_EQ(window.table.rows[0].date, QDate(2024, 3, 8));
}

// Stamps and offsets no calendar holds are left out, never converted to an integer.
TEST(YahooReplyParsers, ChartLeavesOutStampsNoCalendarHolds) {
  // 2024-03-07 and 03-08 at 14:30 UTC around stamps far beyond any date; an offset beyond any zone.
  const YahooJson root = json(R"({"chart":{"result":[{
      "meta":{"gmtoffset":1e300},
      "timestamp":[1709821800,1e300,-1e300,9.3e18,{"raw":-9.3e18},1709908200],
      "indicators":{"quote":[{"close":[1,2,3,4,5,6]}]}}],"error":null}})");
  const YahooChart chart = parse_yahoo_chart(root, QStringLiteral("ABC"));
  // Four of the six stamps go. 9.3e18 is just past the largest 64-bit integer, about 9.22e18, and
  // converting such a double to an integer is undefined in C++, so the range has to be checked
  // first. The stamp wrapped in "raw" is held to the same rule.
  ASSERT_EQ(chart.table.rows.size(), 2u);
  EXPECT_EQ(chart.table.rows[0].date, QDate(2024, 3, 7));
  EXPECT_EQ(chart.table.rows[0].close, 1.0);
  EXPECT_EQ(chart.table.rows[1].date, QDate(2024, 3, 8));
  // Close 6.0 belongs to the sixth stamp. A dropped stamp takes its cell with it; if the cells
  // were closed up instead, this row would show 2.0.
  EXPECT_EQ(chart.table.rows[1].close, 6.0);
}

// A chart reply with the given meta and "events" member (or none).
YahooJson split_chart(const std::string& meta, const std::optional<std::string>& events) {
  // Assembled as text rather than as a tree, so that callers can pass in fragments that are not
  // valid JSON. The single bar is stamped 2020-08-31 13:30 UTC, which is 09:30 in New York.
  std::string body = R"({"chart":{"result":[{"meta":)" + meta + R"(,"timestamp":[1598880600],)" +
                     R"("indicators":{"quote":[{"close":[129.04]}]})";
  // With nullopt the "events" member is missing altogether, which is a different reply from one
  // whose events hold no splits.
  if (events) {
    body += R"(,"events":)" + *events;
  }
  // Throws YahooJson::exception if a fragment breaks the JSON; the test of unusable splits relies
  // on that.
  return YahooJson::parse(body + R"(}],"error":null}})");
}

// The offset of -14400 seconds is four hours behind UTC, New York's summer time, so zone and
// offset agree for the summer dates used with it.
const std::string NEW_YORK_META = R"({"exchangeTimezoneName":"America/New_York","gmtoffset":-14400})";

TEST(YahooReplyParsers, SplitsAreDatedByTheExchangeDayOldestFirst) {
  struct Case {
    const char* label;
    std::string meta;
    std::optional<std::string> events;
    // Compared in order, so it must list the oldest split first.
    std::vector<YahooSplit> expected;
  };
  // As text "1718026200" sorts before "998919000", so walking the keys in text order would put
  // 2024 ahead of 2001; the order has to come from the dates. In the Auckland case the offset of 0
  // would give 4 June, so the expected 5 June shows that the zone name wins over the offset. With
  // the offset alone, 43200 seconds add twelve hours to 22:00 UTC and reach 5 June again.
  const std::vector<Case> cases = {
      {"forward split at the New York open",
       NEW_YORK_META,
       R"({"splits":{"1598880600":{"date":1598880600,"numerator":4,"denominator":1,"splitRatio":"4:1"}}})",
       {{QDate(2020, 8, 31), 4.0, 1.0}}},
      {"reverse split, and keys that sort before the older one as text",
       NEW_YORK_META,
       R"({"splits":{"1718026200":{"date":1718026200,"numerator":1,"denominator":10},
                     "998919000":{"date":998919000,"numerator":3,"denominator":2}}})",
       {{QDate(2001, 8, 27), 3.0, 2.0}, {QDate(2024, 6, 10), 1.0, 10.0}}},
      // 10:00 in Auckland is 22:00 of the day before in UTC.
      {"the exchange's named zone decides the day",
       R"({"exchangeTimezoneName":"Pacific/Auckland","gmtoffset":0})",
       R"({"splits":{"1685916000":{"date":1685916000,"numerator":2,"denominator":1}}})",
       {{QDate(2023, 6, 5), 2.0, 1.0}}},
      {"without a zone, the offset",
       R"({"gmtoffset":43200})",
       R"({"splits":{"1685916000":{"date":1685916000,"numerator":2,"denominator":1}}})",
       {{QDate(2023, 6, 5), 2.0, 1.0}}},
      {"dividends only", NEW_YORK_META, R"({"dividends":{"1598880600":{"amount":0.2,"date":1598880600}}})", {}},
      {"no events at all", NEW_YORK_META, std::nullopt, {}},
      {"splits not an object", NEW_YORK_META, R"({"splits":[{"date":1598880600,"numerator":4,"denominator":1}]})", {}},
  };
  for (const Case& c : cases) {
    // A chart without usable splits gives an empty list and no exception, unlike a reply without a
    // chart result.
    EXPECT_EQ(parse_yahoo_splits(split_chart(c.meta, c.events), QStringLiteral("ABC")), c.expected) << c.label;
  }
}

TEST(YahooReplyParsers, SplitsLeaveOutEventsWithoutAUsableDateOrRatio) {
  // Each hostile event sits beside the one good event, which alone is kept.
  const std::string good = R"("1598880600":{"date":1598880600,"numerator":4,"denominator":1})";
  // The date 1554125400 falls on 2019-04-01, another day than the good split, so an event kept by
  // mistake would show up as an extra entry and not vanish under the rule of one split per day.
  // The last case tests that rule: its stamp is one second after the good one, and the 8:1 is
  // dropped. Neither the "splitRatio" text nor the key of an event stands in for a missing number
  // or date.
  const std::vector<std::pair<const char*, std::string>> hostile = {
      {"numerator 0", R"("1":{"date":1554125400,"numerator":0,"denominator":1})"},
      {"negative denominator", R"("1":{"date":1554125400,"numerator":1,"denominator":-2})"},
      {"denominator 0", R"("1":{"date":1554125400,"numerator":1,"denominator":0})"},
      {"ratio as text", R"("1":{"date":1554125400,"numerator":"4","denominator":"1","splitRatio":"4:1"})"},
      {"ratio null", R"("1":{"date":1554125400,"numerator":null,"denominator":1})"},
      {"ratio missing", R"("1":{"date":1554125400,"splitRatio":"2:1"})"},
      {"numerator beyond a double", R"("1":{"date":1554125400,"numerator":1e999,"denominator":1})"},
      {"date missing", R"("1554125400":{"numerator":2,"denominator":1})"},
      {"date as text", R"("1":{"date":"1554125400","numerator":2,"denominator":1})"},
      {"date beyond any calendar", R"("1":{"date":1e300,"numerator":2,"denominator":1})"},
      {"date far before any calendar", R"("1":{"date":-9.3e18,"numerator":2,"denominator":1})"},
      {"event no object", R"("1":7)"},
      {"a second event on the same day", R"("1598880601":{"date":1598880601,"numerator":8,"denominator":1})"},
  };
  for (const auto& [label, event] : hostile) {
    // Declared outside the try block because the comparison after it needs the tree.
    YahooJson root;
    // 1e999 does not fit a double, and a JSON library may refuse the whole text for it. Both
    // outcomes are accepted: refused while parsing, or read with the event left out.
    try {
      root = split_chart(NEW_YORK_META, R"({"splits":{)" + good + "," + event + "}}");
    } catch (const YahooJson::exception&) {
      continue;  // not JSON at all: the reader never sees it
    }
    EXPECT_EQ(parse_yahoo_splits(root, QStringLiteral("ABC")),
              (std::vector<YahooSplit>{{QDate(2020, 8, 31), 4.0, 1.0}}))
        << label;
  }
}

// A range's chart carries its currency as sent, its exchange's zone, and the events dated in the
// window: the ones outside it, unreadable ones and a second dividend on one day are left out.
TEST(YahooReplyParsers, RangeChartCarriesCurrencyZoneAndTheWindowsEvents) {
  // London, 08:00 local: 2024-03-07 and 03-08 in winter time (08:00 UTC); events on 03-01 (before
  // the window), 03-07 (two dividends, one naming its currency, and a split) and 03-08 (an amount of
  // text, a negative one, and one without a date).
  const YahooJson root = json(R"({"chart":{"result":[{
      "meta":{"currency":"GBp","exchangeTimezoneName":"Europe/London","gmtoffset":0},
      "timestamp":[1709798400,1709884800],
      "indicators":{"quote":[{"close":[72.5,73.0]}]},
      "events":{
        "dividends":{"1709280000":{"amount":2.2,"date":1709280000},
                     "1709798400":{"amount":2.5,"date":1709798400},
                     "1709798401":{"amount":2.6,"date":1709798401,"currency":"GBP"},
                     "1709884800":{"amount":"2.7","date":1709884800},
                     "1709884801":{"amount":-1,"date":1709884801},
                     "x":{"amount":3}},
        "splits":{"1709280000":{"date":1709280000,"numerator":2,"denominator":1},
                  "1709798400":{"date":1709798400,"numerator":1,"denominator":10}}}
    }],"error":null}})");
  // The window runs from 4 March up to but not including 11 March and applies to bars, splits and
  // dividends alike.
  const YahooChart chart = parse_yahoo_chart(root, QStringLiteral("VOD.L"), QDate(2024, 3, 4), QDate(2024, 3, 11));
  const HistoryTable& table = chart.table;
  // Letter case matters in the code: "GBp" for the chart and "GBP" on one dividend are different
  // currencies, so neither may be folded into the other.
  EXPECT_EQ(table.currency, QStringLiteral("GBp"));
  ASSERT_EQ(table.rows.size(), 2u);
  // The 2:1 split of 1 March lies before the window, which leaves the 1:10 of the 7th.
  EXPECT_EQ(table.splits, (std::vector<YahooSplit>{{QDate(2024, 3, 7), 1, 10}}));
  // Of six dividends one survives: 2.2 is too early, the text amount, the negative amount and the
  // undated one are unreadable, and of the two on the 7th the 2.6 that names its currency is kept
  // over the 2.5.
  EXPECT_EQ(table.dividends, (std::vector<YahooDividend>{{QDate(2024, 3, 7), 2.6, QStringLiteral("GBP")}}));
  // 2024-03-07 23:30 UTC is still the 7th in London; in summer time 23:30 UTC is the next day.
  EXPECT_EQ(yahoo_exchange_date(table, 1709854200), QDate(2024, 3, 7));
  // 23:30 UTC on 30 June is 00:30 on 1 July in London. The chart's offset of 0 would give 30 June,
  // so the date must follow the zone's rules for that moment and not a fixed offset.
  EXPECT_EQ(yahoo_exchange_date(table, 1719790200), QDate(2024, 7, 1));

  // Without a zone the offset decides; with neither there is no exchange date.
  const YahooChart offset_only =
      parse_yahoo_chart(json(R"({"chart":{"result":[{"meta":{"gmtoffset":32400},"timestamp":[1709798400],
               "indicators":{"quote":[{"close":[1.0]}]}}]}})"),
                        QStringLiteral("7203.T"));
  EXPECT_EQ(yahoo_exchange_date(offset_only.table, 1709854200), QDate(2024, 3, 8));  // 08:30 in Tokyo
  // A currency that was not sent stays empty; no default is filled in.
  EXPECT_FALSE(offset_only.table.currency.has_value());
  // A result with an empty meta and no bars still counts as a chart, so this call returns normally
  // with empty lists.
  const YahooChart bare = parse_yahoo_chart(json(R"({"chart":{"result":[{"meta":{}}]}})"), QStringLiteral("X"));
  // The caller gets no date here, not a day silently taken from UTC.
  EXPECT_EQ(yahoo_exchange_date(bare.table, 1709854200), std::nullopt);
  EXPECT_TRUE(bare.table.rows.empty() && bare.table.dividends.empty());
}

TEST(YahooReplyParsers, QuickQuoteFromTheChart) {
  struct Case {
    const char* label;
    const char* result;  // the one chart result
    YahooValue last_price;
    YahooValue previous_close;
    // Set where the parser is expected to return a null pointer, because neither bars nor meta
    // offer a price.
    bool absent = false;
  };
  // Bars come before meta: with closes 1.5 and 2.5 the last price is 2.5, and the market price of
  // 9 is ignored. With one bar the previous close comes from "chartPreviousClose", 1.25, and not
  // from "previousClose", 7. If the last close is null, the market price 3.5 steps in, while the
  // bar before it still supplies the previous close of 1.0.
  const std::vector<Case> cases = {
      {"two bars: last and the close before it",
       R"({"meta":{"currency":"EUR","regularMarketPrice":9},"timestamp":[1709821800,1709908200],
           "indicators":{"quote":[{"close":[1.5,2.5]}]}})",
       2.5, 1.5},
      {"one bar: the chart's previous close",
       R"({"meta":{"chartPreviousClose":1.25,"previousClose":7},"timestamp":[1709821800],
           "indicators":{"quote":[{"close":[2.0]}]}})",
       2.0, 1.25},
      {"no bars: the market price", R"({"meta":{"regularMarketPrice":3.5}})", 3.5, YahooValue()},
      {"last close null: the market price",
       R"({"meta":{"regularMarketPrice":3.5},"timestamp":[1709821800,1709908200],
           "indicators":{"quote":[{"close":[1.0,null]}]}})",
       3.5, 1.0},
      {"nothing at all", R"({"meta":{}})", YahooValue(), YahooValue(), true},
      {"meta of the wrong type", R"({"meta":[1,2]})", YahooValue(), YahooValue(), true},
  };
  for (const Case& c : cases) {
    // The joined string is a temporary that lives to the end of this statement, long enough for
    // json to parse its characters.
    const YahooJson root = json((std::string(R"({"chart":{"result":[)") + c.result + "]}}").c_str());
    const auto quote = parse_yahoo_quick_quote(root, QStringLiteral("ABC"));
    // Null means that the chart was found but holds no price; a reply without any chart result
    // throws instead.
    if (c.absent) {
      EXPECT_EQ(quote, nullptr) << c.label;
      continue;
    }
    // Fatal, since the next lines dereference the quote; a null here also ends the cases that
    // follow.
    ASSERT_NE(quote, nullptr) << c.label;
    EXPECT_EQ(quote->value(QStringLiteral("lastPrice")), c.last_price) << c.label;
    EXPECT_EQ(quote->value(QStringLiteral("previousClose")), c.previous_close) << c.label;
  }
}

TEST(YahooReplyParsers, SummaryAndQuoteMergeIntoOneMap) {
  // The modules of one result are flattened into a single map. A module that is no object, such as
  // "assetProfile" here, is skipped without spoiling the others.
  const YahooJson summary = json(R"({"quoteSummary":{"result":[{
      "price":{"regularMarketPrice":{"raw":10.5,"fmt":"10.50"},"currency":"USD","shortName":"A\u00a0B"},
      "summaryDetail":{"previousClose":10.0,"empty":{},"gone":null},
      "assetProfile":"not a module",
      "financialData":{"regularMarketPrice":11.0}
    }],"error":null}})");
  YahooFields info = parse_yahoo_summary_info(summary, QStringLiteral("ABC"));
  EXPECT_DOUBLE_EQ(info.value(QStringLiteral("regularMarketPrice")).number().value_or(0.0), 11.0);  // later module wins
  EXPECT_EQ(info.value(QStringLiteral("shortName")).text().value_or(QString()), QStringLiteral("A B"));
  // An empty wrapper and a null both leave no key behind, so contains is enough to tell whether a
  // value was sent.
  EXPECT_FALSE(info.contains(QStringLiteral("empty")));
  EXPECT_FALSE(info.contains(QStringLiteral("gone")));

  const YahooJson quote = json(R"({"quoteResponse":{"result":[
      {"symbol":"XYZ","regularMarketPrice":99},
      {"symbol":"abc","regularMarketPrice":12,"longName":"Abc Inc"},
      {"regularMarketPrice":77}
    ],"error":null}})");
  // Changes info in place. Symbols match without regard to case, so "ABC" takes the "abc" entry,
  // while the entry without a symbol is passed over.
  merge_yahoo_quote(info, quote, QStringLiteral("ABC"));
  // The quote's 12 replaces the 11.0 that the summary left, so the merge must come after the
  // summary has been read.
  EXPECT_EQ(info.value(QStringLiteral("regularMarketPrice")), YahooValue(qint64{12}));  // never XYZ's
  EXPECT_EQ(info.value(QStringLiteral("longName")).text().value_or(QString()), QStringLiteral("Abc Inc"));

  // Cuts the shared reply down to the entry of one symbol; the list of three shrinks to one.
  const auto own = yahoo_quote_root_for(quote, QStringLiteral("XYZ"));
  const YahooJson* entry = yahoo_quote_entry(*own, QStringLiteral("xyz"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ((*own)["quoteResponse"]["result"].size(), 1u);
  // For an unknown symbol there is still a root to dereference, but looking up the entry in it
  // gives null.
  EXPECT_EQ(yahoo_quote_entry(*yahoo_quote_root_for(quote, QStringLiteral("NONE")), QStringLiteral("NONE")), nullptr);
  EXPECT_EQ(yahoo_quote_entry(json(R"({"quoteResponse":{"result":"x"}})"), QStringLiteral("ABC")), nullptr);
}

TEST(YahooReplyParsers, FundDataTakesWhatIsWellFormed) {
  // A result without "topHoldings" means no fund data and gives nullopt; an exception is kept for
  // replies with no result at all. A "topHoldings" of the wrong type counts as missing too.
  const YahooJson stock = json(R"({"quoteSummary":{"result":[{"quoteType":{"quoteType":"EQUITY"}}]}})");
  EXPECT_FALSE(parse_yahoo_fund_data(stock, QStringLiteral("ABC")).has_value());
  const YahooJson wrong_module = json(R"({"quoteSummary":{"result":[{"topHoldings":[1]}]}})");
  EXPECT_FALSE(parse_yahoo_fund_data(wrong_module, QStringLiteral("ABC")).has_value());

  const YahooJson fund = json(R"({"quoteSummary":{"result":[{"topHoldings":{
      "sectorWeightings":[{"technology":{"raw":0.3}},"junk",{"realestate":null}],
      "holdings":[{"symbol":"AAA","holdingName":"Aaa","holdingPercent":0.1},
                  {"symbol":5,"holdingName":null,"holdingPercent":"x"}, 7],
      "stockPosition":0.95,"bondPosition":{"raw":0.01,"fmt":"1%"},"cashPosition":null
    }}]}})");
  const auto data = parse_yahoo_fund_data(fund, QStringLiteral("ABC"));
  ASSERT_TRUE(data.has_value());
  // "junk" is dropped because it names no sector, while the null "realestate" keeps its name with
  // an absent weight: three entries become two.
  ASSERT_EQ(data->sector_weightings.size(), 2u);
  EXPECT_EQ(data->sector_weightings[0].first, QStringLiteral("technology"));
  EXPECT_DOUBLE_EQ(data->sector_weightings[0].second.number().value_or(0.0), 0.3);
  EXPECT_TRUE(data->sector_weightings[1].second.is_absent());
  // The bare 7 is dropped, but an object with unusable fields stays as a holding with those fields
  // empty.
  ASSERT_EQ(data->top_holdings.size(), 2u);
  EXPECT_EQ(data->top_holdings[0].symbol, QStringLiteral("AAA"));
  EXPECT_EQ(data->top_holdings[1].symbol, QString());  // a number is no symbol
  EXPECT_TRUE(data->top_holdings[1].name.isEmpty());
  EXPECT_TRUE(data->top_holdings[1].holding_percent.is_absent());
  // Every asset class in a fixed order, present or not.
  ASSERT_EQ(data->asset_classes.size(), 6u);
  EXPECT_EQ(data->asset_classes[0].first, QStringLiteral("cashPosition"));
  EXPECT_TRUE(data->asset_classes[0].second.is_absent());
  EXPECT_DOUBLE_EQ(data->asset_classes[1].second.number().value_or(0.0), 0.95);
  EXPECT_DOUBLE_EQ(data->asset_classes[2].second.number().value_or(0.0), 0.01);
}

// From the raw reply to its verdict: body kind, parse, envelope code and classification together.
TEST(YahooReplyReading, RawRepliesAreClassified) {
  struct Case {
    const char* label;
    long status;
    const char* content_type;
    std::string body;
    YahooBodyKind kind;
    std::string code;
    // Nullopt means the reply may go on to a parser.
    std::optional<YahooFailure> failure;
  };
  // The status is judged before the body: 503 with an HTML page is a ServerError, while the same
  // kind of page with 200 is an HtmlPage. An HTML content type outweighs a body of "{}". An empty
  // result list passes here, as its emptiness is for the parsers to report. At the nesting limit
  // the outer object and 255 lists make 256 levels.
  const std::vector<Case> cases = {
      {"data", 200, "application/json", R"({"chart":{"result":[],"error":null}})", YahooBodyKind::Json, "",
       std::nullopt},
      {"blank", 200, "application/json", "  \r\n", YahooBodyKind::Empty, "", YahooFailure::MalformedReply},
      {"html by type", 200, "text/html; charset=utf-8", "{}", YahooBodyKind::Html, "", YahooFailure::HtmlPage},
      {"html by content", 200, "", "  <!doctype html>", YahooBodyKind::Html, "", YahooFailure::HtmlPage},
      {"plain text", 200, "text/plain", "Too Many Requests", YahooBodyKind::Text, "", YahooFailure::MalformedReply},
      {"truncated json", 200, "application/json", R"({"chart":{"result":[)", YahooBodyKind::Json, "",
       YahooFailure::MalformedReply},
      {"json list", 200, "application/json", "[1,2]", YahooBodyKind::Json, "", YahooFailure::MalformedReply},
      {"error code", 200, "application/json", R"({"chart":{"result":null,"error":{"code":"Not Found"}}})",
       YahooBodyKind::Json, "Not Found", YahooFailure::NotFound},
      {"error without code", 200, "application/json", R"({"finance":{"result":null,"error":"boom"}})",
       YahooBodyKind::Json, "Error", YahooFailure::ServiceError},
      {"two envelopes are not one", 200, "application/json", R"({"a":{"error":{"code":"X"}},"b":{}})",
       YahooBodyKind::Json, "", std::nullopt},
      {"status before body", 401, "application/json", R"({"finance":{"error":{"code":"Unauthorized"}}})",
       YahooBodyKind::Json, "Unauthorized", YahooFailure::Unauthorized},
      {"server error page", 503, "text/html", "<html>", YahooBodyKind::Html, "", YahooFailure::ServerError},
      // Brackets in text do not count; 256 levels are read, deeper replies (which would overflow
      // the stack of the recursive readers) are refused.
      {"nesting at the limit", 200, "application/json",
       R"({"chart":)" + std::string(255, '[') + R"("[[[{{")" + std::string(255, ']') + "}", YahooBodyKind::Json, "",
       std::nullopt},
      {"nested beyond any reply", 200, "application/json",
       R"({"chart":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", YahooBodyKind::Json, "",
       YahooFailure::MalformedReply},
  };
  for (const Case& c : cases) {
    HttpResponse response;
    response.status = c.status;
    response.content_type = c.content_type;
    response.body = c.body;
    // A new tree for every case, because yahoo_reply_facts fills it and nothing may carry over
    // from the case before.
    YahooJson root;
    const YahooReplyFacts facts = yahoo_reply_facts(response, root);
    EXPECT_EQ(facts.body_kind, c.kind) << c.label;
    EXPECT_EQ(facts.envelope_error_code, c.code) << c.label;
    EXPECT_EQ(classify_yahoo_reply(facts), c.failure) << c.label;
  }
}

}  // namespace
}  // namespace tallyvane
