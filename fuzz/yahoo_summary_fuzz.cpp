// The quoteSummary reply: quote information and fund data.
#include "app/platform/yahoo_parsers.h"
#include "fuzz_support.h"

using namespace tallyvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YahooJson root;
  if (!fuzz::yahoo_root_of(fuzz::text_of(data, size), root)) {
    return 0;
  }
  const QString symbol = QStringLiteral("VTI");
  // Each parser has its own try block, so an error from the summary does not keep the fund parser
  // from seeing the same root.
  try {
    parse_yahoo_summary_info(root, symbol);
  } catch (const YahooHttpError&) {
  }
  try {
    // An empty result is accepted; the count is checked only when fund data is returned.
    if (const auto fund = parse_yahoo_fund_data(root, symbol)) {
      fuzz::check(fund->asset_classes.size() == 6, "every asset class listed");
    }
  } catch (const YahooHttpError&) {
  }
  return 0;
}
