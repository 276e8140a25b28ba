#pragma once

#include <QString>
#include <QStringList>

namespace tallyvane {

// The four asset types, in the order every list, table and chart follows. Compared case-sensitively.
inline const QStringList ALLOCATION_ASSET_TYPES = {QStringLiteral("Stock"), QStringLiteral("ETF"),
                                                   QStringLiteral("Bond"), QStringLiteral("Crypto")};

inline const QStringList SUPPORTED_CURRENCIES = {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("BTC")};
inline const QString DEFAULT_REPORTING_CURRENCY = QStringLiteral("USD");

}  // namespace tallyvane
