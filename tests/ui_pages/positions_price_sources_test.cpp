// The Positions page names the prices that are not live market prices: quotes stored earlier
// (with the time they were fetched) and prices the user entered.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/ui/page_load.h"
#include "app/db/market_store.h"
#include "app/db/session.h"
#include "app/ui/views/manual_price_box.h"
#include "app/ui/views/positions_view.h"
#include "app/ui/widgets/date_input.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "page_test_support.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// A successful USD quote with neither a stored time nor a manual date; tests set those marks on it
// to make the page name the price. The symbol is left unset.
PriceQuote quote(double price) {
  PriceQuote q;
  q.price = Decimal::from_double(price);
  q.currency = QStringLiteral("USD");
  q.success = true;
  return q;
}

// A Positions page over a test database and scripted market data.
class PositionsPricesTest : public ::testing::Test {
 protected:
  TempDatabase database;
  RecordingBoxes boxes;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeConversionService> conversion = std::make_shared<FakeConversionService>();
};

TEST_F(PositionsPricesTest, StoredAndManualPricesAreNamed) {
  store(make_transaction("AAA", "Stock", 2, 10, QDate(2026, 1, 5)));
  store(make_transaction("PRIV", "Stock", 1, 100, QDate(2026, 1, 6)));
  store(make_transaction("LIVE", "Stock", 1, 5, QDate(2026, 1, 7)));
  PriceQuote stored = quote(12);
  // Built in local time and then converted to UTC, so the label's 16:05 shows that the page
  // converts back, whatever time zone the test runs in.
  stored.stored_at = QDateTime(QDate(2026, 12, 30), QTime(16, 5)).toUTC();
  provider->set_quote("AAA", stored);
  PriceQuote manual = quote(110);
  manual.manual_price_on = QDate(2026, 12, 1);
  provider->set_quote("PRIV", manual);
  // LIVE is the control: its price carries no mark, so it must not appear in the label.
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

// Entering a price by hand: refused like a form's fields, saved in one unit of work, and the page
// valued again; the symbols offered start with those without a price.
TEST_F(PositionsPricesTest, ManualPriceEntryRefusesWhatIsWrongAndStoresWhatIsRight) {
  store(make_transaction("AAA", "Stock", 2, 10, QDate(2024, 1, 5)));
  store(make_transaction("PRIV", "Stock", 1, 100, QDate(2024, 1, 6)));
  // Only AAA gets a price. That puts PRIV first in the list of symbols, although AAA was stored
  // earlier and comes first in the alphabet.
  provider->set_price("AAA", 12);
  auto context = make_test_context(database.path(), provider, conversion);
  PositionsView view(context);
  finish_page_loads();
  // Hidden until asked for: the positions keep the window.
  EXPECT_TRUE(view.manual_price_card()->isHidden());
  view.enter_price_button()->click();
  EXPECT_FALSE(view.manual_price_card()->isHidden());
  EXPECT_EQ(view.enter_price_button()->text(), "Hide Price Entry");
  ManualPriceBox& box = *view.manual_price_box();
  EXPECT_EQ(box.symbol_input()->currentText(), "PRIV");
  ASSERT_EQ(box.symbol_input()->count(), 2);
  EXPECT_EQ(box.symbol_input()->itemText(0), "PRIV") << "the one without a price first";
  // Taken from the context's clock and not the system's, so that "today" and the dates derived
  // from it below follow the clock the page was given.
  const QDate today = context->clock->today();
  EXPECT_EQ(box.date_input()->date(), today);

  // Opens a new session on each call, so it sees what was committed and not what a session of the
  // page may still hold.
  const auto stored = [&] {
    auto session = context->open_session();
    return list_manual_prices(*session);
  };
  const struct {
    const char* label;
    const char* symbol;
    // Counted backwards from today: 1 is yesterday, and -1 becomes addDays(1), which is tomorrow.
    int days_back;
    double price;
    const char* currency;
    const char* refusal;
  } refused[] = {
      {"no symbol", "  ", 1, 10, "EUR", "Symbol is required."},
      {"after today", "PRIV", -1, 10, "EUR", "A price cannot be dated after today."},
      {"no price", "PRIV", 1, 0, "EUR", "Price must be greater than 0."},
      {"no currency code", "PRIV", 1, 10, "EURO",
       "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP."},
      {"pence", "PRIV", 1, 10, "gbx", "GBX is pence: enter the amounts in GBP (pence \u00f7 100)."},
  };
  // Each case has one wrong field and sets all four inputs, so nothing carries over from the case
  // before and the refusal can only come from that field. "gbx" is refused as GBX, which shows
  // that lower-case codes are recognized too.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    // Emptied for each case so that the size of 1 below counts this refusal alone.
    boxes.boxes.clear();
    box.symbol_input()->setCurrentText(QString::fromLatin1(c.symbol));
    box.date_input()->setDate(today.addDays(-c.days_back));
    box.price_input()->setValue(c.price);
    box.currency_input()->setCurrentText(QString::fromLatin1(c.currency));
    box.save_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Price Not Saved");
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), c.refusal);
    // A refused entry must leave no row behind.
    EXPECT_TRUE(stored().empty());
  }

  // The last refused case left its box here; without this the check for no boxes after the good
  // save would fail.
  boxes.boxes.clear();
  // Counted before the save, so that any lookups made by the reload it causes show up as an
  // increase.
  const auto lookups = provider->calls_of(QStringLiteral("get_latest_price")).size();
  // The space and the lower case are deliberate: " priv" has to be stored as PRIV and "eur" as
  // EUR.
  box.symbol_input()->setCurrentText(QStringLiteral(" priv"));
  box.date_input()->setDate(today.addDays(-2));
  box.price_input()->setValue(12.5);
  box.currency_input()->setCurrentText(QStringLiteral("eur"));
  box.save_button()->click();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(stored(), (std::vector<ManualPrice>{{QStringLiteral("PRIV"), today.addDays(-2),
                                                 Decimal::from_string("12.5"), QStringLiteral("EUR")}}));
  EXPECT_EQ(box.saved_label()->text().toStdString(), "Saved the price of PRIV on " +
                                                         today.addDays(-2).toString(Qt::ISODate).toStdString() +
                                                         "; it is used while the market has no price for it.");
  // The save has started a load of its own; its lookups are complete only once that load has
  // ended.
  finish_page_loads();
  EXPECT_GT(provider->calls_of(QStringLiteral("get_latest_price")).size(), lookups) << "the page was valued again";
}

}  // namespace
}  // namespace tallyvane
