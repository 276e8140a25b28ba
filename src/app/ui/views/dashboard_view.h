#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/db/example_portfolio.h"
#include "app/db/records.h"
#include "app/domain/positions.h"
#include "app/ui/page.h"
#include "app/ui/widgets/date_ticks.h"
#include "app/utils/decimal.h"

class QComboBox;
class QScrollArea;
class QLabel;

namespace tallyvane {

struct AppContext;
class ChartWidget;
class ExampleNotice;
class PageLoad;
class PlotArea;
class ResponsiveGridLayout;

// What the first display reads from the database, before any market data.
struct DashboardInitialState {
  std::optional<QString> reporting_currency;  // absent: the settings could not be read
  QString settings_error;
  bool transactions_loaded = false;
  QString transactions_error;
  int total_transactions = 0;
  int total_positions = 0;
  int distinct_symbols = 0;
  // Whether a valued row is a sell, or a dividend: the realized, income and return cards show then.
  bool has_sells = false;
  bool has_dividends = false;
  std::optional<QDateTime> first_transaction_at;
  std::optional<PortfolioSnapshot> latest_snapshot;
  // The first start's example, while untouched.
  std::optional<ExamplePortfolio> example;
};

// One live valuation, made on the load's worker thread and applied on the UI thread.
struct DashboardRefreshResult {
  DashboardSummary summary;
  std::vector<ReportingPositionSummary> positions;
  QDateTime refreshed_at;
  // Every position has its market value and P/L and no stored row was left out, so the totals are
  // the whole portfolio's.
  bool valuation_complete = false;
  // One line for each stored transaction left out because a value in it is no number or date.
  QStringList skipped_transactions;
};

// The first page: seven totals in the reporting currency (ten once the portfolio has a sell or a
// dividend: realized P/L, income and total return beside them), the live status, the value history and
// the largest positions. It shows stored figures at once and values the portfolio live on a
// worker thread, one refresh at a time; each complete live valuation is stored as a snapshot.
class DashboardView : public Page {
  Q_OBJECT

