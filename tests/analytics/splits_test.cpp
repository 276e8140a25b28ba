/*
 * Checks which reported share splits are missing from the transactions, which symbols need a split
 * lookup, and what row records a split that was found. The rows decide what is held and since
 * when; the reported splits come from the market inputs. A split is named when it falls after the
 * symbol's first dated buy, no later than today, and no split row of that symbol has its date.
 * Found splits then go through the conversion into a transaction that can be stored.
 */
#include "app/domain/splits.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "analytics/transaction_builder.h"

namespace tallyvane {
namespace {

// A fixed date passed in as today, so the results do not depend on when the tests run.
const QDate TODAY{2024, 9, 1};

// The default of 10 shares is what the sell quantities in the cases below are measured against. A
// nullopt currency makes a row that names none.
Transaction bought(const char* symbol, const QDate& date, double quantity = 10.0, const char* asset_type = "Stock",
                   std::optional<QString> currency = QStringLiteral("USD")) {
  return TransactionBuilder(QString::fromLatin1(symbol))
      .asset_type(QString::fromLatin1(asset_type))
      .quantity(quantity)
      .date(date)
      .currency(std::move(currency));
}

Transaction sold(const char* symbol, const QDate& date, double quantity) {
  return TransactionBuilder(QString::fromLatin1(symbol)).quantity(quantity).date(date).sell();
}

Transaction recorded_split(const char* symbol, const QDate& date, int ratio_new, int ratio_old) {
  return TransactionBuilder(QString::fromLatin1(symbol)).date(date).split(ratio_new, ratio_old);
}

// Takes the row by value, so the date is cleared on a copy and the builder needs no special case
// for undated rows.
Transaction undated(Transaction row) {
  row.transaction_date.reset();
  return row;
}

// The ratio is new shares to old: 4 and 1 turn one share into four, while 1 and 10 is a reverse
// split.
SplitEvent event(const QDate& date, int numerator, int denominator) {
  return SplitEvent{date, Decimal(numerator), Decimal(denominator)};
}

// "AAPL 2020-08-31 4:1" per unrecorded split, in the order found.
QStringList described(const std::vector<UnrecordedSplit>& splits) {
  QStringList lines;
  for (const UnrecordedSplit& found : splits) {
    lines << QStringLiteral("%1 %2 %3:%4")
                 .arg(found.symbol, found.split.date.toString(Qt::ISODate),
                      QString::fromStdString(found.split.numerator.to_string()),
                      QString::fromStdString(found.split.denominator.to_string()));
  }
  return lines;
}

TEST(UnrecordedSplits, ReportedSplitsOfHeldSymbolsThatNoRowRecords) {
  // The reported splits have three states: a list, which may be empty, a nullopt for a lookup that
  // failed, and no entry for a symbol that was not asked about.
  struct Case {
    const char* label;
    std::vector<Transaction> rows;
    std::vector<std::pair<QString, std::optional<std::vector<SplitEvent>>>> reported;
    QStringList expected;
  };
  const QDate bought_on{2020, 1, 2};
  // The 2014 split is older than every buy it is paired with, so it must never be named. It guards
  // the lower date limit in each case that uses this list.
  const std::vector<SplitEvent> aapl = {event({2014, 6, 9}, 7, 1), event({2020, 8, 31}, 4, 1)};
  // The limits differ at the two ends: a split on the day of the first buy is left out, while one
  // dated today is included. A split row counts only with the same symbol and the same day; even
  // one day off leaves the reported split unrecorded.
  const std::vector<Case> cases = {
      {"a split after the first buy", {bought("AAPL", bought_on)}, {{"AAPL", aapl}}, {"AAPL 2020-08-31 4:1"}},
      {"a split before the first buy is in the shares bought", {bought("AAPL", {2021, 3, 1})}, {{"AAPL", aapl}}, {}},
      {"a split on the first buy's day is too", {bought("AAPL", {2020, 8, 31})}, {{"AAPL", aapl}}, {}},
      {"the first buy counts, not the first row",
       {bought("AAPL", {2021, 3, 1}), bought("AAPL", {2019, 5, 6})},
       {{"AAPL", aapl}},
       {"AAPL 2020-08-31 4:1"}},
      {"a recorded split",
       {bought("AAPL", bought_on), recorded_split("AAPL", {2020, 8, 31}, 4, 1)},
       {{"AAPL", aapl}},
       {}},
      {"a split recorded on another day does not record this one",
       {bought("AAPL", bought_on), recorded_split("AAPL", {2020, 9, 1}, 4, 1)},
       {{"AAPL", aapl}},
       {"AAPL 2020-08-31 4:1"}},
      {"another symbol's split row does not record it",
       {bought("AAPL", bought_on), bought("MSFT", bought_on), recorded_split("MSFT", {2020, 8, 31}, 4, 1)},
       {{"AAPL", aapl}, {"MSFT", std::vector<SplitEvent>{}}},
       {"AAPL 2020-08-31 4:1"}},
      {"a symbol sold out", {bought("AAPL", bought_on, 10.0), sold("AAPL", {2020, 5, 4}, 10.0)}, {{"AAPL", aapl}}, {}},
      {"a symbol partly sold is still held",
       {bought("AAPL", bought_on, 10.0), sold("AAPL", {2021, 1, 4}, 4.0)},
       {{"AAPL", aapl}},
       {"AAPL 2020-08-31 4:1"}},
      // Selling the shares the split made sells more than is held without it: that sell counts
      // for nothing, so the shares bought are still held and the split is named.
      {"the split's shares sold while it is not recorded",
       {bought("AAPL", bought_on, 10.0), sold("AAPL", {2021, 1, 4}, 40.0)},
       {{"AAPL", aapl}},
       {"AAPL 2020-08-31 4:1"}},
      {"a split reported for a day after today",
       {bought("AAPL", bought_on)},
       {{"AAPL", std::vector<SplitEvent>{event(TODAY, 2, 1), event(TODAY.addDays(1), 3, 1)}}},
       {"AAPL 2024-09-01 2:1"}},
      {"two splits of two symbols, by date",
       {bought("NVDA", {2021, 1, 4}), bought("AAPL", bought_on)},
       {{"NVDA", std::vector<SplitEvent>{event({2021, 7, 20}, 4, 1), event({2024, 6, 10}, 10, 1)}}, {"AAPL", aapl}},
       {"AAPL 2020-08-31 4:1", "NVDA 2021-07-20 4:1", "NVDA 2024-06-10 10:1"}},
      {"a reverse split",
       {bought("KO", bought_on)},
       {{"KO", std::vector<SplitEvent>{event({2022, 2, 1}, 1, 10)}}},
       {"KO 2022-02-01 1:10"}},
      {"a failed lookup reports none", {bought("AAPL", bought_on)}, {{"AAPL", std::nullopt}}, {}},
      {"a symbol never asked reports none", {bought("AAPL", bought_on)}, {}, {}},
      {"symbols are the stored text", {bought("aapl", bought_on)}, {{"AAPL", aapl}}, {}},
      {"undated buys give no first buy", {undated(bought("AAPL", bought_on))}, {{"AAPL", aapl}}, {}},
  };
  for (const Case& c : cases) {
    // Starts from empty inputs for each case, so a symbol missing from the case's list really has
    // no entry.
    MarketInputs inputs;
    for (const auto& [symbol, splits] : c.reported) {
      inputs.splits.insert(symbol, splits);
    }
    // Compares the whole list, including its order by date, and prints the label so a failing case
    // can be found. The loop goes on after a failure.
    EXPECT_EQ(described(unrecorded_splits(c.rows, inputs, TODAY)), c.expected) << c.label;
  }
}

TEST(UnrecordedSplits, AskedOnceForEverySymbolHeldNow) {
  // Each sell starts from 10 bought shares: VTI goes to zero, while selling 100 of MSFT exceeds
  // the holding and is ignored. The 1:20 split leaves 10 / 20 = 0.5 shares of KO, and a fraction
  // still counts as held.
  const std::vector<Transaction> rows = {
      bought("VTI", {2020, 1, 2}),  bought("AAPL", {2020, 1, 2}),      sold("VTI", {2021, 1, 4}, 10.0),
      bought("KO", {2020, 1, 2}),   bought("AAPL", {2022, 1, 3}),      recorded_split("KO", {2020, 6, 1}, 1, 20),
      bought("MSFT", {2020, 1, 2}), sold("MSFT", {2020, 3, 2}, 100.0),
  };
  MarketInputs gathered;
  // VTI is sold out; a reverse split leaves KO shares; the oversold sell of MSFT counts for nothing.
  EXPECT_EQ(needed_split_lookups(rows, gathered).splits, (std::vector<QString>{"AAPL", "KO", "MSFT"}));
  // A failed lookup is stored as an entry without a value. It still counts as asked, so AAPL drops
  // out of the next round and a failing symbol is not requested again and again.
  gathered.splits.insert(QStringLiteral("AAPL"), std::nullopt);
  const NeededLookups needed = needed_split_lookups(rows, gathered);
  EXPECT_EQ(needed.splits, (std::vector<QString>{"KO", "MSFT"}));
  // This function asks for splits alone; the other lookup lists must stay empty.
  EXPECT_TRUE(needed.quotes.empty() && needed.trade_date_rates.empty() && needed.latest_rates.empty());
}

TEST(UnrecordedSplits, TheRowThatRecordsOneCarriesTheSymbolsTypeAndCurrency) {
  // The later buy is listed first and has a different asset type, so taking the details from the
  // first row instead of the first buy by date would give "ETF".
  const std::vector<Transaction> rows = {bought("SAP.DE", {2021, 4, 1}, 5.0, "ETF", QStringLiteral(" eur ")),
                                         bought("SAP.DE", {2020, 4, 1}, 5.0, "Stock", QStringLiteral("eur")),
                                         bought("OLD", {2020, 4, 1}, 5.0, "Stock", std::nullopt)};
  MarketInputs inputs;
  inputs.splits.insert(QStringLiteral("SAP.DE"), std::vector<SplitEvent>{event({2022, 5, 2}, 3, 2)});
  inputs.splits.insert(QStringLiteral("OLD"), std::vector<SplitEvent>{event({2022, 5, 2}, 1, 4)});
  const std::vector<UnrecordedSplit> found = unrecorded_splits(rows, inputs, TODAY);
  // Both splits fall on the same day, and SAP.DE is expected first although OLD sorts before it by
  // name. The assertion stops the test here if either is missing, since both elements are read
  // below.
  ASSERT_EQ(found.size(), 2u);

  const Transaction row = split_transaction(found[0]);
  EXPECT_EQ(row.type, TransactionType::Split);
  EXPECT_EQ(row.symbol, QStringLiteral("SAP.DE"));
  EXPECT_EQ(row.asset_type, QStringLiteral("Stock"));  // of the first buy
  // The stored " eur " and "eur" become a clean code, so the new row does not carry on the untidy
  // spelling.
  EXPECT_EQ(row.currency, QStringLiteral("EUR"));
  EXPECT_EQ(row.transaction_date, QDate(2022, 5, 2));
  // The ratio is kept as two numbers, 3 and 2, and not reduced to a factor of 1.5.
  EXPECT_EQ(row.split_ratio_new, Decimal(3));
  EXPECT_EQ(row.split_ratio_old, Decimal(2));
  // A split moves no money and buys no shares itself; its effect comes entirely from the ratio.
  EXPECT_TRUE(row.quantity.is_zero() && row.unit_price.is_zero() && row.fees.is_zero());
  EXPECT_FALSE(row.notes);
  EXPECT_FALSE(row.id);
  // The row must count as usable in calculations despite its zero amounts, or recording it would
  // change nothing.
  EXPECT_TRUE(is_valuable(row));

  // The buy of OLD names no currency, so the split row falls back to USD.
  EXPECT_EQ(split_transaction(found[1]).currency, QStringLiteral("USD"));
}

}  // namespace
}  // namespace tallyvane
