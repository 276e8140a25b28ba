/*
 * Builds one chart inside a QCustomPlot: it lays out an axis rect with a legend, adds lines,
 * fills, bars and texts, and styles them. Data calls widen a per-axis extent as they go, while
 * limits, margins, ticks, formatters and the date rule are just stored. finish() turns that stored
 * state into axis ranges and then tickers, so it has to run after the last such call. Sizes come
 * in points and are converted to pixels with the plot's dpi. The QCustomPlot owns the objects
 * created here; this class keeps plain pointers to them.
 */
#include "app/ui/widgets/plot_area.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>
#include <stdexcept>

namespace tallyvane {

namespace {

constexpr double DEFAULT_FONT_SIZE = 10.0;
constexpr double TITLE_FONT_SIZE = 12.0;
constexpr double BORDER_WIDTH = 0.8;
constexpr double TICK_LENGTH = 3.5;
constexpr double TICK_PAD = 3.5;
constexpr double LABEL_PAD = 4.0;

// Tick labels computed by a function from the tick value.
class FormatterTicker : public QCPAxisTicker {
 public:
  explicit FormatterTicker(PlotArea::TickFormatter formatter) : formatter_(std::move(formatter)) {}

 protected:
  // Replaces the text alone: the base class still chooses the tick positions. Locale, number
  // format and precision are ignored, and the formatter must not be empty, which apply_ticker()
  // checks before making this ticker.
  QString getTickLabel(double tick, const QLocale&, QChar, int) override { return formatter_(tick); }

 private:
  PlotArea::TickFormatter formatter_;
};

QSharedPointer<QCPAxisTickerText> text_ticker(const std::vector<double>& positions, const QStringList& labels) {
  auto ticker = QSharedPointer<QCPAxisTickerText>::create();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    ticker->addTick(positions[i], labels.value(static_cast<qsizetype>(i)));
  }
  return ticker;
}

QVector<double> to_qvector(const std::vector<double>& values) { return QVector<double>(values.begin(), values.end()); }

std::vector<double> to_keys(const std::vector<QDateTime>& values) {
  std::vector<double> keys;
  keys.reserve(values.size());
  for (const QDateTime& value : values) {
    keys.push_back(date_time_to_key(value));
  }
  return keys;
}

// Called before a plottable, text or category is added, so a mismatch throws without leaving half
// a series behind.
void require_same_size(std::size_t a, std::size_t b, const char* what) {
  if (a != b) {
    throw std::invalid_argument(std::string(what) + ": coordinate lists differ in length");
  }
}

}  // namespace

// Grows the range to cover the value. NaN and infinities are skipped, so a gap in a series cannot
// spoil the axis range; the first finite value sets both ends, since lower and upper mean nothing
// until valid is set.
void PlotArea::Extent::include(double value) {
  if (!std::isfinite(value)) {
    return;
  }
  if (!valid) {
    lower = upper = value;
    valid = true;
    return;
  }
  lower = std::min(lower, value);
  upper = std::max(upper, value);
}

QFont PlotArea::base_font(double point_size) {
  QFont font = QApplication::font();
  font.setPointSizeF(point_size);
  return font;
}

