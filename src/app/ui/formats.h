#pragma once

#include <QString>
#include <optional>

#include "app/utils/decimal.h"

namespace tallyvane {

// The figures the pages show: money with its currency's decimals and percent with two (half to
// even), quantities with at most four and no trailing zeros. A figure that is not known yet shows
// the page's own text.
QString money_text(const Decimal& value, const QString& currency);
QString money_text(const std::optional<Decimal>& value, const QString& currency, const QString& missing_text);

// `places` is 1 only for the bar labels of the allocation chart.
QString percent_text(const Decimal& value, int places = 2);
QString percent_text(const std::optional<Decimal>& value, const QString& missing_text);

QString quantity_text(const Decimal& value);

}  // namespace tallyvane
