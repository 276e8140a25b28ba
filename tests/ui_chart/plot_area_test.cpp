/*
 * Draws small charts through a widget's PlotArea and compares what the canvas then holds with
 * values worked out by hand: tick positions and labels, axis limits, bars, lines, legend and text
 * items. A test passes a drawing operation to the fixture's draw(), which renders it, grabs the
 * canvas so that layout has happened, and hands back the area for reading. Geometry checks work in
 * pixels, where y grows downwards, while sizes given to the drawing calls are in points and are
 * converted before comparing. The parameterized part repeats one date-axis check over windows of
 * different lengths, and the last test feeds inputs whose sizes do not match.
 */
#include "app/ui/widgets/chart_widget.h"
#include "chart_test_support.h"
#include "support/core/case_name.h"

#include <QFontMetrics>
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <stdexcept>

namespace tallyvane {
namespace {

const QColor BLUE(0x1f, 0x5f, 0x8b);
const QColor GREY(0x98, 0xa2, 0xb3);
const QColor LABEL(0x1f, 0x29, 0x37);

// A shown chart widget; tick read-back needs the canvas to have laid itself out.
class PlotAreaTest : public ::testing::Test {
 protected:
  // The order matters: render() runs the operation, grab_canvas() makes the canvas lay itself out,
  // and the area is fetched last, so tick positions and pixel coordinates read through it belong
  // to this drawing.
  PlotArea& draw(const DrawingOperation& operation) {
    widget_->render(operation);
    grab_canvas(*widget_);
    return *widget_->plot_area();
  }

  // Items are counted in the order they were added, so index 0 is the first label drawn. The
  // result is null if the item there is not a text.
  QCPItemText* text_item(int index) const { return qobject_cast<QCPItemText*>(widget_->canvas()->item(index)); }

  // GoogleTest builds a new fixture for each test, so no chart carries over between tests; draws
  // within one test share this widget.
  std::unique_ptr<ChartWidget> widget_ = make_shown_widget(640, 380);
};

// A category's position is its index in the list, so three names give ticks at 0, 1 and 2. Bars
// 0.6 wide then cover -0.3 to 2.3 on the x axis, a span of 2.6, and the default margin adds 5 % of
// it at the left.
TEST_F(PlotAreaTest, VerticalBarsAtCategoriesAreNamedOnTheXAxis) {
  PlotArea& area = draw([](PlotArea& a) {
    a.bar(QStringList{"BND", "VWCE", "AAPL"}, {50.0, 30.0, 10.0}, BarStyle{BLUE, 0.6, {}});
  });
  EXPECT_EQ(area.tick_positions(PlotAxis::X), (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(area.tick_labels(PlotAxis::X), (QStringList{"BND", "VWCE", "AAPL"}));
  EXPECT_DOUBLE_EQ(area.axis(PlotAxis::X)->tickLabelRotation(), 0.0);
  auto* bars = qobject_cast<QCPBars*>(widget_->canvas()->plottable(0));
  ASSERT_NE(bars, nullptr);
  EXPECT_DOUBLE_EQ(bars->width(), 0.6);
  EXPECT_EQ(bars->brush().color(), BLUE);
  EXPECT_EQ(bars->keyAxis(), area.axis(PlotAxis::X));
  // Margins widen the automatic ranges, but never below the bars' base.
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::X), -0.3 - 0.05 * 2.6);
  // The values span 0 to 50, so 5 % is 2.5: the top becomes 52.5, while the bottom stays at the
  // bars' base instead of dropping to -2.5.
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::Y), 0.0);
  EXPECT_DOUBLE_EQ(area.upper_limit(PlotAxis::Y), 52.5);
}

