/*
 * Words the notes on what a figure leaves out and where its prices come from. Omissions are turned
 * into reasons, grouped by that wording and joined into one line; stored and manual prices get a
 * line each. An empty string means there is nothing to say, and price_sources_lines relies on that
 * to drop lines.
 */
#include "app/ui/omission_texts.h"

#include <QStringList>
#include <utility>

#include "app/ui/views/long_text.h"

namespace tallyvane {

QString omission_reason_text(const Omission& omission, const QString& reporting_currency) {
  switch (omission.reason) {
    case OmissionReason::NoPrice:
      return QStringLiteral("no price");
    case OmissionReason::NoPriceRate:
      // Both values are filled in by one call, so a percent sign inside the first is not taken for
      // a marker. With EUR and USD this reads "no EUR rate for its USD price".
      return QStringLiteral("no %1 rate for its %2 price").arg(reporting_currency, omission.currency);
    case OmissionReason::UnknownPriceCurrency:
      return QStringLiteral("price in an unknown currency");
    case OmissionReason::NoTradeDateRate:
      return QStringLiteral("no %1 rate for %2")
          .arg(reporting_currency, omission.date ? omission.date->toString(Qt::ISODate) : QString());
    case OmissionReason::NoTradeDate:
      return QStringLiteral("a purchase without a trade date");
    case OmissionReason::NoHoldingsData:
      return QStringLiteral("no holdings data");
  }
  return {};
}

// Grouping goes by the finished wording, so missing rates for two different dates form two groups.
// A and C without a price and B in an unknown currency give "A, C (no price); B (price in an
// unknown currency)".
QString omission_list_text(const std::vector<Omission>& omissions, const QString& reporting_currency) {
  // Reason text -> symbols, in order of first appearance.
  std::vector<std::pair<QString, QStringList>> groups;
  for (const Omission& omission : omissions) {
    const QString reason = omission_reason_text(omission, reporting_currency);
    auto group = groups.begin();
    while (group != groups.end() && group->first != reason) {
      ++group;
    }
    if (group == groups.end()) {
      groups.emplace_back(reason, QStringList{});
      // Adding to the vector may move its elements, so the iterator is taken anew.
      group = std::prev(groups.end());
    }
    const QString symbol = elide_cell_text(omission.symbol);
    // Duplicates are judged on the elided text: symbols that look alike after eliding are listed
    // once.
    if (!group->second.contains(symbol)) {
      group->second << symbol;
    }
  }
  QStringList parts;
  for (const auto& [reason, symbols] : groups) {
    parts << symbols.join(QStringLiteral(", ")) + QStringLiteral(" (") + reason + QLatin1Char(')');
  }
  return parts.join(QStringLiteral("; "));
}

QString omission_line(const QString& lead, const std::vector<Omission>& omissions, const QString& reporting_currency) {
  if (omissions.empty()) {
    return {};
  }
  return lead + QLatin1Char(' ') + omission_list_text(omissions, reporting_currency);
}

QString stored_prices_line(const PriceSources& sources) {
  if (!sources.oldest_stored_at) {
    return {};
  }
  QStringList symbols;
  for (const QString& symbol : sources.stored_symbols) {
    symbols << elide_cell_text(symbol);
  }
  const QString when = sources.oldest_stored_at->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  // Symbols are named only when some priced positions are not on stored prices: 2 stored of 5
  // priced lists the two, 5 of 5 just says "Prices". The counts alone are compared.
  const QString whose = sources.stored_symbols.size() == sources.priced_positions
                            ? QStringLiteral("Prices")
                            : QStringLiteral("Prices of ") + symbols.join(QStringLiteral(", "));
  return whose + QStringLiteral(" as of ") + when + QStringLiteral(" \u2014 market data unreachable");
}

QString manual_prices_line(const PriceSources& sources) {
  QStringList entries;
  for (const auto& [symbol, day] : sources.manual_prices) {
    entries << elide_cell_text(symbol) + QStringLiteral(" (") + day.toString(Qt::ISODate) + QStringLiteral(")");
  }
  return entries.isEmpty() ? QString() : QStringLiteral("Manual prices: ") + entries.join(QStringLiteral(", "));
}

QStringList price_sources_lines(const PriceSources& sources) {
  QStringList lines;
  // The order is fixed, stored prices before manual ones, and the result has zero to two lines.
  for (const QString& line : {stored_prices_line(sources), manual_prices_line(sources)}) {
    if (!line.isEmpty()) {
      lines << line;
    }
  }
  return lines;
}

}  // namespace tallyvane
