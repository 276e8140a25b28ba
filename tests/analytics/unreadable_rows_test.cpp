/*
 * Checks that stored transactions which cannot be valued, because a value did not parse or the row
 * lacks what its type needs, change no computed figure and are each named in a warning. The tests
 * build such rows, mix them with one good AAPL buy, and pass the mix with matching quotes and
 * rates to the position, dashboard, allocation and exposure functions. Figures from the mix are
 * compared with those from the good buy alone or with hand-worked amounts. The warning texts are
 * compared word for word.
 */
#include "analytics/market_inputs_builder.h"
#include "analytics/transaction_builder.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/positions.h"

#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// A stored row whose value could not be read, as the store hands it over: 0.0 in the field and
// the raw text beside it.
Transaction unreadable(std::int64_t id, const QString& symbol, TransactionField field, const QString& raw) {
  // Starts from a complete buy of 1 at 100, so the one field named by the caller is the only thing
  // wrong with the row.
  Transaction row = buy(symbol, QStringLiteral("Stock"), 1.0, 100.0);
  row.id = id;
  switch (field) {
    case TransactionField::Quantity:
      row.quantity = Decimal::from_double(0.0);
      break;
    case TransactionField::UnitPrice:
      row.unit_price = Decimal::from_double(0.0);
      break;
    case TransactionField::Fees:
      row.fees = Decimal::from_double(0.0);
      break;
    case TransactionField::TransactionDate:
      // The date is optional, so an unreadable one is absent rather than zero.
      row.transaction_date.reset();
      break;
    default:  // the other fields read as Buy or absent: nothing to clear
      break;
  }
  // This entry is what tells the row from a real one: a fee of 0.0, for example, is also a
  // perfectly normal value.
  row.unreadable_values.push_back({field, raw});
  return row;
}

// GoogleTest builds a new fixture for each test, so quotes changed in one test cannot reach
// another.
class UnreadableRowsTest : public ::testing::Test {
 protected:
  UnreadableRowsTest() {
    inputs.quotes.insert(QStringLiteral("AAPL"), priced_quote(120.0));
    // BAD has a price on purpose: if one of its rows were counted, 1 × 50 would show up in the
    // market value instead of dropping out for want of a quote.
    inputs.quotes.insert(QStringLiteral("BAD"), priced_quote(50.0));
  }
  // Works on a copy of the inputs, so rates added for one list of rows do not carry over to the
  // next call.
  MarketInputs gathered(const std::vector<Transaction>& transactions) {
    MarketInputs result = inputs;
    add_same_currency_rates(result, transactions);
    return result;
  }
  MarketInputs inputs;
  // The baseline holding: it cost 10 × 100 + 1 = 1001 and is worth 10 × 120 = 1200 at the
  // fixture's quote.
  const std::vector<Transaction> good = {buy(QStringLiteral("AAPL"), QStringLiteral("Stock"), 10.0, 100.0, 1.0)};
};

TEST_F(UnreadableRowsTest, RowsWithAnUnreadableValueCountNowhere) {
  std::vector<Transaction> mixed = good;
  // Same symbol as a good row, and a symbol of its own: neither may change a figure.
  mixed.push_back(unreadable(7, QStringLiteral("AAPL"), TransactionField::Quantity, QStringLiteral("abc")));
  mixed.push_back(
      unreadable(8, QStringLiteral("BAD"), TransactionField::TransactionDate, QStringLiteral("2026-02-30")));
  mixed.push_back(unreadable(9, QStringLiteral("BAD"), TransactionField::Fees, QStringLiteral("Inf")));

  const auto clean = compute_reporting_positions(good, QStringLiteral("USD"), gathered(good));
  const auto hostile = compute_reporting_positions(mixed, QStringLiteral("USD"), gathered(mixed));
  // ASSERT ends the test here on a wrong size, so the [0] reads below cannot run on an empty
  // vector.
  ASSERT_EQ(hostile.size(), 1u);
  ASSERT_EQ(clean.size(), 1u);
  EXPECT_EQ(hostile[0].symbol, "AAPL");
  EXPECT_EQ(hostile[0].total_quantity, clean[0].total_quantity);
  EXPECT_EQ(hostile[0].total_invested, clean[0].total_invested);
  EXPECT_EQ(hostile[0].market_value, clean[0].market_value);

  const DashboardSummary summary = compute_live_dashboard_summary(mixed, QStringLiteral("USD"), gathered(mixed));
  EXPECT_EQ(summary.total_transactions, 1);
  EXPECT_EQ(summary.total_positions, 1);
  EXPECT_EQ(summary.distinct_symbols, 1);
  // 10 × 120. One counted BAD row would make it 1250.
  EXPECT_EQ(summary.current_market_value, Decimal(1200));

  // This call gets no market inputs, so the rows must be left out because of their own content,
  // not because of a missing quote or rate.
  EXPECT_EQ(aggregate_positions(mixed).size(), 1u);

  const AllocationSummary allocation =
      compute_allocation_summary(mixed, QStringLiteral("USD"), AssetTypeAmounts{}, gathered(mixed));
  EXPECT_EQ(allocation.total_market_value, Decimal(1200));
}

