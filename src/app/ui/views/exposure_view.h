#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "app/db/records.h"
#include "app/domain/exposure.h"
#include "app/ui/page.h"
#include "app/utils/decimal.h"

class QLabel;
class QScrollArea;
class QTableWidget;

namespace tallyvane {

struct AppContext;
class ChartWidget;
class CurrencyConversionService;
class MarketDataProvider;
class PageLoad;
class PlotArea;

// The Exposure page: sector and issuer exposure of the portfolio, looking through ETFs, with
// explicit remainder rows and a warning when fund data was missing.
class ExposureView : public Page {
  Q_OBJECT

 public:
  // At most this many sectors are drawn in the chart; the table lists all.
  static constexpr int MAX_CHART_SECTORS = 8;

  explicit ExposureView(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  ~ExposureView() override;

  QLabel* reporting_currency_label() const { return reporting_currency_label_; }
  QLabel* warning_label() const { return warning_label_; }
  // Names the stored transactions left out because a value in them is no number or date.
  QLabel* skipped_label() const { return skipped_label_; }
  ChartWidget* sector_chart() const { return sector_chart_; }
  QTableWidget* sector_table() const { return sector_table_; }
  QTableWidget* holdings_table() const { return holdings_table_; }
  QScrollArea* scroll_area() const { return scroll_area_; }
  PageLoad* page_load() const { return page_load_; }

 public slots:
  // Reloads and redraws everything once the load ends; a refresh that fails changes nothing on
  // screen.
  void refresh_data();

 public:
  void refresh() override { refresh_data(); }

 private:
  // Every analytics call that needs market data goes through here (on the load's worker thread).
  static PortfolioExposureSummary compute_figures(const std::vector<Transaction>& transactions,
                                                  const QString& reporting_currency,
                                                  MarketDataProvider& market_data_provider,
                                                  CurrencyConversionService& conversion_service);
  void apply_summary(const PortfolioExposureSummary& summary);
  // Value columns carry " (CODE)" when a code is given.
  void apply_table_headers(const QString& reporting_currency = QString());
  static void set_item(QTableWidget* table, int row, int column, const QString& text);
  void refresh_sector_chart(const PortfolioExposureSummary& summary);

  std::shared_ptr<const AppContext> context_;
  PageLoad* page_load_ = nullptr;
  QScrollArea* scroll_area_ = nullptr;
  QLabel* reporting_currency_label_ = nullptr;
  QLabel* warning_label_ = nullptr;
  QLabel* skipped_label_ = nullptr;
  ChartWidget* sector_chart_ = nullptr;
  QTableWidget* sector_table_ = nullptr;
  QTableWidget* holdings_table_ = nullptr;
};

// The largest sectors with a positive value, at most MAX_CHART_SECTORS, in the summary's order.
std::vector<SectorExposureRow> top_chart_sectors(const std::vector<SectorExposureRow>& sector_rows);

// Horizontal bars of `rows` (largest at the top), valued in `reporting_currency`.
void draw_sector_chart(PlotArea& plot_area, const std::vector<SectorExposureRow>& rows,
                       const QString& reporting_currency);

}  // namespace tallyvane
