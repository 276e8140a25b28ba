/*
 * Spreads the market value of the priced positions over two tables, one by sector and one by
 * underlying holding, with a fund's value split over what it holds. summarize_exposure walks the
 * positions once for the total and once to fill a SectorMap and a HoldingMap; the row builders
 * then turn both into sorted rows with percentages of that total. A fund without usable data goes
 * in whole under a fallback label and counts towards the warning. needed_exposure_lookups runs
 * before all this and names the inputs still to be gathered; it has to be asked again once the
 * valuation inputs are in.
 */
#include "app/domain/exposure.h"

#include "app/domain/positions.h"
#include "app/utils/market_codes.h"

#include <QHash>
#include <algorithm>

namespace tallyvane {

namespace {

// Both written as a source and compared against in merge_sources, so the two uses have to share
// this one text.
const QString DIRECT = QStringLiteral("Direct");

// Only positions with a market value above zero take part, and only they need market data.
bool has_positive_market_value(const ReportingPositionSummary& position) {
  // The presence test comes first because the value is dereferenced right after it; the code that
  // dereferences market_value further down relies on this check having passed.
  return position.market_value && *position.market_value > Decimal(0);
}

// Insertion-ordered sector label -> value.
class SectorMap {
 public:
  // The hash stores positions in entries_ rather than pointers, so they stay valid when the vector
  // grows.
  void add(const QString& sector, const Decimal& value) {
    auto found = index_.constFind(sector);
    if (found == index_.constEnd()) {
      index_.insert(sector, entries_.size());
      entries_.emplace_back(sector, Decimal(0) + value);
      return;
    }
    entries_[found.value()].second += value;
  }
  const std::vector<std::pair<QString, Decimal>>& entries() const { return entries_; }

