// The v7 quote reply for many symbols: finding one symbol's entry, merging it, and the per-symbol
// reply cut from it.
#include "app/platform/yahoo_parsers.h"
#include "fuzz_support.h"

using namespace tallyvane;

namespace {

void read_for(const YahooJson& root, const QString& symbol) {
  const YahooJson* entry = yahoo_quote_entry(root, symbol);
  YahooFields info;
  merge_yahoo_quote(info, root, symbol);
  const auto own = yahoo_quote_root_for(root, symbol);
  // The cut reply must give back the same entry, and nothing when there was none.
  const YahooJson* again = yahoo_quote_entry(*own, symbol);
  fuzz::check((entry == nullptr) == (again == nullptr), "cut reply keeps exactly the symbol's entry");
  if (entry != nullptr) {
    fuzz::check(*entry == *again, "cut reply entry unchanged");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YahooJson root;
  if (!fuzz::yahoo_root_of(fuzz::text_of(data, size), root)) {
    return 0;
  }
  read_for(root, QStringLiteral("AAPL"));
  // Also every symbol the reply names, as the batch reader asks for each of its symbols.
  const YahooJson* response = yahoo_json_member(root, "quoteResponse");
  const YahooJson* results = response ? yahoo_json_member(*response, "result") : nullptr;
  if (results != nullptr && results->is_array()) {
    for (const auto& entry : *results) {
      const YahooJson* symbol = yahoo_json_member(entry, "symbol");
      if (symbol != nullptr && symbol->is_string()) {
        read_for(root, QString::fromStdString(symbol->get<std::string>()));
      }
    }
  }
  return 0;
}
