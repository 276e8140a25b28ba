/*
 * Checks how a chart widget switches between a text placeholder and a drawn plot, what one drawing
 * may leave behind for the next, and when the screen is repainted. The tests hand a drawing
 * function to render, which passes it a plot area, and then inspect the plot objects or the pixels
 * of the grabbed canvas. Repaints are deferred, so events must be processed between a render and a
 * look at pixels or repaint counts. Further cases cover scrolling over the chart, a drawing
 * function that throws, and the shared axis style.
 */
#include "app/config/paths.h"
#include "app/ui/widgets/chart_canvas.h"
#include "app/ui/widgets/chart_widget.h"
#include "chart_test_support.h"
#include "support/core/case_name.h"

#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "support/core/wheel.h"
#include <qcustomplot.h>
#include <stdexcept>
#include <typeinfo>

namespace tallyvane {
namespace {

// Both used in drawing checks by pixel: the bars are drawn in the first and counted by it, while
// the second has to equal the grid colour that style_chart_axes sets.
const QColor BAR_BLUE(0x1f, 0x5f, 0x8b);
const QColor GRID_COLOR(0xe7, 0xec, 0xf2);

// Counts the top level of the layout only. Empty grid cells come back as null and are skipped, so
// a plot area alone gives 1 and a title above it adds one more.
int layout_element_count(QCustomPlot* plot) {
  int count = 0;
  for (QCPLayoutElement* element : plot->plotLayout()->elements(false)) {
    if (element != nullptr) {
      ++count;
    }
  }
  return count;
}

// Asks isHidden and not isVisible, because many tests never show the widget: a child of an unshown
// window is not visible even when nobody has hidden it.
void expect_placeholder_state(const ChartWidget& widget, const QString& text) {
  EXPECT_EQ(widget.placeholder_label()->text(), text);
  EXPECT_FALSE(widget.placeholder_label()->isHidden());
  EXPECT_TRUE(widget.canvas()->isHidden());
  EXPECT_FALSE(widget.is_showing_chart());
  EXPECT_EQ(widget.plot_area(), nullptr);
  EXPECT_EQ(widget.canvas()->plottableCount(), 0);
  EXPECT_EQ(widget.canvas()->itemCount(), 0);
  EXPECT_EQ(layout_element_count(widget.canvas()), 0) << "the figure is empty";
}

// The shared drawing makes one bar series and three labels, which tests count as one plottable and
// three items. Change those numbers along with it.
void draw_bars(PlotArea& area) {
  const BarSeries bars =
      area.bar(QStringList{"AAPL", "MSFT", "VWCE"}, {500.0, 320.0, 120.0}, BarStyle{BAR_BLUE, 0.6, {}});
  style_chart_axes(area, QStringLiteral("y"));
  area.set_ylabel(QStringLiteral("Market Value (USD)"));
  area.set_tick_formatter(PlotAxis::Y, format_compact_value);
  area.bar_labels(bars, {"500", "320", "120"}, 3.0, TextStyle{8.0, QColor(0x1f, 0x29, 0x37)});
}

TEST(ChartWidgetTest, StartsAsPlaceholderWithTheDefaultText) {
  ChartWidget widget;
  expect_placeholder_state(widget, QStringLiteral("Not enough data to display chart"));
  EXPECT_EQ(widget.placeholder_label()->objectName(), QStringLiteral("statusInfo"));
  EXPECT_TRUE(widget.placeholder_label()->wordWrap());
  EXPECT_EQ(widget.placeholder_label()->alignment(), Qt::AlignCenter);
  EXPECT_EQ(widget.minimumHeight(), 280);
  EXPECT_EQ(widget.canvas()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(widget.canvas()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  // QCustomPlot declares sizeHint as protected. Called through QWidget it is public, and being
  // virtual it still reaches the canvas's own version.
  EXPECT_EQ(static_cast<QWidget*>(widget.canvas())->sizeHint(), QSize(500, 300));
}

TEST(ChartWidgetTest, MinimumHeightIsAConstructionOption) {
  ChartWidget widget(240);
  EXPECT_EQ(widget.minimumHeight(), 240);
}

TEST(ChartWidgetTest, ConstructionLeavesTheApplicationFoldersInPlace) {
  ChartWidget widget;
  // The paths lie in the temporary home that the test environment sets up before the tests run, so
  // the user's real folders are not touched.
  EXPECT_TRUE(QDir(app_paths().chart_cache_dir).exists());
  EXPECT_TRUE(QDir(app_paths().market_data_cache_dir).exists());
}

TEST(ChartWidgetTest, RenderShowsTheCanvasAndHidesTheLabel) {
  ChartWidget widget;
  widget.render(draw_bars);
  EXPECT_TRUE(widget.is_showing_chart());
  EXPECT_TRUE(widget.placeholder_label()->isHidden());
  EXPECT_FALSE(widget.canvas()->isHidden());
  ASSERT_NE(widget.plot_area(), nullptr);
  EXPECT_EQ(widget.plot_area()->plottable_count(), 1);
  EXPECT_EQ(widget.plot_area()->item_count(), 3);
}

TEST(ChartWidgetTest, PlaceholderAfterRenderClearsTheFigureAndNextRenderStartsFresh) {
  ChartWidget widget;
  widget.render(draw_bars);
  widget.show_placeholder(QStringLiteral("Live position chart is updating..."));
  expect_placeholder_state(widget, QStringLiteral("Live position chart is updating..."));

  widget.render([](PlotArea& area) { area.plot_line({0.0, 1.0}, {1.0, 2.0}); });
  EXPECT_TRUE(widget.is_showing_chart());
  EXPECT_EQ(widget.canvas()->plottableCount(), 1);
  EXPECT_EQ(widget.canvas()->itemCount(), 0);
  // The single element is the plot area, so clearing and drawing again does not pile up layout
  // rows.
  EXPECT_EQ(layout_element_count(widget.canvas()), 1);

  // Without an argument the default text returns; the earlier message must not stick.
  widget.show_placeholder();
  expect_placeholder_state(widget, QStringLiteral("Not enough data to display chart"));
}

TEST(ChartWidgetTest, RenderedChartReallyDraws) {
  auto widget = make_shown_widget();
  // An empty plot serves as the baseline: it holds no bar colour, so whatever is counted
  // afterwards comes from the bars.
  widget->render([](PlotArea&) {});
  const QImage empty = grab_canvas(*widget);
  EXPECT_EQ(count_color(empty, BAR_BLUE), 0);

  widget->render(draw_bars);
  const QImage drawn = grab_canvas(*widget);
  // Images of different sizes are unequal anyway, so without this the next check could pass with
  // nothing drawn.
  ASSERT_EQ(drawn.size(), empty.size());
  EXPECT_NE(drawn, empty);
  // Three bars of a few thousand pixels each, on a white figure.
  EXPECT_GT(count_color(drawn, BAR_BLUE), 3000);
  EXPECT_EQ(drawn.pixelColor(1, 1), QColor(Qt::white));
}

// A first chart that uses every kind of state a drawing operation can leave behind.
void draw_everything(PlotArea& area) {
  // Dates on the x axis bring in the date ticker and the offset text, two kinds of state that a
  // numeric chart never sets.
  const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
  const std::vector<QDateTime> times = {start, start.addDays(3), start.addDays(7)};
  area.plot_line(times, {10.0, 30.0, 20.0}, LineStyle{BAR_BLUE, 2.2, true, 5.0, "Value"});
  area.fill_to_zero(times, {10.0, 30.0, 20.0}, FillStyle{BAR_BLUE, 0.1, {}});
  area.annotate(QStringLiteral("30.0"), times[1], 30.0, 8.0);
  area.set_xlim(start, start.addDays(10));
  area.set_ylim(-5.0, 50.0);
  area.set_date_ticks(DateTickRule::every_days(2));
  area.set_tick_formatter(PlotAxis::Y, format_compact_value);
  area.set_xlabel(QStringLiteral("When"));
  area.set_ylabel(QStringLiteral("Portfolio Value (USD)"));
  area.set_title(QStringLiteral("History"));
  area.set_tick_label_rotation(PlotAxis::X, 45.0);
  area.invert_axis(PlotAxis::Y);
  area.set_margins(0.3, 0.3);
  area.show_legend();
  style_chart_axes(area, QStringLiteral("both"));
}

TEST(ChartWidgetTest, SecondRenderKeepsNothingOfTheFirst) {
  ChartWidget widget;
  widget.render(draw_everything);
  // Makes sure the first chart did have an offset text; otherwise finding it empty later would
  // prove nothing.
  ASSERT_NE(widget.plot_area()->date_offset_text(), QString());

  widget.render([](PlotArea& area) { area.bar(std::vector<double>{0.0, 1.0}, {1.0, 2.0}); });
  QCustomPlot* plot = widget.canvas();
  PlotArea* area = widget.plot_area();
  EXPECT_EQ(plot->plottableCount(), 1);
  EXPECT_EQ(plot->itemCount(), 0);
  EXPECT_EQ(layout_element_count(plot), 1) << "no title and no date offset line";
  EXPECT_EQ(area->title(), QString());
  EXPECT_EQ(area->date_offset_text(), QString());
  EXPECT_FALSE(area->is_date_axis());

  // The first chart changed these on at least one axis: labels, a reversed y axis, x labels turned
  // by 45 degrees, grid lines and the smaller styled font. Both axes must be back at their
  // defaults.
  for (PlotAxis which : {PlotAxis::X, PlotAxis::Y}) {
    QCPAxis* axis = area->axis(which);
    EXPECT_EQ(axis->label(), QString());
    EXPECT_FALSE(axis->rangeReversed());
    EXPECT_EQ(axis->tickLabelRotation(), 0.0);
    EXPECT_FALSE(axis->grid()->visible());
    EXPECT_EQ(axis->tickLabelFont().pointSizeF(), 10.0);
    EXPECT_EQ(axis->tickLabelColor(), QColor(Qt::black));
    // Taken by reference, a polymorphic object reports its actual class to typeid, so a leftover
    // subclass of the plain ticker fails the comparison.
    const QCPAxisTicker& ticker = *axis->ticker();
    EXPECT_EQ(typeid(ticker), typeid(QCPAxisTicker)) << "no formatter, text or date ticker survives";
  }
  // Limits come from the new data with the default 5 % margins; the bar base stays at 0.
  EXPECT_DOUBLE_EQ(area->lower_limit(PlotAxis::X), -0.4 - 0.09);
  // Bars centred on 0 and 1 reach from -0.4 to 1.4, a span of 1.8; 5 % of that is 0.09, which
  // gives limits of -0.49 and 1.49.
  EXPECT_DOUBLE_EQ(area->upper_limit(PlotAxis::X), 1.4 + 0.09);
  EXPECT_DOUBLE_EQ(area->lower_limit(PlotAxis::Y), 0.0);
  // The values run from 0 to 2, so the margin is 0.1 and the top becomes 2.1, while the bottom
  // gets no margin.
  EXPECT_DOUBLE_EQ(area->upper_limit(PlotAxis::Y), 2.1);

  EXPECT_FALSE(plot->legend->visible());
  EXPECT_EQ(plot->legend->itemCount(), 0);
  EXPECT_TRUE(area->border_axis(PlotSide::Top)->visible()) << "a fresh plot area is framed on all sides";
  EXPECT_EQ(area->axis_rect()->backgroundBrush().style(), Qt::NoBrush);
}

struct RepaintCase {
  const char* name;
  bool starts_with_chart;
};

class DeferredRepaintTest : public ::testing::TestWithParam<RepaintCase> {};

// From the placeholder the canvas is shown and laid out anew; that too joins the one repaint.
TEST_P(DeferredRepaintTest, SeveralRendersGiveOneRepaintAtTheNextIdleMoment) {
  auto widget = make_shown_widget();
  if (GetParam().starts_with_chart) {
    // This chart's own repaint must be over before the counter is connected, or it would be
    // counted with those of the test.
    widget->render(draw_bars);
    process_events();
  }

  int replots = 0;
  QObject::connect(widget->canvas(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
  widget->render(draw_bars);
  widget->render(draw_bars);
  widget->render(draw_bars);
  EXPECT_EQ(replots, 0) << "render does not repaint immediately";
  EXPECT_TRUE(widget->repaint_pending());

  process_events();
  EXPECT_EQ(replots, 1);
  EXPECT_FALSE(widget->repaint_pending());
  // The widget is 600 wide, so more than 500 shows that the canvas got its real width before the
  // repaint and did not stay at a size from when it was hidden.
  EXPECT_GT(widget->canvas()->width(), 500) << "the canvas was laid out";
  EXPECT_EQ(widget->canvas()->viewport(), widget->canvas()->rect());

  process_events();
  EXPECT_EQ(replots, 1) << "nothing more is queued";
}

INSTANTIATE_TEST_SUITE_P(States, DeferredRepaintTest,
                         ::testing::Values(RepaintCase{"FromPlaceholder", false}, RepaintCase{"FromChart", true}),
                         CaseName{});

TEST(ChartWidgetTest, ResizingAShownChartRepaintsAtOnce) {
  auto widget = make_shown_widget();
  widget->render(draw_bars);
  process_events();
  int replots = 0;
  QObject::connect(widget->canvas(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
  widget->resize(700, 400);
  process_events();
  // Layout may resize the canvas in more than one step, so one repaint is the minimum and not the
  // exact number.
  EXPECT_GE(replots, 1);
  EXPECT_EQ(widget->canvas()->viewport(), widget->canvas()->rect());
}

// A page with a chart in it: turning the wheel over the chart scrolls the page, in both states.
TEST(ChartWidgetTest, WheelOverTheChartScrollsThePageAroundIt) {
  QScrollArea page;
  page.setWidgetResizable(true);
  // The scroll area takes ownership of the content, and the layout makes the chart its child, so
  // all of it goes away with the page.
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  auto* chart = new ChartWidget();
  layout->addWidget(chart);
  // Far taller than the 400 pixel page, so there is something to scroll.
  layout->addSpacing(2000);
  page.setWidget(content);
  page.resize(600, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  QScrollBar* bar = page.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  wheel_down_over(chart->placeholder_label());
  // Kept as the starting point for the second turn: the bar must move on from here, so a canvas
  // that swallowed the wheel event would be noticed.
  const int after_placeholder = bar->value();
  EXPECT_GT(after_placeholder, 0);

  chart->render(draw_bars);
  QCoreApplication::processEvents();
  ASSERT_TRUE(chart->canvas()->isVisible());
  wheel_down_over(chart->canvas());
  EXPECT_GT(bar->value(), after_placeholder);
}

TEST(ChartWidgetTest, FailingDrawingOperationLeavesThePlaceholder) {
  ChartWidget widget;
  widget.render(draw_bars);
  widget.show_placeholder(QStringLiteral("Waiting"));
  // The line is added before the exception, so the figure is half drawn when it fails. Render has
  // to clear that, let the exception through and leave the earlier text in place.
  EXPECT_THROW(widget.render([](PlotArea& area) {
    area.plot_line(std::vector<double>{1.0}, {2.0});
    throw std::runtime_error("bad data");
  }),
               std::runtime_error);
  expect_placeholder_state(widget, QStringLiteral("Waiting"));
}

struct GridCase {
  const char* grid_axis;
  bool x_grid;
  bool y_grid;
};

class StyleChartAxesTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(StyleChartAxesTest, DrawsGridLinesOnlyForTheNamedAxis) {
  const GridCase& c = GetParam();
  auto widget = make_shown_widget();
  widget->render([&](PlotArea& area) {
    // A thin diagonal touches just a few pixels in each row or column, so it cannot be taken for a
    // grid line or hide one.
    area.plot_line(std::vector<double>{0.0, 10.0}, {0.0, 10.0}, LineStyle{BAR_BLUE, 1.0, false, 0.0, {}});
    style_chart_axes(area, QString::fromUtf8(c.grid_axis));
  });
  PlotArea& area = *widget->plot_area();
  EXPECT_EQ(area.axis(PlotAxis::X)->grid()->visible(), c.x_grid);
  EXPECT_EQ(area.axis(PlotAxis::Y)->grid()->visible(), c.y_grid);

  // On screen: vertical grid lines make columns of grid colour, horizontal ones rows.
  const QImage image = grab_canvas(*widget);
  // Two pixels are cut off on each side to keep the axis and border lines out of the count.
  const QRect inner = area.axis_rect()->rect().adjusted(2, 2, -2, -2);
  // The tolerance of 8 allows for smoothing yet still excludes the white background, whose red
  // value of 255 is 24 away from the grid's 231.
  auto is_grid = [&image](int x, int y) {
    const QRgb pixel = image.pixel(x, y);
    return std::abs(qRed(pixel) - GRID_COLOR.red()) <= 8 && std::abs(qGreen(pixel) - GRID_COLOR.green()) <= 8 &&
           std::abs(qBlue(pixel) - GRID_COLOR.blue()) <= 8;
  };
  int grid_rows = 0;
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    int run = 0;
    for (int x = inner.left(); x <= inner.right(); ++x) {
      run += is_grid(x, y) ? 1 : 0;
    }
    // A row counts as a grid line when more than half of it has the grid colour. Vertical lines
    // cross a row in single pixels and stay far below that.
    grid_rows += run > inner.width() / 2 ? 1 : 0;
  }
  int grid_columns = 0;
  for (int x = inner.left(); x <= inner.right(); ++x) {
    int run = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      run += is_grid(x, y) ? 1 : 0;
    }
    // The same rule turned round: horizontal lines add only single pixels to a column.
    grid_columns += run > inner.height() / 2 ? 1 : 0;
  }
  EXPECT_EQ(grid_rows > 0, c.y_grid) << grid_rows << " grid rows";
  EXPECT_EQ(grid_columns > 0, c.x_grid) << grid_columns << " grid columns";
}

// The name is matched exactly: "Y" gives no grid although "y" does, and an empty or unknown name
// turns both directions off without an error.
INSTANTIATE_TEST_SUITE_P(GridAxis, StyleChartAxesTest,
                         ::testing::Values(GridCase{"y", false, true}, GridCase{"x", true, false},
                                           GridCase{"both", true, true}, GridCase{"off", false, false},
                                           GridCase{"", false, false}, GridCase{"Y", false, false}),
                         CaseName{});

TEST(StyleChartAxesTest, AppliesTheSharedLook) {
  ChartWidget widget;
  widget.render([](PlotArea& area) {
    area.plot_line({0.0, 1.0}, {0.0, 1.0});
    area.set_title(QStringLiteral("Title"));
    area.set_xlabel(QStringLiteral("x"));
    style_chart_axes(area);
  });
  PlotArea& area = *widget.plot_area();
  QCustomPlot* plot = widget.canvas();

  EXPECT_EQ(area.axis_rect()->backgroundBrush().color(), QColor(0xff, 0xff, 0xff));
  EXPECT_EQ(static_cast<ChartCanvas*>(plot)->figure_background().color(), QColor(0xff, 0xff, 0xff));
  EXPECT_FALSE(area.border_axis(PlotSide::Top)->visible());
  EXPECT_FALSE(area.border_axis(PlotSide::Right)->visible());
  for (PlotSide side : {PlotSide::Left, PlotSide::Bottom}) {
    EXPECT_TRUE(area.border_axis(side)->visible());
    EXPECT_EQ(area.border_axis(side)->basePen().color(), QColor(0xcf, 0xd7, 0xe3));
  }
  for (PlotAxis which : {PlotAxis::X, PlotAxis::Y}) {
    QCPAxis* axis = area.axis(which);
    EXPECT_EQ(axis->tickPen().color(), QColor(0x47, 0x54, 0x67));
    EXPECT_EQ(axis->tickLabelColor(), QColor(0x47, 0x54, 0x67));
    EXPECT_DOUBLE_EQ(axis->tickLabelFont().pointSizeF(), 9.0);
    EXPECT_EQ(axis->labelColor(), QColor(0x47, 0x54, 0x67));
    EXPECT_EQ(axis->grid()->pen().color(), QColor(0xe7, 0xec, 0xf2));
    // The width is given in points, so the expected pixels are converted by the plot area and hold
    // at other screen resolutions.
    EXPECT_DOUBLE_EQ(axis->grid()->pen().widthF(), area.points_to_pixels(0.8));
    EXPECT_EQ(axis->grid()->zeroLinePen().style(), Qt::NoPen) << "no darker line at zero";
    // Ticks point outwards, so the data can never hide under them.
    EXPECT_EQ(axis->tickLengthIn(), 0);
    EXPECT_GT(axis->tickLengthOut(), 0);
  }
  // The title sits in the top cell of the layout. The cast gives null if something else is there,
  // and the check stops the test before it is used.
  auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Title"));
  EXPECT_EQ(title->textColor(), QColor(0x11, 0x18, 0x27));

  // Grid lines are drawn beneath the data.
  auto layer_index = [plot](const char* name) { return plot->layer(QString::fromLatin1(name))->index(); };
  EXPECT_EQ(area.axis(PlotAxis::Y)->grid()->layer()->name(), QStringLiteral("grid"));
  // Layers are painted in order of their index, so a lower one ends up underneath.
  EXPECT_LT(layer_index("grid"), layer_index("main"));
  EXPECT_EQ(plot->plottable(0)->layer()->name(), QStringLiteral("main"));
}

}  // namespace
}  // namespace tallyvane
