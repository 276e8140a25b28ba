/*
 * Hands out ticker handles that turn a call such as info() or history() into reads by a
 * YahooReader and pass the replies to the parsers. A plain handle asks the reader at each call,
 * while prefetch() gathers the reads of many symbols into one batch and returns handles that hold
 * the outcomes, errors included, and go to a live handle for the rest. The handles of one client
 * share its reader, so they may outlive the client, and the cache and deadline settings made on it
 * are made for them too.
 */
#include "app/platform/yahoo_http_client.h"

#include "app/platform/yahoo_parsers.h"
#include "app/platform/yahoo_reader.h"
#include "app/platform/yahoo_requests.h"
#include "app/utils/text.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <utility>

namespace tallyvane {

YahooHttpClientOptions YahooHttpClientOptions::from_environment() {
  YahooHttpClientOptions options;
  if (const char* base = std::getenv(YAHOO_BASE_URL_ENV_VAR); base != nullptr) {
    options.base_url = trim_ascii_space(base);
  }
  return options;
}

namespace {

void check_period(const QString& period) {
  if (period.trimmed().isEmpty()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs a period");
  }
}

// Tests validity only. The order of the dates is left to the callers, for which an end not after
// the start is an empty window and no error.
void check_range(const QDate& start, const QDate& end) {
  if (!start.isValid() || !end.isValid()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance history needs valid dates");
  }
}

// Opens a prefetched outcome: a stored failure is thrown again at each call, so the handle reports
// it where it would have returned data. Without an error, root must be set, since it is
// dereferenced here. The reference points at data the outcome holds, so the outcome has to stay
// alive while it is used.
const YahooJson& answer(const YahooCacheOutcome& outcome) {
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  return *outcome.root;
}

// The live handle: each data call goes to the reader, which may answer from its cache, and parses
// the reply afresh.
class HttpTicker : public YahooTicker {
 public:
  HttpTicker(std::shared_ptr<YahooReader> reader, QString symbol)
      : reader_(std::move(reader)), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    return parse_yahoo_quick_quote(*reader_->fetch(yahoo_period_chart_read(symbol_, QStringLiteral("5d"))), symbol_);
  }

  YahooFields info() override {
    // The summary comes first so that the quote's values replace equal keys when merged. If either
    // fetch throws, no partial result comes back.
    YahooFields info = parse_yahoo_summary_info(*reader_->fetch(yahoo_info_summary_read(symbol_)), symbol_);
    merge_yahoo_quote(info, *reader_->fetch(yahoo_quote_read(symbol_)), symbol_);
    return info;
  }

  HistoryTable history(const QString& period) override {
    check_period(period);
    return parse_yahoo_chart(*reader_->fetch(yahoo_period_chart_read(symbol_, period)), symbol_, std::nullopt,
                             std::nullopt)
        .table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    check_range(start, end);
    // The end is exclusive, so a window from 2024-03-05 to 2024-03-05 holds no day and gives an
    // empty table without a request.
    if (end <= start) {
      return {};
    }
    return parse_yahoo_chart(*reader_->fetch(yahoo_range_chart_read(symbol_, start, end)), symbol_, start, end).table;
  }

  std::optional<FundData> fund_data() override {
    return parse_yahoo_fund_data(*reader_->fetch(yahoo_fund_read(symbol_)), symbol_);
  }

  std::vector<YahooSplit> splits() override {
    return parse_yahoo_splits(*reader_->fetch(yahoo_splits_chart_read(symbol_)), symbol_);
  }

 private:
  std::shared_ptr<YahooReader> reader_;
  QString symbol_;
};

// A handle whose prefetched reads answer from what the batch got, failures included; the rest go
// out as usual.
class PrefetchedTicker : public YahooTicker {
 public:
  // live_ is declared before symbol_ and so is built first: it copies the symbol, and only then is
  // the parameter moved from. Swapping the two declarations would hand live_ a moved-from string.
  PrefetchedTicker(std::shared_ptr<YahooReader> reader, QString symbol)
      : live_(std::move(reader), symbol), symbol_(std::move(symbol)) {}

  QString symbol() const override { return symbol_; }

  std::shared_ptr<const QuickQuote> quick_quote() override {
    if (!five_day_) {
      return live_.quick_quote();
    }
    return parse_yahoo_quick_quote(answer(*five_day_), symbol_);
  }

