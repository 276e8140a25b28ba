/*
 * Checks how transactions, quotes and exchange rates turn into positions in one reporting
 * currency, and how those positions add up to the dashboard totals. A test fills the fixture's
 * inputs, a helper copies them and adds the equal-currency rates, and the calculation runs on that
 * copy without any lookup. Decimal results are compared as text, so trailing zeros count as well
 * as the value. Much of the coverage concerns absent figures: one unknown input must blank the
 * figures that depend on it, leave the others intact and say why. The remaining tests cover the
 * symbol ordering and the totals that are summed without conversion.
 */
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/positions.h"

#include <gtest/gtest.h>
#include <string_view>
#include <stdexcept>

namespace tallyvane {
namespace {

// The calculations on hand-written inputs; which lookups fill them is tested with the gathering.
class ReportingPositionsTest : public ::testing::Test {
 protected:
  // Passing nullopt as the currency gives a priced quote that does not say what it is priced in,
  // which is a different case from a failed quote.
  void set_price(const QString& symbol, double price, std::optional<QString> currency = QStringLiteral("USD")) {
    inputs.quotes.insert(symbol, priced_quote(price, std::move(currency)));
  }
  // A nullopt quote still creates an entry for the symbol. That differs from a symbol with no
  // entry, and both cases are tested.
  void set_quote(const QString& symbol, std::optional<PriceQuote> quote) {
    inputs.quotes.insert(symbol, std::move(quote));
  }
  // Rates are keyed by currency and date together, so a rate for one day does not serve another.
  // An absent rate is stored as an entry without a value, meaning it was looked up and not found.
  void set_trade_rate(const QString& currency, const QDate& on_date, std::optional<double> rate) {
    inputs.trade_date_rates.insert({currency, on_date}, decimal_or_absent(rate));
  }
  void set_latest_rate(const QString& currency, std::optional<double> rate) {
    inputs.latest_rates.insert(currency, decimal_or_absent(rate));
  }
  // The inputs as gathered for `currency`: equal-currency rates are 1.0.
  MarketInputs gathered(const std::vector<Transaction>& transactions, const QString& currency) {
    // Works on a copy, so the reporting currency and the added rates of one call do not leak into
    // the next call within the same test.
    MarketInputs result = inputs;
    // Blank means USD, and other codes are trimmed and upper-cased, so " eur " becomes "EUR". The
    // calculation applies the same rule to its own argument, and the two must agree or the rates
    // would be taken as gathered for another currency.
    result.reporting_currency = currency.trimmed().isEmpty() ? QStringLiteral("USD") : currency.trimmed().toUpper();
    add_same_currency_rates(result, transactions);
    return result;
  }
  // The currency is handed on as written, not normalized, so the calculation's own trimming and
  // default are exercised too.
  std::vector<ReportingPositionSummary> positions(const std::vector<Transaction>& transactions,
                                                  const QString& currency = "USD") {
    return compute_reporting_positions(transactions, currency, gathered(transactions, currency));
  }
  DashboardSummary live(const std::vector<Transaction>& transactions, const QString& currency = "USD") {
    return compute_live_dashboard_summary(transactions, currency, gathered(transactions, currency));
  }
  // Returns a reference into the given vector, so the vector must outlive it; do not pass a
  // temporary. The match is exact and case-sensitive, and a missing symbol throws, which fails the
  // test instead of reading an invalid element.
  static const ReportingPositionSummary& find(const std::vector<ReportingPositionSummary>& all, const QString& symbol) {
    for (const auto& position : all) {
      if (position.symbol == symbol)
        return position;
    }
    throw std::logic_error("no position " + symbol.toStdString());
  }

