#include "app/ui/views/transactions_view.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/services/app_context.h"
#include "app/db/transaction_store.h"
#include "app/domain/ledger.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/ui/views/table_fill.h"
#include "app/ui/views/long_text.h"
#include "app/ui/views/transactions_table_model.h"
#include "app/ui/widgets/transaction_form_widget.h"
#include "app/db/database_error.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.transactions_view");
  return instance;
}

QString date_text(const std::optional<QDate>& date) {
  return date && date->isValid() ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

}  // namespace

const QStringList TransactionsView::COLUMN_LABELS = {
    QStringLiteral("ID"),         QStringLiteral("Date"),       QStringLiteral("Type"),
    QStringLiteral("Symbol"),     QStringLiteral("Asset Type"), QStringLiteral("Quantity"),
    QStringLiteral("Unit Price"), QStringLiteral("Fees"),       QStringLiteral("Currency"),
    QStringLiteral("Details"),    QStringLiteral("Notes"),      QStringLiteral("Created At"),
};

TransactionsView::TransactionsView(std::shared_ptr<const AppContext> context, QWidget* parent)
    : Page(parent), context_(std::move(context)) {
  // Owned by the page from the start: a build that fails before the layout takes them must not
  // leave them behind.
  form_widget_ = new TransactionFormWidget(context_, this);
  // Each block of rows is read in its own short unit of work: none stays open between paints.
  table_model_ = new TransactionsTableModel(
      COLUMN_LABELS,
      [context = context_](const std::vector<std::int64_t>& ids) {
        auto session = context->open_session();
        return get_transactions(*session, ids);
      },
      this);
  table_view_ = new QTableView(this);
  table_view_->setObjectName(QStringLiteral("modelTable"));  // styled like the item tables
  empty_state_label_ = new QLabel(QStringLiteral("No transactions saved yet."), this);
  delete_button_ = new QPushButton(QStringLiteral("Delete Transaction"), this);

  set_widget_role(empty_state_label_, QStringLiteral("statusInfo"));
  empty_state_label_->setAlignment(Qt::AlignCenter);
  set_widget_role(delete_button_, QStringLiteral("dangerButton"));
  style_table(table_view_, false);
  table_view_->setModel(table_model_);
  // Sized in size_columns, then left to the user: a header resizing to its contents would measure
  // rows again on every layout. Every row is as high as the default.
  table_view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The spare width goes to the notes rather than the last column (fill_spare_width); a table wider
  // than its box scrolls.
  table_view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The rows take the keyboard: arrows move the selection, Delete deletes, Return edits.
  table_view_->setFocusPolicy(Qt::StrongFocus);

  connect(form_widget_, &TransactionFormWidget::transaction_saved, this, &TransactionsView::load_transactions_table);
  connect(form_widget_, &TransactionFormWidget::transaction_saved, this, &TransactionsView::clear_table_selection);
  connect(form_widget_, &TransactionFormWidget::edit_cancelled, this, &TransactionsView::clear_table_selection);
  connect(table_view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TransactionsView::load_selected_transaction);
  connect(delete_button_, &QPushButton::clicked, this, &TransactionsView::delete_selected_transaction);
  table_view_->installEventFilter(this);
  table_view_->viewport()->installEventFilter(this);

  load_transactions_table();
  build_layout();
}

TransactionsView::~TransactionsView() = default;

void TransactionsView::reload_stored_data() {
  clear_table_selection();
  load_transactions_table();
}

bool TransactionsView::has_unsaved_edits() const { return form_widget_->has_unsaved_edits(); }

