#include <gtest/gtest.h>

#include "chart_test_support.h"

namespace tallyvane {
namespace {

// Two bar series reaching the top of a fixed 0..10 axis, where an inside legend would cover them.
void draw_full_bars(PlotArea& area, int columns, LegendPosition position) {
  area.bar(std::vector<double>{0.0, 1.0}, {10.0, 10.0}, BarStyle{QColor("#98a2b3"), 0.4, "Target %"});
  area.bar(std::vector<double>{0.4, 1.4}, {10.0, 10.0}, BarStyle{QColor("#1f5f8b"), 0.4, "Actual %"});
  area.set_ylim(0.0, 10.0);
  area.show_legend(columns, position);
}

TEST(LegendPosition, DefaultStacksEntriesInsideTheUpperRightCorner) {
  auto widget = make_shown_widget();
  widget->render([](PlotArea& area) { draw_full_bars(area, 1, LegendPosition::UpperRight); });
  widget->canvas()->replot();
  process_events();
  QCPLegend* legend = widget->canvas()->legend;
  const QRect plot_rect = widget->plot_area()->axis_rect()->rect();
  EXPECT_EQ(legend->rowCount(), 2);
  EXPECT_EQ(legend->columnCount(), 1);
  EXPECT_TRUE(plot_rect.contains(legend->outerRect()));
  EXPECT_GT(legend->outerRect().center().x(), plot_rect.center().x());
}

TEST(LegendPosition, AboveRightPutsOneRowOfEntriesAboveTheAxesAtTheRight) {
  auto widget = make_shown_widget();
  widget->render([](PlotArea& area) { draw_full_bars(area, 2, LegendPosition::AboveRight); });
  widget->canvas()->replot();
  process_events();
  QCPLegend* legend = widget->canvas()->legend;
  ASSERT_TRUE(legend->visible());
  EXPECT_EQ(legend->rowCount(), 1);
  EXPECT_EQ(legend->columnCount(), 2);
  EXPECT_EQ(legend->itemCount(), 2);
  const QRect plot_rect = widget->plot_area()->axis_rect()->rect();
  const QRect legend_rect = legend->outerRect();
  // Entirely above the data area, at its right end, and no taller than its entries need.
  EXPECT_LE(legend_rect.bottom(), plot_rect.top());
  EXPECT_GT(legend_rect.left(), plot_rect.center().x());
  EXPECT_LT(legend_rect.height(), plot_rect.height() / 3);

  // A later chart starts without the strip.
  widget->render([](PlotArea& area) { area.bar(std::vector<double>{0.0}, {1.0}); });
  EXPECT_EQ(widget->canvas()->plotLayout()->rowCount(), 1);
}

}  // namespace
}  // namespace tallyvane
