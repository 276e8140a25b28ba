#include "analytics/transaction_builder.h"
#include "app/domain/positions.h"
#include "app/domain/value_history.h"
#include "support/core/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyvane {
namespace {

// March 2024: Monday the 4th to Sunday the 24th.
QDate march(int day) { return QDate(2024, 3, day); }

Transaction with_id(Transaction row, std::int64_t id) {
  row.id = id;
  return row;
}

std::vector<StoredClose> closes(const std::vector<std::pair<int, double>>& by_day) {
  std::vector<StoredClose> result;
  for (const auto& [day, close] : by_day) {
    result.push_back(StoredClose{march(day), close, std::nullopt});
  }
  return result;
}

std::vector<DatedRate> rates(const std::vector<std::pair<int, const char*>>& by_day) {
  std::vector<DatedRate> result;
  for (const auto& [day, rate] : by_day) {
    result.push_back(DatedRate{march(day), dec(rate)});
  }
  return result;
}

// Three symbols valued in USD:
// - AAA (USD): 10 bought at 100 + 1 fee on the 4th, a 2:1 split on Monday the 11th (the market's
//   and the user's SPLIT row), 5 sold at 58 − 2 fee on the 19th, a dividend of 3 less 0.45 tax on
//   the 20th; no close on Friday the 15th (a holiday). Yahoo's closes before the split are halved
//   (real 100, 102, 104, 103, 105). One more buy without a date.
// - BBB (EUR): 4 bought at 50 + 2 fee on Sunday the 10th, at Friday's rate 1.10. The EUR rates stop
//   after the 12th and start again on the 21st: carried to the 19th (7 days), none on the 20th.
// - CCC: a fund without a ticker, 2 bought at 1000 on the 6th, priced by hand on the 8th and 15th.
ValueHistoryInputs portfolio() {
  ValueHistoryInputs inputs;
  inputs.reporting_currency = QStringLiteral("USD");
  inputs.last_day = march(24);
  inputs.transactions = {
      with_id(TransactionBuilder(QStringLiteral("AAA")).quantity(10).unit_price(100).fees(1).date(march(4)), 1),
      with_id(TransactionBuilder(QStringLiteral("CCC")).quantity(2).unit_price(1000).date(march(6)), 2),
      with_id(TransactionBuilder(QStringLiteral("BBB"))
                  .quantity(4)
                  .unit_price(50)
                  .fees(2)
                  .currency(QStringLiteral("EUR"))
                  .date(march(10)),
              3),
      with_id(TransactionBuilder(QStringLiteral("AAA")).split(2, 1).date(march(11)), 4),
      with_id(TransactionBuilder(QStringLiteral("AAA")).sell().quantity(5).unit_price(58).fees(2).date(march(19)), 5),
      with_id(TransactionBuilder(QStringLiteral("AAA")).dividend(3, 0.45).date(march(20)), 6),
      with_id(TransactionBuilder(QStringLiteral("AAA")).quantity(7).unit_price(1).date(std::nullopt), 7),
  };
  SymbolMarketData aaa;
  aaa.currency = QStringLiteral("USD");
  aaa.closes = closes({{4, 50},
                       {5, 51},
                       {6, 52},
                       {7, 51.5},
                       {8, 52.5},
                       {11, 53},
                       {12, 54},
                       {13, 55},
                       {14, 56},
                       {18, 57},
                       {19, 58},
                       {20, 59},
                       {21, 60},
                       {22, 61}});
  aaa.splits = {SplitEvent{march(11), Decimal(2), Decimal(1)}};
  inputs.market.insert(QStringLiteral("AAA"), aaa);
  SymbolMarketData bbb;
  bbb.currency = QStringLiteral("EUR");
  bbb.closes = closes({{4, 48},
                       {5, 48},
                       {6, 48},
                       {7, 48},
                       {8, 49},
                       {11, 51},
                       {12, 52},
                       {13, 53},
                       {14, 54},
                       {15, 55},
                       {18, 56},
                       {19, 57},
                       {20, 58},
                       {21, 59},
                       {22, 60}});
  inputs.market.insert(QStringLiteral("BBB"), bbb);
  SymbolMarketData ccc;
  ccc.manual_prices = {ManualPrice{QString(), march(8), Decimal::from_string("1010"), QStringLiteral("USD")},
                       ManualPrice{QString(), march(15), Decimal::from_string("1020"), QStringLiteral("USD")}};
  inputs.market.insert(QStringLiteral("CCC"), ccc);
  inputs.rates.insert(QStringLiteral("EUR"),
                      rates({{8, "1.10"}, {11, "1.20"}, {12, "1.25"}, {21, "1.30"}, {22, "1.30"}}));
  return inputs;
}

const DailyValue& on(const std::vector<DailyValue>& days, const QDate& day) {
  for (const DailyValue& entry : days) {
    if (entry.day == day) {
      return entry;
    }
  }
  throw std::logic_error("no entry for " + day.toString(Qt::ISODate).toStdString());
}

// --- the figures, checked by hand ----------------------------------------------------------

struct DayCase {
  const char* name;
  int day;
  const char* value;
  const char* invested;
  const char* flow;
  const char* income;
  int value_gaps;
};

const DayCase DAY_CASES[] = {
    // AAA 10 × 50 × 2 (the close halved for the later split, multiplied back); cost 10 × 100 + 1.
    {"FirstBuy", 4, "1000", "1001", "1001", "0", 0},
    // AAA 10 × 52 × 2 = 1040; CCC bought but not priced yet: left out and counted.
    {"ManualFundNotPricedYet", 6, "1040", "3001", "2000", "0", 1},
    // AAA 10 × 52.5 × 2 = 1050; CCC 2 × 1010 = 2020.
    {"ManualPrice", 8, "3070", "3001", "0", "0", 0},
    // Saturday: Friday's figures carried.
    {"Saturday", 9, "3070", "3001", "0", "0", 0},
    // Sunday buy of BBB at Friday's rate: 4 × 50 + 2 = 202 EUR × 1.10 = 222.2; valued
    // 4 × 49 × 1.10 = 215.6. 1050 + 215.6 + 2020.
    {"EuroBuyOnSunday", 10, "3285.6", "3223.2", "222.2", "0", 0},
    // The split day: AAA 20 × 53 = 1060; BBB 4 × 51 × 1.20 = 244.8; CCC 2020.
    {"SplitDay", 11, "3324.8", "3223.2", "0", "0", 0},
    // Holiday: AAA Thursday's 56 × 20 = 1120; BBB 4 × 55 × 1.25 (rate of the 12th) = 275; CCC 2 × 1020.
    {"Holiday", 15, "3435", "3223.2", "0", "0", 0},
    // Sell 5: proceeds 5 × 58 − 2 = 288; cost taken away 1001 ÷ 20 × 5 = 250.25. AAA 15 × 58 = 870;
    // BBB 4 × 57 × 1.25 = 285 (the rate of the 12th, 7 days old); CCC 2040.
    {"PartialSell", 19, "3195", "2972.95", "-288", "0", 0},
    // BBB's rate is 8 days old: left out. AAA 15 × 59 = 885 + CCC 2040; dividend 3 − 0.45.
    {"MissingRate", 20, "2925", "2972.95", "0", "2.55", 1},
    // AAA 15 × 60 = 900; BBB 4 × 59 × 1.30 = 306.8; CCC 2040.
    {"RateAgain", 21, "3246.8", "2972.95", "0", "0", 0},
    // Sunday: AAA 15 × 61 = 915; BBB 4 × 60 × 1.30 = 312; CCC 2040.
    {"LastDay", 24, "3267", "2972.95", "0", "0", 0},
};

class ValueHistoryDayTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(ValueHistoryDayTest, DayFiguresAreTheHandCheckedOnes) {
  const DayCase& expected = GetParam();
  ValueHistory history;
  history.rebuild(portfolio());
  const DailyValue& day = on(history.days(), march(expected.day));
  EXPECT_EQ(day.value, dec(expected.value));
  EXPECT_EQ(day.invested, dec(expected.invested));
  EXPECT_EQ(day.flow, dec(expected.flow));
  EXPECT_EQ(day.income, dec(expected.income));
  EXPECT_EQ(day.value_gaps, expected.value_gaps);
  EXPECT_EQ(day.invested_gaps, 0);
  EXPECT_EQ(day.complete(), expected.value_gaps == 0);
}

INSTANTIATE_TEST_SUITE_P(Portfolio, ValueHistoryDayTest, ::testing::ValuesIn(DAY_CASES), CaseName());

TEST(ValueHistoryTest, EveryCalendarDayFromTheFirstTransactionToTheLastDay) {
  ValueHistory history;
  history.rebuild(portfolio());
  ASSERT_EQ(history.days().size(), 21u);
  for (std::size_t i = 0; i < history.days().size(); ++i) {
    EXPECT_EQ(history.days()[i].day, march(4).addDays(static_cast<qint64>(i)));
  }
  // The undated buy cannot be placed on a day: it is counted, and AAA's figures leave it out.
  EXPECT_EQ(history.undated_rows(), 1);
  EXPECT_EQ(history.refused_rows(), 0);
}

TEST(ValueHistoryTest, SymbolPartsAddUpToTheTotals) {
  ValueHistory history;
  history.rebuild(portfolio());
  const std::vector<DailyValue> aaa = history.symbol_days(QStringLiteral("AAA"));
  EXPECT_EQ(on(aaa, march(19)).value, dec("870"));
  EXPECT_EQ(on(aaa, march(19)).flow, dec("-288"));
  EXPECT_EQ(on(aaa, march(20)).income, dec("2.55"));
  const std::vector<DailyValue> bbb = history.symbol_days(QStringLiteral("BBB"));
  EXPECT_EQ(on(bbb, march(9)).value, dec("0"));  // not held yet
  EXPECT_EQ(on(bbb, march(20)).value_gaps, 1);
  for (const DailyValue& day : history.days()) {
    Decimal value;
    Decimal invested;
    int gaps = 0;
    for (const QString& symbol : history.symbols()) {
      const DailyValue part = on(history.symbol_days(symbol), day.day);
      value += part.value;
      invested += part.invested;
      gaps += part.value_gaps;
    }
    EXPECT_EQ(value, day.value) << day.day.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(invested, day.invested);
    EXPECT_EQ(gaps, day.value_gaps);
  }
}

// What the Positions page shows for the same rates: the cost of each symbol on the last day.
TEST(ValueHistoryTest, InvestedAgreesWithThePositionsPage) {
  ValueHistoryInputs inputs = portfolio();
  inputs.transactions.pop_back();  // the undated buy: the page cannot convert it either
  ValueHistory history;
  history.rebuild(inputs);
  MarketInputs market;
  market.reporting_currency = QStringLiteral("USD");
  for (const Transaction& row : inputs.transactions) {
    const bool euro = row.currency == QStringLiteral("EUR");
    market.trade_date_rates.insert({euro ? QStringLiteral("EUR") : QStringLiteral("USD"), *row.transaction_date},
                                   euro ? dec("1.10") : dec("1.0"));
  }
  for (const ReportingPositionSummary& position : compute_reporting_positions(inputs.transactions, "USD", market)) {
    const DailyValue last = history.symbol_days(position.symbol).back();
    EXPECT_EQ(last.invested, *position.total_invested) << position.symbol.toStdString();
  }
}

// --- prices ---------------------------------------------------------------------------------

struct PriceCase {
  const char* name;
  std::function<void(ValueHistoryInputs&)> change;
  int day;
  const char* aaa_value;
  int aaa_gaps;
};

const PriceCase PRICE_CASES[] = {
    // Closes fetched before the split were not adjusted for it: they are not multiplied back.
    {"ClosesFetchedBeforeTheSplitKeepTheirPrice",
     [](ValueHistoryInputs& inputs) {
       SymbolMarketData& aaa = inputs.market[QStringLiteral("AAA")];
       const double real[] = {100, 102, 104, 103, 105};
       for (int i = 0; i < 5; ++i) {
         aaa.closes[static_cast<std::size_t>(i)].close = real[i];
         aaa.closes[static_cast<std::size_t>(i)].fetched_on = march(9);
       }
     },
     8, "1050", 0},
    // A 1:4 reverse split on the 11th instead: the holding becomes 2.5, closes before it were ×4.
    {"ReverseSplit",
     [](ValueHistoryInputs& inputs) {
       inputs.market[QStringLiteral("AAA")].splits = {SplitEvent{march(11), Decimal(1), Decimal(4)}};
       inputs.transactions[3] = with_id(TransactionBuilder(QStringLiteral("AAA")).split(1, 4).date(march(11)), 4);
       inputs.transactions.erase(inputs.transactions.begin() + 4);  // the sell of 5 is more than 2.5
     },
     8, "131.25", 0},  // 10 × 52.5 ÷ 4
    // Splits the market reports are read in date order whatever order they come in; one after the
    // last day still applies to every day (the closes are adjusted for it).
    {"SplitsInAnyOrder",
     [](ValueHistoryInputs& inputs) {
       inputs.market[QStringLiteral("AAA")].splits.insert(inputs.market[QStringLiteral("AAA")].splits.begin(),
                                                          SplitEvent{march(28), Decimal(3), Decimal(1)});
     },
     19, "2610", 0},  // 15 × 58 × 3
    // Before a symbol's first close there is no price, however long the symbol is held.
    {"NoCloseYet",
     [](ValueHistoryInputs& inputs) {
       auto& aaa = inputs.market[QStringLiteral("AAA")].closes;
       aaa.erase(aaa.begin(), aaa.begin() + 5);
     },
     8, "0", 1},
    // A close carries forward without limit.
    {"CloseCarriedForAWeek",
     [](ValueHistoryInputs& inputs) {
       auto& aaa = inputs.market[QStringLiteral("AAA")].closes;
       aaa.resize(9);  // up to the 14th
     },
     22, "840", 0},  // 15 × 56
    // Manual prices count only for a symbol without market closes.
    {"ClosesWinOverManualPrices",
     [](ValueHistoryInputs& inputs) {
       inputs.market[QStringLiteral("AAA")].manual_prices = {
           ManualPrice{QString(), march(4), Decimal::from_string("1"), QStringLiteral("USD")}};
     },
     8, "1050", 0},
    // Closes without a currency are in the symbol's single trade currency.
    {"CloseCurrencyFromTheTrades",
     [](ValueHistoryInputs& inputs) { inputs.market[QStringLiteral("AAA")].currency.reset(); }, 8, "1050", 0},
    // A currency with no rates at all leaves the symbol out on every day it is held.
    {"CurrencyWithoutRates",
     [](ValueHistoryInputs& inputs) { inputs.market[QStringLiteral("AAA")].currency = QStringLiteral("CHF"); }, 8, "0",
     1},
};

class ValueHistoryPriceTest : public ::testing::TestWithParam<PriceCase> {};

TEST_P(ValueHistoryPriceTest, SymbolValueOnTheDay) {
  ValueHistoryInputs inputs = portfolio();
  GetParam().change(inputs);
  ValueHistory history;
  history.rebuild(inputs);
  const DailyValue aaa = on(history.symbol_days(QStringLiteral("AAA")), march(GetParam().day));
  EXPECT_EQ(aaa.value, dec(GetParam().aaa_value));
  EXPECT_EQ(aaa.value_gaps, GetParam().aaa_gaps);
}

INSTANTIATE_TEST_SUITE_P(Prices, ValueHistoryPriceTest, ::testing::ValuesIn(PRICE_CASES), CaseName());

TEST(ValueHistoryTest, ManualPricesInTheirOwnCurrency) {
  ValueHistoryInputs inputs = portfolio();
  inputs.market[QStringLiteral("CCC")].manual_prices.push_back(
      ManualPrice{QString(), march(21), Decimal::from_string("900"), QStringLiteral("eur")});
  ValueHistory history;
  history.rebuild(inputs);
  const std::vector<DailyValue> ccc = history.symbol_days(QStringLiteral("CCC"));
  EXPECT_EQ(on(ccc, march(20)).value, dec("2040"));
  EXPECT_EQ(on(ccc, march(21)).value, dec("2340"));  // 2 × 900 × 1.30
}

// Valued in euros: the dollar symbols at the USD rates, the euro one at 1 without any series.
TEST(ValueHistoryTest, AnotherReportingCurrency) {
  ValueHistoryInputs inputs = portfolio();
  inputs.reporting_currency = QStringLiteral(" eur ");
  inputs.rates.insert(QStringLiteral("USD"), rates({{4, "0.9"}, {11, "0.9"}, {18, "0.9"}}));
  ValueHistory history;
  history.rebuild(inputs);
  const DailyValue& day = on(history.days(), march(12));
  EXPECT_EQ(day.value, dec("2998"));       // AAA 20 × 54 × 0.9 = 972; BBB 4 × 52 = 208; CCC 2 × 1010 × 0.9 = 1818
  EXPECT_EQ(day.invested, dec("2902.9"));  // 1001 × 0.9 + 202 + 2000 × 0.9
  EXPECT_TRUE(day.complete());
}

TEST(ValueHistoryTest, TradeWithoutARateLeavesItsCostAndFlowOut) {
  ValueHistoryInputs inputs = portfolio();
  inputs.transactions.push_back(with_id(TransactionBuilder(QStringLiteral("BBB"))
                                            .quantity(1)
                                            .unit_price(50)
                                            .currency(QStringLiteral("EUR"))
                                            .date(march(20)),
                                        8));
  ValueHistory history;
  history.rebuild(inputs);
  const DailyValue& day = on(history.days(), march(20));
  EXPECT_EQ(day.flow_gaps, 1);
  EXPECT_EQ(day.flow, dec("0"));
  EXPECT_EQ(day.invested_gaps, 1);
  EXPECT_EQ(day.invested, dec("2750.75"));  // BBB's cost is unknown now: AAA 750.75 + CCC 2000
  EXPECT_FALSE(day.complete());
}

// On one day the split comes first, whatever the order of the rows: that day's buy is in the new
// shares (20 + 2, not (10 + 2) × 2). A sell of more than is held changes nothing and is counted.
TEST(ValueHistoryTest, RowsOfOneDayTakeEffectInLedgerOrder) {
  ValueHistoryInputs inputs = portfolio();
  inputs.transactions.insert(
      inputs.transactions.begin() + 3,
      with_id(TransactionBuilder(QStringLiteral("AAA")).quantity(2).unit_price(53).date(march(11)), 8));
  inputs.transactions.push_back(
      with_id(TransactionBuilder(QStringLiteral("AAA")).sell().quantity(100).unit_price(60).date(march(21)), 9));
  ValueHistory history;
  history.rebuild(inputs);
  const std::vector<DailyValue> aaa = history.symbol_days(QStringLiteral("AAA"));
  EXPECT_EQ(on(aaa, march(11)).value, dec("1166"));     // 22 × 53
  EXPECT_EQ(on(aaa, march(11)).invested, dec("1107"));  // 1001 + 2 × 53
  EXPECT_EQ(on(aaa, march(21)).value, dec("1020"));     // 17 × 60: the sell of 100 is left out
  EXPECT_EQ(on(aaa, march(21)).flow, dec("0"));
  EXPECT_EQ(history.refused_rows(), 1);
}

TEST(ValueHistoryTest, NoDatedTransactionsGiveNoDays) {
  ValueHistoryInputs inputs = portfolio();
  inputs.transactions = {TransactionBuilder(QStringLiteral("AAA")).date(std::nullopt)};
  ValueHistory history;
  history.rebuild(inputs);
  EXPECT_TRUE(history.days().empty());
  EXPECT_EQ(history.undated_rows(), 1);
}

// --- incremental updates equal a rebuild ----------------------------------------------------

// A symbol whose figures need all 28 digits, so that a total summed in another order would round
// differently: a third of a share (a 1:3 split of one) at long closes and rates.
ValueHistoryInputs long_digits_portfolio() {
  ValueHistoryInputs inputs = portfolio();
  inputs.transactions.push_back(with_id(TransactionBuilder(QStringLiteral("LNG"))
                                            .quantity(1)
                                            .unit_price(123.456789)
                                            .fees(0.01)
                                            .currency(QStringLiteral("EUR"))
                                            .date(march(5)),
                                        20));
  inputs.transactions.push_back(with_id(TransactionBuilder(QStringLiteral("LNG")).split(1, 3).date(march(7)), 21));
  SymbolMarketData lng;
  lng.currency = QStringLiteral("EUR");
  for (int day = 4; day <= 22; ++day) {
    lng.closes.push_back(StoredClose{march(day), 123.456789 + day / 7.0, std::nullopt});
  }
  lng.splits = {SplitEvent{march(7), Decimal(1), Decimal(3)}};
  inputs.market.insert(QStringLiteral("LNG"), lng);
  std::vector<DatedRate>& eur = inputs.rates[QStringLiteral("EUR")];
  eur.insert(eur.begin(), DatedRate{march(4), dec("1.098765432109876")});
  eur.insert(eur.begin() + 1, DatedRate{march(5), dec("1.0912345678901234")});
  return inputs;
}

struct UpdateCase {
  const char* name;
  std::function<void(ValueHistory&)> update;
  bool shows = true;  // whether any day's figures change
};

Transaction aaa_buy(int day, double quantity, std::int64_t id) {
  return with_id(
      TransactionBuilder(QStringLiteral("AAA")).quantity(quantity).unit_price(55.5).fees(0.3).date(march(day)), id);
}

HoldingChange change(HoldingChange::Kind kind, Transaction row) { return HoldingChange{kind, std::move(row)}; }

const UpdateCase UPDATE_CASES[] = {
    {"AddBuyMidway", [](ValueHistory& h) { h.apply(change(HoldingChange::Kind::Add, aaa_buy(13, 3.3, 30))); }},
    {"AddBuyOnTheLastDay", [](ValueHistory& h) { h.apply(change(HoldingChange::Kind::Add, aaa_buy(24, 1, 30))); }},
    {"AddBuyAfterTheLastDay", [](ValueHistory& h) { h.apply(change(HoldingChange::Kind::Add, aaa_buy(27, 1, 30))); },
     false},
    {"AddBuyBeforeTheFirstDay", [](ValueHistory& h) { h.apply(change(HoldingChange::Kind::Add, aaa_buy(1, 2, 30))); }},
    {"AddNewSymbol",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Add,
                      with_id(TransactionBuilder(QStringLiteral("BBB2")).quantity(1).date(march(12)), 30)));
     }},
    {"AddUndatedBuy",
     [](ValueHistory& h) {
       Transaction undated = aaa_buy(12, 1, 30);
       undated.transaction_date.reset();
       h.apply(change(HoldingChange::Kind::Add, undated));
     },
     false},
    {"EditSellQuantity",
     [](ValueHistory& h) {
       h.apply(change(
           HoldingChange::Kind::Edit,
           with_id(
               TransactionBuilder(QStringLiteral("AAA")).sell().quantity(7.5).unit_price(58).fees(2).date(march(19)),
               5)));
     }},
    {"EditSellIntoTooLarge",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Edit,
                      with_id(TransactionBuilder(QStringLiteral("AAA")).sell().quantity(500).date(march(19)), 5)));
     }},
    {"EditMovesABuyToAnotherSymbol",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Edit, with_id(TransactionBuilder(QStringLiteral("AAA"))
                                                             .quantity(4)
                                                             .unit_price(50)
                                                             .fees(2)
                                                             .currency(QStringLiteral("EUR"))
                                                             .date(march(10)),
                                                         3)));
     }},
    {"EditMovesADividendLater",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Edit,
                      with_id(TransactionBuilder(QStringLiteral("AAA")).dividend(3, 0.45).date(march(22)), 6)));
     }},
    {"EditTheFirstBuyLater",
     [](ValueHistory& h) {
       h.apply(change(
           HoldingChange::Kind::Edit,
           with_id(TransactionBuilder(QStringLiteral("AAA")).quantity(10).unit_price(100).fees(1).date(march(8)), 1)));
     }},
    {"EditMovesASymbolsFirstBuyLater",
     [](ValueHistory& h) {
       Transaction buy = h.inputs().transactions[7];  // LNG's buy on the 5th
       buy.transaction_date = march(6);
       h.apply(change(HoldingChange::Kind::Edit, buy));
     }},
    {"EditMovesASymbolsFirstBuyEarlier",
     [](ValueHistory& h) {
       h.apply(
           change(HoldingChange::Kind::Edit,
                  with_id(TransactionBuilder(QStringLiteral("CCC")).quantity(2).unit_price(1000).date(march(5)), 2)));
     }},
    {"DeleteTheDividend",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Delete, with_id(TransactionBuilder(QStringLiteral("AAA")), 6)));
     }},
    {"DeleteTheSplitRow",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Delete, with_id(TransactionBuilder(QStringLiteral("AAA")), 4)));
     }},
    {"DeleteTheLongSymbolsBuy",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Delete, with_id(TransactionBuilder(QStringLiteral("LNG")), 20)));
     }},
    {"NewCloseForOneDay",
     [](ValueHistory& h) {
       SymbolMarketData bbb = h.inputs().market.value(QStringLiteral("BBB"));
       bbb.closes[9].close = 55.55;
       h.set_market_data(QStringLiteral("BBB"), bbb);
     }},
    {"HolidayCloseArrives",
     [](ValueHistory& h) {
       SymbolMarketData aaa = h.inputs().market.value(QStringLiteral("AAA"));
       aaa.closes.insert(aaa.closes.begin() + 9, StoredClose{march(15), 56.7, std::nullopt});
       h.set_market_data(QStringLiteral("AAA"), aaa);
     }},
    {"NewMarketSplit",
     [](ValueHistory& h) {
       SymbolMarketData lng = h.inputs().market.value(QStringLiteral("LNG"));
       lng.splits.push_back(SplitEvent{march(18), Decimal(5), Decimal(2)});
       h.set_market_data(QStringLiteral("LNG"), lng);
     }},
    {"FirstManualPrice",
     [](ValueHistory& h) {
       SymbolMarketData ccc = h.inputs().market.value(QStringLiteral("CCC"));
       ccc.manual_prices.insert(ccc.manual_prices.begin(),
                                ManualPrice{QString(), march(6), Decimal::from_string("990.5"), QStringLiteral("USD")});
       h.set_market_data(QStringLiteral("CCC"), ccc);
     }},
    {"MissingRateFilled",
     [](ValueHistory& h) {
       std::vector<DatedRate> eur = h.inputs().rates.value(QStringLiteral("EUR"));
       eur.insert(eur.end() - 2, DatedRate{march(20), dec("1.2876543210987654")});
       h.set_rates(QStringLiteral("EUR"), eur);
     }},
    {"EarlyRateChanged",
     [](ValueHistory& h) {
       std::vector<DatedRate> eur = h.inputs().rates.value(QStringLiteral("EUR"));
       eur[1].rate = dec("1.0999999999999999");
       h.set_rates(QStringLiteral("EUR"), eur);
     }},
    {"NextDayWithItsClosesAndRate",
     [](ValueHistory& h) {
       for (const QString& symbol : {QStringLiteral("AAA"), QStringLiteral("BBB"), QStringLiteral("LNG")}) {
         SymbolMarketData data = h.inputs().market.value(symbol);
         data.closes.push_back(StoredClose{march(25), 62.125, std::nullopt});
         h.set_market_data(symbol, data);
       }
       std::vector<DatedRate> eur = h.inputs().rates.value(QStringLiteral("EUR"));
       eur.push_back(DatedRate{march(25), dec("1.3123456789012345")});
       h.set_rates(QStringLiteral("EUR"), eur);
       h.set_last_day(march(25));
     }},
    {"NextDayBeforeItsClosesAndRate",
     [](ValueHistory& h) {
       h.set_last_day(march(26));
       std::vector<DatedRate> eur = h.inputs().rates.value(QStringLiteral("EUR"));
       eur.push_back(DatedRate{march(26), dec("1.3123456789012345")});
       h.set_rates(QStringLiteral("EUR"), eur);
       SymbolMarketData lng = h.inputs().market.value(QStringLiteral("LNG"));
       lng.closes.push_back(StoredClose{march(26), 130.0625, std::nullopt});
       h.set_market_data(QStringLiteral("LNG"), lng);
     }},
    {"LastDayReachesALaterBuy",
     [](ValueHistory& h) {
       h.apply(change(HoldingChange::Kind::Add, aaa_buy(27, 1, 30)));
       h.set_last_day(march(28));
     }},
    {"LastDayEarlier", [](ValueHistory& h) { h.set_last_day(march(12)); }},
};

