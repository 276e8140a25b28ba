#pragma once

#include <QObject>

class QTableView;

namespace tallyvane {

// Keeps a table's first column in view while the table scrolls sideways: a second view over the
// same model and selection shows only that column and lies over the table's left edge, scrolling
// up and down with it. Owned by the table.
class FrozenFirstColumn : public QObject {
  Q_OBJECT

 public:
  explicit FrozenFirstColumn(QTableView* table);

  QTableView* view() const { return frozen_; }
  // Matches the overlay to the first column's width, the header's height and the table's viewport.
  void update_geometry();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hide_other_columns();

  QTableView* table_;
  QTableView* frozen_;
};

}  // namespace tallyvane
