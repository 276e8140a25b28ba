/*
 * Compares what a portfolio holds per asset type with target percentages and works out how new
 * money could close the gaps. Positions are summed by type, the total turns the sums into shares,
 * and each row gets its drift, gap and advice. The summary then feeds the buy plan, and both feed
 * the projection. Positions without a market value are counted instead of valued, which the two
 * known-checks take into account.
 */
#include "app/domain/allocation.h"

#include "app/domain/positions.h"
#include "app/utils/constants.h"

namespace tallyvane {

QStringList unreadable_target_warnings(const std::vector<UnreadableTarget>& targets) {
  // A very long stored text is cut so the line stays readable.
  constexpr qsizetype MAX_QUOTED = 40;
  QStringList lines;
  for (const UnreadableTarget& target : targets) {
    const QString shown =
        target.raw_text.size() > MAX_QUOTED ? target.raw_text.left(MAX_QUOTED) + QStringLiteral("…") : target.raw_text;
    lines << QStringLiteral("Skipped target for ") + target.asset_type + QStringLiteral(": '") + shown +
                 QStringLiteral("' is not a number; it counts as 0% until the targets are saved.");
  }
  return lines;
}

// The first entry wins when a type is listed twice. Absent differs from zero, and the callers here
// choose zero themselves.
std::optional<Decimal> find_amount(const AssetTypeAmounts& amounts, const QString& asset_type) {
  for (const auto& [type, amount] : amounts) {
    if (type == asset_type) {
      return amount;
    }
  }
  return std::nullopt;
}

std::pair<QString, QString> interpret_allocation_gap(const Decimal& drift_percent) {
  // The test is strict, so a drift equal to the tolerance already counts as off target.
  if (drift_percent.abs() < ALLOCATION_DRIFT_TOLERANCE_PERCENT) {
    return {QStringLiteral("On Target"), QStringLiteral("Hold")};
  }
  if (drift_percent > Decimal(0)) {
    return {QStringLiteral("Overweight"), QStringLiteral("Reduce")};
  }
  return {QStringLiteral("Underweight"), QStringLiteral("Add")};
}

AllocationSummary compute_allocation_summary(const std::vector<Transaction>& transactions,
                                             const QString& reporting_currency,
                                             const AssetTypeAmounts& target_allocations,
                                             const MarketInputs& market_inputs) {
  return summarize_allocation(compute_reporting_positions(transactions, reporting_currency, market_inputs),
                              reporting_currency, target_allocations);
}

AllocationSummary summarize_allocation(const std::vector<ReportingPositionSummary>& positions,
                                       const QString& reporting_currency, const AssetTypeAmounts& target_allocations) {
  const QString currency = normalize_reporting_currency(reporting_currency);
  const qsizetype type_count = ALLOCATION_ASSET_TYPES.size();
  std::vector<Decimal> market_values(static_cast<std::size_t>(type_count), Decimal(0));
  std::vector<int> unavailable(static_cast<std::size_t>(type_count), 0);
  AllocationSummary summary;
  summary.reporting_currency = currency;
  summary.price_sources = price_sources_of(positions);
  for (const ReportingPositionSummary& position : positions) {
    // The index is the slot in both vectors and in the rows. Surrounding spaces are forgiven, case
    // is not, and a type outside the list adds to no total.
    const qsizetype type_index = ALLOCATION_ASSET_TYPES.indexOf(position.asset_type.trimmed());
    if (type_index < 0) {
      continue;
    }
    // Leaving the value out makes the total partial; the counters record that for the whole and
    // for this type.
    if (!position.market_value) {
      ++summary.unavailable_positions;
      ++unavailable[static_cast<std::size_t>(type_index)];
      if (position.value_omission) {
        summary.omissions.push_back(*position.value_omission);
      }
      continue;
    }
    market_values[static_cast<std::size_t>(type_index)] += *position.market_value;
  }

  Decimal total(0);
  for (const Decimal& value : market_values) {
    total += value;
  }
  summary.total_market_value = total;

  const Decimal zero(0);
  const Decimal hundred(100);
  // Without a positive total there is nothing to divide by, so actual shares are 0 and drift
  // becomes minus the target.
  const bool has_total = total > zero;
  for (qsizetype i = 0; i < type_count; ++i) {
    AllocationRowSummary row;
    row.asset_type = ALLOCATION_ASSET_TYPES.at(i);
    row.target_percent = find_amount(target_allocations, row.asset_type).value_or(zero);
    row.market_value = market_values[static_cast<std::size_t>(i)];
    // With a total of 1000, a value of 700 and a target of 60: target value 600, actual 70%, drift
    // 10, gap 100. Positive means too much is held.
    row.target_value = has_total ? total * row.target_percent / hundred : zero;
    row.actual_percent = has_total ? row.market_value / total * hundred : zero;
    row.drift_percent = row.actual_percent - row.target_percent;
    row.rebalance_gap = row.market_value - row.target_value;
    std::tie(row.status, row.action) = interpret_allocation_gap(row.drift_percent);
    row.adjustment_needed = row.rebalance_gap.abs();
    row.unavailable_positions = unavailable[static_cast<std::size_t>(i)];
    summary.rows.push_back(std::move(row));
  }
  return summary;
}

bool allocation_total_known(const AllocationSummary& summary) {
  // Zero with nothing missing is a real zero; zero with unpriced positions is unknown. A non-zero
  // partial sum is accepted as known.
  return summary.unavailable_positions == 0 || summary.total_market_value != Decimal(0);
}

bool allocation_share_known(const AllocationSummary& summary, const AllocationRowSummary& row) {
  return allocation_total_known(summary) && (row.unavailable_positions == 0 || row.market_value != Decimal(0));
}

AssetTypeAmounts compute_buy_only_plan(const AllocationSummary& allocation_summary,
                                       const Decimal& new_investment_amount) {
  const Decimal zero(0);
  const Decimal hundred(100);
  std::vector<Decimal> deficits;
  deficits.reserve(allocation_summary.rows.size());
  Decimal total_deficit(0);
  for (const AllocationRowSummary& row : allocation_summary.rows) {
    const Decimal gap = row.target_value - row.market_value;
    // Overweight types count as no deficit, because the plan only buys.
    deficits.push_back(gap > zero ? gap : zero);
    total_deficit += deficits.back();
  }

  AssetTypeAmounts plan;
  plan.reserve(allocation_summary.rows.size());
  for (std::size_t i = 0; i < allocation_summary.rows.size(); ++i) {
    const AllocationRowSummary& row = allocation_summary.rows[i];
    if (total_deficit > zero) {
      // Deficits of 100 and 300 split 200 into 50 and 150. The amount is shared out in full, even
      // beyond the deficits.
      plan.emplace_back(row.asset_type, new_investment_amount * deficits[i] / total_deficit);
    } else {
      // No deficit, as when the portfolio is empty: the targets split the money, 60% of 200 being
      // 120. The parts add up to the amount only if the targets sum to 100.
      plan.emplace_back(row.asset_type, new_investment_amount * row.target_percent / hundred);
    }
  }
  return plan;
}

BuyPlanProjections compute_post_buy_projection(const AllocationSummary& allocation_summary,
                                               const AssetTypeAmounts& planned_buys) {
  const Decimal zero(0);
  const Decimal hundred(100);
  Decimal total_planned(0);
  // Sums every planned entry, even one whose type has no row in the summary.
  for (const auto& entry : planned_buys) {
    total_planned += entry.second;
  }
  const Decimal total_after = allocation_summary.total_market_value + total_planned;

  BuyPlanProjections projections;
  projections.reserve(allocation_summary.rows.size());
  for (const AllocationRowSummary& row : allocation_summary.rows) {
    BuyPlanProjection projection;
    projection.planned_buy = find_amount(planned_buys, row.asset_type).value_or(zero);
    projection.post_buy_market_value = row.market_value + projection.planned_buy;
    // A row of 300 with a buy of 150, in a portfolio of 1000 growing by 200, gives 450 / 1200, or
    // 37.5%.
    projection.post_buy_allocation_percent =
        total_after > zero ? projection.post_buy_market_value / total_after * hundred : zero;
    projections.emplace_back(row.asset_type, projection);
  }
  return projections;
}

}  // namespace tallyvane
