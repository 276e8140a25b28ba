#pragma once

#include "app/domain/market_records.h"
#include "app/utils/decimal.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace tallyvane {

// Market figures written in a test as doubles. Each becomes a Decimal through from_double, as a
// provider hands its reply on, so a test reads like the reply it stands for.
using WeightLiterals = std::vector<std::pair<QString, double>>;

struct HoldingLiteral {
  std::optional<QString> symbol;
  std::optional<QString> name;
  std::optional<double> weight;
};

inline std::optional<Decimal> decimal_or_absent(std::optional<double> value) {
  return value ? std::optional<Decimal>(Decimal::from_double(*value)) : std::nullopt;
}

inline WeightMap weight_map(const WeightLiterals& weights) {
  WeightMap result;
  for (const auto& [label, weight] : weights) {
    result.emplace_back(label, Decimal::from_double(weight));
  }
  return result;
}

inline HoldingExposure holding_exposure(const HoldingLiteral& holding) {
  return HoldingExposure{holding.symbol, holding.name, decimal_or_absent(holding.weight)};
}

inline std::vector<HoldingExposure> holding_exposures(const std::vector<HoldingLiteral>& holdings) {
  std::vector<HoldingExposure> result;
  for (const HoldingLiteral& holding : holdings) {
    result.push_back(holding_exposure(holding));
  }
  return result;
}

}  // namespace tallyvane