  YahooFields info() override {
    if (!summary_ || !quote_) {
      return live_.info();
    }
    YahooFields info = parse_yahoo_summary_info(answer(*summary_), symbol_);
    merge_yahoo_quote(info, answer(*quote_), symbol_);
    return info;
  }

  HistoryTable history(const QString& period) override {
    check_period(period);
    // The five-day chart was fetched for the quick quote and serves this history as well. The
    // period is compared trimmed, so stray spaces around 5d still match.
    if (!five_day_ || period.trimmed() != QStringLiteral("5d")) {
      return live_.history(period);
    }
    return parse_yahoo_chart(answer(*five_day_), symbol_, std::nullopt, std::nullopt).table;
  }

  HistoryTable history(const QDate& start, const QDate& end) override {
    check_range(start, end);
    // Only the exact pair of dates matches; a window that lies inside a prefetched one is read
    // live. An empty window also goes to the live handle, which returns an empty table for it.
    const auto found = ranges_.find({start, end});
    if (found == ranges_.end() || end <= start) {
      return live_.history(start, end);
    }
    return parse_yahoo_chart(answer(found->second), symbol_, start, end).table;
  }

  std::optional<FundData> fund_data() override {
    if (!fund_) {
      return live_.fund_data();
    }
    return parse_yahoo_fund_data(answer(*fund_), symbol_);
  }

  std::vector<YahooSplit> splits() override {
    if (!splits_) {
      return live_.splits();
    }
    return parse_yahoo_splits(answer(*splits_), symbol_);
  }

  // Filled by prefetch() after construction. An empty optional means the read was not asked for,
  // which differs from an outcome that carries an error.
  std::optional<YahooCacheOutcome> five_day_;
  std::optional<YahooCacheOutcome> summary_;
  std::optional<YahooCacheOutcome> quote_;
  std::optional<YahooCacheOutcome> fund_;
  std::optional<YahooCacheOutcome> splits_;
  std::map<std::pair<QDate, QDate>, YahooCacheOutcome> ranges_;

 private:
  HttpTicker live_;
  QString symbol_;
};

}  // namespace

// The batch of a client that has no better one: it makes handles through ticker() and adds no
// reads of its own. The result has one place per wanted entry, in the same order, with null where
// ticker() threw.
std::vector<std::unique_ptr<YahooTicker>> YahooClient::prefetch(const std::vector<YahooPrefetch>& wanted) {
  std::vector<std::unique_ptr<YahooTicker>> tickers;
  tickers.reserve(wanted.size());
  for (const YahooPrefetch& entry : wanted) {
    try {
      tickers.push_back(ticker(entry.symbol));
    } catch (const std::exception&) {
      tickers.push_back(nullptr);  // the lookup itself will meet the same error
    }
  }
  return tickers;
}

YahooHttpClient::YahooHttpClient(YahooHttpClientOptions options) : reader_(std::make_shared<YahooReader>(options)) {}

YahooHttpClient::~YahooHttpClient() = default;

void YahooHttpClient::set_cache_location(const QString& folder) { reader_->set_cache_location(folder); }

bool YahooHttpClient::has_cache_location() const { return reader_->has_cache_location(); }

std::unique_ptr<YahooTicker> YahooHttpClient::ticker(const QString& symbol) {
  const QString trimmed = symbol.trimmed();
  if (trimmed.isEmpty()) {
    throw YahooHttpError(YahooFailure::InvalidRequest, 0, "Yahoo Finance needs a symbol");
  }
  return std::make_unique<HttpTicker>(reader_, trimmed);
}

void YahooHttpClient::set_bypass_quote_cache(bool bypass) { reader_->set_bypass_quote_cache(bypass); }

void YahooHttpClient::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  reader_->set_deadline(deadline);
}

