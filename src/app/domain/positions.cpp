#include "app/domain/positions.h"
#include "app/utils/market_codes.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace tallyvane {

namespace {

const QString USD = QStringLiteral("USD");

// Rows with an unreadable value are left out of every figure, counts included.
int count_valuable(const std::vector<Transaction>& transactions) {
  return static_cast<int>(std::count_if(transactions.begin(), transactions.end(),
                                        [](const Transaction& transaction) { return is_valuable(transaction); }));
}

// Present invested first (descending), then absent; ties and the absent group by symbol.
bool reporting_position_before(const ReportingPositionSummary& left, const ReportingPositionSummary& right) {
  const bool left_known = left.total_invested.has_value();
  const bool right_known = right.total_invested.has_value();
  if (left_known != right_known) {
    return left_known;
  }
  if (left_known) {
    const auto order = *left.total_invested <=> *right.total_invested;
    if (order != 0) {
      return order > 0;
    }
  }
  return compare_code_points(left.symbol, right.symbol) < 0;
}

}  // namespace

int compare_code_points(const QString& left, const QString& right) {
  const qsizetype common = std::min(left.size(), right.size());
  const QChar* a = left.constData();
  const QChar* b = right.constData();
  for (qsizetype i = 0; i < common; ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    if (x == y) {
      continue;
    }
    // Surrogates stand for code points above U+FFFF: move them above the rest of the BMP.
    auto fix = [](char16_t unit) -> int {
      if (unit >= 0xE000)
        return unit - 0x800;
      if (unit >= 0xD800)
        return unit + 0x2000;
      return unit;
    };
    return fix(x) < fix(y) ? -1 : 1;
  }
  if (left.size() == right.size()) {
    return 0;
  }
  return left.size() < right.size() ? -1 : 1;
}

namespace {

// A transaction's currency: "USD" when absent or empty, else trimmed and upper-cased (blanks give "").
QString normalize_transaction_currency(const std::optional<QString>& currency) {
  if (!currency || currency->isEmpty()) {
    return USD;
  }
  return normalize_currency_code(*currency);
}

// quantity × unit price, plus fees, in the trade's own currency.
Decimal native_transaction_total(const Transaction& transaction) {
  return transaction.quantity * transaction.unit_price + transaction.fees;
}

// Sum of the present values; absent when none is present.
std::optional<Decimal> sum_optional_decimals(const std::vector<std::optional<Decimal>>& values) {
  std::optional<Decimal> total;
  for (const auto& value : values) {
    if (!value) {
      continue;
    }
    if (!total) {
      total = Decimal(0);
    }
    *total += *value;
  }
  return total;
}

// Accumulator for one symbol while the transactions are walked.
struct PositionBucket {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  Decimal total_invested_reporting;
  bool invested_conversion_complete = true;
  // Why the invested total cannot be converted: an undated trade, else the earliest date without a rate.
  std::optional<Omission> invested_omission;
  QStringList transaction_currencies;  // distinct, in order of first use
};

// Keeps the reason a user can act on first: an undated trade, then the earliest unrated date.
void note_invested_gap(PositionBucket& bucket, Omission omission) {
  bucket.invested_conversion_complete = false;
  std::optional<Omission>& kept = bucket.invested_omission;
  const bool replaces = !kept || (kept->reason == OmissionReason::NoTradeDateRate &&
                                  (omission.reason == OmissionReason::NoTradeDate || omission.date < kept->date));
  if (replaces) {
    omission.symbol = bucket.symbol;
    kept = std::move(omission);
  }
}

// The entry of the transaction's stored symbol, created at first sight with that transaction's
// asset type; entries keep the order of first appearance.
template <typename Entry>
Entry& entry_for_symbol(std::vector<Entry>& entries, QHash<QString, std::size_t>& index_by_symbol,
                        const Transaction& transaction) {
  const auto found = index_by_symbol.constFind(transaction.symbol);
  if (found != index_by_symbol.constEnd()) {
    return entries[found.value()];
  }
  index_by_symbol.insert(transaction.symbol, entries.size());
  Entry& entry = entries.emplace_back();
  entry.symbol = transaction.symbol;
  entry.asset_type = transaction.asset_type;
  return entry;
}

// Rates gathered for another reporting currency convert into the wrong one: none of them apply.
bool rates_apply(const MarketInputs& market_inputs, const QString& reporting_currency) {
  return market_inputs.reporting_currency == reporting_currency;
}

std::optional<Decimal> trade_date_rate(const MarketInputs& market_inputs, const QString& reporting_currency,
                                       const QString& currency, const QDate& on_date) {
  if (!rates_apply(market_inputs, reporting_currency)) {
    return std::nullopt;
  }
  return market_inputs.trade_date_rates.value({currency, on_date});
}

std::optional<Decimal> latest_rate(const MarketInputs& market_inputs, const QString& reporting_currency,
                                   const QString& currency) {
  if (!rates_apply(market_inputs, reporting_currency)) {
    return std::nullopt;
  }
  return market_inputs.latest_rates.value(currency);
}

// One bucket per stored symbol, in order of first appearance; invested totals converted to the
// (already normalised) reporting currency at each trade date's rate.
std::vector<PositionBucket> build_position_buckets(const std::vector<Transaction>& transactions,
                                                   const QString& reporting_currency,
                                                   const MarketInputs& market_inputs) {
  std::vector<PositionBucket> buckets;
  QHash<QString, std::size_t> index_by_symbol;
  for (const Transaction& transaction : transactions) {
    if (!is_valuable(transaction)) {
      continue;
    }
    PositionBucket& bucket = entry_for_symbol(buckets, index_by_symbol, transaction);
    bucket.total_quantity += transaction.quantity;
    const Decimal native_total = native_transaction_total(transaction);
    const QString currency = normalize_transaction_currency(transaction.currency);
    if (!bucket.transaction_currencies.contains(currency)) {
      bucket.transaction_currencies.append(currency);
    }
    if (!transaction.transaction_date) {
      note_invested_gap(bucket, Omission{{}, OmissionReason::NoTradeDate, {}, std::nullopt, std::nullopt});
      continue;
    }
    const std::optional<Decimal> rate =
        trade_date_rate(market_inputs, reporting_currency, currency, *transaction.transaction_date);
    if (!rate) {
      note_invested_gap(
          bucket, Omission{{}, OmissionReason::NoTradeDateRate, currency, transaction.transaction_date, std::nullopt});
      continue;
    }
    bucket.total_invested_reporting += native_total * *rate;
  }
  return buckets;
}

// A quote counts only when it came back, succeeded and carries a price.
bool is_usable_quote(const std::optional<PriceQuote>& quote) {
  return quote && quote->success && quote->price.has_value();
}

// The quote's currency when it names one, else the bucket's single trade currency, else absent.
std::optional<QString> resolve_price_currency(const std::optional<PriceQuote>& quote, const PositionBucket& bucket) {
  if (quote && quote->currency) {
    QString code = normalize_currency_code(*quote->currency);
    if (!code.isEmpty()) {
      return code;
    }
  }
  if (bucket.transaction_currencies.size() == 1) {
    return bucket.transaction_currencies.front();
  }
  return std::nullopt;
}

}  // namespace

