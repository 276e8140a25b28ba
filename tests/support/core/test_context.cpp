/*
 * Assembles an AppContext for a test from the caller's database path, the services it passes and
 * fakes for the rest. The other paths are resolved as the program resolves them, so a test that
 * needs them isolated must set its environment before the call.
 */
#include "support/core/test_context.h"

#include "app/config/paths.h"
#include "app/db/session.h"
#include "support/core/temp_database.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_market_data_provider.h"

namespace tallyvane {

std::shared_ptr<AppContext> make_test_context(const QString& database_path,
                                              std::shared_ptr<MarketDataProvider> provider,
                                              std::shared_ptr<CurrencyConversionService> conversion,
                                              std::shared_ptr<CredentialStore> credential_store,
                                              std::shared_ptr<const Clock> clock) {
  auto context = std::make_shared<AppContext>();
  context->paths = resolve_app_paths();
  context->paths.db_path = database_path;
  // The test database's own engine when it names this file, so the access mode start-up chose
  // there holds for the context's sessions too.
  std::shared_ptr<DatabaseEngine> current = current_test_database();
  // The paths are compared as text, so another spelling of the same file gets an engine of its
  // own, as does a call made while no test database is alive.
  context->database = current && current->path() == database_path ? std::move(current)
                                                                  : std::make_shared<DatabaseEngine>(database_path);
  context->credential_store = credential_store ? std::move(credential_store) : std::make_shared<FakeCredentialStore>();
  context->clock = clock ? std::move(clock) : std::make_shared<FakeClock>();
  if (!provider) {
    provider = std::make_shared<FakeMarketDataProvider>();
  }
  if (!conversion) {
    conversion = std::make_shared<FakeConversionService>();
  }
  // The factories capture their pointers by value, so the defaults have to be filled in above; the
  // captured copies also keep both services alive as long as the context holds the factories.
  context->make_market_data_provider = [provider] { return provider; };
  context->make_conversion_service = [conversion] { return conversion; };
  return context;
}

}  // namespace tallyvane
