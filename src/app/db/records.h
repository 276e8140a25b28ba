#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace tallyvane {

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
  std::optional<QDateTime> created_at;    // UTC, filled by the database
};

struct TargetAllocation {
  std::optional<std::int64_t> id;
  QString asset_type;
  double target_percent = 0.0;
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
};

}  // namespace tallyvane
