#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/domain/transaction.h"

namespace tallyvane {

struct TargetAllocation {
  std::optional<std::int64_t> id;
  QString asset_type;
  Decimal target_percent;  // 0 when the stored value is unreadable
  // Filled by the store when the stored value is no usable number (text, NaN, infinite, NULL):
  // the raw text the file holds.
  std::optional<QString> unreadable_text;
};

struct AppSetting {
  std::optional<std::int64_t> id;
  QString key;
  QString value;
};

// The portfolio's value at one local moment in one reporting currency.
struct PortfolioSnapshot {
  std::optional<std::int64_t> id;
  QDateTime timestamp;  // local wall-clock time
  double total_value = 0.0;
  QString reporting_currency;
  std::optional<double> total_invested;
  std::optional<double> total_unrealized_pl;
};

struct DatabaseInitStatus {
  bool success = false;
  QString database_path;
  QString message;
  // The file reads but cannot be written: every save fails with a database error.
  bool read_only = false;
};

}  // namespace tallyvane
