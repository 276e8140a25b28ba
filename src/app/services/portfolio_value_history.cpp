/*
 * Builds the inputs for a day-by-day portfolio value and keeps one computed history that later
 * calls amend. Every update gathers afresh: daily histories are requested first, then closes,
 * splits and manual prices are read from the database, and last the currency rates are requested.
 * The result is compared with the inputs the kept history already holds, and the differences are
 * applied to it. A full rebuild happens on the first call, for another reporting currency, or when
 * the row edits are unknowable or too many. One mutex is held for the whole update.
 */
#include "app/services/portfolio_value_history.h"

#include "app/config/logging.h"
#include "app/db/market_store.h"
#include "app/db/session.h"
#include "app/domain/transaction.h"
#include "app/providers/daily_rate_series.h"
#include "app/utils/market_codes.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.portfolio_value_history");
  return instance;
}

// More changed rows than this rebuild instead: one walk of everything is then the cheaper way.
constexpr std::size_t MAX_INCREMENTAL_CHANGES = 64;

// Decides whether a row whose id is already known counts as edited. A field left out of this
// comparison would not reach the kept history when it alone changes, so a new Transaction field
// that affects values belongs here too.
bool same_row(const Transaction& a, const Transaction& b) {
  return a.id == b.id && a.type == b.type && a.symbol == b.symbol && a.asset_type == b.asset_type &&
         a.quantity == b.quantity && a.unit_price == b.unit_price && a.transaction_date == b.transaction_date &&
         a.fees == b.fees && a.currency == b.currency && a.amount == b.amount && a.tax_withheld == b.tax_withheld &&
         a.split_ratio_new == b.split_ratio_new && a.split_ratio_old == b.split_ratio_old &&
         a.unreadable_values.size() == b.unreadable_values.size();
}

// The edits that turn `before` into `after`, by id; absent when there are too many, or a row
// without an id makes them unknowable.
std::optional<std::vector<HoldingChange>> changes_between(const std::vector<Transaction>& before,
                                                          const std::vector<Transaction>& after) {
  // Holds pointers into `before`, which must stay unchanged while this runs. Each row matched in
  // `after` is erased, so what remains was deleted. With ids 1, 2, 3 before and 2, a changed 3,
  // and 4 after, the result is Edit 3, Add 4, Delete 1.
  std::map<std::int64_t, const Transaction*> old_rows;
  for (const Transaction& row : before) {
    if (!row.id) {
      return std::nullopt;
    }
    old_rows[*row.id] = &row;
  }
  std::vector<HoldingChange> changes;
  for (const Transaction& row : after) {
    if (!row.id) {
      return std::nullopt;
    }
    const auto found = old_rows.find(*row.id);
    if (found == old_rows.end()) {
      changes.push_back({HoldingChange::Kind::Add, row});
    } else {
      if (!same_row(*found->second, row)) {
        changes.push_back({HoldingChange::Kind::Edit, row});
      }
      old_rows.erase(found);
    }
  }
  for (const auto& [id, row] : old_rows) {
    changes.push_back({HoldingChange::Kind::Delete, *row});
  }
  // Exactly 64 changes are still applied one by one; 65 give an absent result, which makes
  // update() rebuild.
  if (changes.size() > MAX_INCREMENTAL_CHANGES) {
    return std::nullopt;
  }
  return changes;
}

}  // namespace

PortfolioValueHistory::PortfolioValueHistory(std::shared_ptr<DatabaseEngine> database,
                                             std::shared_ptr<DailyHistorySource> histories,
                                             std::shared_ptr<const Clock> clock)
    : database_(std::move(database)), histories_(std::move(histories)), clock_(std::move(clock)) {
  // Tests the members, not the parameters: the parameters were moved from above and are null by
  // now.
  if (!database_ || !histories_ || !clock_) {
    throw std::invalid_argument("The value history needs a database, a source of daily histories and a clock.");
  }
}

PortfolioValueHistory::~PortfolioValueHistory() = default;

