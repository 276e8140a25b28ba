#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/domain/positions.h"
#include "app/ui/page.h"
#include "app/utils/decimal.h"

class QLabel;
class QTableWidget;

namespace tallyvane {

struct AppContext;
class PageLoad;

// The Positions page: one row per held symbol, valued in the reporting currency.
class PositionsView : public Page {
  Q_OBJECT

 public:
  // Starts the first load; each load values the positions on a worker thread.
  explicit PositionsView(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  ~PositionsView() override;

  QLabel* reporting_currency_label() const { return reporting_currency_label_; }
  QLabel* empty_state_label() const { return empty_state_label_; }
  QTableWidget* table_widget() const { return table_widget_; }
  PageLoad* page_load() const { return page_load_; }

  // "10.0000" -> "10", "0.00004" -> "0": four decimals without trailing zeros.
  static QString _format_quantity(const Decimal& value);
  // Two decimals, or "N/A" when absent.
  static QString _format_optional_money(const std::optional<Decimal>& value);
  // Two decimals and "%", or "N/A" when absent.
  static QString _format_optional_percent(const std::optional<Decimal>& value);

 public slots:
  // Reloads everything; the figures are applied when the load ends, and a refresh that fails
  // leaves the screen as it was.
  void refresh_data();

 public:
  void refresh() override { refresh_data(); }

 private:
  void _apply_headers(const QString& reporting_currency);
  void _populate_row(int row, const ReportingPositionSummary& position);
  void _apply_positions(const QString& reporting_currency, const std::vector<ReportingPositionSummary>& positions);

  std::shared_ptr<const AppContext> context_;
  PageLoad* page_load_ = nullptr;
  QLabel* reporting_currency_label_ = nullptr;
  QLabel* empty_state_label_ = nullptr;
  QTableWidget* table_widget_ = nullptr;
};

}  // namespace tallyvane