  // GoogleTest builds a new fixture for each test, so quotes and rates start out empty every time.
  MarketInputs inputs;
};

TEST_F(ReportingPositionsTest, NoTransactionsGiveNoPositionsAndAZeroSummary) {
  EXPECT_TRUE(positions({}).empty());
  const DashboardSummary summary = live({}, " eur ");
  EXPECT_EQ(summary.reporting_currency, "EUR");
  // With no transactions the totals are a known zero, not absent. The percentage is still absent,
  // because there is no capital to divide by.
  EXPECT_EQ(text(summary.total_invested_capital), "0");
  EXPECT_EQ(text(summary.current_market_value), "0");
  EXPECT_EQ(text(summary.total_unrealized_pl), "0");
  EXPECT_FALSE(summary.total_unrealized_pl_percent);
  EXPECT_EQ(summary.total_transactions, 0);
  EXPECT_EQ(summary.total_positions, 0);
  EXPECT_EQ(summary.distinct_symbols, 0);
}

TEST_F(ReportingPositionsTest, TwoBuysOfOneSymbolFormOneValuedPosition) {
  set_price("AAPL", 170.1, "usd");
  // The empty currency argument stands for USD, as the reporting currency checked below confirms.
  const auto result = positions(
      {buy("AAPL", "Stock", 10, 150.5, 1.0), buy("AAPL", "ETF", 5, 160.25, 0.5, "USD", QDate(2024, 4, 2))}, "");
  ASSERT_EQ(result.size(), 1u);
  const auto& position = result.front();
  EXPECT_EQ(position.asset_type, "Stock");  // of the first transaction
  EXPECT_EQ(position.reporting_currency, "USD");
  EXPECT_EQ(text(position.total_quantity), "15.0");
  // Fees are part of the invested amount: 10 × 150.5 + 1.0 = 1506 and 5 × 160.25 + 0.5 = 801.75,
  // together 2307.75. Divided by 15 shares this gives the average cost of 153.85.
  EXPECT_EQ(text(position.total_invested), "2307.7500");
  EXPECT_EQ(text(position.average_cost), "153.850");
  EXPECT_EQ(text(position.latest_price), "170.10");
  EXPECT_EQ(text(position.market_value), "2551.500");
  EXPECT_EQ(text(position.unrealized_pl), "243.7500");
  // 243.75 / 2307.75 × 100, carried to 28 significant digits. A change in the division precision
  // or in the order of the operations can show up here.
  EXPECT_EQ(text(position.unrealized_pl_percent), "10.56223594410139746506337342");
}

TEST_F(ReportingPositionsTest, ForeignBuyUsesTradeDateRateAndQuoteUsesLatestRate) {
  set_trade_rate("EUR", TRADE_DAY, 1.1);
  set_trade_rate("EUR", TRADE_DAY.addDays(-1), 9.0);  // another date: must not be used
  set_trade_rate("USD", TRADE_DAY, 9.0);              // another currency: must not be used
  set_latest_rate("EUR", 1.2);
  // The quote's currency is untidy on purpose: it has to be trimmed and upper-cased before it can
  // match the "EUR" rate.
  set_price("SAP", 100.0, " eur ");
  const auto result = positions({buy("SAP", "Stock", 4, 90.0, 2.0, "eur")});
  ASSERT_EQ(result.size(), 1u);
  // The fee is converted along with the price, at the trade-date rate: (4 × 90 + 2) × 1.1 = 398.2.
  // The value uses the latest rate instead, 100 × 1.2 × 4 = 480, so the profit of 81.8 includes
  // the currency movement.
  EXPECT_EQ(text(result[0].total_invested), "398.200");
  EXPECT_EQ(text(result[0].average_cost), "99.55");
  EXPECT_EQ(text(result[0].latest_price), "120.00");
  EXPECT_EQ(text(result[0].market_value), "480.000");
  EXPECT_EQ(text(result[0].unrealized_pl), "81.800");
  EXPECT_EQ(text(result[0].unrealized_pl_percent), "20.54244098442993470617780010");
}

TEST_F(ReportingPositionsTest, QuoteWithoutCurrencyFallsBackToTheSingleTradeCurrency) {
  set_trade_rate("EUR", TRADE_DAY, 2.0);
  set_latest_rate("EUR", 2.0);
  const PriceQuote no_currency = priced_quote(10.0, QStringLiteral("  "));  // blank: unknown
  set_quote("EUONLY", no_currency);
  // The same quote serves both symbols, so the different outcomes below come from the currencies
  // of their trades alone.
  set_quote("MIXED", no_currency);

  const auto result =
      positions({buy("EUONLY", "Stock", 3, 10.0, 0.0, "EUR"), buy("MIXED", "Stock", 1, 10.0, 0.0, "USD"),
                 buy("MIXED", "Stock", 1, 10.0, 0.0, "EUR")});
  const auto& euro_only = find(result, "EUONLY");
  EXPECT_EQ(text(euro_only.latest_price), "20.00");  // taken as EUR, converted
  EXPECT_EQ(text(euro_only.market_value), "60.000");

  const auto& mixed = find(result, "MIXED");
  EXPECT_EQ(text(mixed.total_invested), "30.000");  // 10.0×1.0 + 10.0×2.0
  // With trades in both USD and EUR there is no single currency to assume for the quote. The price
  // stays absent, and so does everything computed from it, while the invested amount is still
  // known.
  EXPECT_FALSE(mixed.latest_price);
  EXPECT_FALSE(mixed.market_value);
  EXPECT_FALSE(mixed.unrealized_pl);
  EXPECT_FALSE(mixed.unrealized_pl_percent);
}

TEST_F(ReportingPositionsTest, UnknownTradeCurrencyLeavesInvestedFiguresAbsent) {
  set_price("GBX", 5.0, "USD");
  set_price("BLANK", 5.0, "USD");
  set_trade_rate("GBP", TRADE_DAY, std::nullopt);  // asked, none; the blank code was never asked
  // A currency of spaces is not the same as an empty one: it is treated as unknown, whereas an
  // empty string counts as USD.
  const auto result = positions({buy("GBX", "Stock", 2, 4.0, 0.0, "GBP"), buy("BLANK", "Stock", 2, 4.0, 0.0, "   ")});
  for (const auto& position : result) {
    SCOPED_TRACE(position.symbol.toStdString());
    EXPECT_FALSE(position.total_invested);
    EXPECT_FALSE(position.average_cost);
    EXPECT_FALSE(position.unrealized_pl);
    EXPECT_FALSE(position.unrealized_pl_percent);
    // The value needs just the quantity and the USD quote, 2 × 5.0 = 10, so an unknown trade
    // currency does not remove it.
    EXPECT_EQ(text(position.market_value), "10.000");
  }
}

TEST_F(ReportingPositionsTest, AbsentOrEmptyTradeCurrencyCountsAsUsd) {
  set_price("X", 1.0, std::nullopt);
  set_trade_rate("USD", TRADE_DAY, 1.0);  // the only rates there are
  set_latest_rate("USD", 1.0);
  const std::vector<Transaction> transactions = {buy("X", "Stock", 1, 2.0, 0.0, std::nullopt),
                                                 buy("X", "Stock", 1, 2.0, 0.0, "")};
  // Calls the calculation directly, without the helper that adds equal-currency rates. The amounts
  // can therefore only come from the USD rates set above, which shows that both rows look up
  // "USD".
  const auto result = compute_reporting_positions(transactions, "USD", inputs);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(text(result[0].total_invested), "4.000");
  EXPECT_EQ(text(result[0].latest_price), "1.00");  // the single currency USD
}

TEST_F(ReportingPositionsTest, AnUndatedTransactionMakesInvestedAbsent) {
  set_trade_rate("EUR", TRADE_DAY, 1.5);
  set_latest_rate("EUR", 1.5);
  set_price("ASML", 700.0, "EUR");
  const auto result =
      positions({buy("ASML", "Stock", 1, 600.0, 0.0, "EUR", std::nullopt), buy("ASML", "Stock", 1, 650.0, 0.0, "EUR")});
  // One undated purchase blanks the invested amount of the whole position. The dated row alone
  // would give 650 × 1.5 = 975, which would pass for the full cost. The value needs no trade date:
  // 2 × 700 × 1.5 = 2100.
  EXPECT_FALSE(result[0].total_invested);
  EXPECT_FALSE(result[0].average_cost);
  EXPECT_EQ(text(result[0].market_value), "2100.000");
}

TEST_F(ReportingPositionsTest, UnusableQuotesAndMissingRatesLeaveThePriceAbsent) {
  PriceQuote failed_with_price;  // a price without success does not count
  failed_with_price.price = Decimal::from_double(5.0);
  failed_with_price.currency = QStringLiteral("USD");
  set_quote("FAILED", failed_with_price);
  PriceQuote success_without_price;
  success_without_price.success = true;
  success_without_price.currency = QStringLiteral("USD");
  set_quote("NOPRICE", success_without_price);
  set_price("NORATE", 5.0, "BTC");
  set_latest_rate("BTC", std::nullopt);  // asked, none
  set_price("NOTASKED", 5.0, "EUR");     // no EUR rate at all
  set_quote("BROKEN", std::nullopt);     // the provider raised
  // UNKNOWN has no quote entry.

  const auto result =
      positions({buy("FAILED", "Stock", 1, 1.0), buy("NOPRICE", "Stock", 1, 1.0), buy("NORATE", "Stock", 1, 1.0),
                 buy("NOTASKED", "Stock", 1, 1.0), buy("BROKEN", "Stock", 1, 1.0), buy("UNKNOWN", "Stock", 1, 1.0)});
  ASSERT_EQ(result.size(), 6u);
  // Six different causes must all end in the same absent price. The trace names the symbol, so a
  // failure shows which cause broke.
  for (const auto& position : result) {
    SCOPED_TRACE(position.symbol.toStdString());
    EXPECT_FALSE(position.latest_price);
    EXPECT_FALSE(position.market_value);
    EXPECT_FALSE(position.unrealized_pl);
    // The cost comes from the transaction and its trade-date rate, so quote trouble must not touch
    // it.
    EXPECT_EQ(text(position.total_invested), "1.000");
  }
}

TEST_F(ReportingPositionsTest, AnUnusableQuoteCarriesItsFailureToThePosition) {
  // One row per failure kind, plus a quote that failed without giving a kind.
  struct Case {
    const char* symbol;
    std::optional<MarketDataFailure> failure;
  };
  const Case cases[] = {
      {"DOWN", MarketDataFailure::Unreachable},
      {"NOSUCH", MarketDataFailure::UnknownSymbol},
      {"QUIET", MarketDataFailure::NoPrice},
      {"ODD", MarketDataFailure::Other},
      {"UNTOLD", std::nullopt},
  };
  std::vector<Transaction> transactions;
  for (const Case& c : cases) {
    // Neither a price nor success is set, so the quote is unusable and the failure field is the
    // one thing that varies.
    PriceQuote quote;
    quote.symbol = QString::fromLatin1(c.symbol);
    quote.error_message = QStringLiteral("no quote");
    quote.failure = c.failure;
    set_quote(QString::fromLatin1(c.symbol), quote);
    transactions.push_back(buy(c.symbol, "Stock", 1, 1.0));
  }
  set_quote("BROKEN", std::nullopt);  // the provider raised: nothing to tell
  transactions.push_back(buy("BROKEN", "Stock", 1, 1.0));
  set_price("FINE", 2.0);
  transactions.push_back(buy("FINE", "Stock", 1, 1.0));
  set_price("NORATE", 5.0, "BTC");  // priced, but the rate is missing: no lookup failure
  set_latest_rate("BTC", std::nullopt);
  transactions.push_back(buy("NORATE", "Stock", 1, 1.0));

  const auto result = positions(transactions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // The failure is passed on unchanged. For "UNTOLD" that means it stays absent and is not
    // replaced by a general kind.
    EXPECT_EQ(find(result, QString::fromLatin1(c.symbol)).price_failure, c.failure);
  }
  EXPECT_FALSE(find(result, "BROKEN").price_failure);
  EXPECT_FALSE(find(result, "FINE").price_failure);
  // A missing rate leaves the price absent as well, but the quote itself succeeded, so there is no
  // lookup failure to report.
  EXPECT_FALSE(find(result, "NORATE").price_failure);
  EXPECT_FALSE(find(result, "NORATE").latest_price);
}

// Each absent figure carries why it is absent, for the pages to say next to their totals.
TEST_F(ReportingPositionsTest, EachMissingFigureCarriesWhyItIsMissing) {
  const QDate early(2024, 1, 5);
  const QDate late(2024, 3, 2);
  PriceQuote down;
  down.error_message = QStringLiteral("no reply");
  down.failure = MarketDataFailure::Unreachable;
  set_quote("DOWN", down);
  set_quote("BROKEN", std::nullopt);  // the provider raised
  set_price("NORATE", 5.0, "BTC");
  set_latest_rate("BTC", std::nullopt);
  set_price("MIXED", 5.0, std::nullopt);  // no currency of its own, trades in two
  set_trade_rate("EUR", TRADE_DAY, 1.5);
  // Quoted in USD, so this position has a value and the missing EUR trade-date rates affect its
  // invested amount alone.
  set_price("OLDEUR", 5.0);
  // The later date is entered first, and its row comes first below as well, so reporting the first
  // date met would give the wrong answer.
  set_trade_rate("EUR", late, std::nullopt);
  set_trade_rate("EUR", early, std::nullopt);
  // This symbol gets two problems at once: a purchase on the early date, whose EUR rate is absent,
  // and a purchase with no date at all. Just one reason can be reported, so the test fixes which
  // one wins.
  set_price("UNDATED", 5.0);
  set_price("FINE", 5.0);

  const auto result =
      positions({buy("DOWN", "Stock", 1, 1.0), buy("BROKEN", "Stock", 1, 1.0), buy("NORATE", "Stock", 1, 1.0),
                 buy("MIXED", "Stock", 1, 1.0), buy("MIXED", "Stock", 1, 1.0, 0.0, "EUR"),
                 buy("OLDEUR", "Stock", 1, 1.0, 0.0, "EUR", late), buy("OLDEUR", "Stock", 1, 1.0, 0.0, "EUR", early),
                 buy("UNDATED", "Stock", 1, 1.0, 0.0, "EUR", early),
                 buy("UNDATED", "Stock", 1, 1.0, 0.0, "USD", std::nullopt), buy("FINE", "Stock", 1, 1.0)});
  // The two sides are independent: a position can lack its value, its invested amount, or neither.
  // An empty optional means the figure must be present.
  struct Case {
    const char* symbol;
    std::optional<Omission> value;
    std::optional<Omission> invested;
  };
  // The defaults stand for details that do not apply to a reason. The comparison covers the whole
  // record, so an unexpected currency, date or failure is caught too.
  const auto omission = [](const char* symbol, OmissionReason reason, const char* currency = "",
                           std::optional<QDate> date = std::nullopt,
                           std::optional<MarketDataFailure> failure = std::nullopt) {
    return Omission{QString::fromLatin1(symbol), reason, QString::fromLatin1(currency), date, failure};
  };
  const Case cases[] = {
      {"DOWN", omission("DOWN", OmissionReason::NoPrice, "", std::nullopt, MarketDataFailure::Unreachable), {}},
      {"BROKEN", omission("BROKEN", OmissionReason::NoPrice), {}},
      {"NORATE", omission("NORATE", OmissionReason::NoPriceRate, "BTC"), {}},
      {"MIXED", omission("MIXED", OmissionReason::UnknownPriceCurrency), {}},
      // The earliest unrated date, whatever the order of the rows.
      {"OLDEUR", {}, omission("OLDEUR", OmissionReason::NoTradeDateRate, "EUR", early)},
      // An undated purchase is named before a missing rate: no rate can ever fix it.
      {"UNDATED", {}, omission("UNDATED", OmissionReason::NoTradeDate)},
      {"FINE", {}, {}},
  };
  std::vector<Omission> values;
  std::vector<Omission> invested;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const ReportingPositionSummary& position = find(result, QString::fromLatin1(c.symbol));
    EXPECT_EQ(position.value_omission, c.value);
    EXPECT_EQ(position.invested_omission, c.invested);
    // A figure and its reason exclude each other: the figure is present exactly when no omission
    // is given, so a page never has a blank without an explanation.
    EXPECT_EQ(position.market_value.has_value(), !c.value);
    EXPECT_EQ(position.total_invested.has_value(), !c.invested);
  }
  // The expected lists are built from the result itself, since the case table is not in position
  // order.
  for (const ReportingPositionSummary& position : result) {
    if (position.value_omission)
      values.push_back(*position.value_omission);
    if (position.invested_omission)
      invested.push_back(*position.invested_omission);
  }
  EXPECT_EQ(value_omissions(result), values) << "in position order";
  EXPECT_EQ(invested_omissions(result), invested);
}

TEST_F(ReportingPositionsTest, RatesGatheredForAnotherCurrencyDoNotApply) {
  const std::vector<Transaction> transactions = {buy("SAP", "Stock", 2, 10.0, 0.0, "EUR")};
  set_price("SAP", 12.0, "EUR");
  // The inputs are marked as gathered for USD, so the EUR rates added next mean EUR to USD.
  MarketInputs in_usd = gathered(transactions, "USD");
  in_usd.trade_date_rates.insert({"EUR", TRADE_DAY}, Decimal::from_double(1.1));
  in_usd.latest_rates.insert("EUR", Decimal::from_double(1.2));
  const auto valued = compute_reporting_positions(transactions, " usd ", in_usd);
  // 2 × 10 × 1.1 = 22 for the cost and 2 × 12 × 1.2 = 28.8 for the value. The requested " usd "
  // still matches the gathered currency after normalizing.
  EXPECT_EQ(text(valued[0].total_invested), "22.000");
  EXPECT_EQ(text(valued[0].market_value), "28.800");

  // The same rates read as EUR -> EUR would be plainly wrong figures.
  const auto elsewhere = compute_reporting_positions(transactions, "EUR", in_usd);
  // The positions carry the currency that was asked for, but the figures are absent because the
  // rates were gathered for a different one.
  EXPECT_EQ(elsewhere[0].reporting_currency, "EUR");
  EXPECT_FALSE(elsewhere[0].total_invested);
  EXPECT_FALSE(elsewhere[0].latest_price);
}

TEST_F(ReportingPositionsTest, OrderIsInvestedDescendingBySymbolWithAbsentInvestedLast) {
  const auto result = positions({
      buy("ZZZ", "Stock", 1, 1.0, 0.0, "GBP"),  // invested absent
      buy("MMM", "Stock", 1, 50.0),
      buy("BBB", "Stock", 1, 100.0),
      buy("AAA", "Stock", 1, 50.0),
      buy("CCC", "Stock", 1, 1.0, 0.0, "GBP"),  // invested absent
      buy("aaa", "Stock", 1, 100.0),            // separate position, case-sensitive
      buy("AAA", "Stock", 2, 25.0),
  });
  QStringList order;
  for (const auto& position : result)
    order << position.symbol;
  // The two AAA rows add up to 50 + 2 × 25 = 100, which ties with BBB and aaa. The tie goes by
  // symbol with upper case first, then MMM follows with 50. The two GBP symbols have no rate and
  // come last, again by symbol.
  EXPECT_EQ(order, QStringList({"AAA", "BBB", "aaa", "MMM", "CCC", "ZZZ"}));
  EXPECT_EQ(text(result[0].total_invested), "100.000");
}

// Symbols order by code point, as sorted text would: UTF-16 units alone would put characters above
// U+FFFF (stored as surrogates, 0xD800-0xDFFF) before U+E000-U+FFFF.
TEST(CompareCodePoints, OrdersByCodePointAcrossTheSurrogateRange) {
  struct Case {
    const char* name;
    QString left;
    QString right;
    int expected;
  };
  // Building strings from UTF-32 lets the cases name code points directly; QString stores those
  // above U+FFFF as surrogate pairs.
  const auto ucs4 = [](std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
  };
  // U+1F600 is stored starting with 0xD83D, which is less than 0xFF5E, so a plain unit comparison
  // would put the emoji before the tilde. U+D7A3 lies below the surrogates and sorts first either
  // way. U+1F600 and U+1F601 share their first unit, so the second must decide.
  const Case cases[] = {
      {"ascii", "AAA", "BBB", -1},
      {"upper_before_lower", "ZZZ", "aaa", -1},
      {"prefix_first", "AB", "ABC", -1},
      {"equal", "VTI", "VTI", 0},
      {"latin1_after_ascii", "z", ucs4(U"\u00e9"), -1},
      {"fullwidth_tilde_before_emoji", ucs4(U"X\uff5e"), ucs4(U"X\U0001F600"), -1},
      {"emoji_after_fullwidth_tilde", ucs4(U"X\U0001F600"), ucs4(U"X\uff5e"), 1},
      {"private_use_before_supplementary", ucs4(U"\ue000"), ucs4(U"\U00010000"), -1},
      {"hangul_before_supplementary", ucs4(U"\ud7a3"), ucs4(U"\U00010000"), -1},
      {"supplementary_by_code_point", ucs4(U"\U00010000"), ucs4(U"\U0001D11E"), -1},
      {"same_high_surrogate_low_decides", ucs4(U"\U0001F600"), ucs4(U"\U0001F601"), -1},
  };
  for (const Case& c : cases) {
    // The result is compared exactly, so callers get -1, 0 or 1 and not just a sign.
    EXPECT_EQ(compare_code_points(c.left, c.right), c.expected) << c.name;
    // Swapping the arguments must negate the result; a sort that relies on this comparison needs
    // that symmetry.
    EXPECT_EQ(compare_code_points(c.right, c.left), -c.expected) << c.name << " (swapped)";
  }
}

TEST_F(ReportingPositionsTest, EqualInvestedSymbolsAboveTheBasicPlaneSortLast) {
  const QString emoji = QString::fromUcs4(U"X\U0001F600");
  const QString tilde = QString::fromUcs4(U"X\uff5e");
  const auto result = positions({
      buy(emoji, "Crypto", 1, 10.0),
      buy(tilde, "Crypto", 1, 10.0),
      buy("XA", "Crypto", 1, 10.0),
  });
  QStringList order;
  for (const auto& position : result)
    order << position.symbol;
  // All three cost the same, so the symbol alone decides. This shows that the position sort uses
  // code point order, not just that the comparison function works by itself.
  EXPECT_EQ(order, QStringList({"XA", tilde, emoji}));
}

TEST_F(ReportingPositionsTest, ZeroQuantityGivesAbsentAverageCost) {
  const auto result = positions({buy("ZERO", "Stock", 0, 10.0, 1.0)});
  // The fee counts even though no shares were bought: 0 × 10 + 1 = 1. Without a quantity to divide
  // by, the average cost is absent rather than zero.
  EXPECT_EQ(text(result[0].total_invested), "1.000");
  EXPECT_FALSE(result[0].average_cost);
}

TEST_F(ReportingPositionsTest, LiveSummarySumsOnlyThePositionsThatHaveTheFigure) {
  set_price("A", 12.0);
  set_price("B", 30.0);
  // C has no price.
  const DashboardSummary summary = live(
      {buy("A", "Stock", 10, 10.0), buy("B", "ETF", 2, 25.0), buy("C", "Bond", 5, 20.0), buy("A", "Stock", 1, 10.0)});
  // 11 × 10 for A, 2 × 25 for B and 5 × 20 for C give 260. C has no price, so it adds to the
  // capital but not to the value or the profit, and value minus capital does not equal the profit
  // here: 192 - 260 is -68, not 32.
  EXPECT_EQ(text(summary.total_invested_capital), "260.000");  // all three
  EXPECT_EQ(text(summary.current_market_value), "192.000");    // 132 + 60
  EXPECT_EQ(text(summary.total_unrealized_pl), "32.000");      // 22 + 10
  // The partial profit over the capital of all three.
  EXPECT_EQ(text(summary.total_unrealized_pl_percent), "12.30769230769230769230769231");
  // Transactions are counted by row, positions by symbol: the two rows of A make one position.
  EXPECT_EQ(summary.total_transactions, 4);
  EXPECT_EQ(summary.total_positions, 3);
  EXPECT_EQ(summary.distinct_symbols, 3);
}

TEST_F(ReportingPositionsTest, LiveSummaryWithNothingKnownHasAbsentTotals) {
  const DashboardSummary summary = live({buy("A", "Stock", 1, 1.0, 0.0, "GBP")});
  // A position exists but none of its figures is known, so the totals are absent. A zero here
  // would be mistaken for the known zero of an empty portfolio.
  EXPECT_FALSE(summary.total_invested_capital);
  EXPECT_FALSE(summary.current_market_value);
  EXPECT_FALSE(summary.total_unrealized_pl);
  EXPECT_FALSE(summary.total_unrealized_pl_percent);
  EXPECT_EQ(summary.total_positions, 1);
}

TEST(AggregatePositions, NativeTotalsSortedByInvestedThenSymbol) {
  // No rates are involved: the 2 × 10 EUR of B counts as 20 at face value and so ties with the 20
  // USD of A.
  const auto result = aggregate_positions({
      buy("B", "ETF", 2, 10.0, 0.0, "EUR"),
      buy("A", "Stock", 1, 20.0),
      buy("C", "Bond", 4, 12.5, 0.5),
      buy("ZERO", "Stock", 0, 10.0),
      buy("C", "Stock", 1, 1.0),
  });
  ASSERT_EQ(result.size(), 4u);
  EXPECT_EQ(result[0].symbol, "C");
  EXPECT_EQ(result[0].asset_type, "Bond");
  EXPECT_EQ(text(result[0].total_quantity), "5.0");
  // 4 × 12.5 + 0.5 = 50.5 from the first row of C plus 1 from the second gives 51.5, and over 5
  // units that averages 10.3. The asset type comes from the first row.
  EXPECT_EQ(text(result[0].total_invested), "51.50");
  EXPECT_EQ(text(result[0].average_cost), "10.3");
  EXPECT_EQ(result[1].symbol, "A");  // ties at 20 by symbol
  EXPECT_EQ(result[2].symbol, "B");
  EXPECT_EQ(result[3].symbol, "ZERO");
  // Unlike the reporting positions, which leave the average absent, this aggregation gives zero
  // when the quantity is zero.
  EXPECT_EQ(text(result[3].average_cost), "0");
}

}  // namespace
}  // namespace tallyvane