// Once a bar goes below zero the base no longer ends the range, and both ends get the margin. From
// -10 to 30 the span is 40 and 5 % is 2, hence -12 and 32.
TEST_F(PlotAreaTest, NegativeBarsExtendTheRangeBelowZeroWithMargins) {
  PlotArea& area = draw([](PlotArea& a) { a.bar(QStringList{"A", "B"}, {-10.0, 30.0}); });
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::Y), -12.0);
  EXPECT_DOUBLE_EQ(area.upper_limit(PlotAxis::Y), 32.0);
}

TEST_F(PlotAreaTest, GroupedBarsWithExplicitTicksFixedLimitsAndLegend) {
  const QStringList types{"Stock", "ETF", "Bond", "Crypto"};
  PlotArea& area = draw([&](PlotArea& a) {
    const std::vector<double> groups{0.0, 1.0, 2.0, 3.0};
    std::vector<double> left;
    std::vector<double> right;
    for (double g : groups) {
      // Shifting each bar by half its width of 0.34 makes a pair meet at the group's position: for
      // group 1 the left bar covers 0.66 to 1.0 and the right one 1.0 to 1.34. A tick at the whole
      // number is then centred under the pair.
      left.push_back(g - 0.17);
      right.push_back(g + 0.17);
    }
    a.bar(left, {35.0, 35.0, 20.0, 10.0}, BarStyle{GREY, 0.34, "Target %"});
    a.bar(right, {40.0, 30.0, 25.0, 5.0}, BarStyle{BLUE, 0.34, "Actual %"});
    style_chart_axes(a, QStringLiteral("y"));
    // Numeric bar positions carry no names, so the group names have to be set explicitly, at the
    // group centres and not at the shifted bar centres.
    a.set_ticks(PlotAxis::X, groups, types);
    a.set_ylim(0.0, 48.0);
    a.set_tick_formatter(PlotAxis::Y,
                         [](double v) -> QString { return QString::number(v, 'f', 0) + QStringLiteral("%"); });
    a.show_legend();
  });
  EXPECT_EQ(area.tick_positions(PlotAxis::X), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
  EXPECT_EQ(area.tick_labels(PlotAxis::X), types);
  // Limits set by hand are taken as they are: 48 stays 48, with no margin added on top.
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::Y), 0.0);
  EXPECT_DOUBLE_EQ(area.upper_limit(PlotAxis::Y), 48.0);
  for (const QString& label : area.tick_labels(PlotAxis::Y)) {
    EXPECT_TRUE(label.endsWith(QStringLiteral("%"))) << label.toStdString();
  }

  QCPLegend* legend = widget_->canvas()->legend;
  EXPECT_TRUE(legend->visible());
  EXPECT_EQ(legend->borderPen().style(), Qt::NoPen);
  EXPECT_EQ(legend->brush().style(), Qt::NoBrush);
  // Each series was given a label, and entries follow the order in which the series were drawn, so
  // item 0 is the target series.
  ASSERT_EQ(legend->itemCount(), 2);
  auto* first = qobject_cast<QCPPlottableLegendItem*>(legend->item(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->plottable()->name(), QStringLiteral("Target %"));
  EXPECT_EQ(area.axis_rect()->insetLayout()->insetAlignment(0), Qt::AlignRight | Qt::AlignTop);
  // Upper right corner of the plot area.
  const QRect inner = area.axis_rect()->rect();
  EXPECT_GT(legend->outerRect().center().x(), inner.center().x());
  EXPECT_LT(legend->outerRect().center().y(), inner.center().y());
}

// A legend entry comes from a series' label, not from the series itself: neither the bars nor the
// line has one here, so the legend stays empty even though it was asked for.
TEST_F(PlotAreaTest, BarsWithoutLegendLabelStayOutOfTheLegend) {
  draw([](PlotArea& a) {
    a.bar(QStringList{"A"}, {1.0});
    a.plot_line({0.0, 1.0}, {1.0, 2.0});
    a.show_legend();
  });
  EXPECT_EQ(widget_->canvas()->legend->itemCount(), 0);
}

