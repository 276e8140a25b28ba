// Holdings outside USD, EUR and BTC valued end to end against the local market-data look-alike:
// a London share quoted in pence and a Copenhagen one whose krone has no pair with the euro.
#include "analytics/transaction_builder.h"
#include "app/platform/yahoo_http_client.h"
#include "app/providers/currency_conversion_service.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/services/market_inputs_gathering.h"
#include "support/core/fake_services_process.h"
#include "support/core/scoped_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallyvane {
namespace {

// The look-alike's flat prices: VOD.L 72.50 pence, NOVO-B.CO 640 kroner, GBPUSD=X 1.28,
// EURGBP=X 0.8 (so a pound is 1.25 euros, by the inverse), USDDKK=X 6.4; nothing for DKKEUR=X,
// EURDKK=X, DKKUSD=X, GBPEUR=X, GBPBTC=X or BTCGBP=X.
class AnyCurrencyValuationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    ASSERT_TRUE(home_.isValid());
    env_.set(YAHOO_BASE_URL_ENV_VAR, server_.base_url().toUtf8());
    // A weekday, so that the weekday rate symbols have a close on the trade date itself.
    trade_day_ = QDate::currentDate().addDays(-30);
    while (trade_day_.dayOfWeek() > 5) {
      trade_day_ = trade_day_.addDays(-1);
    }
  }

  std::shared_ptr<AppContext> context(const QString& name) {
    AppPaths paths;
    paths.market_data_cache_dir = QDir(home_.path()).filePath(name);
    QDir().mkpath(paths.market_data_cache_dir);
    return make_production_context(paths);
  }

  ReportingPositionSummary value_one(const Transaction& transaction, const QString& currency) {
    const auto valuing = context(QStringLiteral("valuing_") + currency);
    auto provider = valuing->make_market_data_provider();
    auto conversion = valuing->make_conversion_service();
    const auto positions = value_reporting_positions({transaction}, currency, *provider, *conversion);
    EXPECT_EQ(positions.size(), 1u);
    return positions.empty() ? ReportingPositionSummary{} : positions.front();
  }

  // A rate of the three old pairs, asked on its own: the reference the crosses are checked against.
  std::optional<Decimal> old_pair_rate(const char* from, const char* to, std::optional<QDate> on_date) {
    auto conversion = context(QStringLiteral("reference"))->make_conversion_service();
    return on_date ? conversion->get_historical_rate(QString::fromLatin1(from), QString::fromLatin1(to), *on_date)
                   : conversion->get_latest_rate(QString::fromLatin1(from), QString::fromLatin1(to));
  }

  QTemporaryDir home_;
  FakeServicesProcess server_;
  ScopedEnv env_;
  QDate trade_day_;
};

void expect_figures(const ReportingPositionSummary& position, const Decimal& invested, const Decimal& value) {
  EXPECT_EQ(position.total_invested, invested) << text(position.total_invested) << " vs " << text(invested);
  EXPECT_EQ(position.market_value, value) << text(position.market_value) << " vs " << text(value);
  EXPECT_EQ(position.unrealized_pl, value - invested) << text(position.unrealized_pl);
}

TEST_F(AnyCurrencyValuationTest, PenceQuotedShareBoughtInPoundsInEveryReportingCurrency) {
  // 100 shares at 0.70 pounds, now 72.50 pence = 0.725 pounds.
  const Transaction bought = buy("VOD.L", "Stock", 100, 0.70, 0.0, QStringLiteral("GBP"), trade_day_);
  const Decimal cost = dec("70");
  const Decimal worth = dec("72.5");

  SCOPED_TRACE("USD: GBPUSD=X directly");
  const ReportingPositionSummary in_usd = value_one(bought, QStringLiteral("USD"));
  expect_figures(in_usd, dec("89.6"), dec("92.8"));
  EXPECT_EQ(in_usd.latest_price, dec("0.928"));

  SCOPED_TRACE("GBP: no rate at all");
  const ReportingPositionSummary in_gbp = value_one(bought, QStringLiteral("GBP"));
  expect_figures(in_gbp, cost, worth);
  EXPECT_EQ(in_gbp.latest_price, dec("0.725"));

  SCOPED_TRACE("EUR: the inverse of EURGBP=X");
  expect_figures(value_one(bought, QStringLiteral("EUR")), dec("87.5"), dec("90.625"));

  SCOPED_TRACE("BTC: through USD");
  const auto usd_btc_then = old_pair_rate("USD", "BTC", trade_day_);
  const auto usd_btc_now = old_pair_rate("USD", "BTC", std::nullopt);
  ASSERT_TRUE(usd_btc_then && usd_btc_now);
  expect_figures(value_one(bought, QStringLiteral("BTC")), cost * (dec("1.28") * *usd_btc_then),
                 worth * (dec("1.28") * *usd_btc_now));
}

TEST_F(AnyCurrencyValuationTest, KroneHoldingInEurosCrossesThroughUsd) {
  // 10 shares at 600 kroner, now 640; a krone is 1 / 6.4 = 0.15625 dollars.
  const Transaction bought = buy("NOVO-B.CO", "Stock", 10, 600.0, 0.0, QStringLiteral("DKK"), trade_day_);
  const auto usd_eur_then = old_pair_rate("USD", "EUR", trade_day_);
  const auto usd_eur_now = old_pair_rate("USD", "EUR", std::nullopt);
  ASSERT_TRUE(usd_eur_then && usd_eur_now);

  const ReportingPositionSummary in_eur = value_one(bought, QStringLiteral("EUR"));
  expect_figures(in_eur, dec("6000") * (dec("0.15625") * *usd_eur_then), dec("6400") * (dec("0.15625") * *usd_eur_now));
  EXPECT_FALSE(in_eur.invested_omission);
  EXPECT_FALSE(in_eur.value_omission);
}

}  // namespace
}  // namespace tallyvane
