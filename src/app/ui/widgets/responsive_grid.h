#pragma once

#include <QGridLayout>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

namespace tallyvane {

// A grid with several arrangements of the same widgets, widest first: it shows the first one
// that fits the width it is given, so a narrow window stacks what a wide one puts side by side
// and cuts nothing off.
class ResponsiveGridLayout : public QGridLayout {
 public:
  struct Cell {
    QWidget* widget = nullptr;
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    Qt::Alignment alignment = {};
  };
  struct ColumnRule {
    int column = 0;
    int stretch = 0;
    int minimum_width = 0;
  };
  struct Arrangement {
    std::vector<Cell> cells;
    std::vector<ColumnRule> columns;
  };
  // How wide the grid must be for the arrangement at an index.
  using WidthRule = std::function<int(std::size_t arrangement)>;

  // Shows the first arrangement until the grid gets a width.
  explicit ResponsiveGridLayout(std::vector<Arrangement> arrangements, QWidget* parent = nullptr);

  // Without a rule an arrangement needs its least width, as measure_least_widths() found it.
  void set_width_rule(WidthRule rule);
  // Lays out every arrangement once to learn its least width; call once the widgets have their
  // style (fonts and paddings count).
  void measure_least_widths();
  int least_width(std::size_t arrangement) const;
  // The first arrangement that fits `width` (the last when none does).
  std::size_t arrangement_for(int width) const;
  std::size_t arrangement() const { return current_; }
  // Picks again for the current width, after something the rule reads (a text) changed.
  void rearrange();

  void setGeometry(const QRect& rect) override;
  // As narrow as the narrowest arrangement, so the grid is never held at its current one's width.
  QSize minimumSize() const override;

 private:
  void show_arrangement(std::size_t index);

  std::vector<Arrangement> arrangements_;
  std::vector<int> least_widths_;
  WidthRule rule_;
  std::size_t current_ = 0;
};

}  // namespace tallyvane
