// Daily histories read from Yahoo's range chart: the days asked for that are over at the exchange,
// in the major unit, with the window's splits and dividends.
#include "app/providers/yahoo_daily_history.h"

#include "fakes/fake_clock.h"
#include "fakes/fake_yahoo_client.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallyvane {

void PrintTo(const DailyClose& close, std::ostream* out) {
  *out << close.day.toString(Qt::ISODate).toStdString() << ' ' << close.close;
}

namespace {

const QString VOD = QStringLiteral("VOD.L");

// 2024-03-04 (Monday) to 03-08 in pence on the London exchange; a dividend of 2.2 pence on the 5th
// and a 1:10 reverse split on the 6th.
void script_london(FakeYahooClient& client, bool with_zone) {
  FakeSymbolScript& script = client.script(VOD);
  std::vector<HistoryRow> rows;
  for (int day = 4; day <= 8; ++day) {
    rows.push_back(close_row(QDate(2024, 3, day), 70.0 + day));
  }
  rows[2].close.reset();  // no close on the 6th
  script.daily_history = make_history(rows);
  script.daily_history.currency = QStringLiteral("GBp");
  if (with_zone) {
    script.daily_history.exchange_zone = QTimeZone("Europe/London");
  }
  script.daily_history.dividends = {{QDate(2024, 3, 5), 2.2, std::nullopt}, {QDate(2024, 3, 8), 2.5, std::nullopt}};
  script.daily_history.splits = {{QDate(2024, 3, 6), 1, 10}, {QDate(2024, 2, 1), 2, 1}};
}

QString cache_dir() {
  static QTemporaryDir folder;
  return folder.path();
}

QDateTime utc(int day, int hour) { return QDateTime(QDate(2024, 3, day), QTime(hour, 0), Qt::UTC); }

TEST(YahooDailyHistory, KeepsTheAskedDaysThatAreOverInTheMajorUnit) {
  const struct {
    const char* label;
    bool with_zone;
    QDateTime now;
    QDate complete_through;
  } cases[] = {
      // London's 8th has begun, so the 7th is the last day over.
      {"London zone", true, utc(8, 9), QDate(2024, 3, 7)},
      // Without a zone the day counts as over only once it is over at UTC-12.
      {"no zone, before noon UTC", false, utc(8, 11), QDate(2024, 3, 6)},
      {"no zone, after noon UTC", false, utc(8, 12), QDate(2024, 3, 7)},
      // Everything asked is long over: the range's own last day bounds it.
      {"weeks later", true, utc(30, 12), QDate(2024, 3, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto client = std::make_shared<FakeYahooClient>();
    script_london(*client, c.with_zone);
    auto clock = std::make_shared<FakeClock>(c.now);
    YahooDailyHistorySource source(client, clock, cache_dir());
    const auto outcomes = source.fetch_daily_histories({{VOD, QDate(2024, 3, 4), QDate(2024, 3, 8)}});
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].history.has_value());
    const DailyHistory& history = *outcomes[0].history;
    EXPECT_EQ(history.complete_through, c.complete_through);
    EXPECT_EQ(history.currency, QStringLiteral("GBP"));
    std::vector<DailyClose> expected;
    for (int day : {4, 5, 7, 8}) {
      if (QDate(2024, 3, day) <= c.complete_through) {
        expected.push_back({QDate(2024, 3, day), (70.0 + day) / 100.0});  // exact quotients
      }
    }
    EXPECT_EQ(history.closes, expected);
    // The split of February is outside the window; the dividend of the 8th is not over everywhere.
    ASSERT_EQ(history.splits.size(), c.complete_through >= QDate(2024, 3, 6) ? 1u : 0u);
    ASSERT_FALSE(history.dividends.empty());
    EXPECT_EQ(history.dividends.front(), (DividendEvent{QDate(2024, 3, 5), 0.022, QStringLiteral("GBP")}));
    EXPECT_EQ(history.dividends.size(), c.complete_through >= QDate(2024, 3, 8) ? 2u : 1u);
    EXPECT_EQ(client->requested_ranges(VOD),
              (std::vector<std::pair<QDate, QDate>>{{QDate(2024, 3, 4), QDate(2024, 3, 9)}}));
  }
}

TEST(YahooDailyHistory, EachRequestGetsItsOwnOutcome) {
  auto client = std::make_shared<FakeYahooClient>();
  script_london(*client, true);
  client->script(QStringLiteral("GONE")).history_range_throws = true;
  auto clock = std::make_shared<FakeClock>(utc(30, 12));
  YahooDailyHistorySource source(client, clock, cache_dir());
  const auto outcomes = source.fetch_daily_histories({
      {QStringLiteral("GONE"), QDate(2024, 3, 4), QDate(2024, 3, 8)},
      {VOD, QDate(2024, 3, 9), QDate(2024, 3, 4)},  // ends before it starts
      {QStringLiteral("  "), QDate(2024, 3, 4), QDate(2024, 3, 8)},
      {VOD, QDate(2024, 3, 7), QDate(2024, 3, 7)},
  });
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_FALSE(outcomes[0].history.has_value());
  EXPECT_TRUE(outcomes[0].failure.has_value());
  for (std::size_t invalid : {1u, 2u}) {
    EXPECT_FALSE(outcomes[invalid].history.has_value());
    EXPECT_EQ(outcomes[invalid].failure, MarketDataFailure::Other);
  }
  ASSERT_TRUE(outcomes[3].history.has_value());
  EXPECT_EQ(outcomes[3].history->closes, (std::vector<DailyClose>{{QDate(2024, 3, 7), 0.77}}));
  EXPECT_FALSE(outcomes[3].failure.has_value());
  // The invalid requests asked nothing.
  EXPECT_EQ(client->requested_ranges(VOD).size(), 1u);
}

}  // namespace
}  // namespace tallyvane
