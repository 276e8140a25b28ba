/*
 * Turns stored JSON fixtures into the context that the insights payload is built from, and reads
 * other fixture files as plain bytes. Small converters handle decimals, text and times, and the
 * loader applies them section by section. The dashboard section is read first because its
 * reporting currency is copied into the positions and the allocation and exposure summaries. An
 * unreadable file throws, which fails the test that asked for it.
 */
#pragma once

#include "app/services/ai_insights_service.h"

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace tallyvane {

// Bytes of a file under tests/fixtures/ai_insights.
inline std::string insights_fixture(const std::string& name) {
  // The directory macro must expand to a string literal, because it is joined with the text beside
  // it at compile time.
  QFile file(QStringLiteral(TALLYVANE_TEST_FIXTURES_DIR "/ai_insights/") + QString::fromStdString(name));
  // Opened without text mode, so line endings arrive unchanged and a golden text is compared byte
  // for byte.
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("missing fixture " + name);
  }
  return file.readAll().toStdString();
}

// A JSON null means the amount is unknown and becomes an empty optional, not zero. Other values
// must be text: a bare JSON number makes get throw.
inline std::optional<Decimal> optional_decimal(const nlohmann::json& value) {
  return value.is_null() ? std::nullopt : std::optional<Decimal>(Decimal::from_string(value.get<std::string>()));
}

// For amounts that must be present: a null throws here instead of becoming an empty value.
inline Decimal decimal(const nlohmann::json& value) { return Decimal::from_string(value.get<std::string>()); }

inline QString qtext(const nlohmann::json& value) { return QString::fromStdString(value.get<std::string>()); }

// Text without an offset is read as local time. Text that does not parse gives an invalid
// QDateTime and no exception.
inline QDateTime local_time(const nlohmann::json& value) {
  return QDateTime::fromString(qtext(value), Qt::ISODateWithMs);
}

// The context described by context_<name>.json (the generator script reads the same file):
// decimals as text, snapshot values as numbers, times in local ISO form.
inline AIInsightsContext load_context_fixture(const std::string& name) {
  // The data is const, so reading a key that is not in the file is undefined. A fixture must name
  // each key read below and use null for an amount or warning that is absent.
  const auto data = nlohmann::json::parse(insights_fixture("context_" + name + ".json"));
  AIInsightsContext context;
  context.generated_at = local_time(data["generated_at"]);
  const auto& dashboard = data["dashboard_summary"];
  context.dashboard_summary.reporting_currency = qtext(dashboard["reporting_currency"]);
  context.dashboard_summary.total_invested_capital = optional_decimal(dashboard["total_invested_capital"]);
  context.dashboard_summary.current_market_value = optional_decimal(dashboard["current_market_value"]);
  context.dashboard_summary.total_unrealized_pl = optional_decimal(dashboard["total_unrealized_pl"]);
  context.dashboard_summary.total_unrealized_pl_percent = optional_decimal(dashboard["total_unrealized_pl_percent"]);
  context.dashboard_summary.total_transactions = dashboard["total_transactions"].get<int>();
  context.dashboard_summary.total_positions = dashboard["total_positions"].get<int>();
  context.dashboard_summary.distinct_symbols = dashboard["distinct_symbols"].get<int>();
  for (const auto& item : data["positions"]) {
    ReportingPositionSummary position;
    position.symbol = qtext(item["symbol"]);
    position.asset_type = qtext(item["asset_type"]);
    position.total_quantity = decimal(item["total_quantity"]);
    position.market_value = optional_decimal(item["market_value"]);
    position.total_invested = optional_decimal(item["total_invested"]);
    position.unrealized_pl = optional_decimal(item["unrealized_pl"]);
    position.unrealized_pl_percent = optional_decimal(item["unrealized_pl_percent"]);
    // Positions carry no currency in the file; they share the dashboard's, which has to be read
    // before this loop.
    position.reporting_currency = context.dashboard_summary.reporting_currency;
    context.positions.push_back(position);
  }
  // Only the currency and the rows are filled. The summary's other fields, such as its total
  // market value, keep their defaults.
  context.allocation_summary.reporting_currency = context.dashboard_summary.reporting_currency;
  for (const auto& item : data["allocation_rows"]) {
    AllocationRowSummary row;
    row.asset_type = qtext(item["asset_type"]);
    row.target_percent = decimal(item["target_percent"]);
    row.actual_percent = decimal(item["actual_percent"]);
    row.drift_percent = decimal(item["drift_percent"]);
    row.market_value = decimal(item["market_value"]);
    row.status = qtext(item["status"]);
    row.action = qtext(item["action"]);
    context.allocation_summary.rows.push_back(row);
  }
  context.exposure_summary.reporting_currency = context.dashboard_summary.reporting_currency;
  for (const auto& item : data["sector_rows"]) {
    // The braces fill the row by position: name, value, percent. Value and percent have the same
    // type, so swapping them would still compile.
    context.exposure_summary.sector_rows.push_back(
        {qtext(item["sector"]), decimal(item["exposure_value"]), decimal(item["exposure_percent"])});
  }
  for (const auto& item : data["holding_rows"]) {
    context.exposure_summary.holding_rows.push_back({qtext(item["label"]), decimal(item["exposure_value"]),
                                                     decimal(item["exposure_percent"]), qtext(item["source"])});
  }
  // A null leaves the warning at its default.
  if (!data["warning_message"].is_null()) {
    context.exposure_summary.warning_message = qtext(data["warning_message"]);
  }
  for (const auto& item : data["history_snapshots"]) {
    PortfolioSnapshot snapshot;
    snapshot.timestamp = local_time(item["timestamp"]);
    snapshot.total_value = item["total_value"].get<double>();
    // Each snapshot names its own currency, so a fixture can hold history in a currency other than
    // the report's.
    snapshot.reporting_currency = qtext(item["reporting_currency"]);
    context.history_snapshots.push_back(snapshot);
  }
  return context;
}

}  // namespace tallyvane
