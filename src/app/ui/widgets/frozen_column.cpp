/*
 * Lays a second view of the first column over a table and keeps the two in step. The constructor
 * copies the table's look, shares its model and selection, and links column width, row heights and
 * vertical scrolling by signals. hide_other_columns picks the visible column and ends in
 * update_geometry, which places the overlay; the event filter repeats that placement when the
 * table or its viewport changes size or layout. The table must have its model before this object
 * is built, because the constructor reads it.
 */
#include "app/ui/widgets/frozen_column.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

namespace tallyvane {

FrozenFirstColumn::FrozenFirstColumn(QTableView* table) : QObject(table), table_(table) {
  frozen_ = new QTableView(table);
  frozen_->setObjectName(QStringLiteral("frozenColumn"));
  frozen_->setModel(table->model());
  // Has to follow setModel, which gives a view a selection model of its own. Sharing the table's
  // makes a selection in one view show in both.
  frozen_->setSelectionModel(table->selectionModel());
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->setFrameShape(QFrame::NoFrame);
  frozen_->setEditTriggers(table->editTriggers());
  frozen_->setSelectionBehavior(table->selectionBehavior());
  frozen_->setSelectionMode(table->selectionMode());
  frozen_->setAlternatingRowColors(table->alternatingRowColors());
  frozen_->setShowGrid(table->showGrid());
  frozen_->setWordWrap(table->wordWrap());
  frozen_->setCornerButtonEnabled(false);
  frozen_->verticalHeader()->hide();
  frozen_->verticalHeader()->setDefaultSectionSize(table->verticalHeader()->defaultSectionSize());
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->horizontalHeader()->setStretchLastSection(false);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Row for row with the table, also part way through a row.
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  frozen_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The overlay has to lie above the viewport, or the table's own cells would cover it.
  table->viewport()->stackUnder(frozen_);

  connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (column == 0) {
      frozen_->setColumnWidth(0, width);
      update_geometry();
    }
  });
  connect(table->verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int row, int, int height) { frozen_->setRowHeight(row, height); });
  // The two links do not chase each other, because a scroll bar emits nothing when set to the
  // value it already has.
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, table->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(table->verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  // Not on a model reset: the table's model resets while the table is being destroyed.
  connect(table->model(), &QAbstractItemModel::columnsInserted, this, &FrozenFirstColumn::hide_other_columns);

  table->installEventFilter(this);
  table->viewport()->installEventFilter(this);  // a horizontal scroll bar coming or going
  hide_other_columns();
  frozen_->show();
}

void FrozenFirstColumn::hide_other_columns() {
  const int columns = table_->model()->columnCount();
  // Goes through all the columns on each insertion, so a former first column pushed to index 1 is
  // hidden as well.
  for (int column = 0; column < columns; ++column) {
    frozen_->setColumnHidden(column, column != 0);
  }
  if (columns > 0) {
    frozen_->setColumnWidth(0, table_->columnWidth(0));
  }
  update_geometry();
}

void FrozenFirstColumn::update_geometry() {
  const int frame = table_->frameWidth();
  const int header_height = table_->horizontalHeader()->height();
  frozen_->horizontalHeader()->setFixedHeight(header_height);
  // Asks isHidden, since a header that is not hidden still counts as not visible until its window
  // is shown.
  const int row_header_width = table_->verticalHeader()->isHidden() ? 0 : table_->verticalHeader()->width();
  // One pixel more for the dividing line the style draws on its right.
  frozen_->setGeometry(row_header_width + frame, frame, table_->columnWidth(0) + 1,
                       table_->viewport()->height() + header_height);
  // Copied by hand, as the new height can change the overlay's scroll range without the table's
  // value changing.
  frozen_->verticalScrollBar()->setValue(table_->verticalScrollBar()->value());
}

bool FrozenFirstColumn::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == table_ || watched == table_->viewport()) &&
      (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
    update_geometry();
  }
  // Passes the event on, so the table still handles it.
  return QObject::eventFilter(watched, event);
}

}  // namespace tallyvane
