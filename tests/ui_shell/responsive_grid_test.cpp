#include <QPoint>
#include <QRect>
#include <QWidget>
#include <gtest/gtest.h>
#include <array>
#include <cstddef>

#include "app/ui/widgets/responsive_grid.h"

namespace tallyvane {
namespace {

constexpr int ITEM_WIDTH = 50;
constexpr int SPACING = 10;
constexpr int ITEMS = 5;

// Five fixed 50 px boxes, three, two or one a row, 10 px apart: the three-column grid needs
// 170 px, the two-column one 110 px.
struct GridHost {
  QWidget host;
  std::array<QWidget*, ITEMS> items{};
  ResponsiveGridLayout* grid = nullptr;

  GridHost() {
    std::vector<ResponsiveGridLayout::Arrangement> arrangements;
    for (QWidget*& item : items) {
      item = new QWidget();
      item->setFixedSize(ITEM_WIDTH, 20);
    }
    for (int columns = 3; columns >= 1; --columns) {
      ResponsiveGridLayout::Arrangement arrangement;
      for (int index = 0; index < ITEMS; ++index) {
        arrangement.cells.push_back({items[static_cast<std::size_t>(index)], index / columns, index % columns});
      }
      arrangements.push_back(arrangement);
    }
    grid = new ResponsiveGridLayout(arrangements, &host);
    grid->setHorizontalSpacing(SPACING);
    grid->setVerticalSpacing(SPACING);
    grid->measure_least_widths();
  }

  // As the layout around the grid would hand it a width.
  void lay_out_at(int width) { grid->setGeometry(QRect(0, 0, width, 400)); }
};

TEST(ResponsiveGrid, ShowsTheWidestArrangementThatFitsTheWidth) {
  struct Case {
    int width;
    std::size_t arrangement;
    int columns;
  };
  const Case cases[] = {
      {400, 0, 3},
      {170, 0, 3},
      {169, 1, 2},
      {110, 1, 2},
      {109, 2, 1},
      {50, 2, 1},
      // Back to wider after narrower: the grid follows both ways.
      {171, 0, 3},
  };
  GridHost fixture;
  EXPECT_EQ(fixture.grid->least_width(0), 3 * ITEM_WIDTH + 2 * SPACING);
  EXPECT_EQ(fixture.grid->least_width(1), 2 * ITEM_WIDTH + SPACING);
  EXPECT_EQ(fixture.grid->least_width(2), ITEM_WIDTH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    fixture.lay_out_at(c.width);
    EXPECT_EQ(fixture.grid->arrangement(), c.arrangement);
    // The first row holds exactly `columns` boxes.
    EXPECT_NE(fixture.grid->itemAtPosition(0, c.columns - 1), nullptr);
    EXPECT_EQ(fixture.grid->itemAtPosition(0, c.columns), nullptr);
    // The second box sits beside the first while there are two columns or more, else below it.
    const QPoint first = fixture.items[0]->pos();
    const QPoint second = fixture.items[1]->pos();
    if (c.columns > 1) {
      EXPECT_EQ(second.y(), first.y());
      EXPECT_GE(second.x(), first.x() + ITEM_WIDTH + SPACING);
    } else {
      EXPECT_EQ(second.x(), first.x());
      EXPECT_GE(second.y(), first.y() + 20 + SPACING);
    }
    // The grid never holds its host at the current arrangement's width.
    EXPECT_EQ(fixture.grid->minimumSize().width(), ITEM_WIDTH);
  }
}

TEST(ResponsiveGrid, AWidthRuleDecidesAndRearrangePicksAgainAtTheSameWidth) {
  GridHost fixture;
  int needed = 300;  // what a longer text would ask for
  fixture.grid->set_width_rule([&needed](std::size_t arrangement) { return arrangement == 0 ? needed : 0; });
  fixture.lay_out_at(200);
  EXPECT_EQ(fixture.grid->arrangement(), 1u) << "too narrow for the rule's three columns";

  needed = 150;
  fixture.grid->rearrange();
  EXPECT_EQ(fixture.grid->arrangement(), 0u);
  EXPECT_EQ(fixture.grid->itemAtPosition(0, 2)->widget(), fixture.items[2]);
}

TEST(ResponsiveGrid, StaysOnItsFirstArrangementUntilLaidOut) {
  GridHost fixture;
  fixture.grid->rearrange();
  EXPECT_EQ(fixture.grid->arrangement(), 0u);
  EXPECT_EQ(fixture.grid->itemAtPosition(0, 2)->widget(), fixture.items[2]);
}

}  // namespace
}  // namespace tallyvane