// Takes over cell (0, 0) of the plot's layout, which therefore has to be empty, and points the
// plot's own axis and legend members at the new objects, because clearing the layout deletes the
// ones they referred to. The plot must outlive this object.
PlotArea::PlotArea(QCustomPlot* plot) : plot_(plot) {
  if (plot_->logicalDpiY() > 0) {
    dpi_ = plot_->logicalDpiY();
  }
  rect_ = new QCPAxisRect(plot_, true);
  plot_->plotLayout()->addElement(0, 0, rect_);
  plot_->xAxis = rect_->axis(QCPAxis::atBottom);
  plot_->yAxis = rect_->axis(QCPAxis::atLeft);
  plot_->xAxis2 = rect_->axis(QCPAxis::atTop);
  plot_->yAxis2 = rect_->axis(QCPAxis::atRight);

  // The legend is created without a parent plot and gets one by being added to the inset layout,
  // so setLayer() has to come after that.
  auto* legend = new QCPLegend;
  rect_->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
  const int inset = static_cast<int>(std::lround(points_to_pixels(6.0)));
  rect_->insetLayout()->setMargins(QMargins(inset, inset, inset, inset));
  legend->setVisible(false);
  legend->setLayer(QStringLiteral("legend"));
  plot_->legend = legend;
  rect_->setLayer(QStringLiteral("background"));
  rect_->setBackground(Qt::NoBrush);

  // A plain, fully framed plot until the drawing operation styles it.
  const QPen line_pen(QColor(Qt::black), points_to_pixels(BORDER_WIDTH));
  const int tick_length = static_cast<int>(std::lround(points_to_pixels(TICK_LENGTH)));
  for (QCPAxis* axis : rect_->axes()) {
    // The grid layer lies below the data and the axes layer above it, so bars cover grid lines but
    // not the axis lines.
    axis->setLayer(QStringLiteral("axes"));
    axis->grid()->setLayer(QStringLiteral("grid"));
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->setBasePen(line_pen);
    axis->setTickPen(line_pen);
    axis->setSubTicks(false);
    // No tick length inside the plot, all of it outside: 3.5 points are 4.67 pixels at 96 dpi,
    // rounded to 5.
    axis->setTickLength(0, tick_length);
    axis->setTickLabelPadding(static_cast<int>(std::lround(points_to_pixels(TICK_PAD))));
    axis->setLabelPadding(static_cast<int>(std::lround(points_to_pixels(LABEL_PAD))));
    axis->setTickLabelFont(base_font(DEFAULT_FONT_SIZE));
    axis->setLabelFont(base_font(DEFAULT_FONT_SIZE));
    axis->setTickLabelColor(QColor(Qt::black));
    axis->setLabelColor(QColor(Qt::black));
    axis->setPadding(0);
    axis->setVisible(true);
  }
  for (QCPAxis* axis : {plot_->xAxis2, plot_->yAxis2}) {
    axis->setTicks(false);
    axis->setTickLabels(false);
  }
  for (PlotAxis which : {PlotAxis::X, PlotAxis::Y}) {
    axis(which)->setTicker(QSharedPointer<QCPAxisTicker>::create());
  }
}

// The connection's lambda captures this object but lives as long as the plot, so it must be cut
// here; otherwise the next layout would call into a destroyed plot area.
PlotArea::~PlotArea() { QObject::disconnect(annotations_apart_); }

// A point is 1/72 inch: 6 points at 96 dpi are 8 pixels.
double PlotArea::points_to_pixels(double points) const { return points * dpi_ / 72.0; }

QCPAxis* PlotArea::axis(PlotAxis which) const {
  return rect_->axis(which == PlotAxis::X ? QCPAxis::atBottom : QCPAxis::atLeft);
}

QCPAxis* PlotArea::border_axis(PlotSide side) const {
  switch (side) {
    case PlotSide::Top:
      return rect_->axis(QCPAxis::atTop);
    case PlotSide::Right:
      return rect_->axis(QCPAxis::atRight);
    case PlotSide::Bottom:
      return rect_->axis(QCPAxis::atBottom);
    case PlotSide::Left:
      return rect_->axis(QCPAxis::atLeft);
  }
  return nullptr;
}

// --- Data ----------------------------------------------------------------------------------