// A label goes on the side its bar points to. The bar of 20 carries its text above the end, the
// bar of -5 below it, and the padding lies on the side facing the bar.
TEST_F(PlotAreaTest, BarLabelsSitBeyondTheBarEndsWithPadding) {
  PlotArea& area = draw([](PlotArea& a) {
    const BarSeries bars = a.bar(QStringList{"Up", "Down"}, {20.0, -5.0}, BarStyle{BLUE, 0.6, {}});
    a.bar_labels(bars, {"20.0", "-5.00"}, 3.0, TextStyle{8.0, LABEL});
  });
  // Margins of a text item are whole pixels, so the expected value is rounded from points in one
  // place and used for both labels.
  const int pad = static_cast<int>(std::lround(area.points_to_pixels(3.0)));
  QCPItemText* up = text_item(0);
  QCPItemText* down = text_item(1);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(up->text(), QStringLiteral("20.0"));
  EXPECT_EQ(up->position->coords(), QPointF(0.0, 20.0));
  EXPECT_EQ(up->positionAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
  EXPECT_EQ(up->padding(), QMargins(0, 0, 0, pad));
  EXPECT_EQ(up->color(), LABEL);
  EXPECT_DOUBLE_EQ(up->font().pointSizeF(), 8.0);
  EXPECT_EQ(down->positionAlignment(), Qt::AlignHCenter | Qt::AlignTop);
  EXPECT_EQ(down->padding(), QMargins(0, pad, 0, 0));
  // On screen the text ends the padding above its bar (the padding belongs to the text's box).
  EXPECT_DOUBLE_EQ(up->bottom->pixelPosition().y(), area.axis(PlotAxis::Y)->coordToPixel(20.0));
  // The box's top plus one line of text gives the lower edge of the glyphs. It must lie at least
  // the padding above the bar's end; the 1 allows for rounding to whole pixels.
  EXPECT_LT(up->top->pixelPosition().y() + QFontMetrics(up->font()).height(),
            area.axis(PlotAxis::Y)->coordToPixel(20.0) - pad + 1);
}

// Categories again sit at 0, 1, 2, but on the y axis, which normally grows upwards and would put
// the first at the bottom. Inverting it makes the list read from top to bottom.
TEST_F(PlotAreaTest, HorizontalBarsPutTheFirstCategoryAtTopWhenInverted) {
  const QStringList sectors{"Technology", "Financial Services", "Healthcare"};
  PlotArea& area = draw([&](PlotArea& a) {
    const std::vector<double> values{5000.0, 2500.0, 1000.0};
    const BarSeries bars = a.barh(sectors, values, BarStyle{BLUE, 0.8, {}});
    style_chart_axes(a, QStringLiteral("x"));
    a.set_xlabel(QStringLiteral("Exposure Value (EUR)"));
    a.set_tick_formatter(PlotAxis::X, format_compact_value);
    a.invert_axis(PlotAxis::Y);
    QStringList texts;
    for (double v : values) {
      texts << format_compact_value(v);
    }
    a.bar_labels(bars, texts, 4.0, TextStyle{8.0, LABEL});
  });
  EXPECT_TRUE(area.is_inverted(PlotAxis::Y));
  EXPECT_EQ(area.tick_labels(PlotAxis::Y), sectors);
  QCPAxis* y = area.axis(PlotAxis::Y);
  EXPECT_LT(y->coordToPixel(0.0), y->coordToPixel(1.0)) << "first category above the second";
  EXPECT_LT(y->coordToPixel(1.0), y->coordToPixel(2.0));
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::X), 0.0);
  // Zero is below one and so reads "0.00"; the other ticks must be at least 1000 to end in "K". A
  // tick at 500 would read "500" and fail here.
  for (const QString& label : area.tick_labels(PlotAxis::X)) {
    EXPECT_TRUE(label.endsWith(QStringLiteral("K")) || label == QStringLiteral("0.00")) << label.toStdString();
  }
  QCPItemText* first = text_item(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), QStringLiteral("5.0K"));
  // For a horizontal bar the value is the x coordinate and the category index the y coordinate,
  // the reverse of a vertical bar.
  EXPECT_EQ(first->position->coords(), QPointF(5000.0, 0.0));
  EXPECT_EQ(first->positionAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(first->padding().left(), static_cast<int>(std::lround(area.points_to_pixels(4.0))));
  EXPECT_FALSE(first->clipToAxisRect()) << "a label beyond the longest bar may reach into the margin";
}

