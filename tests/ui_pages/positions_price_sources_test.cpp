// The Positions page names the prices that are not live market prices: quotes stored earlier
// (with the time they were fetched) and prices the user entered.
#include <QLabel>
#include <gtest/gtest.h>

#include "app/ui/page_load.h"
#include "app/ui/views/positions_view.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "page_test_support.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

PriceQuote quote(double price) {
  PriceQuote q;
  q.price = Decimal::from_double(price);
  q.currency = QStringLiteral("USD");
  q.success = true;
  return q;
}

TEST(PositionsPriceSources, StoredAndManualPricesAreNamed) {
  TempDatabase database;
  RecordingBoxes boxes;
  auto provider = std::make_shared<FakeMarketDataProvider>();
  auto conversion = std::make_shared<FakeConversionService>();
  store(make_transaction("AAA", "Stock", 2, 10, QDate(2026, 1, 5)));
  store(make_transaction("PRIV", "Stock", 1, 100, QDate(2026, 1, 6)));
  store(make_transaction("LIVE", "Stock", 1, 5, QDate(2026, 1, 7)));
  PriceQuote stored = quote(12);
  stored.stored_at = QDateTime(QDate(2026, 12, 30), QTime(16, 5)).toUTC();
  provider->set_quote("AAA", stored);
  PriceQuote manual = quote(110);
  manual.manual_price_on = QDate(2026, 12, 1);
  provider->set_quote("PRIV", manual);
  provider->set_price("LIVE", 6);

  PositionsView view(make_test_context(database.path(), provider, conversion));
  finish_page_loads();
  EXPECT_EQ(view.price_sources_label()->text().toStdString(),
            "Prices of AAA as of 2026-12-30 16:05 \u2014 market data unreachable\nManual prices: PRIV (2026-12-01)");
  EXPECT_FALSE(view.price_sources_label()->isHidden());

  // Live again: the line goes.
  provider->set_price("AAA", 12);
  provider->set_price("PRIV", 111);
  view.refresh_data();
  finish_page_loads();
  EXPECT_TRUE(view.price_sources_label()->isHidden());
}

}  // namespace
}  // namespace tallyvane
