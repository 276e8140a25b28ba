#pragma once

#include "app/ui/widgets/date_ticks.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCustomPlot;
class QCPAxis;
class QCPAxisRect;
class QCPBars;
class QCPGraph;
class QCPItemText;
class QCPTextElement;

namespace tallyvane {

enum class PlotAxis { X, Y };
enum class PlotSide { Top, Right, Bottom, Left };
// UpperRight: inside the axes, in their upper right corner; AboveRight: in a strip of its own
// above the axes, at the right, where it never covers data or bar labels.
enum class LegendPosition { UpperRight, AboveRight };

// Sizes given in points (line widths, marker sizes, paddings, offsets, font sizes) are
// typographic points, 1/72 inch, converted with the canvas's dots per inch.
struct LineStyle {
  QColor color = QColor(0x1f, 0x77, 0xb4);
  double line_width = 1.5;
  bool markers = false;  // round markers at every point
  double marker_size = 6.0;
  QString legend_label;  // empty: not in the legend
};

struct FillStyle {
  QColor color = QColor(0x1f, 0x77, 0xb4);
  double opacity = 1.0;
  QString legend_label;
};

struct BarStyle {
  QColor color = QColor(0x1f, 0x77, 0xb4);
  double width = 0.8;  // in axis units; 1.0 is the spacing between categories
  QString legend_label;
};

struct TextStyle {
  double font_size = 10.0;
  QColor color = QColor(Qt::black);
};

// Handle of one bar series drawn on a plot area.
struct BarSeries {
  int index = -1;
};

// One set of axes filling a chart figure, with the drawing operations the views use.
// Created by ChartWidget::render for exactly one drawing operation; limits, ticks and label
// placement are settled by finish() after the operation returns.
class PlotArea {
 public:
  using TickFormatter = std::function<QString(double)>;

  // Builds a fresh axis rect (with legend) into the empty layout of `plot`.
  explicit PlotArea(QCustomPlot* plot);
  PlotArea(const PlotArea&) = delete;
  PlotArea& operator=(const PlotArea&) = delete;
  ~PlotArea();

  // --- Data ---------------------------------------------------------------------------------
  void plot_line(const std::vector<double>& x, const std::vector<double>& y, const LineStyle& style = {});
  void plot_line(const std::vector<QDateTime>& x, const std::vector<double>& y, const LineStyle& style = {});
  // The area between the line through the points and y = 0.
  void fill_to_zero(const std::vector<double>& x, const std::vector<double>& y, const FillStyle& style = {});
  void fill_to_zero(const std::vector<QDateTime>& x, const std::vector<double>& y, const FillStyle& style = {});
  // Vertical bars, one per category (placed at 0, 1, 2, ... and named on the x axis).
  BarSeries bar(const QStringList& categories, const std::vector<double>& heights, const BarStyle& style = {});
  // Vertical bars at numeric x positions.
  BarSeries bar(const std::vector<double>& positions, const std::vector<double>& heights, const BarStyle& style = {});
  // Horizontal bars, one per category on the y axis (first category at y = 0, i.e. at the
  // bottom unless the y axis is inverted).
  BarSeries barh(const QStringList& categories, const std::vector<double>& widths, const BarStyle& style = {});
  // One text per bar, placed beyond the bar's end, `padding` points away from it.
  void bar_labels(BarSeries bars, const QStringList& texts, double padding = 0.0, const TextStyle& style = {});
  // A text horizontally centred over (x, y), `offset` points above it (below when negative).
  void annotate(const QString& text, double x, double y, double offset = 0.0, const TextStyle& style = {});
  void annotate(const QString& text, const QDateTime& x, double y, double offset = 0.0, const TextStyle& style = {});
  // From now on, at every layout of the canvas (so at any size), an annotate() text that would
  // overlap a later one is hidden: the later text wins.
  void keep_annotations_apart();

  // --- Axes, ticks, labels ----------------------------------------------------------------
  void set_xlabel(const QString& text);
  void set_ylabel(const QString& text);
  void set_title(const QString& text);
  // Tick label text computed from the tick value (numeric ticks).
  void set_tick_formatter(PlotAxis axis, TickFormatter formatter);
  // Ticks exactly at `positions`, labelled with `labels` (same length).
  void set_ticks(PlotAxis axis, const std::vector<double>& positions, const QStringList& labels);
  // Counter-clockwise rotation of the tick labels, in degrees.
  void set_tick_label_rotation(PlotAxis axis, double degrees);
  void set_xlim(double lower, double upper);
  void set_xlim(const QDateTime& lower, const QDateTime& upper);
  void set_ylim(double lower, double upper);
  // Makes x a date-time axis with ticks by `rule` and concise date labels.
  void set_date_ticks(const DateTickRule& rule);
  // Relative margins added to automatic (not fixed) ranges, as fractions of the data span.
  void set_margins(double x, double y);
  void invert_axis(PlotAxis axis);
  // Legend without frame in the upper right corner, listing the series with a legend label;
  // entries fill `columns` columns (one column, a stack, by default), row by row.
  void show_legend(int columns = 1, LegendPosition position = LegendPosition::UpperRight);