TEST_F(PlotAreaTest, HistoryChartUsesTheWindowAsXLimitsAndWidensOnlyY) {
  const QDateTime start(QDate(2024, 1, 10), QTime(8, 0));
  const QDateTime end = start.addSecs(10 * 3600);
  const std::vector<QDateTime> times{start.addSecs(3600), start.addSecs(5 * 3600), start.addSecs(9 * 3600)};
  const std::vector<double> values{100.0, 150.0, 200.0};
  PlotArea& area = draw([&](PlotArea& a) {
    a.plot_line(times, values, LineStyle{BLUE, 2.2, true, 5.0, {}});
    a.fill_to_zero(times, values, FillStyle{BLUE, 0.1, {}});
    style_chart_axes(a, QStringLiteral("y"));
    a.set_ylabel(QStringLiteral("Portfolio Value (USD)"));
    a.set_tick_formatter(PlotAxis::Y, format_compact_value);
    // The window runs from 08:00 to 18:00 but the points only from 09:00 to 17:00. With the x
    // limits fixed to the window, the 4 % x margin set below does not move them.
    a.set_xlim(start, end);
    a.set_date_ticks(DateTickRule::every_hours(2));
    a.set_margins(0.04, 0.18);
    for (std::size_t i = 0; i < times.size(); ++i) {
      a.annotate(format_compact_value(values[i]), times[i], values[i], 8.0, TextStyle{8.0, LABEL});
    }
  });
  EXPECT_TRUE(area.is_date_axis());
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::X), date_time_to_key(start));
  EXPECT_DOUBLE_EQ(area.upper_limit(PlotAxis::X), date_time_to_key(end));
  // The data with the filled area spans 0..200; 18 % of that is added at both ends.
  EXPECT_DOUBLE_EQ(area.lower_limit(PlotAxis::Y), -36.0);
  EXPECT_DOUBLE_EQ(area.upper_limit(PlotAxis::Y), 236.0);

  // Keys are whole seconds, which a double holds exactly, so the tick positions can be compared
  // without a tolerance. Every two hours from 08:00 to 18:00 gives six ticks, both ends included.
  std::vector<double> expected_ticks;
  for (int hour : {8, 10, 12, 14, 16, 18}) {
    expected_ticks.push_back(date_time_to_key(QDateTime(start.date(), QTime(hour, 0))));
  }
  EXPECT_EQ(area.tick_positions(PlotAxis::X), expected_ticks);
  EXPECT_EQ(area.tick_labels(PlotAxis::X), (QStringList{"08:00", "10:00", "12:00", "14:00", "16:00", "18:00"}));
  // The tick labels show only hours, so the day they share is written once, in the offset text.
  EXPECT_EQ(area.date_offset_text(), QStringLiteral("2024-Jan-10"));

  // Plottables are numbered in drawing order: the line came first, the filled area second.
  // Swapping the two calls above would make both casts return null.
  auto* line = qobject_cast<QCPCurve*>(widget_->canvas()->plottable(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->pen().color(), BLUE);
  EXPECT_DOUBLE_EQ(line->pen().widthF(), area.points_to_pixels(2.2));
  EXPECT_EQ(line->scatterStyle().shape(), QCPScatterStyle::ssDisc);
  EXPECT_DOUBLE_EQ(line->scatterStyle().size(), area.points_to_pixels(5.0));
  auto* fill = qobject_cast<QCPGraph*>(widget_->canvas()->plottable(1));
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->pen().style(), Qt::NoPen);
  // Opacity is stored as an integer, so 0.1 comes back only approximately. The next check uses
  // rgb(), which leaves the alpha out and compares the colour alone.
  EXPECT_NEAR(fill->brush().color().alphaF(), 0.1, 0.01);
  EXPECT_EQ(fill->brush().color().rgb(), BLUE.rgb());

  // One text for each annotated point, so item 1 belongs to the middle one: 150 at 13:00.
  ASSERT_EQ(area.item_count(), 3);
  QCPItemText* label = text_item(1);
  EXPECT_EQ(label->text(), QStringLiteral("150"));
  EXPECT_EQ(label->positionAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
  EXPECT_EQ(label->padding().bottom(), static_cast<int>(std::lround(area.points_to_pixels(8.0))));
  EXPECT_DOUBLE_EQ(label->position->key(), date_time_to_key(times[1]));
}

