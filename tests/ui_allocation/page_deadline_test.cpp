// A page's gathering holds its market data to one time limit. The page's load wraps the context's
// provider and conversion service (to drop lookups once the page goes away); the limit must pass
// through those wrappers to the clients underneath, and so must every other call.
#include <QDate>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/providers/forwarding_market_data_provider.h"
#include "app/providers/forwarding_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/ui/cancellable_market_data.h"
#include "app/ui/page.h"
#include "app/ui/views/allocation_view.h"
#include "app/ui/views/exposure_view.h"
#include "app/ui/views/positions_view.h"
#include "fakes/recording_market_data.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

using std::chrono::steady_clock;

// Fixed once at start-up and compared by equality, so a wrapper must hand on exactly this time
// point. The call tables below copy it while they are initialised, which works because objects in
// one source file are initialised from top to bottom; keep it above them.
const steady_clock::time_point SOME_DEADLINE = steady_clock::now() + std::chrono::hours(1);

// Flattens a record into one string, so a single comparison covers calls, order and deadlines and
// a failure prints readably. A call made under SOME_DEADLINE becomes "set_deadline set [the
// deadline]; ", one without a limit just "set_deadline none; ". A page's own limit shows up as
// "[another deadline]".
std::string describe(const std::vector<CallRecorder::Entry>& entries) {
  std::string text;
  for (const CallRecorder::Entry& entry : entries) {
    text += entry.call.toStdString();
    if (entry.deadline) {
      text += entry.deadline == SOME_DEADLINE ? " [the deadline]" : " [another deadline]";
    }
    text += "; ";
  }
  return text;
}

// How a wrapper stands in front of the recording fake.
struct WrapperKind {
  // Used in the trace message, to tell which wrapper a failed call went through.
  const char* name;
  std::function<std::shared_ptr<MarketDataProvider>(std::shared_ptr<MarketDataProvider>)> provider;
  std::function<std::shared_ptr<CurrencyConversionService>(std::shared_ptr<CurrencyConversionService>)> conversion;
  bool cancelled = false;  // lookups stop here
};

// Built on first use and kept for the whole run, so the returned reference stays valid. A new
// wrapper class added here is run against both call tables without further changes.
const std::vector<WrapperKind>& wrapper_kinds() {
  static const std::vector<WrapperKind> kinds = [] {
    std::vector<WrapperKind> result;
    result.push_back(
        {"forwarding",
         [](std::shared_ptr<MarketDataProvider> inner) -> std::shared_ptr<MarketDataProvider> {
           return std::make_shared<ForwardingMarketDataProvider>(std::move(inner));
         },
         [](std::shared_ptr<CurrencyConversionService> inner) -> std::shared_ptr<CurrencyConversionService> {
           return std::make_shared<ForwardingConversionService>(std::move(inner));
         }});
    // The same two classes are tried in both states: false gives "cancellable", which must behave
    // like plain forwarding, and true gives "cancelled", which must stop lookups.
    for (const bool cancelled : {false, true}) {
      result.push_back(
          {cancelled ? "cancelled" : "cancellable",
           [cancelled](std::shared_ptr<MarketDataProvider> inner) -> std::shared_ptr<MarketDataProvider> {
             // The flag is copied into the factory and again into the inner check, because both
             // outlive the loop variable: the factory stays in the static list and the check stays
             // with the wrapper.
             return std::make_shared<CancellableProvider>(std::move(inner), [cancelled] { return cancelled; });
           },
           [cancelled](std::shared_ptr<CurrencyConversionService> inner) -> std::shared_ptr<CurrencyConversionService> {
             return std::make_shared<CancellableConversion>(std::move(inner), [cancelled] { return cancelled; });
           },
           cancelled});
    }
    return result;
  }();
  return kinds;
}

// One call of the interface through the wrapper, and what the inner object must see.
template <typename Interface>
struct CallCase {
  // Must match the recorder's wording to the letter, arguments included.
  const char* expected;  // the inner object's record of it
  // Lookups stop at a cancelled wrapper; the rest always passes through.
  bool passes_when_cancelled;
  std::function<void(Interface&)> call;
  // Stays empty except for the case that sets a limit, since the inner object starts without one.
  MarketDeadline deadline = std::nullopt;  // in force after the call
};

