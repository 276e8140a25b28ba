#pragma once

#include "app/ui/widgets/plot_area.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCustomPlot;
class QLabel;

namespace tallyvane {

class ChartCanvas;

inline const QString DEFAULT_CHART_PLACEHOLDER_TEXT = QStringLiteral("Not enough data to display chart");
inline constexpr int DEFAULT_CHART_MINIMUM_HEIGHT = 280;

// Draws one chart on the plot area it is given; it holds the data, the widget holds none.
using DrawingOperation = std::function<void(PlotArea&)>;

// Shows either a placeholder banner or one chart. Each render or placeholder starts from an
// empty figure, so nothing of an earlier chart survives.
class ChartWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ChartWidget(int minimum_height = DEFAULT_CHART_MINIMUM_HEIGHT, QWidget* parent = nullptr);
  ~ChartWidget() override;

  void show_placeholder(const QString& text = DEFAULT_CHART_PLACEHOLDER_TEXT);

  // Clears the figure, runs `draw` on one plot area filling it, shows the canvas and asks for a
  // repaint at the next idle moment. If `draw` throws, the widget falls back to its placeholder
  // and the exception goes on to the caller.
  void render(const DrawingOperation& draw);

  QLabel* placeholder_label() const { return placeholder_label_; }
  QCustomPlot* canvas() const;
  // The plot area of the chart on show; null in the placeholder state.
  PlotArea* plot_area() const { return plot_area_.get(); }
  bool is_showing_chart() const { return showing_chart_; }
  bool repaint_pending() const;

 private:
  void clear_figure();

  QLabel* placeholder_label_ = nullptr;
  ChartCanvas* canvas_ = nullptr;
  std::unique_ptr<PlotArea> plot_area_;
  bool showing_chart_ = false;
};

// The shared quiet look of every chart; `grid_axis` "x", "y" or "both" draws grid lines at
// that axis's major ticks, any other text none.
void style_chart_axes(PlotArea& plot_area, const QString& grid_axis = QStringLiteral("y"));

// Short number text for tick and bar labels: "2.5M", "12.3K", "1,000", "12.3", "0.50".
QString format_compact_value(double value);

// The short text of an amount of money in `currency`: format_compact_value's for a currency of two
// decimals; for one without (JPY) no decimals below a thousand ("250", "12") and no ".0" of
// thousands and millions ("250K", "1.5M"); below one, three significant digits but at least two
// decimals and at most the currency's (BTC "0.03", "0.0288", "0.000123", "0.00000001").
QString format_compact_money(double value, const QString& currency);

}  // namespace tallyvane