// A window length in hours, the tick rule applied to it, and the number of ticks counted by hand.
struct RuleCase {
  const char* name;
  int window_hours;
  DateTickRule rule;
  int expected_ticks;
};

// PlotAreaTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DateAxisRuleTest : public PlotAreaTest, public ::testing::WithParamInterface<RuleCase> {};

// Windows from midnight, so every rule's ticks include the start.
TEST_P(DateAxisRuleTest, AxisShowsTheRuleTicks) {
  const RuleCase& c = GetParam();
  const QDateTime start(QDate(2024, 6, 3), QTime(0, 0));
  // The window is a number of elapsed seconds, not calendar days, so it ends at a local midnight
  // after whole days only if no clock change falls inside it.
  const QDateTime end = start.addSecs(static_cast<qint64>(c.window_hours) * 3600);
  PlotArea& area = draw([&](PlotArea& a) {
    a.plot_line(std::vector<QDateTime>{start, end}, {1.0, 2.0});
    a.set_xlim(start, end);
    a.set_date_ticks(c.rule);
  });
  std::vector<double> expected;
  for (const QDateTime& tick : compute_date_ticks(c.rule, start, end)) {
    expected.push_back(date_time_to_key(tick));
  }
  // The expected positions come from compute_date_ticks() itself, so the hand-counted number keeps
  // the comparison from passing on an empty or wrong list.
  EXPECT_EQ(static_cast<int>(expected.size()), c.expected_ticks);
  EXPECT_EQ(area.tick_positions(PlotAxis::X), expected);
  EXPECT_EQ(area.tick_labels(PlotAxis::X), concise_date_labels(area.date_ticks()).labels);
}

// Both ends of a window count when the step divides it: 10 hours in steps of 2 give 0, 2, 4, 6, 8
// and 10, six ticks, and 30 days in steps of 5 give seven.
INSTANTIATE_TEST_SUITE_P(Windows, DateAxisRuleTest,
                         ::testing::Values(RuleCase{"TenHours", 10, DateTickRule::every_hours(2), 6},
                                           RuleCase{"TwentyHours", 20, DateTickRule::every_hours(4), 6},
                                           RuleCase{"SeventyTwoHours", 72, DateTickRule::every_hours(12), 7},
                                           RuleCase{"FourDays", 96, DateTickRule::every_days(1), 5},
                                           RuleCase{"ThirtyDays", 720, DateTickRule::every_days(5), 7},
                                           RuleCase{"FortyDays", 960, DateTickRule::automatic_ticks(), 5}),
                         CaseName{});

TEST_F(PlotAreaTest, TickFormatterWritesEveryLabel) {
  PlotArea& area = draw([](PlotArea& a) {
    a.plot_line({0.0, 1.0}, {0.0, 2'500'000.0});
    a.set_tick_formatter(PlotAxis::Y, format_compact_value);
  });
  const std::vector<double> ticks = area.tick_positions(PlotAxis::Y);
  const QStringList labels = area.tick_labels(PlotAxis::Y);
  // These two assertions stop the test early: without ticks the loop would check nothing, and with
  // fewer labels than ticks it would index past the end.
  ASSERT_GE(ticks.size(), 3u);
  ASSERT_EQ(static_cast<qsizetype>(ticks.size()), labels.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(labels[static_cast<qsizetype>(i)], format_compact_value(ticks[i]));
  }
}

