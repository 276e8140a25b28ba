/*
 * Switches one widget between a message label and a chart canvas, and supplies the axis look and
 * short number texts that charts share. render() empties the canvas, builds a fresh PlotArea on
 * it, hands that to the drawing operation, settles it with finish() and then queues a replot. If
 * drawing throws, the same cleanup brings the message back. The plot area holds raw pointers into
 * the canvas, so it has to be dropped before the canvas contents are.
 */
#include "app/ui/widgets/chart_widget.h"

#include "app/config/paths.h"
#include "app/ui/page_kit.h"
#include "app/ui/widgets/chart_canvas.h"
#include "app/utils/currency_codes.h"

#include <QLabel>
#include <algorithm>
#include <QVBoxLayout>
#include <cmath>
#include <fmt/format.h>
#include <string>

namespace tallyvane {

namespace {

const QColor FIGURE_BACKGROUND(0xff, 0xff, 0xff);
const QColor AXES_BACKGROUND(0xff, 0xff, 0xff);
const QColor TICK_COLOR(0x47, 0x54, 0x67);
const QColor AXIS_LABEL_COLOR(0x47, 0x54, 0x67);
const QColor TITLE_COLOR(0x11, 0x18, 0x27);
const QColor BORDER_COLOR(0xcf, 0xd7, 0xe3);
const QColor GRID_COLOR(0xe7, 0xec, 0xf2);
constexpr double TICK_LABEL_SIZE = 9.0;
constexpr double GRID_LINE_WIDTH = 0.8;

// The chart library keeps no folder of its own, but the application folders must exist
// before it is first used.
void prepare_chart_facility() {
  // The flag is set after the call returns, so if creating the directories throws, the next widget
  // tries again.
  static bool prepared = false;
  if (!prepared) {
    ensure_app_directories();
    prepared = true;
  }
}

// "1234567.8" -> "1,234,567.8"; a leading minus sign stays in front.
std::string group_thousands(const std::string& text) {
  const std::size_t digits_begin = (!text.empty() && text[0] == '-') ? 1 : 0;
  std::size_t digits_end = text.find('.');
  if (digits_end == std::string::npos) {
    digits_end = text.size();
  }
  std::string result = text.substr(0, digits_begin);
  const std::size_t count = digits_end - digits_begin;
  for (std::size_t i = 0; i < count; ++i) {
    // A comma goes in where a multiple of three digits is left: with seven digits, before i = 1
    // (six left) and i = 4 (three left). The i > 0 test keeps "123" from becoming ",123".
    if (i > 0 && (count - i) % 3 == 0) {
      result += ',';
    }
    result += text[digits_begin + i];
  }
  result += text.substr(digits_end);
  return result;
}

}  // namespace

ChartWidget::ChartWidget(int minimum_height, QWidget* parent) : QWidget(parent) {
  prepare_chart_facility();

  placeholder_label_ = new QLabel(DEFAULT_CHART_PLACEHOLDER_TEXT, this);
  set_widget_role(placeholder_label_, QStringLiteral("statusInfo"));
  placeholder_label_->setAlignment(Qt::AlignCenter);
  placeholder_label_->setWordWrap(true);

  canvas_ = new ChartCanvas(this);
  canvas_->setBackground(QBrush(FIGURE_BACKGROUND));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(placeholder_label_);
  layout->addWidget(canvas_);

  setMinimumHeight(minimum_height);
  show_placeholder();
}

ChartWidget::~ChartWidget() {
  // The plot area points into the canvas; drop it while the canvas is still alive.
  plot_area_.reset();
}

QCustomPlot* ChartWidget::canvas() const { return canvas_; }

void ChartWidget::clear_figure() {
  plot_area_.reset();
  // Plottables and items refer to the axes, so they go before the layout, whose clear() deletes
  // the axis rect and with it the axes and the legend.
  canvas_->clearItems();
  canvas_->clearPlottables();
  canvas_->plotLayout()->clear();
  // clear() leaves the emptied rows and columns behind; removing them lets the next plot area fill
  // the figure from cell (0, 0).
  canvas_->plotLayout()->simplify();
  canvas_->setBackground(QBrush(FIGURE_BACKGROUND));
}

void ChartWidget::show_placeholder(const QString& text) {
  clear_figure();
  placeholder_label_->setText(text);
  canvas_->hide();
  placeholder_label_->show();
  showing_chart_ = false;
}

void ChartWidget::render(const DrawingOperation& draw) {
  clear_figure();
  plot_area_ = std::make_unique<PlotArea>(canvas_);
  try {
    // An empty operation is allowed and gives bare axes.
    if (draw) {
      draw(*plot_area_);
    }
    plot_area_->finish();
  } catch (...) {
    // Reuses the text last set on the label and clears the half-drawn figure, so no partial chart
    // stays on the canvas.
    show_placeholder(placeholder_label_->text());
    throw;
  }
  placeholder_label_->hide();
  canvas_->show();
  showing_chart_ = true;
  canvas_->request_replot();
}

bool ChartWidget::repaint_pending() const { return canvas_->replot_pending(); }

void style_chart_axes(PlotArea& plot_area, const QString& grid_axis) {
  plot_area.set_face_color(AXES_BACKGROUND);
  plot_area.set_tick_style(TICK_COLOR, TICK_LABEL_SIZE);
  plot_area.set_axis_label_color(AXIS_LABEL_COLOR);
  plot_area.set_title_color(TITLE_COLOR);
  plot_area.set_border(PlotSide::Top, false);
  plot_area.set_border(PlotSide::Right, false);
  plot_area.set_border(PlotSide::Left, true, BORDER_COLOR);
  plot_area.set_border(PlotSide::Bottom, true, BORDER_COLOR);
  const bool x_grid = grid_axis == QStringLiteral("x") || grid_axis == QStringLiteral("both");
  const bool y_grid = grid_axis == QStringLiteral("y") || grid_axis == QStringLiteral("both");
  plot_area.set_grid(PlotAxis::X, x_grid, GRID_COLOR, GRID_LINE_WIDTH);
  plot_area.set_grid(PlotAxis::Y, y_grid, GRID_COLOR, GRID_LINE_WIDTH);
}

QString format_compact_value(double value) {
  const double magnitude = std::abs(value);
  std::string text;
  if (magnitude >= 1'000'000.0) {
    text = fmt::format("{:.1f}M", value / 1'000'000.0);
  } else if (magnitude >= 1'000.0) {
    text = fmt::format("{:.1f}K", value / 1'000.0);
  } else if (magnitude >= 100.0) {
    // Rounding can reach the next thousand: 999.7 becomes "1000", which the grouping turns into
    // "1,000".
    text = group_thousands(fmt::format("{:.0f}", value));
  } else if (magnitude >= 1.0) {
    text = group_thousands(fmt::format("{:.1f}", value));
  } else {
    text = fmt::format("{:.2f}", value);
  }
  return QString::fromStdString(text);
}

QString format_compact_money(double value, const QString& currency) {
  const int decimals = currency_display_decimals(currency);
  const double magnitude = std::abs(value);
  // Currencies with one or two decimals, and large amounts of finer ones, need nothing special:
  // 1500 in an eight-decimal currency reads "1.5K".
  if ((decimals > 0 && decimals <= 2) || (decimals > 2 && magnitude >= 1'000.0)) {
    return format_compact_value(value);
  }
  if (decimals == 0) {
    if (magnitude < 1'000.0) {
      return QString::fromStdString(group_thousands(fmt::format("{:.0f}", value)));
    }
    // A whole count of thousands or millions without its ".0": yen ticks ("250K", "1M") are wider
    // than dollar ones and would run into each other on a small window.
    QString text = format_compact_value(value);
    text.replace(QStringLiteral(".0K"), QStringLiteral("K")).replace(QStringLiteral(".0M"), QStringLiteral("M"));
    return text;
  }
  if (magnitude >= 1.0) {
    return format_compact_value(value);
  }
  // Below one unit: three significant digits as the short form has elsewhere ("0.0288", not
  // "0.03"), down to the currency's smallest amount, and no zeros after the digits needed (a tick
  // at 0.05 BTC reads "0.05").
  int places = 2;
  // log10 of zero is minus infinity, so zero skips the calculation and keeps two places.
  if (magnitude > 0.0) {
    // 0.0288 has a log10 of about -1.54, floored to -2, which gives 4 places; 0.00000001 would ask
    // for 10 and is cut to 8 in an eight-decimal currency.
    places = std::clamp(2 - static_cast<int>(std::floor(std::log10(magnitude))), 2, decimals);
  }
  std::string text = fmt::format("{:.{}f}", value, places);
  // Length of the text with two decimals: in "0.500" the point is at 1, so trimming stops at 4
  // characters, "0.50".
  const std::size_t shortest = text.find('.') + 3;
  while (text.size() > shortest && text.back() == '0') {
    text.pop_back();
  }
  return QString::fromStdString(text);
}

}  // namespace tallyvane