ValueHistoryInputs PortfolioValueHistory::gather(const std::vector<Transaction>& transactions,
                                                 const QString& reporting_currency) {
  ValueHistoryInputs inputs;
  inputs.transactions = transactions;
  inputs.reporting_currency = normalize_reporting_currency(reporting_currency);
  inputs.last_day = clock_->today();

  // Each stored symbol from its first dated row; the store keeps them in their normal form.
  std::map<QString, QDate> first_day;
  // Normal form to the spellings used in the rows. Fetching and storing go by the normal form, but
  // the market data is handed over once per spelling, so that a lookup with a row's own symbol
  // finds it.
  std::map<QString, QStringList> stored_forms;
  QSet<QString> currencies;
  for (const Transaction& row : transactions) {
    if (!is_valuable(row)) {
      continue;
    }
    currencies.insert(normalize_transaction_currency(row.currency));
    const QString symbol = normalize_symbol(row.symbol);
    if (!stored_forms[symbol].contains(row.symbol)) {
      stored_forms[symbol].append(row.symbol);
    }
    // A row without a valid date has already added its currency and symbol above, so stored prices
    // are still looked up for it; it just starts no history request.
    if (row.transaction_date && row.transaction_date->isValid()) {
      auto [entry, added] = first_day.try_emplace(symbol, *row.transaction_date);
      if (!added) {
        entry->second = std::min(entry->second, *row.transaction_date);
      }
    }
  }
  // Through yesterday: today's bar is not over, and asking for it would ask again on every update
  // of the day; today carries the last close forward.
  const QDate through = inputs.last_day.addDays(-1);
  std::vector<DailyHistoryRequest> requests;
  for (const auto& [symbol, first] : first_day) {
    // With today at 10 June, `through` is 9 June: a symbol first dated 10 June would give a range
    // that ends before it starts, so it is not requested.
    if (first <= through) {
      requests.push_back({symbol, first, through});
    }
  }
  // Must come before the store is read below, so that closes stored by this call are already among
  // those loaded. Outcomes are matched to requests by position.
  const std::vector<DailyHistoryOutcome> outcomes = histories_->fetch_daily_histories(requests);

  // What the store now holds: closes with the day each was fetched, splits, manual prices.
  std::vector<QString> symbols;
  for (const auto& [symbol, forms] : stored_forms) {
    symbols.push_back(symbol);
  }
  QHash<QString, SymbolMarketData> by_symbol;
  {
    auto session = database_->open_session();
    for (SymbolCloses& stored : load_closes_of_symbols(*session, symbols)) {
      by_symbol[stored.symbol].closes = std::move(stored.closes);
    }
    for (SymbolEvents& stored : load_events_of_symbols(*session, symbols)) {
      by_symbol[stored.symbol].splits = std::move(stored.events.splits);
    }
    for (const SymbolHistoryRange& stored : load_history_ranges(*session)) {
      // The ranges are loaded for the whole store, so other symbols are filtered out here;
      // indexing by_symbol without the test would create entries for them.
      if (stored_forms.contains(stored.symbol) && stored.range.currency) {
        by_symbol[stored.symbol].currency = stored.range.currency;
      }
    }
    for (ManualPrice& price : list_manual_prices(*session)) {
      if (stored_forms.contains(price.symbol)) {
        by_symbol[price.symbol].manual_prices.push_back(std::move(price));
      }
    }
  }
  for (std::size_t i = 0; i < requests.size() && i < outcomes.size(); ++i) {
    // A history that could not be stored (a file that takes no writes) still values its days.
    SymbolMarketData& data = by_symbol[requests[i].symbol];
    // Closes read from the store win; the fetched history steps in only when the store gave none
    // for the symbol.
    if (data.closes.empty() && outcomes[i].history) {
      for (const DailyClose& close : outcomes[i].history->closes) {
        data.closes.push_back({close.day, close.close, clock_->now().toUTC().date()});
      }
      data.splits = outcomes[i].history->splits;
      data.currency = outcomes[i].history->currency;
    }
  }
  for (const auto& [symbol, forms] : stored_forms) {
    // A symbol with no data yields a default value, and that empty entry is still inserted for
    // each spelling.
    const SymbolMarketData data = by_symbol.value(symbol);
    // Closes and manual prices may be in another currency than the transactions, so their
    // currencies need rates as well.
    if (data.currency) {
      currencies.insert(normalize_currency_code(*data.currency));
    }
    for (const ManualPrice& price : data.manual_prices) {
      currencies.insert(normalize_currency_code(price.currency));
    }
    for (const QString& form : forms) {
      inputs.market.insert(form, data);
    }
  }

  // Each currency's daily rates into the reporting currency, from the earliest day needed.
  const QDate earliest = first_day.empty()
                             ? inputs.last_day
                             : std::min_element(first_day.begin(), first_day.end(), [](const auto& a, const auto& b) {
                                 // The map is ordered by symbol, not by date, so the earliest day
                                 // has to be searched for.
                                 return a.second < b.second;
                               })->second;
  std::vector<DailyRateRequest> rate_requests;
  for (const QString& currency : currencies) {
    if (!currency.isEmpty() && currency != inputs.reporting_currency) {
      rate_requests.push_back({currency, inputs.reporting_currency, earliest, through});
    }
  }
  // QSet iterates in no fixed order; sorting gives the same request order for the same currencies.
  std::sort(rate_requests.begin(), rate_requests.end(),
            [](const DailyRateRequest& a, const DailyRateRequest& b) { return a.from_currency < b.from_currency; });
  const auto series = daily_rate_series(rate_requests, *histories_);
  for (std::size_t i = 0; i < rate_requests.size() && i < series.size(); ++i) {
    if (series[i]) {
      inputs.rates.insert(rate_requests[i].from_currency, *series[i]);
    }
  }
  return inputs;
}

