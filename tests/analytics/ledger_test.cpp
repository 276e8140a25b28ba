/*
 * Checks how buys, sells, dividends and splits become positions, gains and income in one reporting
 * currency, and which changes to stored rows are refused because a sell would exceed the holding.
 * The helpers at the top build rows from decimal text; the LedgerValuationTest fixture adds quotes
 * and rates, and its value method completes the same-currency rates before it computes positions.
 * Expected figures are worked out at average cost and compared as decimals. A figure whose rate is
 * missing has to be absent, not zero, and realized gains and income then name the date that lacks
 * a rate. The HoldingRule tests use rows alone, without prices or rates.
 */
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/ledger.h"
#include "app/domain/positions.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tallyvane {
namespace {

// The year is fixed at 2024, and the ISO dates in the EUR rates and in the refusal texts depend on
// it.
QDate day(int month, int day_of_month) { return QDate(2024, month, day_of_month); }

// Numbers come as text so that values such as 0.95 or 1.1, which a double cannot hold exactly,
// stay exact and results can be compared for equality.
Transaction trade(TransactionType type, const QString& symbol, const char* quantity, const char* price,
                  const char* fees, const QDate& on, const QString& currency = QStringLiteral("USD")) {
  // The builder supplies symbol, date and currency; its starting values for type, quantity, price
  // and fees are overwritten below.
  Transaction row = TransactionBuilder(symbol).date(on).currency(currency);
  row.type = type;
  row.quantity = dec(quantity);
  row.unit_price = dec(price);
  row.fees = dec(fees);
  return row;
}
Transaction buy_on(const QString& symbol, const char* quantity, const char* price, const char* fees, const QDate& on,
                   const QString& currency = QStringLiteral("USD")) {
  return trade(TransactionType::Buy, symbol, quantity, price, fees, on, currency);
}
Transaction sell_on(const QString& symbol, const char* quantity, const char* price, const char* fees, const QDate& on,
                    const QString& currency = QStringLiteral("USD")) {
  return trade(TransactionType::Sell, symbol, quantity, price, fees, on, currency);
}
Transaction dividend_on(const QString& symbol, const char* amount, const char* tax, const QDate& on,
                        const QString& currency = QStringLiteral("USD")) {
  // A dividend's money is in amount and tax_withheld, so quantity, price and fees are zero. An
  // amount of 10 with 1.5 withheld gives an income of 8.5.
  Transaction row = trade(TransactionType::Dividend, symbol, "0", "0", "0", on, currency);
  row.amount = dec(amount);
  row.tax_withheld = dec(tax);
  return row;
}
// New shares come before old ones: 2, 1 doubles a holding, and 1, 10 turns 100 shares into 10.
Transaction split_on(const QString& symbol, int new_shares, int old_shares, const QDate& on) {
  Transaction row = trade(TransactionType::Split, symbol, "0", "0", "0", on);
  row.split_ratio_new = Decimal(new_shares);
  row.split_ratio_old = Decimal(old_shares);
  return row;
}
// An edited copy may change symbol, date or quantity but keeps this id, which ties it to its
// stored row.
Transaction with_id(Transaction row, std::int64_t id) {
  row.id = id;
  return row;
}

// Throws when the symbol is absent, so the test fails with its name instead of comparing figures
// of another position. The reference leads into the given vector, which has to outlive it.
const ReportingPositionSummary& find(const std::vector<ReportingPositionSummary>& all, const QString& symbol) {
  for (const auto& position : all) {
    if (position.symbol == symbol) {
      return position;
    }
  }
  throw std::logic_error("no position " + symbol.toStdString());
}

// A year of one symbol: two buys, a partial sell, a 2:1 split, a sell of everything, a buy again and
// two dividends (one in EUR); a round trip closed; a 1:10 reverse split followed by a sell. The rows
// are given out of date order on purpose: the ledger orders them.
std::vector<Transaction> year_of_trading() {
  // The order is free for the ledger but not for the EUR test, which cuts the list to its first
  // eight rows: these have to stay the AAA ones.
  return {
      sell_on("AAA", "5", "130", "5", day(3, 10)), buy_on("AAA", "10", "100", "10", day(1, 10)),
      buy_on("AAA", "10", "120", "0", day(2, 10)), split_on("AAA", 2, 1, day(4, 10)),
      sell_on("AAA", "30", "60", "0", day(5, 10)), buy_on("AAA", "4", "50", "2", day(6, 10)),
      dividend_on("AAA", "10", "1.5", day(7, 10)), dividend_on("AAA", "20", "3", day(8, 10), "EUR"),
      buy_on("BBB", "3", "10", "0", day(1, 10)),   sell_on("BBB", "3", "12", "1", day(2, 10)),
      buy_on("CCC", "100", "1", "0", day(1, 10)),  split_on("CCC", 1, 10, day(2, 10)),
      sell_on("CCC", "4", "12", "0", day(3, 10)),
  };
}

class LedgerValuationTest : public ::testing::Test {
 protected:
  // The key has a source currency and a date but no target, so a rate is only right for the
  // reporting currency the test then passes to value.
  void set_trade_rate(const QString& currency, const QDate& on, const char* rate) {
    inputs.trade_date_rates.insert({currency, on}, dec(rate));
  }
  std::vector<ReportingPositionSummary> value(const std::vector<Transaction>& rows, const QString& currency) {
    // Writes to the member, not to a copy, so quotes and rates remain for a second call in the
    // same test. The currency has to be set before the next line, which derives the 1.0 rates from
    // it.
    inputs.reporting_currency = currency;
    add_same_currency_rates(inputs, rows);
    return compute_reporting_positions(rows, currency, inputs);
  }
  MarketInputs inputs;
};

TEST_F(LedgerValuationTest, AYearOfTradingInUsd) {
  inputs.quotes.insert("AAA", priced_quote(55.0));
  inputs.quotes.insert("CCC", priced_quote(11.0));
  // The USD rows get their 1.0 rates inside value; only the EUR dividend of 10 August needs a rate
  // from the test.
  set_trade_rate("EUR", day(8, 10), "1.1");
  const auto rows = year_of_trading();
  const auto positions = value(rows, "USD");
  ASSERT_EQ(positions.size(), 3u);

  // AAA: cost 1010 + 1200 = 2210 for 20. Sell 5: removes 2210 / 20 × 5 = 552.5, proceeds 650 − 5 =
  // 645, realized 92.5; 15 left at 1657.5. Split 2:1: 30 at 1657.5. Sell 30 at 60: removes all
  // 1657.5, proceeds 1800, realized 142.5 (235 in all). Buy 4 × 50 + 2 = 202. Dividends 10 − 1.5 =
  // 8.5 and (20 − 3) × 1.1 = 18.7: income 27.2. Value 4 × 55 = 220, unrealized 18; total 280.2.
  const auto& aaa = find(positions, "AAA");
  EXPECT_FALSE(aaa.closed);
  EXPECT_EQ(aaa.total_quantity, Decimal(4));
  EXPECT_EQ(aaa.total_invested, dec("202"));
  EXPECT_EQ(aaa.average_cost, dec("50.5"));
  EXPECT_EQ(aaa.market_value, dec("220"));
  EXPECT_EQ(aaa.unrealized_pl, dec("18"));
  EXPECT_EQ(aaa.realized_pl, dec("235"));
  EXPECT_EQ(aaa.income, dec("27.2"));
  EXPECT_EQ(aaa.total_return, dec("280.2"));

  // BBB: bought 3 for 30, sold 3 for 36 − 1: realized 5, nothing held, no price asked.
  const auto& bbb = find(positions, "BBB");
  EXPECT_TRUE(bbb.closed);
  EXPECT_EQ(bbb.total_quantity, Decimal(0));
  EXPECT_EQ(bbb.total_invested, Decimal(0));
  EXPECT_EQ(bbb.market_value, Decimal(0));
  EXPECT_EQ(bbb.unrealized_pl, Decimal(0));
  EXPECT_EQ(bbb.realized_pl, dec("5"));
  EXPECT_EQ(bbb.total_return, dec("5"));
  // BBB has no quote, yet its value is not reported as omitted: a holding of zero is worth zero
  // without a price.
  EXPECT_FALSE(bbb.value_omission);

  // CCC: 100 at 1, 1:10 makes 10 shares costing 100; sell 4 at 12: removes 40, realized 8; 6 left
  // at 60, worth 66.
  const auto& ccc = find(positions, "CCC");
  EXPECT_EQ(ccc.total_quantity, Decimal(6));
  EXPECT_EQ(ccc.total_invested, dec("60"));
  EXPECT_EQ(ccc.realized_pl, dec("8"));
  EXPECT_EQ(ccc.unrealized_pl, dec("6"));
  EXPECT_EQ(ccc.total_return, dec("14"));

  // The totals add up the positions: invested 202 + 0 + 60 = 262, value 220 + 0 + 66 = 286,
  // realized 235 + 5 + 8 = 248, return 280.2 + 5 + 14 = 299.2. The closed BBB still adds its
  // realized gain.
  const DashboardSummary summary = summarize_reporting_positions(rows, positions, "USD");
  EXPECT_EQ(summary.total_invested_capital, dec("262"));
  EXPECT_EQ(summary.current_market_value, dec("286"));
  EXPECT_EQ(summary.total_unrealized_pl, dec("24"));
  EXPECT_EQ(summary.total_realized_pl, dec("248"));
  EXPECT_EQ(summary.total_income, dec("27.2"));
  EXPECT_EQ(summary.total_return, dec("299.2"));
  // Counts open positions only, AAA and CCC. BBB is counted as closed, and distinct_symbols covers
  // the three of them.
  EXPECT_EQ(summary.total_positions, 2);
  EXPECT_EQ(summary.closed_positions, 1);
  // Splits and dividends count as transactions too.
  EXPECT_EQ(summary.total_transactions, 13);
  EXPECT_EQ(summary.distinct_symbols, 3);
  EXPECT_TRUE(summary.has_sells);
  EXPECT_TRUE(summary.has_dividends);
}

TEST_F(LedgerValuationTest, AYearOfTradingInEurConvertsEachRowAtItsOwnDate) {
  inputs.quotes.insert("AAA", priced_quote(55.0));
  // Converts only the value at the current price; cost, proceeds and income use the dated rates
  // below.
  inputs.latest_rates.insert("USD", dec("0.9"));
  // There is no USD rate for 10 April, when the split moves no money, and none for 10 August,
  // whose dividend is already in EUR.
  const char* const rates[][2] = {{"0.9", "2024-01-10"},  {"0.95", "2024-02-10"}, {"0.92", "2024-03-10"},
                                  {"0.93", "2024-05-10"}, {"0.94", "2024-06-10"}, {"0.91", "2024-07-10"}};
  for (const auto& [rate, on] : rates) {
    set_trade_rate("USD", QDate::fromString(QString::fromLatin1(on), Qt::ISODate), rate);
  }
  std::vector<Transaction> rows = year_of_trading();
  rows.resize(8);  // AAA only
  const auto positions = value(rows, "EUR");
  ASSERT_EQ(positions.size(), 1u);

  // Cost 1010 × 0.9 + 1200 × 0.95 = 909 + 1140 = 2049 for 20. Sell 5: removes 2049 / 20 × 5 =
  // 512.25, proceeds 645 × 0.92 = 593.4, realized 81.15; 1536.75 left. Split: no rate. Sell 30:
  // removes 1536.75, proceeds 1800 × 0.93 = 1674, realized 137.25 (218.4 in all). Buy 202 × 0.94 =
  // 189.88. Income 8.5 × 0.91 + 17 × 1 = 7.735 + 17 = 24.735. Value 4 × 55 × 0.9 = 198, unrealized
  // 8.12; total 8.12 + 218.4 + 24.735 = 251.255.
  const auto& aaa = positions[0];
  EXPECT_EQ(aaa.total_invested, dec("189.88"));
  // 189.88 / 4: the sell of 10 May emptied the holding, so the average comes from the June buy
  // alone.
  EXPECT_EQ(aaa.average_cost, dec("47.47"));
  EXPECT_EQ(aaa.market_value, dec("198"));
  EXPECT_EQ(aaa.unrealized_pl, dec("8.12"));
  EXPECT_EQ(aaa.realized_pl, dec("218.4"));
  EXPECT_EQ(aaa.income, dec("24.735"));
  EXPECT_EQ(aaa.total_return, dec("251.255"));
}

TEST_F(LedgerValuationTest, AMissingRateLeavesOutOnlyTheFiguresThatNeedIt) {
  inputs.quotes.insert("AAA", priced_quote(55.0));
  inputs.latest_rates.insert("USD", dec("0.9"));
  set_trade_rate("USD", day(1, 10), "0.9");
  // No rate on 2024-03-10 (the sell), nor on 2024-04-10 (the dividend).
  const std::vector<Transaction> rows = {buy_on("AAA", "10", "100", "0", day(1, 10)),
                                         sell_on("AAA", "4", "110", "0", day(3, 10)),
                                         dividend_on("AAA", "5", "0", day(4, 10))};
  const ReportingPositionSummary aaa = value(rows, "EUR")[0];
  // The cost still leaves at the average: 900 / 10 × 4 = 360, so 540 is left for 6.
  EXPECT_EQ(aaa.total_invested, dec("540"));
  // The proceeds of 440 USD cannot be converted, so there is no gain to show, although the cost
  // that leaves is known.
  EXPECT_FALSE(aaa.realized_pl);
  ASSERT_TRUE(aaa.realized_omission);
  EXPECT_EQ(aaa.realized_omission->reason, OmissionReason::NoTradeDateRate);
  EXPECT_EQ(aaa.realized_omission->date, day(3, 10));
  EXPECT_FALSE(aaa.income);
  ASSERT_TRUE(aaa.income_omission);
  EXPECT_EQ(aaa.income_omission->date, day(4, 10));
  // The total needs realized gains and income, so it is absent too. The unrealized figure uses
  // only the buy's rate and the latest rate, so it remains.
  EXPECT_FALSE(aaa.total_return);
  EXPECT_EQ(aaa.unrealized_pl, dec("-243"));  // 6 × 55 × 0.9 = 297, less 540
}

TEST_F(LedgerValuationTest, AnUnconvertibleBuyHidesTheCostUntilEverythingIsSold) {
  inputs.quotes.insert("AAA", priced_quote(55.0));
  inputs.latest_rates.insert("USD", dec("0.9"));
  // The date of the first buy is left out on purpose, so each missing figure traces back to that
  // one row.
  for (const QDate& on : {day(2, 10), day(3, 10), day(4, 10)}) {
    set_trade_rate("USD", on, "0.5");
  }
  // The first buy has no rate: the cost basis is unknown, so is the first sell's realized P/L.
  std::vector<Transaction> rows = {buy_on("AAA", "10", "100", "0", day(1, 10)),
                                   sell_on("AAA", "4", "110", "0", day(2, 10))};
  auto aaa = value(rows, "EUR")[0];
  // A partial sell does not clear the gap: the six shares left still carry a cost that could not
  // be converted.
  EXPECT_FALSE(aaa.total_invested);
  EXPECT_FALSE(aaa.realized_pl);
  ASSERT_TRUE(aaa.realized_omission);
  EXPECT_EQ(aaa.realized_omission->date, day(1, 10));  // the buy's date: that rate is what is missing

  // Selling the rest leaves nothing of unknown cost: the next buy starts a known basis again.
  rows.push_back(sell_on("AAA", "6", "110", "0", day(3, 10)));
  rows.push_back(buy_on("AAA", "2", "100", "0", day(4, 10)));
  // The whole list is computed again from the first row, with the quotes and rates already stored.
  aaa = value(rows, "EUR")[0];
  EXPECT_EQ(aaa.total_invested, dec("100"));  // 2 × 100 × 0.5
  EXPECT_EQ(aaa.market_value, dec("99"));     // 2 × 55 × 0.9
  // The new basis does not bring the realized figure back: both earlier sells took out shares of
  // unknown cost, so their gains stay unknown.
  EXPECT_FALSE(aaa.realized_pl);
}

TEST_F(LedgerValuationTest, OnOneDayTheSplitComesFirstThenBuysThenSells) {
  inputs.quotes.insert("AAA", priced_quote(10.0));
  // Entered in the opposite order: a sell in post-split shares, and a sell of the day's buy.
  const std::vector<Transaction> rows = {
      sell_on("AAA", "20", "11", "0", day(2, 1)), split_on("AAA", 2, 1, day(2, 1)),
      buy_on("AAA", "10", "20", "0", day(1, 1)),  sell_on("AAA", "5", "12", "0", day(3, 1)),
      buy_on("AAA", "5", "12", "0", day(3, 1)),
  };
  // Only one order fits. The sell of 20 needs the split to have doubled the 10 shares, and the
  // sell of 5 needs the buy of the same day, since nothing is left by then. In the order entered,
  // both would be oversold.
  EXPECT_TRUE(oversold_sells(rows).empty());
  const ReportingPositionSummary aaa = value(rows, "USD")[0];
  // 10 at 200; split: 20 at 200; sell 20 at 11: removes all 200, realized 220 − 200 = 20; then buy 5
  // at 60 and sell 5 at 12: realized 0 more; closed.
  EXPECT_TRUE(aaa.closed);
  EXPECT_EQ(aaa.realized_pl, dec("20"));
  // The holding follows the same order within a day: 10 × 2 − 20 + 5 − 5 = 0.
  EXPECT_EQ(held_quantity(rows, "AAA"), Decimal(0));
}

TEST_F(LedgerValuationTest, AClosedPositionAsksForNoPrice) {
  const std::vector<Transaction> rows = {buy_on("AAA", "3", "10", "0", day(1, 10)),
                                         sell_on("AAA", "3", "12", "0", day(2, 10)),
                                         buy_on("BBB", "1", "10", "0", day(1, 10))};
  // Empty inputs mean that nothing has been gathered yet, so a quote for AAA would be listed here
  // if one were needed.
  const NeededLookups needed = needed_valuation_lookups(rows, "USD", MarketInputs{});
  EXPECT_EQ(needed.quotes, std::vector<QString>{"BBB"});
  // Closed positions are left out of this list, whereas compute_reporting_positions returns them
  // marked as closed.
  EXPECT_EQ(aggregate_positions(rows).size(), 1u);
}

// The stored rows of one symbol: 10 bought, 5 more, 12 sold.
std::vector<Transaction> stored_rows() {
  // The holding runs 10, 15, 3, and the quantities in the refusal texts follow from these steps.
  return {with_id(buy_on("AAA", "10", "100", "0", day(1, 10)), 1),
          with_id(buy_on("AAA", "5", "100", "0", day(2, 10)), 2),
          with_id(sell_on("AAA", "12", "110", "0", day(3, 10)), 3)};
}

TEST(HoldingRule, RefusesChangesThatSellMoreThanIsHeldAndNamesTheDateAndQuantities) {
  using Kind = HoldingChange::Kind;
  Transaction smaller_buy = stored_rows()[1];
  // 10 + 1.5 = 11.5 on the day of the sell, just short of 12.
  smaller_buy.quantity = dec("1.5");
  Transaction later_buy = stored_rows()[1];
  // Dated after the sell of 10 March, this buy no longer covers it, and only the first 10 shares
  // do.
  later_buy.transaction_date = day(4, 1);
  Transaction renamed_buy = stored_rows()[0];
  // AAA loses its first 10 shares and has 5 left for the sell of 12.
  renamed_buy.symbol = "ZZZ";
  Transaction bigger_sell = stored_rows()[2];
  bigger_sell.quantity = dec("15.25");
  Transaction all_sold = stored_rows()[2];
  // Exactly what is held on that date, so the limit itself is allowed.
  all_sold.quantity = dec("15");
  // No refusal text means the change is accepted. The wording depends on which row breaks the
  // rule: a sell that is too large itself gets "Cannot sell", while a change that leaves another
  // sell uncovered names that sell and the holding on its date. The reverse split turns 15 shares
  // into 15 / 10 = 1.5, far below the 12 sold later.
  const struct {
    const char* name;
    HoldingChange change;
    std::optional<QString> refusal;
  } cases[] = {
      {"a new sell of more than is left",
       {Kind::Add, sell_on("AAA", "4", "110", "0", day(3, 15))},
       "Cannot sell 4 AAA on 2024-03-15: the holding on that date is 3."},
      {"a new sell dated before the buys",
       {Kind::Add, sell_on("AAA", "1", "110", "0", day(1, 1))},
       "Cannot sell 1 AAA on 2024-01-01: the holding on that date is 0."},
      {"a new reverse split before the sell",
       {Kind::Add, split_on("AAA", 1, 10, day(2, 20))},
       "Cannot add this transaction: the sell of 12 AAA on 2024-03-10 would be more than the holding on that date "
       "(1.5)."},
      {"an edit of a buy to fewer shares",
       {Kind::Edit, smaller_buy},
       "Cannot save this change: the sell of 12 AAA on 2024-03-10 would be more than the holding on that date "
       "(11.5)."},
      {"an edit moving a buy after the sell",
       {Kind::Edit, later_buy},
       "Cannot save this change: the sell of 12 AAA on 2024-03-10 would be more than the holding on that date (10)."},
      {"an edit moving a buy to another symbol",
       {Kind::Edit, renamed_buy},
       "Cannot save this change: the sell of 12 AAA on 2024-03-10 would be more than the holding on that date (5)."},
      {"an edit of the sell itself",
       {Kind::Edit, bigger_sell},
       "Cannot sell 15.25 AAA on 2024-03-10: the holding on that date is 15."},
      {"a delete of a buy",
       {Kind::Delete, stored_rows()[0]},
       "Cannot delete this transaction: the sell of 12 AAA on 2024-03-10 would be more than the holding on that "
       "date (5)."},
      {"a new buy", {Kind::Add, buy_on("AAA", "1", "1", "0", day(1, 1))}, std::nullopt},
      {"a new sell of what is left", {Kind::Add, sell_on("AAA", "3", "110", "0", day(3, 10))}, std::nullopt},
      {"an edit selling everything", {Kind::Edit, all_sold}, std::nullopt},
      {"a delete of the sell", {Kind::Delete, stored_rows()[2]}, std::nullopt},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    // Each case gets newly built rows, so changes do not add up from one case to the next.
    EXPECT_EQ(broken_holding_rule(stored_rows(), one.change), one.refusal);
  }
}

TEST(HoldingRule, ASellAlreadyTooLargeDoesNotBlockOtherChanges) {
  // Imported rows can hold a sell of more than was bought: it is left out, and a change that does
  // not make it worse is not refused for it.
  const std::vector<Transaction> stored = {with_id(buy_on("AAA", "1", "100", "0", day(1, 10)), 1),
                                           with_id(sell_on("AAA", "5", "110", "0", day(3, 10)), 2)};
  // The holding becomes 2, still below the 5 sold, but the shortfall shrinks from 4 to 3, so the
  // change is accepted.
  EXPECT_EQ(broken_holding_rule(stored, {HoldingChange::Kind::Add, buy_on("AAA", "1", "100", "0", day(1, 11))}),
            std::nullopt);
  ASSERT_EQ(oversold_sells(stored).size(), 1u);
  // The index is the place in the given list, so the sell is 1 here although its id is 2.
  EXPECT_EQ(oversold_sells(stored)[0].index, 1u);
  EXPECT_EQ(oversold_sells(stored)[0].held, Decimal(1));
}

}  // namespace
}  // namespace tallyvane
