// The portfolio's daily values from the market data kept in the database: what the store lacks is
// fetched once; later updates (a new day, a new transaction) ask only for new days and give what a
// new computation from scratch gives.
#include "app/services/portfolio_value_history.h"

#include "app/services/stored_daily_history.h"
#include "fakes/fake_clock.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>

#include <map>

namespace tallyvane {
namespace {

QDate day(int month, int d) { return QDate(2026, month, d); }

// Weekday closes: KO 50 + day of month / 10, EURUSD=X 1.25 flat; any other symbol is unknown.
class Market final : public DailyHistorySource {
 public:
  QDate last_over;
  std::vector<DailyHistoryRequest> asked;

  std::vector<DailyHistoryOutcome> fetch_daily_histories(const std::vector<DailyHistoryRequest>& requests) override {
    std::vector<DailyHistoryOutcome> outcomes;
    for (const DailyHistoryRequest& request : requests) {
      asked.push_back(request);
      DailyHistoryOutcome outcome;
      if (request.symbol != QStringLiteral("KO") && request.symbol != QStringLiteral("EURUSD=X")) {
        outcome.failure = MarketDataFailure::UnknownSymbol;
      } else {
        DailyHistory history;
        history.currency = QStringLiteral("USD");
        history.complete_through = std::min(request.last_day, last_over);
        for (QDate d = request.first_day; d <= history.complete_through; d = d.addDays(1)) {
          if (d.dayOfWeek() <= 5) {
            history.closes.push_back({d, request.symbol == QStringLiteral("KO") ? 50.0 + d.day() / 10.0 : 1.25});
          }
        }
        outcome.history = history;
      }
      outcomes.push_back(std::move(outcome));
    }
    return outcomes;
  }
};

class PortfolioValueHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { set_today(day(3, 13)); }  // a Friday

  void set_today(const QDate& today) {
    clock_->set(QDateTime(today, QTime(12, 0), Qt::UTC));
    market_->last_over = today.addDays(-1);
  }

  std::shared_ptr<PortfolioValueHistory> make_history() {
    auto engine = std::shared_ptr<DatabaseEngine>(&database_.engine(), [](DatabaseEngine*) {});
    return std::make_shared<PortfolioValueHistory>(
        engine, std::make_shared<StoredDailyHistorySource>(engine, market_, clock_), clock_);
  }

  static Transaction row(std::int64_t id, double quantity, const QDate& date, const char* currency = "USD") {
    Transaction transaction = TransactionBuilder(QStringLiteral("KO"))
                                  .quantity(quantity)
                                  .unit_price(50)
                                  .date(date)
                                  .currency(QString::fromLatin1(currency));
    transaction.id = id;
    return transaction;
  }

  TempDatabase database_;
  std::shared_ptr<Market> market_ = std::make_shared<Market>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST_F(PortfolioValueHistoryTest, DaysFromTheFirstBuyValuedAtTheStoredCloses) {
  auto history = make_history();
  const auto result = history->update({row(1, 10, day(3, 2))}, QStringLiteral("USD"));
  ASSERT_EQ(result.days.size(), 12u);  // March 2 to 13
  EXPECT_EQ(result.days.front().day, day(3, 2));
  EXPECT_EQ(result.days.front().value, Decimal::from_string("502"));  // 10 × 50.2
  // Saturday 7 and Sunday 8 carry Friday's close; the 13th (not over) carries the 12th's.
  EXPECT_EQ(result.days[5].value, Decimal::from_string("506"));
  EXPECT_EQ(result.days[6].value, Decimal::from_string("506"));
  EXPECT_EQ(result.days.back().value, Decimal::from_string("512"));
  EXPECT_EQ(result.days.back().invested, Decimal::from_string("500"));
  EXPECT_TRUE(result.unpriced_symbols.isEmpty());
}

TEST_F(PortfolioValueHistoryTest, LaterUpdatesAskOnlyForNewDaysAndEqualANewComputation) {
  auto history = make_history();
  std::vector<Transaction> rows = {row(1, 10, day(3, 2))};
  history->update(rows, QStringLiteral("USD"));
  const std::size_t first_requests = market_->asked.size();

  // The same again: nothing asked.
  history->update(rows, QStringLiteral("USD"));
  EXPECT_EQ(market_->asked.size(), first_requests);

  // A day later and a new buy in euros: only the new day of KO and the euro's rates are asked.
  set_today(day(3, 16));
  rows.push_back(row(2, 4, day(3, 10), "EUR"));
  const auto updated = history->update(rows, QStringLiteral("USD"));
  std::vector<DailyHistoryRequest> later(market_->asked.begin() + static_cast<std::ptrdiff_t>(first_requests),
                                         market_->asked.end());
  ASSERT_FALSE(later.empty());
  for (const DailyHistoryRequest& request : later) {
    if (request.symbol == QStringLiteral("KO")) {
      EXPECT_EQ(request.first_day, day(3, 13)) << "only the days not stored yet";
    }
  }
  const auto fresh = make_history()->update(rows, QStringLiteral("USD"));
  EXPECT_EQ(updated.days, fresh.days);
  // 14 shares at 51.3 on Friday 13 (carried to Monday 16, not over yet); 200 EUR at 1.25 invested.
  EXPECT_EQ(updated.days.back().value, Decimal::from_string("718.2"));
  EXPECT_EQ(updated.days.back().invested, Decimal::from_string("750"));

  // Another reporting currency: a new computation.
  const auto in_euros = history->update(rows, QStringLiteral("EUR"));
  EXPECT_EQ(in_euros.days.back().invested, Decimal::from_string("600"));  // 500 / 1.25 + 200
}

}  // namespace
}  // namespace tallyvane