TEST_F(UnreadableRowsTest, OnlyUnreadableRowsGiveNoPositionsAndStillNoThrow) {
  const std::vector<Transaction> rows = {
      unreadable(1, QStringLiteral("X"), TransactionField::UnitPrice, QStringLiteral("nan"))};
  EXPECT_TRUE(compute_reporting_positions(rows, QStringLiteral("USD"), gathered(rows)).empty());
  const DashboardSummary summary = compute_live_dashboard_summary(rows, QStringLiteral("USD"), gathered(rows));
  // Nothing valued is nothing held: zeros, as for an empty portfolio.
  EXPECT_EQ(summary.total_invested_capital, Decimal(0));
  EXPECT_EQ(summary.current_market_value, Decimal(0));
  EXPECT_EQ(summary.total_transactions, 0);
  EXPECT_NO_THROW(compute_portfolio_exposure_summary(rows, QStringLiteral("USD"), gathered(rows)));
}

// Rows another tool stored that read whole but lack what their type needs, and a sell of more than
// is held: each is left out of every figure (valuing it would be wrong by its whole amount) and named.
TEST_F(UnreadableRowsTest, RowsMissingWhatTheirTypeNeedsCountNowhere) {
  // Every field parses here, so unreadable_values plays no part. Only the type changes after the
  // buy is built, so a Dividend has no amount and a Split no ratio unless a case sets them.
  auto row = [](std::int64_t id, TransactionType type) {
    Transaction made = buy(QStringLiteral("AAPL"), QStringLiteral("Stock"), 4.0, 110.0, 1.0);
    made.id = id;
    made.type = type;
    return made;
  };
  Transaction undated_sell = row(7, TransactionType::Sell);
  undated_sell.transaction_date.reset();
  Transaction zero_sell = row(7, TransactionType::Sell);
  zero_sell.quantity = Decimal(0);
  Transaction oversold = row(7, TransactionType::Sell);
  // One more than the 10 held. The date is left as buy() set it and appears in the expected
  // warning.
  oversold.quantity = Decimal(11);
  Transaction no_amount = row(7, TransactionType::Dividend);
  Transaction zero_ratio = row(7, TransactionType::Split);
  zero_ratio.split_ratio_new = Decimal(4);
  zero_ratio.split_ratio_old = Decimal(0);
  Transaction no_ratio = row(7, TransactionType::Split);
  // The old share count stays unset, and the expected warning is the same as for a ratio of 4:0.
  no_ratio.split_ratio_new = Decimal(4);
  const struct {
    const char* name;
    Transaction row;
    const char* warning;
  } cases[] = {
      {"undated sell", undated_sell, "Skipped transaction 7 (AAPL): a SELL needs a date."},
      {"sell of nothing", zero_sell, "Skipped transaction 7 (AAPL): a SELL needs a quantity above 0."},
      {"sell of more than is held", oversold, "Skipped transaction 7 (AAPL): sells 11 but 10 are held on 2024-03-15."},
      {"dividend without amount", no_amount, "Skipped transaction 7 (AAPL): a DIVIDEND needs an amount."},
      {"split 4:0", zero_ratio, "Skipped transaction 7 (AAPL): a SPLIT needs a ratio above 0."},
      {"split without old shares", no_ratio, "Skipped transaction 7 (AAPL): a SPLIT needs a ratio above 0."},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    // Each case starts again from the good buy, so exactly one faulty row is tested at a time and
    // all can share id 7.
    std::vector<Transaction> mixed = good;
    mixed.push_back(one.row);

    const auto clean = compute_reporting_positions(good, QStringLiteral("USD"), gathered(good));
    const auto typed = compute_reporting_positions(mixed, QStringLiteral("USD"), gathered(mixed));
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].total_quantity, clean[0].total_quantity);
    EXPECT_EQ(typed[0].total_invested, clean[0].total_invested);
    EXPECT_EQ(typed[0].market_value, clean[0].market_value);
    // A counted sell of 4 at 110 would realize a gain over the cost of 100 a share.
    EXPECT_EQ(typed[0].realized_pl, Decimal(0));

    const DashboardSummary summary = compute_live_dashboard_summary(mixed, QStringLiteral("USD"), gathered(mixed));
    EXPECT_EQ(summary.total_transactions, 1);
    EXPECT_FALSE(summary.has_sells);
    EXPECT_EQ(summary.total_invested_capital, Decimal::from_string("1001"));
    EXPECT_EQ(valuable_transactions(mixed).size(), 1u);
    // With EUR as the reporting currency and no rates supplied, the good buy needs one trade-date
    // rate, and the skipped row must not add another.
    EXPECT_EQ(needed_valuation_lookups(mixed, QStringLiteral("EUR"), MarketInputs{}).trade_date_rates.size(), 1u);
    const AllocationSummary allocation =
        compute_allocation_summary(mixed, QStringLiteral("USD"), AssetTypeAmounts{}, gathered(mixed));
    EXPECT_EQ(allocation.total_market_value, Decimal(1200));

    // Comparing whole lists also proves that the good buy gets no warning.
    EXPECT_EQ(skipped_transaction_warnings(mixed), QStringList{QString::fromUtf8(one.warning)});
  }
}

