// Daily closes kept in the database: each day fetched once, across runs of the program; only the
// days never asked are fetched, the stored ones stay one interval, and trouble with the file or
// the service costs no answer that could be given.
#include "app/services/stored_daily_history.h"

#include "app/db/market_store.h"
#include "fakes/fake_clock.h"
#include "support/core/temp_database.h"

#include <gtest/gtest.h>

#include <map>

namespace tallyvane {

// Stands outside the unnamed namespace, beside DailyHistoryRequest, so that GoogleTest finds it by
// argument-dependent lookup. A request prints as "KO 2026-03-01..2026-03-31", which makes a failed
// comparison of request lists readable.
void PrintTo(const DailyHistoryRequest& request, std::ostream* out) {
  *out << request.symbol.toStdString() << ' ' << request.first_day.toString(Qt::ISODate).toStdString() << ".."
       << request.last_day.toString(Qt::ISODate).toStdString();
}

namespace {

QDate day(int month, int day_of_month) { return QDate(2026, month, day_of_month); }

// A market with a close on every weekday (100 + day of year) and a dividend on 2026-03-16; days
// after `last_over` are not over yet. Records every request.
class ScriptedHistories final : public DailyHistorySource {
 public:
  // By default the whole of 2026 is over, so a test meets unfinished days only if it moves this
  // date back.
  QDate last_over = day(12, 31);
  std::map<QString, MarketDataFailure> failing;  // symbol -> failure of every request for it
  std::optional<QDate> fail_before;              // requests starting before this day fail as unreachable
  std::vector<DailyHistoryRequest> asked;

  std::vector<DailyHistoryOutcome> fetch_daily_histories(const std::vector<DailyHistoryRequest>& requests) override {
    std::vector<DailyHistoryOutcome> outcomes;
    for (const DailyHistoryRequest& request : requests) {
      // Recorded before the outcome is decided, so failed requests count as asked too.
      asked.push_back(request);
      DailyHistoryOutcome outcome;
      if (const auto failure = failing.find(request.symbol); failure != failing.end()) {
        outcome.failure = failure->second;
      } else if (fail_before && request.first_day < *fail_before) {
        outcome.failure = MarketDataFailure::Unreachable;
      } else {
        // A request that starts after last_over still succeeds, with no closes and an end before
        // its first day: with last_over on March 31, asking for April 1 to 10 gives an empty
        // history complete through March 31.
        outcome.history = history(request.first_day, std::min(request.last_day, last_over));
        outcome.history->complete_through = std::min(request.last_day, last_over);
      }
      outcomes.push_back(std::move(outcome));
    }
    return outcomes;
  }

  // Static, so a test can work out the expected closes without adding to the recorded requests.
  // March 2 is day 61 of the year and closes at 161; Saturdays and Sundays get no entry.
  static DailyHistory history(const QDate& first, const QDate& last) {
    DailyHistory history;
    history.currency = QStringLiteral("USD");
    for (QDate d = first; d <= last; d = d.addDays(1)) {
      if (d.dayOfWeek() <= 5) {
        history.closes.push_back({d, 100.0 + d.dayOfYear()});
      }
    }
    if (first <= day(3, 16) && day(3, 16) <= last) {
      history.dividends.push_back({day(3, 16), 0.25, QStringLiteral("USD")});
    }
    return history;
  }
};

class StoredDailyHistoryTest : public ::testing::Test {
 protected:
  // The deleters do nothing because the fixture owns the engine and the market. The short-lived
  // source only borrows them, and a normal deleter would destroy members of the fixture.
  std::vector<DailyHistoryOutcome> fetch(const std::vector<DailyHistoryRequest>& requests) {
    // A new source each time: nothing but the database carries over, as between two runs.
    StoredDailyHistorySource source(std::shared_ptr<DatabaseEngine>(&database_.engine(), [](DatabaseEngine*) {}),
                                    std::shared_ptr<DailyHistorySource>(&market_, [](DailyHistorySource*) {}), clock_);
    return source.fetch_daily_histories(requests);
  }

