#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/domain/positions.h"

namespace tallyvane {

// Why a figure is left out, as the pages say it: "no price", "no EUR rate for 2026-03-02", ...
QString omission_reason_text(const Omission& omission, const QString& reporting_currency);

// The symbols, grouped by reason in order of first appearance: "MSFT, VTI (no price); BND (no EUR
// rate for 2026-03-02)". Long symbols are cut as in the tables.
QString omission_list_text(const std::vector<Omission>& omissions, const QString& reporting_currency);

// `lead` followed by the list, e.g. "Allocation excludes MSFT (no price)"; empty for none.
QString omission_line(const QString& lead, const std::vector<Omission>& omissions, const QString& reporting_currency);

// What the pages say of positions valued with stored quotes or rates (the service could not be
// reached): "Prices as of 2026-12-30 17:00 — market data unreachable" when every priced position
// is, "Prices of AAPL, MSFT as of ..." when only some are; the time is the oldest, in local time.
// Empty when every price is live.
QString stored_prices_line(const PriceSources& sources);

// "Manual prices: PRIV (2026-12-01), BOND1 (2026-11-30)" for positions priced with a price the
// user entered; empty for none.
QString manual_prices_line(const PriceSources& sources);

// Both of the lines above that have something to say.
QStringList price_sources_lines(const PriceSources& sources);

}  // namespace tallyvane