// QCustomPlot turns tick labels clockwise for positive angles, so a counter-clockwise 30 has to
// arrive at the axis as -30.
TEST_F(PlotAreaTest, TickLabelRotationIsCounterClockwise) {
  PlotArea& area = draw([](PlotArea& a) {
    a.bar(QStringList{"A", "B"}, {1.0, 2.0});
    a.set_tick_label_rotation(PlotAxis::X, 30.0);
  });
  EXPECT_DOUBLE_EQ(area.axis(PlotAxis::X)->tickLabelRotation(), -30.0);
}

TEST_F(PlotAreaTest, LayoutKeepsTickLabelsAndAxisLabelsInsideThePaddedFigure) {
  const QString last_label = QStringLiteral("A rather long last tick label");
  PlotArea& area = draw([&](PlotArea& a) {
    a.plot_line({0.0, 1.0}, {0.0, 1'000'000.0});
    a.set_xlim(0.0, 1.0);
    a.set_ticks(PlotAxis::X, {0.0, 1.0}, QStringList{"start", last_label});
    a.set_tick_formatter(PlotAxis::Y, format_compact_value);
    a.set_xlabel(QStringLiteral("x label"));
    a.set_ylabel(QStringLiteral("y label"));
    a.set_title(QStringLiteral("A title"));
    style_chart_axes(a);
  });
  auto* canvas = static_cast<QCustomPlot*>(widget_->canvas());
  // The padding is 1.2 times a 10 point font, 12 points, turned into pixels at 72 points per inch:
  // 16 pixels at 96 dots per inch.
  const int padding = static_cast<int>(std::lround(1.2 * 10.0 * canvas->logicalDpiY() / 72.0));
  const QRect allowed = canvas->rect().adjusted(padding, padding, -padding, -padding);

  QCPAxis* x = area.axis(PlotAxis::X);
  const int label_width = QFontMetrics(x->tickLabelFont()).horizontalAdvance(last_label);
  // A tick label is centred on its tick, and this tick lies at the right end of the axis, so half
  // the text's width sticks out beyond the plot area.
  const double right_edge = x->coordToPixel(1.0) + label_width / 2.0;
  EXPECT_LE(right_edge, allowed.right() + 1.0);
  // The whole layout, axis labels included, lies inside the padding.
  EXPECT_TRUE(allowed.adjusted(-1, -1, 1, 1).contains(area.axis_rect()->outerRect()))
      << "outer rect " << area.axis_rect()->outerRect().x() << "," << area.axis_rect()->outerRect().y() << " "
      << area.axis_rect()->outerRect().width() << "x" << area.axis_rect()->outerRect().height();
}