void TransactionsView::build_layout() {
  auto [entry_card, entry_layout] = create_section_card(
      QStringLiteral("Transaction Entry"),
      QStringLiteral("Capture new trades or update an existing one using the form below. Asset type detection is "
                     "only a suggestion and can always be changed manually."));
  entry_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  entry_layout->addWidget(form_widget_);
  entry_card_ = entry_card;

  auto [list_card, list_layout] = create_section_card(
      QStringLiteral("Saved Transactions"),
      QStringLiteral("Transactions are listed newest first. Select any row to load it back into the form for "
                     "editing."));
  list_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(0, 0, 0, 0);
  actions->addStretch();
  actions->addWidget(delete_button_);
  list_layout->addLayout(actions);
  list_layout->addWidget(empty_state_label_);
  list_layout->addWidget(table_view_);

  scroll_area_ = create_page_content(
      this, QStringLiteral("Transactions"),
      QStringLiteral("Enter, review, and maintain portfolio transactions with a cleaner edit workflow and clearer "
                     "table layout."),
      {entry_card, list_card});
}

void TransactionsView::load_transactions_table() {
  // Only what the order needs; the view reads the records of the rows it shows.
  std::vector<TransactionOrderKey> keys;
  try {
    const bool read = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      keys = list_transaction_order_keys(*session);
    });
    if (!read) {
      return;
    }
  } catch (const DatabaseError& error) {
    logger()->error("Could not load transactions: {}", error.what());
    show_critical(this, QStringLiteral("Load Error"),
                  failure_text(QStringLiteral("Could not load transactions."), error));
    return;
  }

  // Rebuilding rows may move the selection; that must never load a row into the form.
  const QSignalBlocker blocker(table_view_->selectionModel());
  table_model_->set_order_keys(std::move(keys));
  const int row_count = table_model_->rowCount();
  empty_state_label_->setVisible(row_count == 0);
  table_view_->setVisible(row_count > 0);
  size_columns();
  fit_table_height();
  update_delete_button();
}

// The sample reads at most one or two blocks of whole records.
static_assert(COLUMN_SIZING_SAMPLE_ROWS <= TransactionsTableModel::BLOCK_ROWS);

void TransactionsView::size_columns() {
  table_view_->ensurePolished();  // the fonts and paddings come from the style sheet
  QHeaderView* header = table_view_->horizontalHeader();
  header->setResizeContentsPrecision(COLUMN_SIZING_SAMPLE_ROWS);
  table_view_->resizeColumnsToContents();
  // A long note is cut at the edge of its column (its tooltip has all of it), so the columns after
  // it stay in reach.
  notes_width_ = std::min(header->sectionSize(TransactionsTableModel::NOTES_COLUMN), NOTES_COLUMN_MAX_WIDTH);
  fill_spare_width();
}

void TransactionsView::fill_spare_width() {
  const QHeaderView* header = table_view_->horizontalHeader();
  int others = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (column != TransactionsTableModel::NOTES_COLUMN) {
      others += header->sectionSize(column);
    }
  }
  const int spare = table_view_->viewport()->width() - others - notes_width_;
  table_view_->setColumnWidth(TransactionsTableModel::NOTES_COLUMN, notes_width_ + std::max(0, spare));
}

void TransactionsView::fit_table_height() {
  table_view_->ensurePolished();  // the header's height depends on the style sheet
  const int rows = std::clamp(table_model_->rowCount(), 1, TABLE_VISIBLE_ROWS);
  const int height = rows * table_view_->verticalHeader()->defaultSectionSize() +
                     table_view_->horizontalHeader()->sizeHint().height() +
                     table_view_->horizontalScrollBar()->sizeHint().height() + 2 * table_view_->frameWidth();
  table_view_->setFixedHeight(height);
}