std::vector<std::unique_ptr<YahooTicker>> YahooHttpClient::prefetch(const std::vector<YahooPrefetch>& wanted) {
  // Every read of every entry, in one batch; then each handle gets its share of the outcomes.
  std::vector<YahooRead> wants;
  // Positions in wants, kept per entry, as outcomes[n] has to answer wants[n]. If the first entry
  // asks for a quick quote and info and the second for splits, the first holds five_day 0, summary
  // 1 and quote 2, and the second holds splits 3.
  struct Places {
    std::optional<std::size_t> five_day, summary, quote, fund, splits;
    std::vector<std::pair<std::pair<QDate, QDate>, std::size_t>> ranges;
  };
  std::vector<Places> places(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const YahooPrefetch& entry = wanted[i];
    const QString symbol = entry.symbol.trimmed();
    // A blank symbol adds no reads but still gets a null handle below, so the result lines up with
    // wanted index by index.
    if (symbol.isEmpty()) {
      continue;
    }
    if (entry.quick_quote) {
      // Each position is taken before the push_back, when size() is the index the new read will
      // get.
      places[i].five_day = wants.size();
      wants.push_back(yahoo_period_chart_read(symbol, QStringLiteral("5d")));
    }
    if (entry.info) {
      places[i].summary = wants.size();
      wants.push_back(yahoo_info_summary_read(symbol));
      places[i].quote = wants.size();
      wants.push_back(yahoo_quote_read(symbol));
    }
    if (entry.fund_data) {
      places[i].fund = wants.size();
      wants.push_back(yahoo_fund_read(symbol));
    }
    if (entry.splits) {
      places[i].splits = wants.size();
      wants.push_back(yahoo_splits_chart_read(symbol));
    }
    for (const auto& [start, end] : entry.history_ranges) {
      // Invalid or empty ranges are skipped here without an error. Asked for them later, the
      // handle's history() throws for an invalid range and returns an empty table for an empty
      // one.
      if (start.isValid() && end.isValid() && start < end) {
        places[i].ranges.push_back({{start, end}, wants.size()});
        wants.push_back(yahoo_range_chart_read(symbol, start, end));
      }
    }
  }
  const std::vector<YahooCacheOutcome> outcomes = reader_->read(wants);

  std::vector<std::unique_ptr<YahooTicker>> tickers;
  tickers.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const QString symbol = wanted[i].symbol.trimmed();
    if (symbol.isEmpty()) {
      tickers.push_back(nullptr);
      continue;
    }
    auto ticker = std::make_unique<PrefetchedTicker>(reader_, symbol);
    const auto take = [&outcomes](const std::optional<std::size_t>& slot) -> std::optional<YahooCacheOutcome> {
      return slot ? std::optional<YahooCacheOutcome>(outcomes[*slot]) : std::nullopt;
    };
    ticker->five_day_ = take(places[i].five_day);
    ticker->summary_ = take(places[i].summary);
    ticker->quote_ = take(places[i].quote);
    ticker->fund_ = take(places[i].fund);
    ticker->splits_ = take(places[i].splits);
    for (const auto& [range, slot] : places[i].ranges) {
      // If a range was listed twice, emplace keeps the first outcome.
      ticker->ranges_.emplace(range, outcomes[slot]);
    }
    tickers.push_back(std::move(ticker));
  }
  return tickers;
}

std::shared_ptr<YahooClient> make_default_yahoo_client() { return std::make_shared<YahooHttpClient>(); }

namespace {

// Gives a shared ticker the form of a unique handle: destroying the handle drops one share, and
// the ticker lives on while another owner holds it. inner_ must not be null, since every call goes
// straight through it.
class LentTicker : public YahooTicker {
 public:
  explicit LentTicker(std::shared_ptr<YahooTicker> inner) : inner_(std::move(inner)) {}
  QString symbol() const override { return inner_->symbol(); }
  std::shared_ptr<const QuickQuote> quick_quote() override { return inner_->quick_quote(); }
  YahooFields info() override { return inner_->info(); }
  HistoryTable history(const QString& period) override { return inner_->history(period); }
  HistoryTable history(const QDate& start, const QDate& end) override { return inner_->history(start, end); }
  std::optional<FundData> fund_data() override { return inner_->fund_data(); }
  std::vector<YahooSplit> splits() override { return inner_->splits(); }

 private:
  std::shared_ptr<YahooTicker> inner_;
};

}  // namespace

std::unique_ptr<YahooTicker> lend_ticker(std::shared_ptr<YahooTicker> shared) {
  return std::make_unique<LentTicker>(std::move(shared));
}

}  // namespace tallyvane
