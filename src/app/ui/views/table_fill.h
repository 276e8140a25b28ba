#pragma once

#include <QHeaderView>
#include <QTableWidget>

namespace tallyvane {

// Rows whose text sizes a column: the visible ones plus this many more.
inline constexpr int COLUMN_SIZING_SAMPLE_ROWS = 100;

// Held while a styled table is filled. With columns sized to their contents, each inserted cell
// repaints its rectangle, which re-measures the column on every insert (quadratic in the rows);
// while this is alive the columns keep their width and nothing repaints, and at the end they are
// sized to their contents once, from a bounded sample of rows.
class TableFillGuard {
 public:
  explicit TableFillGuard(QTableWidget* table) : table_(table), updates_were_enabled_(table->updatesEnabled()) {
    table_->setUpdatesEnabled(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  }
  ~TableFillGuard() {
    QHeaderView* header = table_->horizontalHeader();
    header->setResizeContentsPrecision(COLUMN_SIZING_SAMPLE_ROWS);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setUpdatesEnabled(updates_were_enabled_);
  }
  TableFillGuard(const TableFillGuard&) = delete;
  TableFillGuard& operator=(const TableFillGuard&) = delete;

 private:
  QTableWidget* table_;
  bool updates_were_enabled_;
};

}  // namespace tallyvane