 public:
  explicit DashboardView(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  // Cancels a running refresh: lookups not yet started are not made and its result is dropped.
  ~DashboardView() override;

  void refresh() override { refresh_data(); }

  // --- State read by tests and the charts ----------------------------------------------------
  const std::optional<QString>& current_reporting_currency() const { return current_reporting_currency_; }
  const std::optional<QDateTime>& first_transaction_at() const { return first_transaction_at_; }
  const std::optional<QDateTime>& latest_snapshot_at() const { return latest_snapshot_at_; }
  bool refresh_in_progress() const;

  QLabel* reporting_currency_label() const { return reporting_currency_label_; }
  QLabel* live_status_label() const { return live_status_label_; }
  // Names the example portfolio of a first start as such; hidden otherwise.
  ExampleNotice* example_notice() const { return example_notice_; }
  // Names the stored transactions the live totals leave out.
  QLabel* skipped_label() const { return skipped_label_; }
  // Says that the money totals cover only part of the positions; hidden when every one is valued.
  QLabel* partial_label() const { return partial_label_; }
  QLabel* total_invested_label() const { return total_invested_label_; }
  QLabel* market_value_label() const { return market_value_label_; }
  QLabel* unrealized_pl_label() const { return unrealized_pl_label_; }
  QLabel* unrealized_pl_percent_label() const { return unrealized_pl_percent_label_; }
  QLabel* total_transactions_label() const { return total_transactions_label_; }
  QLabel* total_positions_label() const { return total_positions_label_; }
  QLabel* distinct_symbols_label() const { return distinct_symbols_label_; }
  // Hidden (their cards too) while no valued row is a sell or a dividend.
  QLabel* realized_pl_label() const { return realized_pl_label_; }
  QLabel* income_label() const { return income_label_; }
  QLabel* total_return_label() const { return total_return_label_; }
  QLabel* history_range_label() const { return history_range_label_; }
  QComboBox* history_range_combo() const { return history_range_combo_; }
  QLabel* history_interval_label() const { return history_interval_label_; }
  ChartWidget* portfolio_history_chart() const { return portfolio_history_chart_; }
  ChartWidget* top_positions_chart() const { return top_positions_chart_; }

  // --- Pure steps ----------------------------------------------------------------------------
  // Reads settings, transactions and the newest snapshot; never throws.
  static DashboardInitialState read_initial_state(const AppContext& context);
  static DashboardSummary build_initial_display_summary(const QString& currency, const DashboardInitialState& state);
  static DashboardSummary build_live_dashboard_summary_from_positions(
      const std::vector<Transaction>& transactions, const std::vector<ReportingPositionSummary>& positions,
      const QString& currency);
  // True when every position has its market value and P/L (vacuously for no positions).
  static bool is_complete_valuation(const std::vector<ReportingPositionSummary>& positions);
  // "Total invested leaves out BND (no EUR rate for 2026-03-02)", the same for the market value,
  // and, `with_returns`, for realized P/L, income and total return, then why no snapshot was stored
  // (when the invested or value total is partial); empty when the totals leave nothing out.
  static QStringList partial_totals_lines(const std::vector<ReportingPositionSummary>& positions,
                                          bool with_returns = false);
  // Whether every total survives the trip through the history's doubles.
  static bool fits_in_snapshot(const DashboardSummary& summary);
  static DashboardSummary empty_summary(const QString& currency);

  static QString format_datetime(const QDateTime& value);
  static QString format_history_boundary(const QDateTime& value);
  static DateTickRule build_history_date_locator(const QDateTime& start, const QDateTime& end);
  // At most about 2 × `columns` points with the same outline: per column the first, lowest,
  // highest and last point, in time order. Fewer points come back unchanged.
  static std::pair<std::vector<QDateTime>, std::vector<double>> thin_history_points(
      const std::vector<PortfolioSnapshot>& snapshots, const QDateTime& start, const QDateTime& end, int columns);

  static void draw_portfolio_history_chart(PlotArea& plot_area, const std::vector<PortfolioSnapshot>& snapshots,
                                           const QString& currency, const QDateTime& start, const QDateTime& end,
                                           int plot_width_pixels);
  static void draw_top_positions_chart(PlotArea& plot_area, const std::vector<ReportingPositionSummary>& top_positions,
                                       const QString& currency);

 public slots:
  // Starts a live refresh unless one is running (then only the pending text is shown again).
  void refresh_data();

 private slots:
  void on_history_range_changed(int index);

 public:
  void refresh_portfolio_history_chart();
  void refresh_top_positions_chart_from_positions(const std::vector<ReportingPositionSummary>& positions,
                                                  const QString& currency);

 private:
  void build_layout();
  void load_initial_state();
  void apply_summary(const DashboardSummary& summary, bool update_currency_line = true);
  // Lays the cards out again when the realized, income and return cards come or go.
  void show_return_cards(bool shown);
  void set_pending_status_text();
  void start_background_refresh(const QString& currency);
  void on_refresh_finished(const DashboardRefreshResult& result);
  void on_refresh_failed(const QString& error_text);
  void update_example_notice();
  void on_example_cleared();
  // The newest stored snapshot is one the example was filled in with, not a valuation.
  bool showing_example_snapshot() const;
  void keep_figures_after_failed_lookups(const DashboardSummary& summary);
  // The stored setting differs from the currency the dashboard shows (false when it cannot be read).
  bool reporting_currency_changed() const;

  std::shared_ptr<const AppContext> context_;
  QScrollArea* scroll_area_ = nullptr;
  QWidget* metrics_panel_ = nullptr;
  ResponsiveGridLayout* metrics_layout_ = nullptr;
  std::vector<QWidget*> metric_cards_;  // the seven
  std::vector<QWidget*> return_cards_;  // realized P/L, income, total return
  bool return_cards_shown_ = false;

  std::optional<QString> current_reporting_currency_;
  std::optional<QDateTime> first_transaction_at_;
  std::optional<QDateTime> latest_snapshot_at_;
  PageLoad* refresh_load_ = nullptr;

  QLabel* reporting_currency_label_ = nullptr;
  QLabel* live_status_label_ = nullptr;
  ExampleNotice* example_notice_ = nullptr;
  QLabel* skipped_label_ = nullptr;
  QLabel* partial_label_ = nullptr;
  QLabel* total_invested_label_ = nullptr;
  QLabel* market_value_label_ = nullptr;
  QLabel* unrealized_pl_label_ = nullptr;
  QLabel* unrealized_pl_percent_label_ = nullptr;
  QLabel* total_transactions_label_ = nullptr;
  QLabel* total_positions_label_ = nullptr;
  QLabel* distinct_symbols_label_ = nullptr;
  QLabel* realized_pl_label_ = nullptr;
  QLabel* income_label_ = nullptr;
  QLabel* total_return_label_ = nullptr;
  QLabel* history_range_label_ = nullptr;
  QComboBox* history_range_combo_ = nullptr;
  QLabel* history_interval_label_ = nullptr;
  ChartWidget* portfolio_history_chart_ = nullptr;
  ChartWidget* top_positions_chart_ = nullptr;
};

}  // namespace tallyvane
