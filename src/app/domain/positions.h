#pragma once

#include "app/utils/market_codes.h"
#include "app/domain/transaction.h"
#include "app/domain/market_inputs.h"
#include "app/utils/decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tallyvane {

struct DashboardSummary {
  QString reporting_currency;
  std::optional<Decimal> total_invested_capital;
  std::optional<Decimal> current_market_value;
  std::optional<Decimal> total_unrealized_pl;
  std::optional<Decimal> total_unrealized_pl_percent;
  int total_transactions = 0;
  int total_positions = 0;  // open positions (closed ones are not counted)
  int distinct_symbols = 0;
  // Sums over the positions that have the figure (0 without sells, dividends or positions).
  std::optional<Decimal> total_realized_pl;
  std::optional<Decimal> total_income;
  std::optional<Decimal> total_return;
  // Whether any valued row is a sell, or a dividend: what a buys-only portfolio never shows.
  bool has_sells = false;
  bool has_dividends = false;
  int closed_positions = 0;
  // Whether the pages show realized P/L, income and total return: with a sell or a dividend.
  bool shows_returns() const { return has_sells || has_dividends; }
  // The oldest fetch time (UTC) of a stored quote or rate any position's value uses; absent when
  // every figure is live. A valuation with stored figures is not a live one: it stores no snapshot.
  std::optional<QDateTime> stored_figures_at;
  bool is_live() const { return !stored_figures_at; }
};

// One symbol in the currencies of its trades, without conversion.
struct PositionSummary {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  Decimal average_cost;
  Decimal total_invested;
};

// Why a total leaves a position out (texts are the pages' business).
enum class OmissionReason {
  NoPrice,               // the quote failed or carried no price
  NoPriceRate,           // a price, but no latest rate from its currency into the reporting currency
  UnknownPriceCurrency,  // a price in no known currency (the quote names none, the trades use several)
  NoTradeDateRate,       // a purchase without a rate into the reporting currency on its trade date
  NoTradeDate,           // a purchase without a trade date, so no rate applies to it
  NoHoldingsData,        // a fund without published holdings (exposure only)
};

struct Omission {
  QString symbol;
  OmissionReason reason = OmissionReason::NoPrice;
  // NoPriceRate: the price currency; NoTradeDateRate: the trade currency.
  QString currency;
  // NoTradeDateRate: the earliest trade date without a rate.
  std::optional<QDate> date;
  // NoPrice: what the lookup said, when it could tell.
  std::optional<MarketDataFailure> failure;
  bool operator==(const Omission&) const = default;
};

// One symbol valued in the reporting currency.
struct ReportingPositionSummary {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  std::optional<Decimal> average_cost;
  std::optional<Decimal> total_invested;
  std::optional<Decimal> latest_price;
  std::optional<Decimal> market_value;
  std::optional<Decimal> unrealized_pl;
  std::optional<Decimal> unrealized_pl_percent;
  QString reporting_currency;
  // Why the quote came back without a price, when the lookup could tell (absent for a usable quote).
  std::optional<MarketDataFailure> price_failure;
  // Why market_value is absent, and why total_invested is absent (each absent when the figure is there).
  std::optional<Omission> value_omission;
  std::optional<Omission> invested_omission;
  // Held quantity 0 after a sell, a dividend or a split: nothing to price (market value and
  // unrealized P/L 0, no quote asked). A position of buys only is never closed.
  bool closed = false;
  // Moving-average cost: total_invested is the cost left after sells, average_cost that ÷ quantity.
  // realized_pl sums the sells' (proceeds − cost removed), income the dividends net of tax, both 0
  // without such rows; total_return = unrealized + realized + income, when all three are known.
  std::optional<Decimal> realized_pl;
  std::optional<Decimal> income;
  std::optional<Decimal> total_return;
  // Why realized_pl, or income, is absent (each absent when the figure is there). A sell whose
  // cost basis is unknown carries the reason of the buy that could not be converted.
  std::optional<Omission> realized_omission;
  std::optional<Omission> income_omission;
  // Set when latest_price comes from a quote or rate stored earlier (the service could not be
  // reached): the older of their fetch times (UTC). Absent for a live price.
  std::optional<QDateTime> stored_figures_at;
  // Set when latest_price is a price the user entered (the market has none): its day.
  std::optional<QDate> manual_price_on;
};

// Which priced positions use a stored quote or rate, or a manual price: what the pages name.
struct PriceSources {
  int priced_positions = 0;
  QStringList stored_symbols;                            // in position order
  std::optional<QDateTime> oldest_stored_at;             // the oldest fetch time among them (UTC)
  std::vector<std::pair<QString, QDate>> manual_prices;  // symbol and the day of its price
  bool operator==(const PriceSources&) const = default;
};
PriceSources price_sources_of(const std::vector<ReportingPositionSummary>& positions);

// Every function here leaves out the transactions with an unreadable value (is_valuable false):
// they count in no position, total or count; pages name them with skipped_transaction_warnings.
std::vector<PositionSummary> aggregate_positions(const std::vector<Transaction>& transactions);
// What compute_reporting_positions will read that `gathered` does not hold yet: a quote per stored
// symbol, a trade-date rate per (currency, date) of a dated trade and, once a symbol's quote is
// there, the latest rate of its price currency when the quote is usable and that currency known.
NeededLookups needed_valuation_lookups(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                       const MarketInputs& gathered);
// Values the positions from the gathered market inputs (services/market_inputs_gathering.h);
// a quote or rate missing from them leaves the figures that need it absent.
std::vector<ReportingPositionSummary> compute_reporting_positions(const std::vector<Transaction>& transactions,
                                                                  const QString& reporting_currency,
                                                                  const MarketInputs& market_inputs);
DashboardSummary compute_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency, const MarketInputs& market_inputs);
// The live totals of positions already valued (by compute_reporting_positions) from `transactions`.
DashboardSummary summarize_reporting_positions(const std::vector<Transaction>& transactions,
                                               const std::vector<ReportingPositionSummary>& positions,
                                               const QString& reporting_currency);

// The reasons the positions' market values, invested totals, realized P/L or income are missing,
// in position order.
std::vector<Omission> value_omissions(const std::vector<ReportingPositionSummary>& positions);
std::vector<Omission> invested_omissions(const std::vector<ReportingPositionSummary>& positions);
std::vector<Omission> realized_omissions(const std::vector<ReportingPositionSummary>& positions);
std::vector<Omission> income_omissions(const std::vector<ReportingPositionSummary>& positions);

// Three-way comparison of two texts by Unicode code point (not UTF-16 unit).
int compare_code_points(const QString& left, const QString& right);

}  // namespace tallyvane