TEST(SkippedTransactionWarnings, NameTheRowTheFieldAndTheRawValue) {
  Transaction two = unreadable(12, QStringLiteral("AAPL"), TransactionField::Quantity, QStringLiteral("abc"));
  // A second bad value on the same row must extend that row's line, not start a new one.
  two.unreadable_values.push_back({TransactionField::TransactionDate, QStringLiteral("2026-02-30")});
  std::vector<Transaction> rows = {
      buy(QStringLiteral("OK"), QStringLiteral("Stock"), 1.0, 1.0),
      two,
      unreadable(13, QString(40, QLatin1Char('S')), TransactionField::UnitPrice, QString(100, QLatin1Char('9')) + "x"),
  };
  // An unreadable type leaves the row looking like an ordinary Buy, so only the recorded raw text
  // can exclude it.
  Transaction typeless = unreadable(14, QStringLiteral("KO"), TransactionField::Type, QStringLiteral("buy"));
  typeless.unreadable_values.push_back({TransactionField::Amount, QStringLiteral("Inf")});
  rows.push_back(typeless);
  const QStringList lines = skipped_transaction_warnings(rows);
  // Four rows give three lines, in row order, because the readable OK row is passed over.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0],
            "Skipped transaction 12 (AAPL): quantity 'abc' is not a number, date '2026-02-30' is not a valid date.");
  EXPECT_EQ(lines[2],
            "Skipped transaction 14 (KO): type 'buy' is not a transaction type, amount 'Inf' is not a number.");
  // Long stored texts are cut so one row cannot flood the warning.
  EXPECT_EQ(lines[1], "Skipped transaction 13 (" + QString(32, QLatin1Char('S')) + "…): unit price '" +
                          QString(40, QLatin1Char('9')) + "…' is not a number.");
}

}  // namespace
}  // namespace tallyvane