// Prefetches count as lookups and carry false like the single requests. Discarding, the cache
// switch and the deadline change state without fetching, so they carry true and must arrive even
// after cancellation. The deadline is tried both set and lifted, because a wrapper that passed on
// just the first would leave the limit in force.
const std::vector<CallCase<MarketDataProvider>> PROVIDER_CALLS = {
    {"get_latest_price AAPL", false, [](MarketDataProvider& p) { p.get_latest_price(QStringLiteral("AAPL")); }},
    {"detect_asset_type AAPL", false, [](MarketDataProvider& p) { p.detect_asset_type(QStringLiteral("AAPL")); }},
    {"get_sector AAPL", false, [](MarketDataProvider& p) { p.get_sector(QStringLiteral("AAPL")); }},
    {"get_etf_lookthrough_data VTI", false,
     [](MarketDataProvider& p) { p.get_etf_lookthrough_data(QStringLiteral("VTI")); }},
    {"get_splits AAPL", false, [](MarketDataProvider& p) { p.get_splits(QStringLiteral("AAPL")); }},
    {"prefetch_latest_prices AAPL,MSFT", false,
     [](MarketDataProvider& p) {
       p.prefetch_latest_prices({QStringLiteral("AAPL"), QStringLiteral("MSFT")});
     }},
    {"prefetch_sectors AAPL", false, [](MarketDataProvider& p) { p.prefetch_sectors({QStringLiteral("AAPL")}); }},
    {"prefetch_etf_lookthrough_data VTI,BND", false,
     [](MarketDataProvider& p) {
       p.prefetch_etf_lookthrough_data({QStringLiteral("VTI"), QStringLiteral("BND")});
     }},
    {"prefetch_splits AAPL,KO", false,
     [](MarketDataProvider& p) {
       p.prefetch_splits({QStringLiteral("AAPL"), QStringLiteral("KO")});
     }},
    {"discard_prefetched", true, [](MarketDataProvider& p) { p.discard_prefetched(); }},
    {"set_bypass_quote_cache true", true, [](MarketDataProvider& p) { p.set_bypass_quote_cache(true); }},
    {"set_bypass_quote_cache false", true, [](MarketDataProvider& p) { p.set_bypass_quote_cache(false); }},
    {"set_deadline set", true, [](MarketDataProvider& p) { p.set_deadline(SOME_DEADLINE); }, SOME_DEADLINE},
    {"set_deadline none", true, [](MarketDataProvider& p) { p.set_deadline(std::nullopt); }},
};

// Also spelled out as 2024-03-04 in the expected texts of the conversion calls; change them
// together.
const QDate DAY(2024, 3, 4);

// The pairs show the order of the currencies: EUR to USD and BTC to EUR are recorded as
// "EUR>USD,BTC>EUR", so a wrapper that swapped source and target would be caught. A day follows
// after "@".
const std::vector<CallCase<CurrencyConversionService>> CONVERSION_CALLS = {
    {"get_latest_rate EUR,USD", false,
     [](CurrencyConversionService& c) { c.get_latest_rate(QStringLiteral("EUR"), QStringLiteral("USD")); }},
    {"get_historical_rate EUR,BTC,2024-03-04", false,
     [](CurrencyConversionService& c) { c.get_historical_rate(QStringLiteral("EUR"), QStringLiteral("BTC"), DAY); }},
    {"prefetch_latest_rates EUR>USD,BTC>EUR", false,
     [](CurrencyConversionService& c) {
       c.prefetch_latest_rates(
           {{QStringLiteral("EUR"), QStringLiteral("USD")}, {QStringLiteral("BTC"), QStringLiteral("EUR")}});
     }},
    {"prefetch_historical_rates USD>EUR@2024-03-04", false,
     [](CurrencyConversionService& c) {
       c.prefetch_historical_rates({{QStringLiteral("USD"), QStringLiteral("EUR"), DAY}});
     }},
    {"discard_prefetched", true, [](CurrencyConversionService& c) { c.discard_prefetched(); }},
    {"set_bypass_quote_cache true", true, [](CurrencyConversionService& c) { c.set_bypass_quote_cache(true); }},
    {"set_deadline set", true, [](CurrencyConversionService& c) { c.set_deadline(SOME_DEADLINE); }, SOME_DEADLINE},
    {"set_deadline none", true, [](CurrencyConversionService& c) { c.set_deadline(std::nullopt); }},
};

// Every call of the interface, made through each wrapper, reaches the recording fake behind it
// exactly once with its arguments, or not at all for a lookup at a cancelled wrapper.
template <typename Recording, typename Interface, typename Wrap>
void expect_every_call_forwarded(const std::vector<CallCase<Interface>>& cases, Wrap wrap) {
  for (const WrapperKind& kind : wrapper_kinds()) {
    for (const CallCase<Interface>& entry : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + entry.expected);
      // A fresh recorder for each combination: otherwise earlier calls would appear in the record,
      // and a deadline set by one case would still mark the next.
      auto inner = std::make_shared<Recording>();
      // The wrapper gets its own share of the inner object; the test keeps the other to read the
      // record afterwards.
      const std::shared_ptr<Interface> wrapper = wrap(kind, inner);
      entry.call(*wrapper);
      std::vector<CallRecorder::Entry> expected;
      // For example, "get_splits AAPL" at the cancelled wrapper expects an empty record, while
      // "discard_prefetched" there still expects its one entry.
      if (!kind.cancelled || entry.passes_when_cancelled) {
        expected.push_back({QString::fromUtf8(entry.expected), entry.deadline});
      }
      EXPECT_EQ(describe(inner->recorder.entries()), describe(expected));
    }
  }
}

