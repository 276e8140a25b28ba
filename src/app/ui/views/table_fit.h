#pragma once

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>

namespace tallyvane {

// Makes a table tall enough for all its rows (and a horizontal scroll bar), never lower than
// `minimum`, so that a scrolling page scrolls instead of the table inside it.
inline void fit_table_height(QTableWidget* table, int minimum) {
  int rows_height = 0;
  for (int row = 0; row < table->rowCount(); ++row) {
    rows_height += table->rowHeight(row);
  }
  const int needed = rows_height + table->horizontalHeader()->sizeHint().height() +
                     table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth();
  table->setMinimumHeight(std::max(minimum, needed));
}

}  // namespace tallyvane