void PlotArea::plot_line(const std::vector<double>& x, const std::vector<double>& y, const LineStyle& style) {
  require_same_size(x.size(), y.size(), "plot_line");
  // A curve keeps the points in the order given, as a line through them should.
  auto* curve = new QCPCurve(axis(PlotAxis::X), axis(PlotAxis::Y));
  curve->setData(to_qvector(x), to_qvector(y));
  curve->setPen(QPen(style.color, points_to_pixels(style.line_width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  curve->setBrush(Qt::NoBrush);
  if (style.markers) {
    curve->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssDisc, style.color, style.color, points_to_pixels(style.marker_size)));
  }
  curve->setSelectable(QCP::stNone);
  if (!style.legend_label.isEmpty()) {
    curve->setName(style.legend_label);
    curve->addToLegend(plot_->legend);
  }
  for (double value : x) {
    state(PlotAxis::X).extent.include(value);
  }
  for (double value : y) {
    state(PlotAxis::Y).extent.include(value);
  }
}

void PlotArea::plot_line(const std::vector<QDateTime>& x, const std::vector<double>& y, const LineStyle& style) {
  date_axis_ = true;
  plot_line(to_keys(x), y, style);
}

QCPGraph* PlotArea::add_graph(const std::vector<double>& x, const std::vector<double>& y, const QString& legend_label) {
  auto* graph = new QCPGraph(axis(PlotAxis::X), axis(PlotAxis::Y));
  graph->setData(to_qvector(x), to_qvector(y));
  graph->setSelectable(QCP::stNone);
  if (!legend_label.isEmpty()) {
    graph->setName(legend_label);
    graph->addToLegend(plot_->legend);
  }
  return graph;
}

void PlotArea::fill_to_zero(const std::vector<double>& x, const std::vector<double>& y, const FillStyle& style) {
  require_same_size(x.size(), y.size(), "fill_to_zero");
  QCPGraph* graph = add_graph(x, y, style.legend_label);
  QColor fill = style.color;
  // The opacity scales the colour's own alpha: 0.3 on a half-transparent colour gives 0.15.
  fill.setAlphaF(static_cast<float>(std::clamp(style.opacity, 0.0, 1.0) * style.color.alphaF()));
  graph->setPen(Qt::NoPen);
  graph->setBrush(fill);  // a graph without a channel partner fills down to value 0
  for (double value : x) {
    state(PlotAxis::X).extent.include(value);
  }
  for (double value : y) {
    state(PlotAxis::Y).extent.include(value);
  }
  // The fill reaches zero, so zero has to be in view. Unlike for bars it is not made sticky, so
  // the axis margin still applies beyond it.
  if (!y.empty()) {
    state(PlotAxis::Y).extent.include(0.0);
  }
}

void PlotArea::fill_to_zero(const std::vector<QDateTime>& x, const std::vector<double>& y, const FillStyle& style) {
  date_axis_ = true;
  fill_to_zero(to_keys(x), y, style);
}

// Maps names to whole-number positions in order of first appearance, shared by the bar series on
// that axis: after "A", "B", a series of "B", "C" lands on 1 and 2 and the list grows to three. A
// name repeated in one call gets the same position twice, so its bars overlap.
std::vector<double> PlotArea::category_positions(PlotAxis which, const QStringList& categories) {
  QStringList& known = state(which).categories;
  std::vector<double> positions;
  positions.reserve(static_cast<std::size_t>(categories.size()));
  for (const QString& category : categories) {
    qsizetype position = known.indexOf(category);
    if (position < 0) {
      known.append(category);
      position = known.size() - 1;
    }
    positions.push_back(static_cast<double>(position));
  }
  return positions;
}

BarSeries PlotArea::add_bars(PlotAxis key_axis, const std::vector<double>& keys, const std::vector<double>& values,
                             const BarStyle& style) {
  require_same_size(keys.size(), values.size(), "bar");
  const PlotAxis value_axis = key_axis == PlotAxis::X ? PlotAxis::Y : PlotAxis::X;
  auto* bars = new QCPBars(axis(key_axis), axis(value_axis));
  bars->setData(to_qvector(keys), to_qvector(values));
  bars->setWidth(style.width);
  bars->setWidthType(QCPBars::wtPlotCoords);
  bars->setPen(Qt::NoPen);
  bars->setBrush(style.color);
  bars->setSelectable(QCP::stNone);
  if (!style.legend_label.isEmpty()) {
    bars->setName(style.legend_label);
    bars->addToLegend(plot_->legend);
  }
  // Half a bar's width on either side keeps the outer bars whole: keys 0 to 2 with width 0.8 cover
  // -0.4 to 2.4. This relies on the width being in axis units.
  for (double key : keys) {
    state(key_axis).extent.include(key - style.width / 2.0);
    state(key_axis).extent.include(key + style.width / 2.0);
  }
  for (double value : values) {
    state(value_axis).extent.include(value);
  }
  // Bars start at zero, so it must be in view; as a sticky value it also stops apply_range() from
  // adding a margin beyond it when it is the data's edge.
  if (!values.empty()) {
    state(value_axis).extent.include(0.0);
    state(value_axis).extent.sticky.push_back(0.0);
  }
  // Keeps keys and values in the caller's order, because bar_labels() pairs its texts with them by
  // index. The returned handle is the index into this list.
  bars_.push_back(BarInfo{bars, key_axis == PlotAxis::Y, keys, values});
  return BarSeries{static_cast<int>(bars_.size()) - 1};
}

BarSeries PlotArea::bar(const QStringList& categories, const std::vector<double>& heights, const BarStyle& style) {
  // Checked here as well as in add_bars(), since category_positions() would already have added new
  // names by then.
  require_same_size(static_cast<std::size_t>(categories.size()), heights.size(), "bar");
  return add_bars(PlotAxis::X, category_positions(PlotAxis::X, categories), heights, style);
}

BarSeries PlotArea::bar(const std::vector<double>& positions, const std::vector<double>& heights,
                        const BarStyle& style) {
  return add_bars(PlotAxis::X, positions, heights, style);
}

BarSeries PlotArea::barh(const QStringList& categories, const std::vector<double>& widths, const BarStyle& style) {
  require_same_size(static_cast<std::size_t>(categories.size()), widths.size(), "barh");
  return add_bars(PlotAxis::Y, category_positions(PlotAxis::Y, categories), widths, style);
}

// Adds a text at axis coordinates; the plot owns the item. It does not widen the axis extent, so
// room for a text beyond the data has to come from the axis margin or the figure's margins.
QCPItemText* PlotArea::add_text(const QString& text, double x, double y, const TextStyle& style) {
  auto* item = new QCPItemText(plot_);
  item->position->setAxes(axis(PlotAxis::X), axis(PlotAxis::Y));
  item->position->setType(QCPItemPosition::ptPlotCoords);
  item->position->setCoords(x, y);
  item->setText(text);
  item->setFont(base_font(style.font_size));
  item->setColor(style.color);
  item->setPen(Qt::NoPen);
  item->setBrush(Qt::NoBrush);
  item->setSelectable(false);
  // Labels just beyond the tallest bar or point may reach into the margin.
  item->setClipToAxisRect(false);
  return item;
}

void PlotArea::bar_labels(BarSeries series, const QStringList& texts, double padding, const TextStyle& style) {
  if (series.index < 0 || series.index >= static_cast<int>(bars_.size())) {
    throw std::invalid_argument("bar_labels: unknown bar series");
  }
  const BarInfo& info = bars_[static_cast<std::size_t>(series.index)];
  require_same_size(static_cast<std::size_t>(texts.size()), info.values.size(), "bar_labels");
  const int pad = static_cast<int>(std::lround(points_to_pixels(padding)));
  for (std::size_t i = 0; i < info.values.size(); ++i) {
    const double key = info.keys[i];
    const double value = info.values[i];
    QCPItemText* item = info.horizontal ? add_text(texts[static_cast<qsizetype>(i)], value, key, style)
                                        : add_text(texts[static_cast<qsizetype>(i)], key, value, style);
    bar_labels_.push_back(BarLabel{item, info.horizontal, value, pad});
  }
  place_bar_labels();
}

void PlotArea::place_bar_labels() {
  for (const BarLabel& label : bar_labels_) {
    // The bar's end is on the side of its value; an inverted value axis turns that round.
    if (label.horizontal) {
      // Example: -3 on an inverted x axis gives false != true, so the bar ends to the right.
      // AlignLeft then pins the text's left edge to that end and the padding opens the gap between
      // them.
      const bool end_is_right = (label.value >= 0.0) != state(PlotAxis::X).inverted;
      label.item->setPositionAlignment((end_is_right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
      label.item->setPadding(end_is_right ? QMargins(label.padding, 0, 0, 0) : QMargins(0, 0, label.padding, 0));
    } else {
      const bool end_is_up = (label.value >= 0.0) != state(PlotAxis::Y).inverted;
      label.item->setPositionAlignment(Qt::AlignHCenter | (end_is_up ? Qt::AlignBottom : Qt::AlignTop));
      label.item->setPadding(end_is_up ? QMargins(0, 0, 0, label.padding) : QMargins(0, label.padding, 0, 0));
    }
  }
}

// Puts the text above the point for an offset of zero or more and below it for a negative one, by
// screen direction, so inverting the y axis does not switch sides. The distance, in points, is
// applied as padding on the side facing the point.
void PlotArea::annotate(const QString& text, double x, double y, double offset, const TextStyle& style) {
  QCPItemText* item = add_text(text, x, y, style);
  annotations_.push_back(item);
  const int pad = static_cast<int>(std::lround(points_to_pixels(std::abs(offset))));
  if (offset >= 0.0) {
    item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    item->setPadding(QMargins(0, 0, 0, pad));
  } else {
    item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
    item->setPadding(QMargins(0, pad, 0, 0));
  }
}

void PlotArea::annotate(const QString& text, const QDateTime& x, double y, double offset, const TextStyle& style) {
  date_axis_ = true;
  annotate(text, date_time_to_key(x), y, offset, style);
}

void PlotArea::keep_annotations_apart() {
  // An earlier connection is kept, so repeated calls do not stack up handlers.
  if (!annotations_apart_) {
    // After the layout the axes map to pixels of this size; the texts are drawn right after.
    annotations_apart_ =
        QObject::connect(plot_, &QCustomPlot::afterLayout, plot_, [this] { hide_crowded_annotations(); });
  }
}

void PlotArea::hide_crowded_annotations() {
  std::vector<QRectF> shown;
  // Runs from the newest annotation to the oldest, so the last one added always stays and older
  // ones give way.
  for (auto item = annotations_.rbegin(); item != annotations_.rend(); ++item) {
    const QRectF box = QRectF((*item)->topLeft->pixelPosition(), (*item)->bottomRight->pixelPosition()).normalized();
    const bool clear =
        std::none_of(shown.begin(), shown.end(), [&box](const QRectF& other) { return other.intersects(box); });
    (*item)->setVisible(clear);
    // A hidden text takes no room: if B overlaps both A and C, then C stays, B goes and A stays.
    // Visibility is set afresh after each layout, so a wider figure can bring texts back.
    if (clear) {
      shown.push_back(box);
    }
  }
}

// --- Axes, ticks, labels -------------------------------------------------------------------

void PlotArea::set_xlabel(const QString& text) { axis(PlotAxis::X)->setLabel(text); }

void PlotArea::set_ylabel(const QString& text) { axis(PlotAxis::Y)->setLabel(text); }

void PlotArea::set_title(const QString& text) {
  // A row is inserted at the top the first time, pushing the others down; later calls change the
  // text in place.
  if (title_element_ == nullptr) {
    plot_->plotLayout()->insertRow(0);
    title_element_ = new QCPTextElement(plot_, text, base_font(TITLE_FONT_SIZE));
    plot_->plotLayout()->addElement(0, 0, title_element_);
  }
  title_element_->setText(text);
  title_element_->setTextColor(title_color_);
}

QString PlotArea::title() const { return title_element_ != nullptr ? title_element_->text() : QString(); }

void PlotArea::set_tick_formatter(PlotAxis which, TickFormatter formatter) {
  state(which).formatter = std::move(formatter);
}

void PlotArea::set_ticks(PlotAxis which, const std::vector<double>& positions, const QStringList& labels) {
  require_same_size(positions.size(), static_cast<std::size_t>(labels.size()), "set_ticks");
  state(which).ticks = std::make_pair(positions, labels);
}

void PlotArea::set_tick_label_rotation(PlotAxis which, double degrees) {
  // The canvas turns clockwise for positive angles.
  axis(which)->setTickLabelRotation(-degrees);
}

void PlotArea::set_xlim(double lower, double upper) { state(PlotAxis::X).limits = std::make_pair(lower, upper); }

void PlotArea::set_xlim(const QDateTime& lower, const QDateTime& upper) {
  date_axis_ = true;
  set_xlim(date_time_to_key(lower), date_time_to_key(upper));
}

void PlotArea::set_ylim(double lower, double upper) { state(PlotAxis::Y).limits = std::make_pair(lower, upper); }

void PlotArea::set_date_ticks(const DateTickRule& rule) {
  date_axis_ = true;
  date_rule_ = rule;
}

void PlotArea::set_margins(double x, double y) {
  state(PlotAxis::X).margin = x;
  state(PlotAxis::Y).margin = y;
}

void PlotArea::invert_axis(PlotAxis which) {
  // Toggles, so a second call restores the direction. Bar labels already placed must switch sides
  // with it.
  state(which).inverted = !state(which).inverted;
  axis(which)->setRangeReversed(state(which).inverted);
  place_bar_labels();
}

void PlotArea::show_legend(int columns, LegendPosition position) {
  QCPLegend* legend = plot_->legend;
  legend->setVisible(true);
  if (columns > 1) {
    // The wrap must be set first, because setFillOrder() rearranges the existing entries by it:
    // four entries with two columns give two rows of two.
    legend->setWrap(columns);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
  }
  if (position == LegendPosition::AboveRight && !legend_above_) {
    legend_above_ = true;
    // take() releases the legend without deleting it, so the same object moves out of the axis
    // rect into the layout and plot_->legend stays valid.
    rect_->insetLayout()->take(legend);
    rect_->insetLayout()->simplify();
    QCPLayoutGrid* layout = plot_->plotLayout();
    // The axis rect's row depends on whether a title was set: 1 below a title, otherwise 0. The
    // new row goes in just above it, so a title stays on top.
    int rect_row = 0;
    while (rect_row < layout->rowCount() && layout->element(rect_row, 0) != rect_) {
      ++rect_row;
    }
    layout->insertRow(rect_row);
    // An empty, stretching cell pushes the legend to the right; the strip keeps its natural height.
    auto* strip = new QCPLayoutGrid;
    layout->addElement(rect_row, 0, strip);
    strip->addElement(0, 0, new QCPLayoutElement(plot_));
    strip->addElement(0, 1, legend);
    strip->setColumnStretchFactor(0, 1.0);
    // Stretch factors must be greater than zero, so a tiny one stands for no stretching.
    strip->setColumnStretchFactor(1, 0.0001);
    layout->setRowStretchFactor(rect_row, 0.0001);
  }
  legend->setBorderPen(Qt::NoPen);
  legend->setBrush(Qt::NoBrush);
  legend->setFont(base_font(DEFAULT_FONT_SIZE));
  legend->setTextColor(QColor(Qt::black));
}

// --- Styling -------------------------------------------------------------------------------

void PlotArea::set_face_color(const QColor& color) { rect_->setBackground(QBrush(color)); }

void PlotArea::set_tick_style(const QColor& color, double label_size) {
  for (QCPAxis* axis : rect_->axes()) {
    QPen pen = axis->tickPen();
    pen.setColor(color);
    axis->setTickPen(pen);
    axis->setTickLabelColor(color);
    axis->setTickLabelFont(base_font(label_size));
  }
  // The offset text follows the tick labels; when it does not exist yet, it copies their font and
  // colour on creation.
  if (offset_element_ != nullptr) {
    offset_element_->setTextColor(color);
    offset_element_->setFont(base_font(label_size));
  }
}

void PlotArea::set_axis_label_color(const QColor& color) {
  for (QCPAxis* axis : rect_->axes()) {
    axis->setLabelColor(color);
  }
}

void PlotArea::set_title_color(const QColor& color) {
  title_color_ = color;
  if (title_element_ != nullptr) {
    title_element_->setTextColor(color);
  }
}

void PlotArea::set_border(PlotSide side, bool visible, const QColor& color) {
  QCPAxis* axis = border_axis(side);
  if (side == PlotSide::Top || side == PlotSide::Right) {
    // These carry only the border line, so hiding the line hides the axis.
    axis->setVisible(visible);
  }
  if (visible) {
    axis->setBasePen(QPen(color, points_to_pixels(BORDER_WIDTH)));
  } else {
    // The left and bottom axes lose their line here but stay visible, because they carry the ticks
    // and labels.
    axis->setBasePen(Qt::NoPen);
  }
}

void PlotArea::set_grid(PlotAxis which, bool visible, const QColor& color, double line_width) {
  QCPGrid* grid = axis(which)->grid();
  grid->setVisible(visible);
  grid->setPen(QPen(color, points_to_pixels(line_width)));
  grid->setZeroLinePen(Qt::NoPen);
  grid->setSubGridVisible(false);
}

// --- Settling ------------------------------------------------------------------------------

void PlotArea::apply_range(PlotAxis which) {
  AxisState& s = state(which);
  double lower = 0.0;
  double upper = 1.0;
  // Explicit limits are taken as they are: no margin or sticky value applies. With neither limits
  // nor data the axis shows 0 to 1, or the last day on a date axis.
  if (s.limits) {
    std::tie(lower, upper) = *s.limits;
  } else if (s.extent.valid) {
    lower = s.extent.lower;
    upper = s.extent.upper;
    if (lower == upper) {
      // A single value gets a small range around it (a day on a date axis).
      const double half = (which == PlotAxis::X && date_axis_) ? 43200.0 : lower != 0.0 ? std::abs(lower) * 0.05 : 0.5;
      // For a single 200 the half is 10, giving 190 to 210 before the margins; 5 percent of zero
      // would give no range, hence its fixed 0.5.
      lower -= half;
      upper += half;
    }
    const double span = upper - lower;
    double new_lower = lower - s.margin * span;
    double new_upper = upper + s.margin * span;
    // A bar's base stays at the edge: margins never cross a sticky value at the data's edge.
    double lower_bound = -std::numeric_limits<double>::infinity();
    double upper_bound = std::numeric_limits<double>::infinity();
    // Bars up to 10 have an extent of 0 to 10; a 0.05 margin asks for -0.5 to 10.5, and the sticky
    // 0 pulls the lower end back to 0. For -4 to 10 the 0 lies inside the data and binds neither
    // end, giving -4.7 to 10.7.
    for (double sticky : s.extent.sticky) {
      if (sticky <= lower) {
        lower_bound = std::max(lower_bound, sticky);
      }
      if (sticky >= upper) {
        upper_bound = std::min(upper_bound, sticky);
      }
    }
    lower = std::max(new_lower, lower_bound);
    upper = std::min(new_upper, upper_bound);
  } else if (which == PlotAxis::X && date_axis_) {
    const QDateTime now = QDateTime::currentDateTime();
    lower = date_time_to_key(now.addDays(-1));
    upper = date_time_to_key(now);
  }
  QCPAxis* target = axis(which);
  target->setRange(lower, upper);
  target->setRangeReversed(s.inverted);
}

QCPTextElement* PlotArea::ensure_offset_element() {
  if (offset_element_ == nullptr) {
    const QCPAxis* x_axis = axis(PlotAxis::X);
    offset_element_ = new QCPTextElement(plot_, QString(), x_axis->tickLabelFont());
    offset_element_->setTextColor(x_axis->tickLabelColor());
    offset_element_->setTextFlags(Qt::AlignRight | Qt::AlignVCenter);
    offset_element_->setMargins(QMargins(0, 0, 0, 0));
    QCPLayoutGrid* layout = plot_->plotLayout();
    layout->addElement(layout->rowCount(), 0, offset_element_);
  }
  return offset_element_;
}

// Picks the tick source by precedence: fixed ticks, dates on x, a formatter, categories, then
// QCustomPlot's own ticks. The date branch reads the axis range, so apply_range() must have run.
void PlotArea::apply_ticker(PlotAxis which) {
  AxisState& s = state(which);
  QCPAxis* target = axis(which);
  if (s.ticks) {
    target->setTicker(text_ticker(s.ticks->first, s.ticks->second));
    return;
  }
  if (which == PlotAxis::X && date_axis_) {
    const QCPRange range = target->range();
    date_ticks_ = compute_date_ticks(date_rule_, key_to_date_time(range.lower), key_to_date_time(range.upper));
    const ConciseDateLabels concise = concise_date_labels(date_ticks_);
    target->setTicker(text_ticker(to_keys(date_ticks_), concise.labels));
    if (!concise.offset.isEmpty()) {
      ensure_offset_element()->setText(concise.offset);
    } else if (offset_element_ != nullptr) {
      offset_element_->setText(QString());
    }
    return;
  }
  if (s.formatter) {
    target->setTicker(QSharedPointer<FormatterTicker>::create(s.formatter));
    return;
  }
  if (!s.categories.isEmpty()) {
    std::vector<double> positions;
    for (qsizetype i = 0; i < s.categories.size(); ++i) {
      positions.push_back(static_cast<double>(i));
    }
    target->setTicker(text_ticker(positions, s.categories));
    return;
  }
  target->setTicker(QSharedPointer<QCPAxisTicker>::create());
}

void PlotArea::finish() {
  for (PlotAxis which : {PlotAxis::X, PlotAxis::Y}) {
    apply_range(which);
    apply_ticker(which);
  }
  place_bar_labels();
}

// --- Read-back -----------------------------------------------------------------------------

double PlotArea::lower_limit(PlotAxis which) const { return axis(which)->range().lower; }

double PlotArea::upper_limit(PlotAxis which) const { return axis(which)->range().upper; }

bool PlotArea::is_inverted(PlotAxis which) const { return axis(which)->rangeReversed(); }

// QCustomPlot fills this vector while it prepares a replot, so ticks set by finish() appear here
// after the next one.
std::vector<double> PlotArea::tick_positions(PlotAxis which) const {
  const QVector<double> ticks = axis(which)->tickVector();
  return std::vector<double>(ticks.begin(), ticks.end());
}

QStringList PlotArea::tick_labels(PlotAxis which) const {
  const QVector<QString> labels = axis(which)->tickVectorLabels();
  return QStringList(labels.begin(), labels.end());
}

QString PlotArea::date_offset_text() const { return offset_element_ != nullptr ? offset_element_->text() : QString(); }

int PlotArea::plottable_count() const { return plot_->plottableCount(); }

// Annotations hidden for lack of room are counted too, since they stay in the plot.
int PlotArea::item_count() const { return plot_->itemCount(); }

}  // namespace tallyvane