// A wheel turned over the table scrolls the page until the table is wholly in view; only then does
// it scroll the rows, and past their first or last row the page again, so the reader moving down or
// up the page is never caught in the table.
bool TransactionsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_view_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && key->key() == Qt::Key_Delete && get_selected_transaction_id()) {
      delete_selected_transaction();
      return true;
    }
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        form_widget_->editing_transaction_id()) {
      // On to the form with the row it shows.
      bring_form_into_view(std::nullopt);
      form_widget_->focus_first_field();
      return true;
    }
  }
  if (watched == table_view_->viewport() && event->type() == QEvent::Resize) {
    fill_spare_width();
  }
  if (watched == table_view_->viewport() && event->type() == QEvent::MouseButtonRelease &&
      move_toward_form_on_release_) {
    move_toward_form_on_release_ = false;
    // Once the table has taken the release.
    QMetaObject::invokeMethod(this, &TransactionsView::move_toward_form, Qt::QueuedConnection);
  }
  if (watched == table_view_->viewport() && event->type() == QEvent::Wheel && scroll_area_ != nullptr) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    if (delta != 0 && std::abs(delta) >= std::abs(wheel->angleDelta().x())) {
      QWidget* page_viewport = scroll_area_->viewport();
      const QRect table_rect(table_view_->mapTo(page_viewport, QPoint(0, 0)), table_view_->size());
      QScrollBar* page_bar = scroll_area_->verticalScrollBar();
      const QScrollBar* rows_bar = table_view_->verticalScrollBar();
      const bool page_moves_down =
          delta < 0 && page_bar->value() < page_bar->maximum() &&
          (table_rect.bottom() >= page_viewport->height() || rows_bar->value() == rows_bar->maximum());
      const bool page_moves_up = delta > 0 && page_bar->value() > page_bar->minimum() &&
                                 (table_rect.top() < 0 || rows_bar->value() == rows_bar->minimum());
      if (page_moves_down || page_moves_up) {
        QCoreApplication::sendEvent(page_bar, event);
        return true;
      }
    }
  }
  return Page::eventFilter(watched, event);
}

std::optional<std::int64_t> TransactionsView::get_selected_transaction_id() const {
  const QModelIndexList selected = table_view_->selectionModel()->selectedRows();
  if (selected.isEmpty()) {
    return std::nullopt;
  }
  return table_model_->transaction_id(selected.first().row());
}

void TransactionsView::load_selected_transaction() {
  update_delete_button();
  if (const auto id = get_selected_transaction_id()) {
    load_transaction_into_form(*id);
  }
}

void TransactionsView::update_delete_button() {
  delete_button_->setEnabled(table_view_->selectionModel()->hasSelection());
}

void TransactionsView::load_transaction_into_form(std::int64_t transaction_id) {
  std::optional<Transaction> transaction;
  try {
    const bool read = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      transaction = get_transaction(*session, transaction_id);
    });
    if (!read) {
      return;
    }
  } catch (const DatabaseError& error) {
    logger()->error("Could not load transaction {}: {}", transaction_id, error.what());
    show_critical(this, QStringLiteral("Load Error"),
                  failure_text(QStringLiteral("Could not load the selected transaction."), error));
    return;
  }
  if (!transaction) {
    show_missing_transaction();
    return;
  }
  form_widget_->load_transaction(*transaction);
  // Not while the button that chose the row is still down: the rows would move under the pointer,
  // and a drag picks the row it is over.
  if (QGuiApplication::mouseButtons() != Qt::NoButton) {
    move_toward_form_on_release_ = true;
    return;
  }
  move_toward_form();
}

void TransactionsView::move_toward_form() {
  // The row chosen stays in view, and so does the keyboard focus: the table is where the user is.
  std::optional<QRect> row_rect;
  const QModelIndexList selected = table_view_->selectionModel()->selectedRows();
  if (!selected.isEmpty() && scroll_area_ != nullptr) {
    const QRect visual = table_view_->visualRect(selected.first());
    row_rect = QRect(table_view_->viewport()->mapTo(scroll_area_->viewport(), visual.topLeft()), visual.size());
  }
  bring_form_into_view(row_rect);
}

void TransactionsView::bring_form_into_view(const std::optional<QRect>& keep_in_view) {
  if (scroll_area_ == nullptr || entry_card_ == nullptr) {
    return;
  }
  QWidget* page_viewport = scroll_area_->viewport();
  const QRect card_rect(entry_card_->mapTo(page_viewport, QPoint(0, 0)), entry_card_->size());
  if (card_rect.top() >= 0 && card_rect.bottom() < page_viewport->height()) {
    return;
  }
  int shift = card_rect.top();
  if (keep_in_view) {
    // As far toward the form as keeps that rectangle wholly in view.
    const int least = keep_in_view->bottom() - page_viewport->height() + 1;
    const int most = keep_in_view->top();
    shift = least <= most ? std::clamp(shift, least, most) : most;
  }
  QScrollBar* page_bar = scroll_area_->verticalScrollBar();
  page_bar->setValue(page_bar->value() + shift);
}