std::vector<PositionSummary> aggregate_positions(const std::vector<Transaction>& transactions) {
  std::vector<PositionSummary> positions;
  QHash<QString, std::size_t> index_by_symbol;
  for (const Transaction& transaction : transactions) {
    if (!is_valuable(transaction)) {
      continue;
    }
    PositionSummary& position = entry_for_symbol(positions, index_by_symbol, transaction);
    position.total_quantity += transaction.quantity;
    position.total_invested += native_transaction_total(transaction);
  }
  for (PositionSummary& position : positions) {
    position.average_cost =
        position.total_quantity > Decimal(0) ? position.total_invested / position.total_quantity : Decimal(0);
  }
  std::stable_sort(positions.begin(), positions.end(), [](const PositionSummary& left, const PositionSummary& right) {
    const auto order = left.total_invested <=> right.total_invested;
    if (order != 0) {
      return order > 0;
    }
    return compare_code_points(left.symbol, right.symbol) < 0;
  });
  return positions;
}

NeededLookups needed_valuation_lookups(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                       const MarketInputs& gathered) {
  const QString currency = normalize_reporting_currency(reporting_currency);
  NeededLookups needed;

  // Undated trades are never converted, so they need no rate.
  QSet<std::pair<QString, QDate>> asked_rates;
  for (const Transaction& transaction : transactions) {
    if (!transaction.transaction_date || !is_valuable(transaction)) {
      continue;
    }
    std::pair<QString, QDate> key{normalize_transaction_currency(transaction.currency), *transaction.transaction_date};
    if (gathered.trade_date_rates.contains(key) || asked_rates.contains(key)) {
      continue;
    }
    needed.trade_date_rates.emplace_back(key.first, currency, key.second);
    asked_rates.insert(std::move(key));
  }

  // The buckets give the symbols in order of first appearance and each one's trade currencies,
  // which decide the price currency of a quote that names none.
  QSet<QString> asked_currencies;
  for (const PositionBucket& bucket : build_position_buckets(transactions, currency, gathered)) {
    const auto quote = gathered.quotes.constFind(bucket.symbol);
    if (quote == gathered.quotes.constEnd()) {
      needed.quotes.push_back(bucket.symbol);
      continue;
    }
    const std::optional<QString> price_currency = resolve_price_currency(quote.value(), bucket);
    if (!is_usable_quote(quote.value()) || !price_currency || gathered.latest_rates.contains(*price_currency) ||
        asked_currencies.contains(*price_currency)) {
      continue;
    }
    asked_currencies.insert(*price_currency);
    needed.latest_rates.emplace_back(*price_currency, currency);
  }
  return needed;
}

