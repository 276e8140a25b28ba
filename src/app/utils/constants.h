#pragma once

#include <QString>
#include <QStringList>

namespace tallyvane {

// The four asset types, in the order every list, table and chart follows. Compared case-sensitively.
inline const QStringList ALLOCATION_ASSET_TYPES = {QStringLiteral("Stock"), QStringLiteral("ETF"),
                                                   QStringLiteral("Bond"), QStringLiteral("Crypto")};

inline const QString DEFAULT_REPORTING_CURRENCY = QStringLiteral("USD");

// Longer symbols are refused by the form and never sent to the market-data service: no listed
// instrument needs more, and a huge one makes a request the service cannot read.
inline constexpr qsizetype MAX_SYMBOL_LENGTH = 32;

}  // namespace tallyvane
