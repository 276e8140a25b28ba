#pragma once

#include "app/domain/transaction.h"
#include "app/domain/market_inputs.h"
#include "app/domain/positions.h"
#include "app/utils/decimal.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tallyvane {

struct SectorExposureRow {
  QString sector;
  Decimal exposure_value;    // reporting currency
  Decimal exposure_percent;  // of the total portfolio market value, 0..100
};

struct HoldingExposureRow {
  QString label;             // a symbol, a name or a remainder label
  Decimal exposure_value;    // reporting currency
  Decimal exposure_percent;  // of the total portfolio market value, 0..100
  QString source;            // merged sources joined by " + "
};

struct PortfolioExposureSummary {
  QString reporting_currency;
  std::vector<SectorExposureRow> sector_rows;    // value descending, then sector
  std::vector<HoldingExposureRow> holding_rows;  // value descending, then label, then source
  std::optional<QString> warning_message;        // absent when all ETF data was there
  // Positions without a market value, and funds whose holdings are not looked through, in position order.
  std::vector<Omission> omissions;
  PriceSources price_sources;  // of the positions valued
};

// Sector and issuer exposure of the priced positions, looking through ETFs with the look-through
// data and sectors of the gathered market inputs (missing ones count as unavailable).
PortfolioExposureSummary compute_portfolio_exposure_summary(const std::vector<Transaction>& transactions,
                                                            const QString& reporting_currency,
                                                            const MarketInputs& market_inputs);
// The same for positions already valued (by compute_reporting_positions) from these inputs.
PortfolioExposureSummary summarize_exposure(const std::vector<ReportingPositionSummary>& positions,
                                            const QString& reporting_currency, const MarketInputs& market_inputs);

// What compute_portfolio_exposure_summary will read that `gathered` does not hold yet: first what
// the valuation needs (needed_valuation_lookups); once that is all there, look-through data for the
// ETFs and sectors for the stocks with a market value above zero, in the order of the positions.
NeededLookups needed_exposure_lookups(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                      const MarketInputs& gathered);

// "SYMBOL:<SYMBOL>", else "NAME:<NAME>", else absent.
std::optional<QString> normalize_holding_key(const std::optional<QString>& symbol, const std::optional<QString>& name);
// 0 for empty, 2 for ticker-like labels, 1 otherwise.
int label_preference(const QString& label);
// "Direct" first, the rest in code-point order, joined by " + ".
QString merge_sources(const QStringList& sources);
std::optional<QString> build_warning_message(int missing_sector_count, int missing_top_holdings_count);

}  // namespace tallyvane