// A total is rounded once, to 28 digits like every Decimal result, however many its parts need.
TEST(ValueHistoryTest, TotalsKeepTwentyEightDigits) {
  ValueHistory history;
  history.rebuild(long_digits_portfolio());
  const boost::multiprecision::cpp_int limit = boost::multiprecision::pow(boost::multiprecision::cpp_int(10), 28);
  for (const DailyValue& day : history.days()) {
    EXPECT_LT(day.value.coefficient(), limit) << text(day.value);
    Decimal sum;
    for (const QString& symbol : history.symbols()) {
      sum += on(history.symbol_days(symbol), day.day).value;
    }
    EXPECT_LE((sum - day.value).abs(), Decimal::from_string("1E-20")) << text(sum) << " " << text(day.value);
  }
}

class ValueHistoryUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(ValueHistoryUpdateTest, UpdateEqualsARebuild) {
  ValueHistory updated;
  updated.rebuild(long_digits_portfolio());
  const std::vector<DailyValue> before = updated.days();
  GetParam().update(updated);

  ValueHistory rebuilt;
  rebuilt.rebuild(updated.inputs());
  EXPECT_EQ(updated.days() != before, GetParam().shows);
  ASSERT_EQ(updated.days().size(), rebuilt.days().size());
  for (std::size_t i = 0; i < rebuilt.days().size(); ++i) {
    EXPECT_EQ(updated.days()[i], rebuilt.days()[i]) << rebuilt.days()[i].day.toString(Qt::ISODate).toStdString();
    // Equal text too: what the page shows does not depend on the way there.
    EXPECT_EQ(text(updated.days()[i].value), text(rebuilt.days()[i].value));
    EXPECT_EQ(text(updated.days()[i].invested), text(rebuilt.days()[i].invested));
  }
  for (const QString& symbol : rebuilt.symbols()) {
    EXPECT_EQ(updated.symbol_days(symbol), rebuilt.symbol_days(symbol)) << symbol.toStdString();
  }
  EXPECT_EQ(updated.undated_rows(), rebuilt.undated_rows());
  EXPECT_EQ(updated.refused_rows(), rebuilt.refused_rows());
}

INSTANTIATE_TEST_SUITE_P(Changes, ValueHistoryUpdateTest, ::testing::ValuesIn(UPDATE_CASES), CaseName());

TEST(ValueHistoryTest, EditOfAnUnknownRowIsRefused) {
  ValueHistory history;
  history.rebuild(portfolio());
  EXPECT_THROW(
      history.apply(change(HoldingChange::Kind::Delete, with_id(TransactionBuilder(QStringLiteral("AAA")), 99))),
      std::invalid_argument);
}

}  // namespace
}  // namespace tallyvane
