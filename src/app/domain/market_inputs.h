#pragma once

#include "app/domain/market_records.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyvane {

// Everything the analytics read from the market, gathered before they run (see
// services/market_inputs_gathering.h), so the calculations themselves never reach a provider.
// In every map a key present with an absent value means "asked, nothing usable came back"; a
// missing key means "never asked". The analytics read both the same way: the figure that needs
// the value is absent.
struct MarketInputs {
  // The reporting currency the rates below convert into, trimmed and upper-cased ("USD" when
  // empty). A valuation in any other currency finds none of these rates.
  QString reporting_currency = QStringLiteral("USD");

  // Stored symbol (exactly as in the transactions, case-sensitive) -> its latest quote. Absent
  // when the provider raised instead of answering. Whether a quote is usable (success and a
  // price) is the analytics' decision, so unusable quotes are kept as they came.
  QHash<QString, std::optional<PriceQuote>> quotes;

  // (normalised trade currency, trade date) -> rate from that currency into the reporting
  // currency on that date. The currency is normalised as the positions do it: absent or empty
  // means "USD", otherwise trimmed and upper-cased (so blanks give the empty code). Equal
  // currencies carry the conversion service's own answer (1.0 for supported codes).
  QHash<std::pair<QString, QDate>, std::optional<Decimal>> trade_date_rates;

  // Price currency (trimmed, upper-cased: the quote's currency or the position's single trade
  // currency) -> latest rate from it into the reporting currency.
  QHash<QString, std::optional<Decimal>> latest_rates;
  // Price currency -> when the latest rate above was fetched (UTC), for a rate that is the last one
  // stored because the service could not be reached; live rates have no entry.
  QHash<QString, QDateTime> stored_latest_rates_at;

  // Stored ETF symbol -> its look-through data; absent when the provider had none.
  QHash<QString, std::optional<ETFLookthroughData>> lookthrough;

  // Stored stock symbol -> its sector; absent when unknown.
  QHash<QString, std::optional<QString>> sectors;

  // Stored symbol held now -> every split the service reports for it, oldest first; absent when
  // the lookup failed. Only the Positions page asks for them (needed_split_lookups).
  QHash<QString, std::optional<std::vector<SplitEvent>>> splits;
};

// What the analytics still have to ask the market for, told from what has been gathered so far:
// each thing once, in the order the analytics first need it, none that the inputs already hold
// (present with or without a value). Some needs show only once others are answered (a latest
// rate needs its quote), so the gatherer asks again until nothing is left.
struct NeededLookups {
  // Stored symbols (case-sensitive, as in the transactions) -> MarketInputs::quotes.
  std::vector<QString> quotes;
  // (normalised trade currency, reporting currency, trade date) -> MarketInputs::trade_date_rates.
  std::vector<std::tuple<QString, QString, QDate>> trade_date_rates;
  // (price currency, reporting currency) -> MarketInputs::latest_rates.
  std::vector<std::pair<QString, QString>> latest_rates;
  // Stored ETF symbols -> MarketInputs::lookthrough.
  std::vector<QString> lookthrough;
  // Stored stock symbols -> MarketInputs::sectors.
  std::vector<QString> sectors;
  // Stored symbols held now -> MarketInputs::splits.
  std::vector<QString> splits;

  bool empty() const {
    return quotes.empty() && trade_date_rates.empty() && latest_rates.empty() && lookthrough.empty() &&
           sectors.empty() && splits.empty();
  }
};

}  // namespace tallyvane