// Texts at bar ends and above points are not clipped to the axes; the layout keeps each of them
// inside the padded figure too, on whichever side the longest bar or the highest point reaches.
TEST_F(PlotAreaTest, LayoutKeepsBarAndPointLabelsInsideThePaddedFigure) {
  const QString wide = QStringLiteral("20,200,000.00 USD");
  const std::pair<const char*, DrawingOperation> cases[] = {
      {"horizontal bar to the right",
       [&](PlotArea& a) {
         const BarSeries bars = a.barh(QStringList{"Technology", "Crypto"}, {20.2e6, 9.7e6}, BarStyle{BLUE, 0.8, {}});
         a.bar_labels(bars, {wide, "9.7M"}, 4.0, TextStyle{8.0, LABEL});
         a.set_tick_formatter(PlotAxis::X, format_compact_value);
       }},
      {"horizontal bar to the left",
       [&](PlotArea& a) {
         // The longest bar is negative, so its label extends to the left, towards the category
         // names, and the room has to be made on that side.
         const BarSeries bars = a.barh(QStringList{"Loss", "Gain"}, {-20.2e6, 1.0e6}, BarStyle{BLUE, 0.8, {}});
         a.bar_labels(bars, {wide, "1.0M"}, 4.0, TextStyle{8.0, LABEL});
       }},
      {"vertical bar upwards",
       [&](PlotArea& a) {
         const BarSeries bars = a.bar(QStringList{"A", "B"}, {5.0, 100.0}, BarStyle{BLUE, 0.6, {}});
         // Three lines above the tallest bar need more height than a one-line label, so the layout
         // has to go by the text's real size.
         a.bar_labels(bars, {"5", QStringLiteral("A label\nof three\nlines")}, 3.0, TextStyle{8.0, LABEL});
       }},
      {"point at the top right corner",
       [&](PlotArea& a) {
         a.plot_line({0.0, 1.0}, {0.0, 1.0});
         a.set_xlim(0.0, 1.0);
         // The text is centred above a point in the corner, so it reaches past the axes both
         // upwards and to the right.
         a.annotate(wide, 1.0, 1.0, 8.0, TextStyle{8.0, LABEL});
       }},
  };
  for (const auto& [name, operation] : cases) {
    SCOPED_TRACE(name);
    draw(operation);
    auto* canvas = static_cast<QCustomPlot*>(widget_->canvas());
    const int padding = static_cast<int>(std::lround(1.2 * 10.0 * canvas->logicalDpiY() / 72.0));
    // Moving each side in by one pixel less than the padding leaves a pixel of tolerance for
    // rounding: with a padding of 16 the inset is 15.
    const QRectF allowed = QRectF(canvas->rect()).adjusted(padding - 1, padding - 1, 1 - padding, 1 - padding);
    int texts = 0;
    for (int i = 0; i < canvas->itemCount(); ++i) {
      auto* text = qobject_cast<QCPItemText*>(canvas->item(i));
      if (text == nullptr)
        continue;
      ++texts;
      // The box is taken from the item's laid-out corners, padding included; normalized() guards
      // against a negative width or height, which would upset contains().
      const QRectF box = QRectF(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition()).normalized();
      EXPECT_TRUE(allowed.contains(box)) << text->text().toStdString() << " at " << box.left() << "," << box.top()
                                         << " to " << box.right() << "," << box.bottom();
    }
    // Without this a case that drew no text at all would pass unnoticed.
    EXPECT_GT(texts, 0);
  }
}

// The exception thrown inside a drawing operation must come out of render() to the caller. The
// cases are fewer values than positions, fewer values than categories, and fewer labels than bars.
TEST_F(PlotAreaTest, MismatchedInputsAreRejected) {
  EXPECT_THROW(widget_->render([](PlotArea& a) { a.plot_line({1.0, 2.0}, {1.0}); }), std::invalid_argument);
  EXPECT_THROW(widget_->render([](PlotArea& a) { a.bar(QStringList{"A", "B"}, {1.0}); }), std::invalid_argument);
  EXPECT_THROW(widget_->render([](PlotArea& a) {
    const BarSeries bars = a.bar(QStringList{"A", "B"}, {1.0, 2.0});
    a.bar_labels(bars, {"only one"});
  }),
               std::invalid_argument);
  // Here the label list is empty too, so the counts do not differ; a BarSeries that no bar call
  // returned is rejected all the same.
  EXPECT_THROW(widget_->render([](PlotArea& a) { a.bar_labels(BarSeries{}, {}); }), std::invalid_argument);
  // After these failed renderings the widget must not report a chart, although the third operation
  // had already added its bars before it threw.
  EXPECT_FALSE(widget_->is_showing_chart());
}

}  // namespace
}  // namespace tallyvane
