#pragma once

#include <QString>
#include <memory>

#include "app/services/app_context.h"

namespace tallyvane {

class CredentialStore;
class CurrencyConversionService;
class MarketDataProvider;

// A context over `database_path` whose factories hand out the given fakes (the same instance
// every time, so a test can count what a page asked). Anything not given is a fresh fake: a
// provider that knows no prices, rates of 1.0 only between equal currencies, an empty
// credential store and a clock standing at 2024-06-14 12:00.
std::shared_ptr<AppContext> make_test_context(const QString& database_path,
                                              std::shared_ptr<MarketDataProvider> provider = nullptr,
                                              std::shared_ptr<CurrencyConversionService> conversion = nullptr,
                                              std::shared_ptr<CredentialStore> credential_store = nullptr,
                                              std::shared_ptr<const Clock> clock = nullptr);

}  // namespace tallyvane
