#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace tallyvane {

// A plain value: the analytics read it and the transaction store reads and writes it.
// One buy. Unsaved records have no id and no created_at.
struct Transaction {
  std::optional<std::int64_t> id;
  QString symbol;
  QString asset_type;
  double quantity = 0.0;
  double unit_price = 0.0;
  std::optional<QDate> transaction_date;  // always present for stored rows
  double fees = 0.0;
  std::optional<QString> notes;
  std::optional<QString> currency = QStringLiteral("USD");  // absent only for unsaved records
  std::optional<QDateTime> created_at;                      // UTC, filled by the database
};

}  // namespace tallyvane
