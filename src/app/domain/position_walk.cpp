/*
 * Applies one transaction at a time to the running totals of its symbol: cost left, realized P/L
 * and income. walk_position_row lets the holding accept or refuse the row, then hands it to the
 * helper for its kind, which converts at the trade date's rate. An amount that cannot be converted
 * leaves an omission in the bucket and the walk goes on. A sell takes its cost from the average so
 * far, so rows have to arrive in ledger order.
 */
#include "app/domain/position_walk.h"

#include "app/utils/market_codes.h"

#include <utility>

namespace tallyvane {

namespace {

// quantity × unit price, plus fees, in the trade's own currency.
Decimal native_transaction_total(const Transaction& transaction) {
  return transaction.quantity * transaction.unit_price + transaction.fees;
}

// Keeps the reason a user can act on first: an undated trade, then the earliest unrated date.
void note_gap(std::optional<Omission>& kept, const QString& symbol, Omission omission) {
  // A kept undated trade is final. A missing rate for day 9 gives way to one for day 4, and either
  // gives way to an undated trade.
  const bool replaces = !kept || (kept->reason == OmissionReason::NoTradeDateRate &&
                                  (omission.reason == OmissionReason::NoTradeDate || omission.date < kept->date));
  if (replaces) {
    omission.symbol = symbol;
    kept = std::move(omission);
  }
}

void note_invested_gap(PositionBucket& bucket, Omission omission) {
  // Flag and reason are set together: walk_sell reads the reason without a check whenever the flag
  // is false.
  bucket.invested_conversion_complete = false;
  note_gap(bucket.invested_omission, bucket.symbol, std::move(omission));
}

Omission no_trade_date_rate(const QString& currency, const QDate& on_date) {
  return Omission{{}, OmissionReason::NoTradeDateRate, currency, on_date, std::nullopt};
}

void note_trade_currency(PositionBucket& bucket, const QString& currency) {
  if (!bucket.transaction_currencies.contains(currency)) {
    bucket.transaction_currencies.append(currency);
  }
}

void walk_buy(PositionBucket& bucket, const Transaction& buy, const QString& currency, const TradeDateRates& rates,
              RowCash* cash) {
  const Decimal native_total = native_transaction_total(buy);
  if (rates.native()) {
    bucket.total_invested_reporting += native_total;
    if (cash) {
      cash->flow = native_total;
    }
    return;
  }
  if (!buy.transaction_date) {
    note_invested_gap(bucket, Omission{{}, OmissionReason::NoTradeDate, {}, std::nullopt, std::nullopt});
    return;
  }
  const Decimal* const rate = rates.at(currency, *buy.transaction_date);
  if (!rate) {
    note_invested_gap(bucket, no_trade_date_rate(currency, *buy.transaction_date));
    return;
  }
  const Decimal cost = native_total * *rate;
  bucket.total_invested_reporting += cost;
  if (cash) {
    cash->flow = cost;
  }
}

// `held` is the quantity just before the sell, which the holding has already taken off.
void walk_sell(PositionBucket& bucket, const Transaction& sell, const Decimal& held, const QString& currency,
               const TradeDateRates& rates, RowCash* cash) {
  // With 10 shares that cost 1000, selling 4 at 120 with fees of 5 and a rate of 1 removes 1000 /
  // 10 × 4 = 400 and brings in 475, so 75 is realized and 600 stays as cost.
  std::optional<Decimal> removed;
  if (bucket.invested_conversion_complete) {
    // All of it leaves exactly: no rounding rest is left as the cost of nothing.
    removed = sell.quantity == held ? bucket.total_invested_reporting
                                    : bucket.total_invested_reporting / held * sell.quantity;
  }
  const Decimal* const rate = rates.at(currency, *sell.transaction_date);
  std::optional<Decimal> proceeds;
  if (rate) {
    proceeds = (sell.quantity * sell.unit_price - sell.fees) * *rate;
    if (cash) {
      cash->flow = -*proceeds;
    }
  }
  // Profit needs both cost and proceeds. When only the proceeds are unknown, the cost still leaves
  // the total below, so later sells work from the right average.
  if (!removed) {
    note_gap(bucket.realized_omission, bucket.symbol, *bucket.invested_omission);
  } else if (!proceeds) {
    note_gap(bucket.realized_omission, bucket.symbol, no_trade_date_rate(currency, *sell.transaction_date));
  } else {
    bucket.realized_reporting += *proceeds - *removed;
  }
  if (removed) {
    bucket.total_invested_reporting -= *removed;
  }
  if (bucket.holding.quantity().is_zero()) {
    // Nothing held costs nothing, whatever was unknown about the shares that are gone.
    bucket.total_invested_reporting = Decimal(0);
    bucket.invested_conversion_complete = true;
    bucket.invested_omission.reset();
  }
}

void walk_dividend(PositionBucket& bucket, const Transaction& dividend, const QString& currency,
                   const TradeDateRates& rates, RowCash* cash) {
  const Decimal* const rate = rates.at(currency, *dividend.transaction_date);
  if (!rate) {
    note_gap(bucket.income_omission, bucket.symbol, no_trade_date_rate(currency, *dividend.transaction_date));
    return;
  }
  // A dividend of 50 with 7.5 withheld at a rate of 1.1 adds 46.75; an absent tax counts as 0.
  const Decimal net = *dividend.amount - dividend.tax_withheld.value_or(Decimal(0));
  const Decimal income = net * *rate;
  bucket.income_reporting += income;
  if (cash) {
    cash->income = income;
  }
}

}  // namespace

// `cash` is filled only where a rate was found and is not cleared here, so a reused one would keep
// the previous row's amounts.
bool walk_position_row(PositionBucket& bucket, const Transaction& row, const QString& currency,
                       const TradeDateRates& rates, RowCash* cash) {
  // Has to be read before apply, which takes the sold shares off: the cost is still spread over
  // the old count.
  std::optional<Decimal> held_before_sell;
  if (row.type == TransactionType::Sell) {
    held_before_sell = bucket.holding.quantity();
  }
  if (!bucket.holding.apply(row)) {
    return false;
  }
  switch (row.type) {
    case TransactionType::Buy:
      note_trade_currency(bucket, currency);
      walk_buy(bucket, row, currency, rates, cash);
      break;
    case TransactionType::Sell:
      bucket.has_sells = true;
      note_trade_currency(bucket, currency);
      walk_sell(bucket, row, *held_before_sell, currency, rates, cash);
      break;
    case TransactionType::Dividend:
      bucket.has_dividends = true;
      walk_dividend(bucket, row, currency, rates, cash);
      break;
    case TransactionType::Split:
      break;
  }
  return true;
}

std::optional<QString> resolve_price_currency(const std::optional<QString>& quoted_currency,
                                              const QStringList& trade_currencies) {
  // A code that normalises to nothing counts as not named. With trades in two currencies the price
  // could be in either, so the result is absent.
  if (quoted_currency) {
    QString code = normalize_currency_code(*quoted_currency);
    if (!code.isEmpty()) {
      return code;
    }
  }
  if (trade_currencies.size() == 1) {
    return trade_currencies.front();
  }
  return std::nullopt;
}

}  // namespace tallyvane
