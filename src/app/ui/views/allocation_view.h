#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/db/records.h"
#include "app/domain/allocation.h"
#include "app/services/target_allocation_service.h"
#include "app/ui/page.h"
#include "app/utils/decimal.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace tallyvane {

struct AppContext;
class ChartWidget;
class CurrencyConversionService;
class MarketDataProvider;
class PageLoad;
class PlotArea;

namespace allocation_view_detail {
class ControlsRow;
}

// The Allocation page: target percentages per asset type, drift against market values, and a
// buy-only plan for new money. The plan is only shown, never stored.
class AllocationView : public Page {
  Q_OBJECT

 public:
  // Table columns.
  enum Column {
    ASSET_TYPE_COLUMN = 0,
    TARGET_COLUMN = 1,
    PLANNED_BUY_COLUMN = 10,
    POST_BUY_VALUE_COLUMN = 11,
    POST_BUY_PERCENT_COLUMN = 12,
    COLUMN_COUNT = 13,
  };

  explicit AllocationView(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  ~AllocationView() override;

  // The summary of the last successful refresh; absent before the first.
  const std::optional<AllocationSummary>& current_summary() const { return current_summary_; }
  QDoubleSpinBox* target_input(const QString& asset_type) const { return target_inputs_.value(asset_type); }
  QLabel* reporting_currency_label() const { return reporting_currency_label_; }
  QLabel* status_label() const { return status_label_; }
  // Names the stored transactions left out because a value in them is no number or date.
  QLabel* skipped_label() const { return skipped_label_; }
  // Names the stored targets that are no number; each counts as 0 until the targets are saved.
  QLabel* unreadable_targets_label() const { return unreadable_targets_label_; }
  QLabel* new_investment_label() const { return new_investment_label_; }
  // The sum of the targets as shown (typed or saved), a warning while it is not 100%.
  QLabel* targets_total_label() const { return targets_total_label_; }
  // Says which targets a plan was computed on when they are not a whole 100% or not what is shown.
  QLabel* plan_note_label() const { return plan_note_label_; }
  QDoubleSpinBox* new_investment_amount_input() const { return new_investment_amount_input_; }
  QPushButton* plan_button() const { return plan_button_; }
  QPushButton* save_button() const { return save_button_; }
  QTableWidget* table_widget() const { return table_widget_; }
  ChartWidget* allocation_chart() const { return allocation_chart_; }
  QScrollArea* scroll_area() const { return scroll_area_; }
  PageLoad* page_load() const { return page_load_; }
  // A target differs from the one shown as stored.
  bool has_unsaved_edits() const override;

 public slots:
  // Reloads targets, transactions and market values; the figures are applied when the load ends,
  // and a refresh that fails leaves the screen (and the summary a plan uses) as it was.
  void refresh_data();
  // Shows the buy-only plan for the amount entered, from the last refreshed summary (before the
  // first one, once it has been loaded).
  void plan_buy_allocation();
  // Stores the four targets shown, then refreshes; the outcome box follows the refresh.
  void save_targets();

 public:
  void refresh() override { refresh_data(); }

 private:
  // Every analytics call that needs market data goes through here (on the load's worker thread).
  static AllocationSummary compute_figures(const std::vector<Transaction>& transactions,
                                           const QString& reporting_currency, const TargetAllocationSet& targets,
                                           MarketDataProvider& market_data_provider,
                                           CurrencyConversionService& conversion_service);
  void apply_summary(const AllocationSummary& summary, const TargetAllocationSet& targets);
  void apply_table_headers(const QString& reporting_currency);
  void set_item(int row, int column, const QString& text);
  void refresh_chart(const AllocationSummary& summary);
  Decimal targets_on_screen_total() const;
  void update_targets_total();
  void show_plan_note(const AllocationSummary& summary);

  std::shared_ptr<const AppContext> context_;
  PageLoad* page_load_ = nullptr;
  std::optional<AllocationSummary> current_summary_;
  QMap<QString, QDoubleSpinBox*> target_inputs_;
  QMap<QString, double> shown_targets_;

  QScrollArea* scroll_area_ = nullptr;
  QLabel* reporting_currency_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  QLabel* skipped_label_ = nullptr;
  QLabel* unreadable_targets_label_ = nullptr;
  QLabel* new_investment_label_ = nullptr;
  QLabel* targets_total_label_ = nullptr;
  QLabel* plan_note_label_ = nullptr;
  QDoubleSpinBox* new_investment_amount_input_ = nullptr;
  QPushButton* plan_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  allocation_view_detail::ControlsRow* controls_row_ = nullptr;
  QTableWidget* table_widget_ = nullptr;
  ChartWidget* allocation_chart_ = nullptr;
};

// The grouped target/actual bar chart of the Allocation page, one group per row of `summary`.
void draw_allocation_chart(PlotArea& plot_area, const AllocationSummary& summary);

}  // namespace tallyvane
