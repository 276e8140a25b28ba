// Daily rate series of currency pairs from the closes of Yahoo's rate symbols: the pair's own
// symbol, its inverse, or the product of the legs through USD, each symbol asked once.
#include "app/providers/daily_rate_series.h"

#include <gtest/gtest.h>

#include <map>

namespace tallyvane {

void PrintTo(const DatedRate& rate, std::ostream* out) {
  *out << rate.day.toString(Qt::ISODate).toStdString() << ' ' << rate.rate.to_string();
}

namespace {

QDate day(int d) { return QDate(2026, 3, d); }

// Closes by symbol; any other symbol is unknown. Records each batch.
class ScriptedCloses final : public DailyHistorySource {
 public:
  std::map<QString, std::vector<DailyClose>> closes;
  std::vector<std::vector<DailyHistoryRequest>> batches;

  std::vector<DailyHistoryOutcome> fetch_daily_histories(const std::vector<DailyHistoryRequest>& requests) override {
    batches.push_back(requests);
    std::vector<DailyHistoryOutcome> outcomes;
    for (const DailyHistoryRequest& request : requests) {
      DailyHistoryOutcome outcome;
      const auto found = closes.find(request.symbol);
      if (found == closes.end()) {
        outcome.failure = MarketDataFailure::UnknownSymbol;
      } else {
        DailyHistory history;
        history.complete_through = request.last_day;
        for (const DailyClose& close : found->second) {
          if (close.day >= request.first_day && close.day <= request.last_day) {
            history.closes.push_back(close);
          }
        }
        outcome.history = history;
      }
      outcomes.push_back(std::move(outcome));
    }
    return outcomes;
  }
};

Decimal d(double value) { return Decimal::from_double(value); }

TEST(DailyRateSeries, FindsEachPairTheWayOneDaysRateIsFound) {
  ScriptedCloses market;
  // Monday 2 to Friday 6 and Monday 9; USDDKK=X has no close on Friday 6.
  market.closes[QStringLiteral("EURUSD=X")] = {{day(2), 1.25}, {day(3), 1.28}, {day(6), 1.3}, {day(9), 1.32}};
  market.closes[QStringLiteral("GBPUSD=X")] = {{day(3), 1.25}};
  market.closes[QStringLiteral("USDDKK=X")] = {{day(2), 6.4}, {day(5), 8.0}, {day(9), 6.25}};
  const std::vector<DailyRateRequest> requests = {
      {QStringLiteral("EUR"), QStringLiteral("USD"), day(2), day(9)},
      {QStringLiteral("usd "), QStringLiteral("EUR"), day(2), day(3)},
      {QStringLiteral("USD"), QStringLiteral("GBP"), day(2), day(9)},
      {QStringLiteral("DKK"), QStringLiteral("EUR"), day(5), day(9)},
      {QStringLiteral("EUR"), QStringLiteral("EUR"), day(2), day(9)},
      {QStringLiteral("XYZ"), QStringLiteral("USD"), day(2), day(9)},
      {QStringLiteral("EURO"), QStringLiteral("USD"), day(2), day(9)},
  };
  const auto series = daily_rate_series(requests, market);
  ASSERT_EQ(series.size(), requests.size());
  EXPECT_EQ(series[0],
            (std::vector<DatedRate>{{day(2), d(1.25)}, {day(3), d(1.28)}, {day(6), d(1.3)}, {day(9), d(1.32)}}));
  EXPECT_EQ(series[1], (std::vector<DatedRate>{{day(2), d(1 / 1.25)}, {day(3), d(1 / 1.28)}}));
  EXPECT_EQ(series[2], (std::vector<DatedRate>{{day(3), d(1 / 1.25)}})) << "USDGBP=X is unknown: the inverse";
  // DKK to USD is 1 / USDDKK, USD to EUR 1 / EURUSD, each carried to the days the other has.
  EXPECT_EQ(series[3], (std::vector<DatedRate>{{day(2), d(1 / 6.4) * d(1 / 1.25)},
                                               {day(3), d(1 / 6.4) * d(1 / 1.28)},
                                               {day(5), d(1 / 8.0) * d(1 / 1.28)},
                                               {day(6), d(1 / 8.0) * d(1 / 1.3)},
                                               {day(9), d(1 / 6.25) * d(1 / 1.32)}}));
  EXPECT_EQ(series[4], std::vector<DatedRate>{}) << "equal codes: the rate is 1";
  EXPECT_EQ(series[5], std::nullopt) << "nothing answers";
  EXPECT_EQ(series[6], std::nullopt) << "not a code";

  // At most four batches (pairs, inverses, legs, inverses of legs), each symbol once, from a week
  // before the first day its pairs need.
  EXPECT_LE(market.batches.size(), 4u);
  std::map<QString, int> asked;
  for (const auto& batch : market.batches) {
    for (const DailyHistoryRequest& request : batch) {
      ++asked[request.symbol];
      if (request.symbol == QStringLiteral("EURUSD=X")) {
        EXPECT_EQ(request.first_day, QDate(2026, 2, 23));
        EXPECT_EQ(request.last_day, day(9));
      }
    }
  }
  for (const auto& [symbol, count] : asked) {
    EXPECT_EQ(count, 1) << symbol.toStdString();
  }
  EXPECT_TRUE(asked.contains(QStringLiteral("DKKEUR=X")) && asked.contains(QStringLiteral("EURDKK=X")) &&
              asked.contains(QStringLiteral("DKKUSD=X")) && asked.contains(QStringLiteral("USDDKK=X")));
  EXPECT_FALSE(asked.contains(QStringLiteral("EURUSDX")));
}

TEST(DailyRateSeries, ALegCarriedMoreThanAWeekGivesNoRate) {
  ScriptedCloses market;
  market.closes[QStringLiteral("GBPUSD=X")] = {{day(2), 1.25}, {day(20), 1.3}};
  market.closes[QStringLiteral("USDDKK=X")] = {{day(2), 6.0}, {day(11), 6.5}, {day(20), 7.0}};
  const auto series = daily_rate_series({{QStringLiteral("GBP"), QStringLiteral("DKK"), day(2), day(20)}}, market);
  ASSERT_TRUE(series[0]);
  // The 11th is nine days after GBPUSD's last close: no rate that day.
  EXPECT_EQ(*series[0], (std::vector<DatedRate>{{day(2), d(1.25) * d(6.0)}, {day(20), d(1.3) * d(7.0)}}));
}

}  // namespace
}  // namespace tallyvane
