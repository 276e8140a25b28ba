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

class QPushButton;

namespace tallyvane {

class ManualPriceBox;

class FrozenFirstColumn;
class SplitBanner;
class StatusLinesBox;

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
  // The line under the table naming the symbols without a price; hidden when every one has one.
  QLabel* unpriced_label() const { return unpriced_label_; }
  // The line naming the symbols whose invested amount could not be converted; hidden when none.
  QLabel* uninvested_label() const { return uninvested_label_; }
  // The sold-out positions under their heading; both hidden when there are none.
  QLabel* closed_heading_label() const { return closed_heading_label_; }
  QTableWidget* closed_table_widget() const { return closed_table_widget_; }
  // The line naming the positions without a realized P/L or income, and why; hidden when none.
  QLabel* unrealized_label() const { return unrealized_label_; }
  // Names the stored transactions left out because a value in them is no number or date.
  QLabel* skipped_label() const { return skipped_label_; }
  QLabel* price_sources_label() const { return price_sources_label_; }
  ManualPriceBox* manual_price_box() const { return manual_price_box_; }
  QWidget* manual_price_card() const { return manual_price_card_; }
  QPushButton* enter_price_button() const { return enter_price_button_; }
  // The Symbol column laid over the table's left edge, so it stays while the table scrolls sideways.
  FrozenFirstColumn* frozen_symbol_column() const { return frozen_symbol_column_; }

  // "Without a price: MSFT (market data unreachable), XYZ": the symbols whose latest price is
  // absent, with the reason when the lookup or the conversion told one; empty when all are priced.
  static QString unpriced_text(const std::vector<ReportingPositionSummary>& positions);
  // "Without an invested amount: SAP.DE (no USD rate for 2024-01-05)": the symbols whose invested
  // amount is absent, with the first rate or date a purchase lacks; empty when all have one.
  static QString uninvested_text(const std::vector<ReportingPositionSummary>& positions);
  // "Without a realized P/L: SAP.DE (no USD rate for 2024-01-05); Without income: ...": empty when
  // every position has both.
  static QString unrealized_text(const std::vector<ReportingPositionSummary>& positions);
  PageLoad* page_load() const { return page_load_; }
  // The splits the market reports that the transactions do not record.
  SplitBanner* split_banner() const { return split_banner_; }

 public slots:
  // Reloads everything; the figures are applied when the load ends, and a refresh that fails
  // leaves the screen as it was.
  void refresh_data();

 public:
  void refresh() override { refresh_data(); }

 private:
  void apply_headers(const QString& reporting_currency);
  void populate_row(int row, const ReportingPositionSummary& position);
  void populate_closed_row(int row, const ReportingPositionSummary& position);
  static void fill_row(QTableWidget* table, int row, const QStringList& cells);
  void fit_closed_table();
  void freeze_symbol_column();
  // A few rows stay visible however small the window.
  void keep_rows_in_view();
  void show_unpriced_symbols(const std::vector<ReportingPositionSummary>& positions);
  void apply_positions(const QString& reporting_currency, const std::vector<ReportingPositionSummary>& positions,
                       const QStringList& skipped, bool with_returns);

  std::shared_ptr<const AppContext> context_;
  PageLoad* page_load_ = nullptr;
  QLabel* reporting_currency_label_ = nullptr;
  QLabel* empty_state_label_ = nullptr;
  QTableWidget* table_widget_ = nullptr;
  QLabel* unpriced_label_ = nullptr;
  QLabel* uninvested_label_ = nullptr;
  QLabel* skipped_label_ = nullptr;
  QLabel* price_sources_label_ = nullptr;
  ManualPriceBox* manual_price_box_ = nullptr;
  QWidget* manual_price_card_ = nullptr;
  QPushButton* enter_price_button_ = nullptr;
  QLabel* closed_heading_label_ = nullptr;
  QTableWidget* closed_table_widget_ = nullptr;
  QLabel* unrealized_label_ = nullptr;
  // Whether the open positions show Realized P/L, Income and Total Return (with a sell or dividend).
  bool with_returns_ = false;
  StatusLinesBox* status_lines_ = nullptr;
  FrozenFirstColumn* frozen_symbol_column_ = nullptr;
  SplitBanner* split_banner_ = nullptr;
};

}  // namespace tallyvane
