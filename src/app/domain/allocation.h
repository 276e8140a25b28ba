#pragma once

#include "app/domain/transaction.h"
#include "app/domain/market_inputs.h"
#include "app/domain/positions.h"
#include "app/utils/decimal.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tallyvane {

// Drift (percentage points) below which an asset type counts as on target.
inline const Decimal ALLOCATION_DRIFT_TOLERANCE_PERCENT = Decimal::from_string("0.5");

// Asset type -> amount or percentage, in insertion order (the order sums run in).
using AssetTypeAmounts = std::vector<std::pair<QString, Decimal>>;

// The amount stored for an asset type, or absent.
std::optional<Decimal> find_amount(const AssetTypeAmounts& amounts, const QString& asset_type);

// Any sequence of (asset type, Decimal) pairs, e.g. a std::map, as AssetTypeAmounts.
template <typename Pairs>
AssetTypeAmounts to_asset_type_amounts(const Pairs& pairs) {
  AssetTypeAmounts amounts;
  for (const auto& [asset_type, value] : pairs) {
    amounts.emplace_back(QString(asset_type), value);
  }
  return amounts;
}

// A stored target that is no usable number (text, NaN, infinite, NULL), with the raw text the file
// holds. Its type counts as having no target (0) until new targets are saved.
struct UnreadableTarget {
  QString asset_type;
  QString raw_text;
};

// One warning line per unreadable target, e.g.
// "Skipped target for Bond: 'Inf' is not a number; it counts as 0% until the targets are saved."
QStringList unreadable_target_warnings(const std::vector<UnreadableTarget>& targets);

// One asset type.
struct AllocationRowSummary {
  QString asset_type;
  Decimal target_percent;
  Decimal actual_percent;         // share of the total market value, 0..100
  Decimal drift_percent;          // actual − target, percentage points
  Decimal market_value;           // of the type's priced positions, reporting currency
  Decimal target_value;           // market value the target share would give
  Decimal rebalance_gap;          // market value − target value (positive: above target)
  QString status;                 // "On Target", "Overweight", "Underweight"
  QString action;                 // "Hold", "Reduce", "Add"
  Decimal adjustment_needed;      // magnitude of rebalance_gap
  int unavailable_positions = 0;  // the type's positions without a market value
};

struct AllocationSummary {
  QString reporting_currency;
  std::vector<AllocationRowSummary> rows;  // always the four asset types, in their fixed order
  Decimal total_market_value;
  int unavailable_positions = 0;    // positions of the four types without a market value
  std::vector<Omission> omissions;  // why each of them has none, in position order
  PriceSources price_sources;  // of the positions valued
};

// Whether the summary knows any market value: false when every position lacks one (a failed load,
// not a portfolio worth 0).
bool allocation_total_known(const AllocationSummary& summary);
// Whether the row's actual share is known: the total is, and the type is not made only of positions
// without a market value.
bool allocation_share_known(const AllocationSummary& summary, const AllocationRowSummary& row);

// One asset type after the planned buys.
struct BuyPlanProjection {
  Decimal planned_buy;
  Decimal post_buy_market_value;
  Decimal post_buy_allocation_percent;
};

using BuyPlanProjections = std::vector<std::pair<QString, BuyPlanProjection>>;

// Actual against target allocation of the positions valued from the gathered market inputs.
AllocationSummary compute_allocation_summary(const std::vector<Transaction>& transactions,
                                             const QString& reporting_currency,
                                             const AssetTypeAmounts& target_allocations,
                                             const MarketInputs& market_inputs);

// The same for positions already valued (by compute_reporting_positions).
AllocationSummary summarize_allocation(const std::vector<ReportingPositionSummary>& positions,
                                       const QString& reporting_currency, const AssetTypeAmounts& target_allocations);

template <typename Pairs>
AllocationSummary compute_allocation_summary(const std::vector<Transaction>& transactions,
                                             const QString& reporting_currency, const Pairs& target_allocations,
                                             const MarketInputs& market_inputs) {
  return compute_allocation_summary(transactions, reporting_currency, to_asset_type_amounts(target_allocations),
                                    market_inputs);
}

// (status, action) for a drift in percentage points.
std::pair<QString, QString> interpret_allocation_gap(const Decimal& drift_percent);

// Planned buy per row of the summary, in row order, without selling anything.
AssetTypeAmounts compute_buy_only_plan(const AllocationSummary& allocation_summary,
                                       const Decimal& new_investment_amount);
inline AssetTypeAmounts compute_buy_only_plan(const AllocationSummary& allocation_summary, int new_investment_amount) {
  return compute_buy_only_plan(allocation_summary, Decimal(new_investment_amount));
}

// Projection per row of the summary, in row order.
BuyPlanProjections compute_post_buy_projection(const AllocationSummary& allocation_summary,
                                               const AssetTypeAmounts& planned_buys);

template <typename Pairs>
BuyPlanProjections compute_post_buy_projection(const AllocationSummary& allocation_summary, const Pairs& planned_buys) {
  return compute_post_buy_projection(allocation_summary, to_asset_type_amounts(planned_buys));
}

}  // namespace tallyvane