  // --- Styling -----------------------------------------------------------------------------
  void set_face_color(const QColor& color);
  void set_tick_style(const QColor& color, double label_size);
  void set_axis_label_color(const QColor& color);
  void set_title_color(const QColor& color);
  void set_border(PlotSide side, bool visible, const QColor& color = QColor(Qt::black));
  // Grid lines at the major ticks of `axis`; always drawn beneath the data.
  void set_grid(PlotAxis axis, bool visible, const QColor& color = QColor(0xb0, 0xb0, 0xb0), double line_width = 0.8);

  // --- Settling ----------------------------------------------------------------------------
  // Applies limits, tickers and label placement; ChartWidget::render calls it once after the
  // drawing operation.
  void finish();

  // --- Read-back ---------------------------------------------------------------------------
  double points_to_pixels(double points) const;
  // The texts annotate() placed, in order, shown or hidden.
  const std::vector<QCPItemText*>& annotations() const { return annotations_; }
  double lower_limit(PlotAxis axis) const;
  double upper_limit(PlotAxis axis) const;
  bool is_inverted(PlotAxis axis) const;
  // Ticks as laid out by the canvas (numeric axes need a replot first).
  std::vector<double> tick_positions(PlotAxis axis) const;
  QStringList tick_labels(PlotAxis axis) const;
  bool is_date_axis() const { return date_axis_; }
  const std::vector<QDateTime>& date_ticks() const { return date_ticks_; }
  QString date_offset_text() const;
  QString title() const;
  int plottable_count() const;
  int item_count() const;
  QCustomPlot* plot() const { return plot_; }
  QCPAxisRect* axis_rect() const { return rect_; }
  QCPAxis* axis(PlotAxis axis) const;
  QCPAxis* border_axis(PlotSide side) const;

  static QFont base_font(double point_size = 10.0);

 private:
  struct Extent {
    double lower = 0.0;
    double upper = 0.0;
    bool valid = false;
    std::vector<double> sticky;  // values the automatic margins never cross (a bar's base)
    void include(double value);
  };
  struct BarInfo {
    QCPBars* bars = nullptr;
    bool horizontal = false;
    std::vector<double> keys;
    std::vector<double> values;
  };
  struct BarLabel {
    QCPItemText* item = nullptr;
    bool horizontal = false;
    double value = 0.0;
    int padding = 0;
  };
  struct AxisState {
    std::optional<std::pair<double, double>> limits;
    TickFormatter formatter;
    std::optional<std::pair<std::vector<double>, QStringList>> ticks;
    QStringList categories;
    double margin = 0.05;
    bool inverted = false;
    Extent extent;
  };

  static int index(PlotAxis axis) { return axis == PlotAxis::X ? 0 : 1; }
  AxisState& state(PlotAxis axis) { return axes_[index(axis)]; }
  const AxisState& state(PlotAxis axis) const { return axes_[index(axis)]; }
  void hide_crowded_annotations();
  std::vector<double> category_positions(PlotAxis axis, const QStringList& categories);
  QCPGraph* add_graph(const std::vector<double>& x, const std::vector<double>& y, const QString& legend_label);
  BarSeries add_bars(PlotAxis key_axis, const std::vector<double>& keys, const std::vector<double>& values,
                     const BarStyle& style);
  QCPItemText* add_text(const QString& text, double x, double y, const TextStyle& style);
  void apply_range(PlotAxis axis);
  void apply_ticker(PlotAxis axis);
  void place_bar_labels();
  QCPTextElement* ensure_offset_element();

  QCustomPlot* plot_ = nullptr;
  QCPAxisRect* rect_ = nullptr;
  QCPTextElement* title_element_ = nullptr;
  QCPTextElement* offset_element_ = nullptr;
  std::array<AxisState, 2> axes_;
  std::vector<BarInfo> bars_;
  std::vector<BarLabel> bar_labels_;
  std::vector<QCPItemText*> annotations_;
  QMetaObject::Connection annotations_apart_;
  bool date_axis_ = false;
  bool legend_above_ = false;
  DateTickRule date_rule_ = DateTickRule::automatic_ticks();
  std::vector<QDateTime> date_ticks_;
  QColor title_color_ = QColor(Qt::black);
  double dpi_ = 96.0;
};

}  // namespace tallyvane