TEST(MarketDataForwardingTest, EveryProviderCallReachesTheInnerProvider) {
  // The recording type has to be named because it appears in no parameter; the interface type is
  // deduced from the call table.
  expect_every_call_forwarded<RecordingMarketDataProvider>(
      PROVIDER_CALLS, [](const WrapperKind& kind, std::shared_ptr<RecordingMarketDataProvider> inner) {
        return kind.provider(std::move(inner));
      });
}

TEST(MarketDataForwardingTest, EveryConversionCallReachesTheInnerService) {
  expect_every_call_forwarded<RecordingConversionService>(
      CONVERSION_CALLS, [](const WrapperKind& kind, std::shared_ptr<RecordingConversionService> inner) {
        return kind.conversion(std::move(inner));
      });
}

// Pages that value market data, built over a recording provider and conversion service.
struct PageKind {
  const char* name;
  std::function<std::unique_ptr<Page>(std::shared_ptr<const AppContext>)> open;
};

const std::vector<PageKind> PAGES = {
    {"Allocation", [](std::shared_ptr<const AppContext> c) { return std::make_unique<AllocationView>(std::move(c)); }},
    {"Exposure", [](std::shared_ptr<const AppContext> c) { return std::make_unique<ExposureView>(std::move(c)); }},
    {"Positions", [](std::shared_ptr<const AppContext> c) { return std::make_unique<PositionsView>(std::move(c)); }},
};

// The entries must be: the deadline set, calls made under it, the deadline lifted; and among the
// calls under it at least one lookup starting with `lookup`.
void expect_one_limited_gathering(const CallRecorder& recorder, steady_clock::time_point before,
                                  steady_clock::time_point after, const QString& lookup) {
  const std::vector<CallRecorder::Entry> entries = recorder.entries();
  SCOPED_TRACE(describe(entries));
  const std::vector<MarketDeadline> deadlines = recorder.deadlines_set();
  // One limit set and one lifted. A second gathering, or a limit set again halfway, would add to
  // this count.
  ASSERT_EQ(deadlines.size(), 2u);
  ASSERT_TRUE(deadlines[0].has_value());
  EXPECT_FALSE(deadlines[1].has_value());
  // The page load's own limit, counted from when the page started loading.
  EXPECT_GE(*deadlines[0], before + PAGE_LOAD_TIME_LIMIT);
  // The load starts somewhere between the two readings, so its deadline must lie in the same
  // window moved on by the limit. If the readings are 40 ms apart, the deadline has 40 ms of play
  // and no more.
  EXPECT_LE(*deadlines[0], after + PAGE_LOAD_TIME_LIMIT);

  // Besides the two deadline calls at least one more is needed; this also makes front and back
  // below valid to read.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries.front().call, QStringLiteral("set_deadline set"));
  EXPECT_EQ(entries.back().call, QStringLiteral("set_deadline none"));
  bool looked_up = false;
  // Skips the first and last entries, which are the deadline calls themselves. Writing i + 1 <
  // size avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
    EXPECT_EQ(entries[i].deadline, deadlines[0]) << entries[i].call.toStdString();
    looked_up = looked_up || entries[i].call.startsWith(lookup);
  }
  EXPECT_TRUE(looked_up);
}

TEST(PageDeadlineTest, ThePageLoadsLimitReachesTheProviderAndTheConversionService) {
  for (const PageKind& page : PAGES) {
    SCOPED_TRACE(page.name);
    // Database and recorders are new for each page, so one page's calls cannot count as another's.
    TempDatabase database;
    RecordingBoxes boxes;
    store(make_transaction("AAPL", "Stock", 10, 100, DAY));
    // A holding in EUR gives the page a reason to ask for an exchange rate; the conversion service
    // is expected to see a lookup too.
    store(make_transaction("SAP", "Stock", 2, 150, DAY, 0.0, QStringLiteral("EUR")));
    auto provider = std::make_shared<RecordingMarketDataProvider>();
    auto conversion = std::make_shared<RecordingConversionService>();
    provider->set_price("AAPL", 120.0);
    provider->set_price("SAP", 160.0, QStringLiteral("EUR"));
    conversion->set_rate("EUR", "USD", 1.1);

    // Taken before the page is constructed, since the load may begin in there; the second reading
    // follows once the load is done, so the two enclose its start.
    const steady_clock::time_point before = steady_clock::now();
    const std::unique_ptr<Page> view = page.open(make_test_context(database.path(), provider, conversion));
    finish_page_loads();
    const steady_clock::time_point after = steady_clock::now();

    EXPECT_TRUE(boxes.boxes.empty());
    // The trailing space demands the single-symbol request with its argument. For the conversion
    // service "get_" accepts a latest or a historical rate, as pages may need either, but not a
    // mere prefetch.
    expect_one_limited_gathering(provider->recorder, before, after, QStringLiteral("get_latest_price "));
    expect_one_limited_gathering(conversion->recorder, before, after, QStringLiteral("get_"));
  }
}

}  // namespace
}  // namespace tallyvane