void TransactionsView::show_missing_transaction() {
  show_warning(this, QStringLiteral("Transaction Missing"),
               QStringLiteral("The selected transaction could not be found."));
  load_transactions_table();
  clear_table_selection();
}

void TransactionsView::delete_selected_transaction() {
  const std::optional<std::int64_t> id = get_selected_transaction_id();
  if (!id) {
    show_warning(this, QStringLiteral("No Selection"),
                 QStringLiteral("Select a transaction before trying to delete it."));
    return;
  }

  std::optional<Transaction> transaction;
  try {
    const bool read = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      transaction = get_transaction(*session, *id);
    });
    if (!read) {
      return;
    }
  } catch (const DatabaseError& error) {
    logger()->error("Could not read transaction {} for deletion: {}", *id, error.what());
    show_critical(this, QStringLiteral("Delete Error"),
                  failure_text(QStringLiteral("Could not delete the transaction."), error));
    return;
  }
  if (!transaction) {
    show_missing_transaction();
    return;
  }

  // No unit of work stays open while the question waits for the user: a write committed meanwhile
  // (the dashboard's snapshot) would make a delete on an older read fail.
  // A stored date that is no date is quoted as stored; a huge symbol is cut so the box stays on screen.
  const QString shown_date =
      transaction->transaction_date
          ? date_text(transaction->transaction_date)
          : elide_cell_text(unreadable_raw_text(*transaction, TransactionField::TransactionDate).value_or(QString()));
  const QString question = QStringLiteral("Are you sure you want to delete transaction ") +
                           elide_cell_text(transaction->symbol) + QStringLiteral(" on ") + shown_date +
                           QStringLiteral("?");
  const QMessageBox::StandardButton answer = ask_question(this, QStringLiteral("Confirm Delete"), question,
                                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) {
    return;
  }

  bool deleted = false;
  std::optional<QString> refusal;
  try {
    const bool done = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      // The row and its symbol's others as they are now, in the unit of work that deletes: another
      // window may have changed them while the question waited.
      const std::optional<Transaction> stored = get_transaction(*session, *id);
      if (!stored) {
        deleted = false;
        return;
      }
      refusal = broken_holding_rule(list_transactions_of_symbol(*session, stored->symbol),
                                    {HoldingChange::Kind::Delete, *stored});
      if (refusal) {
        return;  // nothing deleted; the session rolls back as it closes
      }
      deleted = delete_transaction(*session, *id);
      session->commit();
    });
    if (!done) {
      return;
    }
  } catch (const DatabaseError& error) {
    // The session rolled back when it closed.
    logger()->error("Could not delete transaction {}: {}", *id, error.what());
    show_critical(this, QStringLiteral("Delete Error"),
                  failure_text(QStringLiteral("Could not delete the transaction."), error));
    return;
  }
  if (refusal) {
    // Selection and form stay as they were, as after a declined question.
    logger()->info("Refused to delete transaction {}: {}", *id, refusal->toStdString());
    show_warning(this, QStringLiteral("Delete Refused"), *refusal);
    return;
  }
  if (!deleted) {
    show_missing_transaction();
    return;
  }

  if (form_widget_->editing_transaction_id() == id) {
    form_widget_->exit_edit_mode();
  }
  load_transactions_table();
  clear_table_selection();
  show_information(this, QStringLiteral("Transaction Deleted"), QStringLiteral("Transaction deleted successfully."));
}

void TransactionsView::clear_table_selection() {
  const QSignalBlocker blocker(table_view_->selectionModel());
  table_view_->clearSelection();
  update_delete_button();
}

}  // namespace tallyvane