  // Reads the range straight from the database, not through the source, so it shows what was
  // really kept. It is empty when nothing is stored for the symbol.
  std::optional<HistoryRange> stored_range(const char* symbol) {
    auto session = database_.engine().open_session();
    return load_history_range(*session, QString::fromLatin1(symbol));
  }

  TempDatabase database_;
  ScriptedHistories market_;
  // Later than every date used here, so by the clock all the days lie in the past and last_over
  // alone decides which ones are over.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(QDateTime(QDate(2027, 1, 2), QTime(12, 0), Qt::UTC));
};

const QString KO = QStringLiteral("KO");

TEST_F(StoredDailyHistoryTest, PastDaysAreFetchedOnceAcrossRuns) {
  const DailyHistoryRequest march{KO, day(3, 1), day(3, 31)};
  const auto first = fetch({march});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(first[0].history);
  EXPECT_EQ(market_.asked, (std::vector<DailyHistoryRequest>{march}));

  // Asks for the same month and for a part of it; both lie within the stored days, so the count
  // stays at the one request of the first run.
  const auto again = fetch({march, {KO, day(3, 10), day(3, 20)}});
  EXPECT_EQ(market_.asked.size(), 1u) << "the second run asks nothing";
  ASSERT_TRUE(again[0].history && again[1].history);
  const DailyHistory expected = ScriptedHistories::history(day(3, 1), day(3, 31));
  EXPECT_EQ(again[0].history->closes, expected.closes);
  EXPECT_EQ(again[0].history->complete_through, day(3, 31));
  EXPECT_EQ(again[0].history->currency, QStringLiteral("USD"));
  ASSERT_EQ(again[0].history->dividends.size(), 1u);
  EXPECT_EQ(again[0].history->dividends[0].amount, 0.25);
  // The answer is cut to the days requested, although the store holds the whole month.
  EXPECT_EQ(again[1].history->closes.front().day, day(3, 10));
  EXPECT_EQ(again[1].history->closes.back().day, day(3, 20));
}

TEST_F(StoredDailyHistoryTest, OnlyTheMissingDaysAreAskedAndTheStoredDaysStayOneInterval) {
  fetch({{KO, day(3, 1), day(3, 31)}});
  market_.asked.clear();
  // The steps build on each other and cannot be reordered: each starts from the range the one
  // before left. March is stored first, so asking for February 20 to April 5 fetches only February
  // 20 to 28 and April 1 to 5. The range is just a first and a last day, so fetching May 10 to 20
  // alone would make the days from April 6 to May 9 look stored, and they would never be asked
  // for.
  const struct {
    const char* label;
    DailyHistoryRequest request;
    std::vector<DailyHistoryRequest> asked;
    HistoryRange stored;
  } steps[] = {
      {"before and after",
       {KO, day(2, 20), day(4, 5)},
       {{KO, day(2, 20), day(2, 28)}, {KO, day(4, 1), day(4, 5)}},
       {day(2, 20), day(4, 5), QStringLiteral("USD")}},
      {"inside: nothing", {KO, day(3, 2), day(3, 3)}, {}, {day(2, 20), day(4, 5), QStringLiteral("USD")}},
      // A request beyond a gap is widened back to the stored days.
      {"after a gap",
       {KO, day(5, 10), day(5, 20)},
       {{KO, day(4, 6), day(5, 20)}},
       {day(2, 20), day(5, 20), QStringLiteral("USD")}},
      {"before a gap",
       {KO, day(1, 5), day(1, 9)},
       {{KO, day(1, 5), day(2, 19)}},
       {day(1, 5), day(5, 20), QStringLiteral("USD")}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    market_.asked.clear();
    const auto outcomes = fetch({step.request});
    EXPECT_EQ(market_.asked, step.asked);
    EXPECT_EQ(stored_range("KO"), step.stored);
    ASSERT_TRUE(outcomes[0].history);
    // Only the requested days come back, even where the fetch was widened to close a gap.
    EXPECT_EQ(outcomes[0].history->closes,
              ScriptedHistories::history(step.request.first_day, step.request.last_day).closes);
  }
}

// The stored range must end where the data is complete, March 10, and not at the requested March
// 12. Otherwise the 11th and 12th would count as known without a close, and the second run would
// not ask for them.
TEST_F(StoredDailyHistoryTest, DaysNotOverAreAskedAgainLater) {
  market_.last_over = day(3, 10);
  const auto first = fetch({{KO, day(3, 1), day(3, 12)}});
  ASSERT_TRUE(first[0].history);
  EXPECT_EQ(first[0].history->complete_through, day(3, 10));
  EXPECT_EQ(stored_range("KO")->last_day, day(3, 10));

  market_.last_over = day(3, 12);
  market_.asked.clear();
  const auto later = fetch({{KO, day(3, 1), day(3, 12)}});
  EXPECT_EQ(market_.asked, (std::vector<DailyHistoryRequest>{{KO, day(3, 11), day(3, 12)}}));
  EXPECT_EQ(later[0].history->complete_through, day(3, 12));
}

TEST_F(StoredDailyHistoryTest, FailedFetchesAnswerWhatTheStoreHolds) {
  fetch({{KO, day(3, 1), day(3, 31)}});
  market_.failing[QStringLiteral("GONE")] = MarketDataFailure::UnknownSymbol;
  // Makes the service fail for the days before March, while the stored month needs no request.
  market_.fail_before = day(3, 1);
  market_.last_over = day(3, 31);  // nothing after March arrives either
  const auto outcomes = fetch({{QStringLiteral("GONE"), day(3, 1), day(3, 5)},
                               {KO, day(2, 1), day(3, 31)},     // the days before cannot be fetched
                               {KO, day(3, 20), day(4, 10)}});  // the days after are not over yet
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].failure, MarketDataFailure::UnknownSymbol);
  // March is stored, yet no partial answer is given for a request from February 1:
  // complete_through can tell the caller that the end is missing, but not that the beginning is.
  EXPECT_FALSE(outcomes[1].history);
  EXPECT_EQ(outcomes[1].failure, MarketDataFailure::Unreachable);
  ASSERT_TRUE(outcomes[2].history);
  // Missing days at the end are no failure. The answer holds the stored closes from March 20 and
  // says that it stops at March 31.
  EXPECT_EQ(outcomes[2].history->complete_through, day(3, 31));
  // Neither the failed nor the empty fetch may move the stored range, or days without data would
  // pass for stored ones.
  EXPECT_EQ(stored_range("KO"), (HistoryRange{day(3, 1), day(3, 31), QStringLiteral("USD")}));
  EXPECT_FALSE(stored_range("GONE"));
}

// Keeping the closes is a by-product of the fetch: when the write is refused, the caller still
// gets what the service returned, at the price of asking again next time.
TEST_F(StoredDailyHistoryTest, AFileThatTakesNoWritesAnswersAsFetched) {
  database_.engine().set_access(DatabaseAccess::ReadOnly);
  const DailyHistoryRequest march{KO, day(3, 1), day(3, 31)};
  const auto outcomes = fetch({march});
  ASSERT_TRUE(outcomes[0].history);
  EXPECT_EQ(outcomes[0].history->closes, ScriptedHistories::history(day(3, 1), day(3, 31)).closes);
  fetch({march});
  EXPECT_EQ(market_.asked.size(), 2u) << "nothing could be kept, so it is asked again";
  database_.engine().set_access(DatabaseAccess::ReadWrite);
  // No range was recorded, so a later run will not take March for stored.
  EXPECT_FALSE(stored_range("KO"));
}

}  // namespace
}  // namespace tallyvane
