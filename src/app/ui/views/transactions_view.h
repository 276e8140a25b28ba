#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/db/records.h"
#include "app/ui/page.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTableView;

namespace tallyvane {

struct AppContext;
class TransactionFormWidget;
class TransactionsTableModel;

// The Transactions page: the transaction form above every stored transaction, newest first. A
// delete that would leave a later sell larger than the holding is refused.
// It keeps the default refresh: the table changes only through this page's own actions, or when
// another page replaced the stored rows.
class TransactionsView : public Page {
  Q_OBJECT

 public:
  static const QStringList COLUMN_LABELS;

  explicit TransactionsView(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  ~TransactionsView() override;

  void load_transactions_table();
  // Reads the table again, without a selection.
  void reload_stored_data() override;
  void load_transaction_into_form(std::int64_t transaction_id);
  void delete_selected_transaction();

  TransactionFormWidget* form_widget() const { return form_widget_; }
  bool has_unsaved_edits() const override;
  QTableView* table_view() const { return table_view_; }
  TransactionsTableModel* table_model() const { return table_model_; }
  QLabel* empty_state_label() const { return empty_state_label_; }
  QPushButton* delete_button() const { return delete_button_; }
  QScrollArea* scroll_area() const { return scroll_area_; }

  // Rows the table shows at most before it scrolls on its own.
  static constexpr int TABLE_VISIBLE_ROWS = 10;

  // The transaction id of the selected row; absent without a selection.
  std::optional<std::int64_t> get_selected_transaction_id() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_layout();
  // About ten rows high (fewer rows: just their height), so the page rather than a small box scrolls.
  void fit_table_height();
  // Widths from the header texts and a bounded sample of rows, once per load: never every row.
  void size_columns();
  // Scrolls the page so the form shows from its top when it is not wholly in view, but never so far
  // that `keep_in_view` (in the page viewport's coordinates) leaves the view.
  void bring_form_into_view(const std::optional<QRect>& keep_in_view);
  // Toward the form, keeping the selected row in view.
  void move_toward_form();
  // Gives the width the columns leave in the table's box to the notes column.
  void fill_spare_width();
  // Delete is offered only with a row selected.
  void update_delete_button();
  void load_selected_transaction();
  // Clears the selection without loading anything into the form.
  void clear_table_selection();
  void show_missing_transaction();

  std::shared_ptr<const AppContext> context_;
  TransactionFormWidget* form_widget_ = nullptr;
  QTableView* table_view_ = nullptr;
  TransactionsTableModel* table_model_ = nullptr;
  QLabel* empty_state_label_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QScrollArea* scroll_area_ = nullptr;
  QWidget* entry_card_ = nullptr;
  // A row chosen with the mouse: the page moves once the button is released.
  bool move_toward_form_on_release_ = false;
  // The notes column's own width, before it takes the spare width.
  int notes_width_ = 0;
  static constexpr int NOTES_COLUMN_MAX_WIDTH = 360;
};

}  // namespace tallyvane