 private:
  QHash<QString, std::size_t> index_;
  std::vector<std::pair<QString, Decimal>> entries_;
};

// What one key has gathered so far, from direct positions and from funds alike.
struct HoldingExposureAggregate {
  QString label;
  Decimal exposure_value;
  QStringList sources;  // a set: each source once
};

// Insertion-ordered holding key -> aggregate.
struct HoldingMap {
  QHash<QString, std::size_t> index;
  std::vector<HoldingExposureAggregate> aggregates;
};

// Equal keys merge into one aggregate, whichever route they came by. A direct position of 1000 in
// ABC and a fund of 5000 holding ABC at weight 0.06 give one row of 1000 + 300 = 1300 with two
// sources. Without a key nothing is recorded.
void add_holding_exposure(HoldingMap& holdings, const std::optional<QString>& key, const QString& label,
                          const QString& source, const Decimal& value) {
  if (!key) {
    return;
  }
  auto found = holdings.index.constFind(*key);
  std::size_t position;
  if (found == holdings.index.constEnd()) {
    position = holdings.aggregates.size();
    holdings.index.insert(*key, position);
    holdings.aggregates.push_back(HoldingExposureAggregate{label.trimmed(), Decimal(0), {}});
  } else {
    position = found.value();
  }
  HoldingExposureAggregate& aggregate = holdings.aggregates[position];
  // A ticker-like label replaces a plainer one met earlier under the same key. The comparison is
  // strict, so among equally good labels the first one stays.
  if (label_preference(label) > label_preference(aggregate.label)) {
    aggregate.label = label.trimmed();
  }
  aggregate.exposure_value += value;
  if (!aggregate.sources.contains(source)) {
    aggregate.sources.append(source);
  }
}

// Weights are fractions of the fund: 0.25 of a fund worth 2000 adds 500 to that sector. They are
// used as given, not scaled to sum to 1. False means that no positive weight was found and nothing
// was added, so the caller can book the whole value elsewhere without counting it twice. The
// position must have a market value.
bool apply_etf_sector_exposure(SectorMap& sectors, const ReportingPositionSummary& position,
                               const std::optional<ETFLookthroughData>& lookthrough) {
  if (!lookthrough || lookthrough->sector_weightings.empty()) {
    return false;
  }
  bool added = false;
  for (const auto& [sector, weight] : lookthrough->sector_weightings) {
    if (weight.sign() <= 0) {
      continue;
    }
    sectors.add(sector, *position.market_value * weight);
    added = true;
  }
  return added;
}

// Adds the fund's listed holdings and answers how much of its value they cover, or absent when
// none was usable. A skipped holding is not counted as covered, so its value ends up in the
// remainder the caller books.
std::optional<Decimal> apply_etf_holding_exposure(HoldingMap& holdings, const ReportingPositionSummary& position,
                                                  const std::optional<ETFLookthroughData>& lookthrough) {
  if (!lookthrough || lookthrough->top_holdings.empty()) {
    return std::nullopt;
  }
  const QString source = position.symbol + QStringLiteral(" Top Holdings");
  Decimal represented(0);
  bool added = false;
  for (const HoldingExposure& holding : lookthrough->top_holdings) {
    if (!holding.weight || holding.weight->sign() <= 0) {
      continue;
    }
    // The label keeps the text as the fund data gives it, while the key is normalized for
    // matching. A holding whose name is blank and that has no symbol gets a label but no key,
    // hence the check of both below.
    std::optional<QString> label;
    if (holding.symbol && !holding.symbol->trimmed().isEmpty()) {
      label = holding.symbol;
    } else if (holding.name) {
      label = holding.name;
    }
    const std::optional<QString> key = normalize_holding_key(holding.symbol, holding.name);
    if (!label || !key) {
      continue;
    }
    const Decimal value = *position.market_value * *holding.weight;
    add_holding_exposure(holdings, key, *label, source, value);
    represented += value;
    added = true;
  }
  if (!added) {
    return std::nullopt;
  }
  // Weights may sum to more than 1: 0.6 and 0.5 of 1000 add up to 1100, and the answer is then
  // 1000. The cap applies to the answer only; the holdings keep their uncapped values.
  return std::min(represented, *position.market_value);
}

// Books the part of a fund that its listed holdings do not cover as a row of its own. The flag
// changes only the source text, telling a fund with no breakdown at all from one that is partly
// covered.
void add_etf_remainder_exposure(HoldingMap& holdings, const QString& etf_symbol, const Decimal& remainder_value,
                                bool no_top_holdings) {
  if (!(remainder_value > Decimal(0))) {
    return;
  }
  QString symbol = normalize_symbol(etf_symbol);
  if (symbol.isEmpty()) {
    symbol = QStringLiteral("ETF");
  }
  const QString label = QStringLiteral("Unrepresented ") + symbol + QStringLiteral(" Remainder");
  const QString source = no_top_holdings ? symbol + QStringLiteral(" No top-holdings decomposition")
                                         : symbol + QStringLiteral(" Unrepresented ETF Remainder");
  // The prefix keeps this row apart from a holding whose own key is the fund's symbol, which
  // starts with "SYMBOL:".
  add_holding_exposure(holdings, QStringLiteral("REMAINDER:") + symbol, label, source, remainder_value);
}

// A total of zero gives a share of 0 instead of a division by zero, as happens when no position
// has a positive value.
Decimal share_of(const Decimal& value, const Decimal& total) {
  return total > Decimal(0) ? value / total * Decimal(100) : Decimal(0);
}

std::vector<SectorExposureRow> build_sector_rows(const SectorMap& sectors, const Decimal& total) {
  std::vector<SectorExposureRow> rows;
  rows.reserve(sectors.entries().size());
  for (const auto& [sector, value] : sectors.entries()) {
    rows.push_back(SectorExposureRow{sector, value, share_of(value, total)});
  }
  // Equal values fall back to the sector text, so the order does not depend on which position came
  // first.
  std::stable_sort(rows.begin(), rows.end(), [](const SectorExposureRow& left, const SectorExposureRow& right) {
    const auto order = left.exposure_value <=> right.exposure_value;
    if (order != 0) {
      return order > 0;
    }
    return compare_code_points(left.sector, right.sector) < 0;
  });
  return rows;
}

std::vector<HoldingExposureRow> build_holding_rows(const HoldingMap& holdings, const Decimal& total) {
  std::vector<HoldingExposureRow> rows;
  rows.reserve(holdings.aggregates.size());
  for (const HoldingExposureAggregate& aggregate : holdings.aggregates) {
    rows.push_back(HoldingExposureRow{aggregate.label, aggregate.exposure_value,
                                      share_of(aggregate.exposure_value, total), merge_sources(aggregate.sources)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const HoldingExposureRow& left, const HoldingExposureRow& right) {
    const auto order = left.exposure_value <=> right.exposure_value;
    if (order != 0) {
      return order > 0;
    }
    // Different keys can carry the same label, for example "SYMBOL:ABC" and "NAME:ABC", so the
    // source text is needed as a last tie-break.
    const int label_order = compare_code_points(left.label, right.label);
    if (label_order != 0) {
      return label_order < 0;
    }
    return compare_code_points(left.source, right.source) < 0;
  });
  return rows;
}

}  // namespace

// The symbol wins over the name, and a blank one counts as missing. The prefixes keep the two
// kinds from colliding, which also means that a holding given by symbol in one fund and only by
// name in another stays in two rows.
std::optional<QString> normalize_holding_key(const std::optional<QString>& symbol, const std::optional<QString>& name) {
  if (symbol) {
    const QString normalized = normalize_symbol(*symbol);
    if (!normalized.isEmpty()) {
      return QStringLiteral("SYMBOL:") + normalized;
    }
  }
  if (name) {
    const QString normalized = name->trimmed().toUpper();
    if (!normalized.isEmpty()) {
      return QStringLiteral("NAME:") + normalized;
    }
  }
  return std::nullopt;
}

// Ranks how well a label serves as the shown one when several share a key. "ABC.L" scores 2 for
// its dot and "ACME" for being short and in capitals; "ACME HOLDINGS" has 13 characters and "Acme
// Corp" has lower case, so both score 1.
int label_preference(const QString& label) {
  const QString text = label.trimmed();
  if (text.isEmpty()) {
    return 0;
  }
  for (const QChar character : text) {
    if (character.isDigit() || character == u'.' || character == u'-') {
      return 2;
    }
  }
  // The length is counted in code points, so a character stored as two UTF-16 units counts once.
  if (text == text.toUpper() && text.toUcs4().size() <= 10) {
    return 2;
  }
  return 1;
}

QString merge_sources(const QStringList& sources) {
  QStringList ordered = sources;
  std::stable_sort(ordered.begin(), ordered.end(), [](const QString& left, const QString& right) {
    // The order is settled here only when exactly one side is the direct source; otherwise both go
    // on to the text comparison.
    const bool left_direct = left == DIRECT;
    const bool right_direct = right == DIRECT;
    if (left_direct != right_direct) {
      return left_direct;
    }
    return compare_code_points(left, right) < 0;
  });
  return ordered.join(QStringLiteral(" + "));
}

// The counts matter only as zero or not; each kind of missing data adds its own sentence, and both
// can appear together.
std::optional<QString> build_warning_message(int missing_sector_count, int missing_top_holdings_count) {
  QStringList sentences;
  if (missing_sector_count > 0) {
    sentences.append(QStringLiteral("Some ETF sector weight data was unavailable."));
  }
  if (missing_top_holdings_count > 0) {
    sentences.append(QStringLiteral("Some ETF top-holdings data was unavailable."));
  }
  if (sentences.isEmpty()) {
    return std::nullopt;
  }
  return sentences.join(QLatin1Char(' '));
}

NeededLookups needed_exposure_lookups(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                      const MarketInputs& gathered) {
  NeededLookups needed = needed_valuation_lookups(transactions, reporting_currency, gathered);
  // Which positions have a market value is known only once the valuation has its inputs.
  if (!needed.empty()) {
    return needed;
  }
  for (const ReportingPositionSummary& position :
       compute_reporting_positions(transactions, reporting_currency, gathered)) {
    if (!has_positive_market_value(position)) {
      continue;
    }
    const QString asset_type = position.asset_type.trimmed();
    // Only the presence of an entry is asked, not what it holds, so a symbol already entered is
    // not requested again even if its data turned out to be unusable.
    if (asset_type == QStringLiteral("ETF") && !gathered.lookthrough.contains(position.symbol)) {
      needed.lookthrough.push_back(position.symbol);
    } else if (asset_type == QStringLiteral("Stock") && !gathered.sectors.contains(position.symbol)) {
      needed.sectors.push_back(position.symbol);
    }
  }
  return needed;
}

PortfolioExposureSummary compute_portfolio_exposure_summary(const std::vector<Transaction>& transactions,
                                                            const QString& reporting_currency,
                                                            const MarketInputs& market_inputs) {
  return summarize_exposure(compute_reporting_positions(transactions, reporting_currency, market_inputs),
                            reporting_currency, market_inputs);
}

// Needs positions and inputs that belong together, since sectors and fund data are looked up by
// each position's symbol.
PortfolioExposureSummary summarize_exposure(const std::vector<ReportingPositionSummary>& positions,
                                            const QString& reporting_currency, const MarketInputs& market_inputs) {
  const Decimal zero(0);

  // The denominator of both tables. It uses the same filter as the main loop below, so the
  // percentages relate to the positions that are actually spread.
  Decimal total(0);
  for (const ReportingPositionSummary& position : positions) {
    if (has_positive_market_value(position)) {
      total += *position.market_value;
    }
  }

  SectorMap sectors;
  HoldingMap holdings;
  int missing_sector_count = 0;
  int missing_top_holdings_count = 0;
  std::vector<Omission> omissions;
  for (const ReportingPositionSummary& position : positions) {
    if (!has_positive_market_value(position)) {
      // A position can be left out with no reason attached, for example when its value is a plain
      // zero; it is then passed over silently.
      if (position.value_omission) {
        omissions.push_back(*position.value_omission);
      }
      continue;
    }
    const Decimal& market_value = *position.market_value;
    const QString asset_type = position.asset_type.trimmed();
    if (asset_type == QStringLiteral("ETF")) {
      const std::optional<ETFLookthroughData> lookthrough = market_inputs.lookthrough.value(position.symbol);
      // Sector and holding data are judged separately: a fund may have usable sector weights and
      // no holdings, or the reverse, and each gap has its own fallback and count.
      const bool sector_added = apply_etf_sector_exposure(sectors, position, lookthrough);
      const std::optional<Decimal> represented = apply_etf_holding_exposure(holdings, position, lookthrough);
      if (!sector_added) {
        sectors.add(QStringLiteral("Unclassified ETF"), market_value);
        ++missing_sector_count;
      }
      if (!represented) {
        // With no usable holding the fund's full market value becomes the remainder, so it still
        // appears in the holding table.
        add_etf_remainder_exposure(holdings, position.symbol, market_value, true);
        ++missing_top_holdings_count;
        omissions.push_back(Omission{position.symbol, OmissionReason::NoHoldingsData, {}, std::nullopt, std::nullopt});
      } else {
        // A fund worth 1000 whose listed holdings have weights 0.07 and 0.05 is represented by
        // 120, which leaves a remainder of 880.
        Decimal remainder = market_value - *represented;
        if (remainder < zero) {
          remainder = zero;
        }
        if (remainder > zero) {
          add_etf_remainder_exposure(holdings, position.symbol, remainder, false);
        }
      }
      continue;
    }

    if (asset_type == QStringLiteral("Stock")) {
      const std::optional<QString> sector = market_inputs.sectors.value(position.symbol);
      // A sector that is absent and one that is empty text are treated alike.
      sectors.add(sector && !sector->isEmpty() ? *sector : QStringLiteral("Unknown"), market_value);
    } else if (asset_type == QStringLiteral("Crypto")) {
      sectors.add(QStringLiteral("Crypto"), market_value);
    } else if (asset_type == QStringLiteral("Bond")) {
      sectors.add(QStringLiteral("Bond"), market_value);
    } else {
      sectors.add(QStringLiteral("Unknown"), market_value);
    }
    // The symbol also stands in for the name, so text that normalizes to no symbol can still get a
    // "NAME:" key.
    add_holding_exposure(holdings, normalize_holding_key(position.symbol, position.symbol), position.symbol, DIRECT,
                         market_value);
  }

  PortfolioExposureSummary summary;
  summary.reporting_currency = normalize_reporting_currency(reporting_currency);
  summary.price_sources = price_sources_of(positions);
  summary.sector_rows = build_sector_rows(sectors, total);
  summary.holding_rows = build_holding_rows(holdings, total);
  summary.warning_message = build_warning_message(missing_sector_count, missing_top_holdings_count);
  summary.omissions = std::move(omissions);
  return summary;
}

}  // namespace tallyvane
