// The Dashboard valued with quotes stored earlier (the market-data service could not be reached):
// the figures are shown, the line says how old the prices are, and no snapshot enters the history.
#include "dashboard_test_support.h"

namespace tallyvane {
namespace {

class DashboardStoredPricesTest : public DashboardFixture {
 protected:
  void store_portfolio() {
    store(make_transaction("AAA", "Stock", 2, 50, QDate(2024, 1, 10)));
    store(make_transaction("BBB", "Stock", 1, 100, QDate(2024, 1, 15)));
  }
  static PriceQuote stored_quote(double price, const QDateTime& fetched_local) {
    PriceQuote quote;
    quote.price = Decimal::from_double(price);
    quote.currency = QStringLiteral("USD");
    quote.success = true;
    quote.stored_at = fetched_local.toUTC();
    return quote;
  }
};

TEST_F(DashboardStoredPricesTest, SaysHowOldThePricesAreAndStoresNoSnapshot) {
  const struct {
    const char* label;
    bool bbb_stored;
    const char* status;
  } cases[] = {
      {"some stored", false,
       "Prices of AAA as of 2024-06-12 16:00 \u2014 market data unreachable. No snapshot was stored."},
      {"all stored", true, "Prices as of 2024-06-11 09:30 \u2014 market data unreachable. No snapshot was stored."},
  };
  store_portfolio();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    provider->set_quote("AAA", stored_quote(60.0, at(2024, 6, 12, 16, 0)));
    if (c.bbb_stored) {
      provider->set_quote("BBB", stored_quote(90.0, at(2024, 6, 11, 9, 30)));
    } else {
      provider->set_price("BBB", 90.0);
    }
    open_view();
    ASSERT_TRUE(settle());
    EXPECT_EQ(view->market_value_label()->text(), "210.00");
    EXPECT_EQ(status().toStdString(), c.status);
    EXPECT_TRUE(all_snapshots().empty());
  }
}

}  // namespace
}  // namespace tallyvane