PortfolioValueHistory::Result PortfolioValueHistory::update(const std::vector<Transaction>& transactions,
                                                            const QString& reporting_currency) {
  const std::lock_guard lock(mutex_);
  ValueHistoryInputs inputs = gather(transactions, reporting_currency);
  std::optional<std::vector<HoldingChange>> changes;
  // `changes` stays absent without a kept history or with another reporting currency, and that
  // leads to the rebuild below. An empty list is different: the rows are the same, but days,
  // prices or rates may still have moved.
  if (history_ && history_->inputs().reporting_currency == inputs.reporting_currency) {
    changes = changes_between(history_->inputs().transactions, inputs.transactions);
  }
  if (!changes) {
    history_.emplace();
    history_->rebuild(std::move(inputs));
  } else {
    ValueHistory& history = *history_;
    if (history.inputs().last_day != inputs.last_day) {
      history.set_last_day(inputs.last_day);
    }
    // Prices and rates go in before the row changes, so an added row for a new symbol or currency
    // finds its data in place. Only entries that differ are passed on, which spares recomputing
    // unchanged ones.
    for (auto it = inputs.market.begin(); it != inputs.market.end(); ++it) {
      if (history.inputs().market.value(it.key()) != it.value()) {
        history.set_market_data(it.key(), it.value());
      }
    }
    // Walks the new rates only: a currency whose series is absent this time causes no call, so
    // rates set earlier are not replaced by nothing.
    for (auto it = inputs.rates.begin(); it != inputs.rates.end(); ++it) {
      if (history.inputs().rates.value(it.key()) != it.value()) {
        history.set_rates(it.key(), it.value());
      }
    }
    for (const HoldingChange& change : *changes) {
      history.apply(change);
    }
  }
  // The result gets its own copy of the days, so the caller can read it after the lock is released
  // and another update has begun.
  Result result;
  result.days = history_->days();
  result.undated_rows = history_->undated_rows();
  result.refused_rows = history_->refused_rows();
  for (const QString& symbol : history_->symbols()) {
    const SymbolMarketData data = history_->inputs().market.value(symbol);
    // A single close or manual price is enough to keep a symbol off this list.
    if (data.closes.empty() && data.manual_prices.empty()) {
      result.unpriced_symbols << symbol;
    }
  }
  logger()->debug("Value history of {} days", result.days.size());
  return result;
}

}  // namespace tallyvane