std::vector<ReportingPositionSummary> compute_reporting_positions(const std::vector<Transaction>& transactions,
                                                                  const QString& reporting_currency,
                                                                  const MarketInputs& market_inputs) {
  const QString currency = normalize_reporting_currency(reporting_currency);
  const std::vector<PositionBucket> buckets = build_position_buckets(transactions, currency, market_inputs);

  std::vector<ReportingPositionSummary> positions;
  positions.reserve(buckets.size());
  const Decimal zero(0);
  const Decimal hundred(100);
  for (const PositionBucket& bucket : buckets) {
    ReportingPositionSummary position;
    position.symbol = bucket.symbol;
    position.asset_type = bucket.asset_type;
    position.total_quantity = bucket.total_quantity;
    position.reporting_currency = currency;
    if (bucket.invested_conversion_complete) {
      position.total_invested = bucket.total_invested_reporting;
    } else {
      position.invested_omission = bucket.invested_omission;
    }
    if (position.total_invested && bucket.total_quantity > zero) {
      position.average_cost = *position.total_invested / bucket.total_quantity;
    }

    const std::optional<PriceQuote> quote = market_inputs.quotes.value(bucket.symbol);
    if (quote && !is_usable_quote(quote)) {
      position.price_failure = quote->failure;
    }
    const std::optional<QString> price_currency = resolve_price_currency(quote, bucket);
    if (is_usable_quote(quote) && price_currency) {
      const std::optional<Decimal> rate = latest_rate(market_inputs, currency, *price_currency);
      if (rate) {
        position.latest_price = *quote->price * *rate;
      }
    }
    if (position.latest_price) {
      position.market_value = bucket.total_quantity * *position.latest_price;
    } else if (!is_usable_quote(quote)) {
      position.value_omission =
          Omission{bucket.symbol, OmissionReason::NoPrice, {}, std::nullopt, position.price_failure};
    } else if (!price_currency) {
      position.value_omission =
          Omission{bucket.symbol, OmissionReason::UnknownPriceCurrency, {}, std::nullopt, std::nullopt};
    } else {
      position.value_omission =
          Omission{bucket.symbol, OmissionReason::NoPriceRate, *price_currency, std::nullopt, std::nullopt};
    }
    if (position.market_value && position.total_invested) {
      position.unrealized_pl = *position.market_value - *position.total_invested;
      if (*position.total_invested > zero) {
        position.unrealized_pl_percent = *position.unrealized_pl / *position.total_invested * hundred;
      }
    }
    positions.push_back(std::move(position));
  }
  std::stable_sort(positions.begin(), positions.end(), reporting_position_before);
  return positions;
}

std::vector<Omission> value_omissions(const std::vector<ReportingPositionSummary>& positions) {
  std::vector<Omission> omissions;
  for (const ReportingPositionSummary& position : positions) {
    if (position.value_omission) {
      omissions.push_back(*position.value_omission);
    }
  }
  return omissions;
}

std::vector<Omission> invested_omissions(const std::vector<ReportingPositionSummary>& positions) {
  std::vector<Omission> omissions;
  for (const ReportingPositionSummary& position : positions) {
    if (position.invested_omission) {
      omissions.push_back(*position.invested_omission);
    }
  }
  return omissions;
}

DashboardSummary compute_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency, const MarketInputs& market_inputs) {
  return summarize_reporting_positions(
      transactions, compute_reporting_positions(transactions, reporting_currency, market_inputs), reporting_currency);
}

DashboardSummary summarize_reporting_positions(const std::vector<Transaction>& transactions,
                                               const std::vector<ReportingPositionSummary>& positions,
                                               const QString& reporting_currency) {
  std::vector<std::optional<Decimal>> invested;
  std::vector<std::optional<Decimal>> market_values;
  std::vector<std::optional<Decimal>> profits;
  invested.reserve(positions.size());
  market_values.reserve(positions.size());
  profits.reserve(positions.size());
  QSet<QString> symbols;
  for (const ReportingPositionSummary& position : positions) {
    invested.push_back(position.total_invested);
    market_values.push_back(position.market_value);
    profits.push_back(position.unrealized_pl);
  }
  for (const Transaction& transaction : transactions) {
    if (is_valuable(transaction)) {
      symbols.insert(transaction.symbol);
    }
  }
  const int valued_transactions = count_valuable(transactions);

  DashboardSummary summary;
  summary.reporting_currency = normalize_reporting_currency(reporting_currency);
  summary.total_invested_capital = sum_optional_decimals(invested);
  if (!summary.total_invested_capital && valued_transactions == 0) {
    summary.total_invested_capital = Decimal(0);
  }
  summary.current_market_value = sum_optional_decimals(market_values);
  if (!summary.current_market_value && positions.empty()) {
    summary.current_market_value = Decimal(0);
  }
  summary.total_unrealized_pl = sum_optional_decimals(profits);
  if (!summary.total_unrealized_pl && positions.empty()) {
    summary.total_unrealized_pl = Decimal(0);
  }
  if (summary.total_unrealized_pl && summary.total_invested_capital && *summary.total_invested_capital > Decimal(0)) {
    summary.total_unrealized_pl_percent = *summary.total_unrealized_pl / *summary.total_invested_capital * Decimal(100);
  }
  summary.total_transactions = valued_transactions;
  summary.total_positions = static_cast<int>(positions.size());
  summary.distinct_symbols = static_cast<int>(symbols.size());
  return summary;
}

}  // namespace tallyvane
