// The chart reply: daily bars with and without a date window, the quick quote of a five-day chart,
// and the splits among its events.
#include "app/platform/yahoo_parsers.h"
#include "fuzz_support.h"

using namespace tallyvane;

// Feeds one parsed reply to the chart, quick quote and split parsers in turn, and aborts when the
// rows or splits they return break an order or range rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YahooJson root;
  if (!fuzz::yahoo_root_of(fuzz::text_of(data, size), root)) {
    return 0;
  }
  const QString symbol = QStringLiteral("AAPL");
  try {
    const YahooChart chart = parse_yahoo_chart(root, symbol);
    for (std::size_t i = 1; i < chart.table.rows.size(); ++i) {
      // Strict order also rules out two rows for one day.
      fuzz::check(chart.table.rows[i - 1].date < chart.table.rows[i].date, "chart rows strictly ascending");
    }
    const QDate from(2024, 1, 1);
    const QDate to(2024, 12, 31);
    const YahooChart window = parse_yahoo_chart(root, symbol, from, to);
    for (const HistoryRow& row : window.table.rows) {
      // The end day is excluded: a bar dated 2024-12-31 would fail.
      fuzz::check(row.date >= from && row.date < to, "chart rows inside the window");
    }
    parse_yahoo_quick_quote(root, symbol);
    const std::vector<YahooSplit> splits = parse_yahoo_splits(root, symbol);
    for (std::size_t i = 0; i < splits.size(); ++i) {
      fuzz::check(splits[i].date.isValid() && splits[i].numerator > 0 && splits[i].denominator > 0,
                  "splits dated, ratio above 0");
      fuzz::check(i == 0 || splits[i - 1].date < splits[i].date, "splits strictly ascending");
    }
  } catch (const YahooHttpError&) {
  }
  return 0;
}
