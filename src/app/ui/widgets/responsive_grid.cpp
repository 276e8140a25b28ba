/*
 * Lays out one set of widgets in a grid whose arrangement depends on the available width. Each
 * geometry pass takes the first arrangement in list order that fits, so the list should run from
 * widest to narrowest, and it must not be empty. Without a width rule, the choice rests on the
 * measured least widths, which stay 0 until measured, so the first arrangement fits until then.
 */
#include "app/ui/widgets/responsive_grid.h"

#include <QWidget>
#include <utility>

namespace tallyvane {

ResponsiveGridLayout::ResponsiveGridLayout(std::vector<Arrangement> arrangements, QWidget* parent)
    : QGridLayout(parent), arrangements_(std::move(arrangements)), least_widths_(arrangements_.size(), 0) {
  setContentsMargins(0, 0, 0, 0);
  show_arrangement(0);
}

void ResponsiveGridLayout::set_width_rule(WidthRule rule) { rule_ = std::move(rule); }

void ResponsiveGridLayout::measure_least_widths() {
  const std::size_t shown = current_;
  for (std::size_t index = 0; index < arrangements_.size(); ++index) {
    show_arrangement(index);
    // The qualified call bypasses the override, which would report the last arrangement's stored
    // width after an earlier measurement.
    least_widths_[index] = QGridLayout::minimumSize().width();
  }
  show_arrangement(shown);
}

int ResponsiveGridLayout::least_width(std::size_t arrangement) const { return least_widths_.at(arrangement); }

// With least widths 900, 600 and 300 and no rule, width 700 gives index 1; width 200 gives 2,
// because the last arrangement is the untested fallback.
std::size_t ResponsiveGridLayout::arrangement_for(int width) const {
  for (std::size_t index = 0; index + 1 < arrangements_.size(); ++index) {
    const int needed = rule_ ? rule_(index) : least_widths_[index];
    if (width >= needed) {
      return index;
    }
  }
  return arrangements_.size() - 1;
}

void ResponsiveGridLayout::rearrange() {
  // Not laid out yet: the first layout pass picks.
  if (geometry().isValid()) {
    show_arrangement(arrangement_for(geometry().width()));
  }
}

void ResponsiveGridLayout::setGeometry(const QRect& rect) {
  show_arrangement(arrangement_for(rect.width()));
  QGridLayout::setGeometry(rect);
}

// Reporting the current arrangement's width would keep the host from shrinking far enough to reach
// a narrower one.
QSize ResponsiveGridLayout::minimumSize() const {
  const QSize current = QGridLayout::minimumSize();
  const int narrowest = least_widths_.back();
  return {narrowest > 0 ? narrowest : current.width(), current.height()};
}

void ResponsiveGridLayout::show_arrangement(std::size_t index) {
  // The count check lets the first call fill the still empty grid.
  if (index == current_ && count() > 0) {
    return;
  }
  // Every arrangement holds the same widgets; the old places and column rules go first.
  for (const Cell& cell : arrangements_[current_].cells) {
    removeWidget(cell.widget);
  }
  for (const ColumnRule& rule : arrangements_[current_].columns) {
    setColumnStretch(rule.column, 0);
    setColumnMinimumWidth(rule.column, 0);
  }
  const Arrangement& next = arrangements_[index];
  for (const Cell& cell : next.cells) {
    addWidget(cell.widget, cell.row, cell.column, cell.row_span, cell.column_span, cell.alignment);
  }
  for (const ColumnRule& rule : next.columns) {
    setColumnStretch(rule.column, rule.stretch);
    setColumnMinimumWidth(rule.column, rule.minimum_width);
  }
  current_ = index;
  // The layouts around the grid keep their measured sizes until told.
  invalidate();
  if (QWidget* host = parentWidget()) {
    host->updateGeometry();
  }
}

}  // namespace tallyvane
