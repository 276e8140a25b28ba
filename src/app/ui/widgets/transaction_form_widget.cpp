#include "app/ui/widgets/transaction_form_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSizePolicy>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/domain/transaction_rules.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/ui/page_load.h"
#include "app/ui/widgets/number_input.h"
#include "app/ui/widgets/responsive_grid.h"
#include "app/utils/constants.h"
#include "app/db/database_error.h"
#include "app/utils/market_codes.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.widgets.transaction_form_widget");
  return instance;
}

const QString DETECTION_HINT = QStringLiteral("Asset type can be adjusted manually before saving.");
const QString DETECTION_EDITING = QStringLiteral("Editing existing transaction.");
const QString DETECTION_FAILED = QStringLiteral("Could not detect asset type. You can still choose it manually.");
const QString DETECTION_UNSUPPORTED =
    QStringLiteral("Existing asset type is no longer supported. Choose Stock, ETF, Bond, or Crypto.");

constexpr int LABEL_WIDTH = 120;

QLabel* make_field_label(const QString& text) {
  auto* label = new QLabel(text);
  set_widget_role(label, QStringLiteral("metricTitle"));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setMinimumWidth(LABEL_WIDTH);
  return label;
}

constexpr int AMOUNT_DECIMALS = 8;

// Amounts up to 8 decimals, shown without the zeros that carry nothing (2.5, not 2.50000000).
QDoubleSpinBox* make_amount_input(int decimals, double maximum) {
  auto* input = new NumberInput();
  input->set_trailing_zeros_dropped(true);
  input->setDecimals(decimals);
  input->setRange(0.0, maximum);
  input->setSingleStep(1.0);
  input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return input;
}

// A date field that takes the date typed as it is shown. A section completed by its last digit
// already moves on to the next one, so the separator typed right after it must not skip another.
class DateInput : public QDateEdit {
 public:
  explicit DateInput(QWidget* parent = nullptr) : QDateEdit(parent) { lineEdit()->installEventFilter(this); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // A whole date pasted as shown is taken as it stands (the editor would keep parts of the old one).
    if (event->matches(QKeySequence::Paste)) {
      const QDate pasted = QDate::fromString(QApplication::clipboard()->text().trimmed(), displayFormat());
      if (pasted.isValid()) {
        setDate(pasted);
        moved_on_by_digit_ = false;
        event->accept();
        return;
      }
    }
    const QString typed = event->text();
    const bool separator =
        typed.size() == 1 && !typed[0].isLetterOrNumber() && !typed[0].isSpace() && displayFormat().contains(typed[0]);
    if (separator && moved_on_by_digit_) {
      moved_on_by_digit_ = false;
      event->accept();
      return;
    }
    // With the whole text selected a digit would replace it all and be refused; it starts the first part.
    if (typed.size() == 1 && typed[0].isDigit() && lineEdit()->hasSelectedText() &&
        lineEdit()->selectedText() == lineEdit()->text()) {
      setSelectedSection(sectionAt(0));
    }
    const Section before = currentSection();
    QDateEdit::keyPressEvent(event);
    moved_on_by_digit_ = typed.size() == 1 && typed[0].isDigit() && currentSection() != before;
  }
  void focusInEvent(QFocusEvent* event) override {
    moved_on_by_digit_ = false;
    QDateEdit::focusInEvent(event);
  }
  // Clicks reach the line edit inside: a click into a part selects that part, so digits typed next
  // replace it instead of being refused.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
      moved_on_by_digit_ = false;
    } else if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
      const bool handled = QDateEdit::eventFilter(watched, event);
      if (!lineEdit()->hasSelectedText() && currentSection() != NoSection) {
        setSelectedSection(currentSection());
      }
      return handled;
    }
    return QDateEdit::eventFilter(watched, event);
  }

 private:
  bool moved_on_by_digit_ = false;
};

// Notes: Tab and Shift+Tab move on to the next field like everywhere else in the form; Ctrl+Tab
// types a tab for whoever wants one.
class NotesInput : public QTextEdit {
 public:
  NotesInput() { setTabChangesFocus(true); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
      insertPlainText(QStringLiteral("\t"));
      event->accept();
      return;
    }
    QTextEdit::keyPressEvent(event);
  }
};

using FieldRows = std::vector<std::pair<QLabel*, QWidget*>>;

// Labels and fields side by side in two pairs of columns with the notes across the whole width,
// or one pair a row.
std::vector<ResponsiveGridLayout::Arrangement> field_arrangements(const FieldRows& rows) {
  ResponsiveGridLayout::Arrangement two_columns;
  const int count = static_cast<int>(rows.size());
  for (int index = 0; index + 1 < count; ++index) {
    const int column = (index % 2) * 2;
    two_columns.cells.push_back({rows[index].first, index / 2, column});
    two_columns.cells.push_back({rows[index].second, index / 2, column + 1});
  }
  two_columns.cells.push_back({rows.back().first, (count - 1) / 2, 0});
  two_columns.cells.push_back({rows.back().second, (count - 1) / 2, 1, 1, 3});
  two_columns.columns = {{0, 0, LABEL_WIDTH}, {1, 1, 0}, {2, 0, LABEL_WIDTH}, {3, 1, 0}};

  ResponsiveGridLayout::Arrangement one_column;
  for (int index = 0; index < count; ++index) {
    one_column.cells.push_back({rows[index].first, index, 0});
    one_column.cells.push_back({rows[index].second, index, 1});
  }
  one_column.columns = {{0, 0, LABEL_WIDTH}, {1, 1, 0}};
  return {two_columns, one_column};
}

}  // namespace

TransactionFormWidget::TransactionFormWidget(std::shared_ptr<const AppContext> context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  build_ui();
  build_shortcuts();
  reset_form_fields();
  apply_edit_mode_ui();
  measure_arrangements();

  // Return in the symbol field detects; leaving it does so only after the user changed the symbol,
  // so tabbing through a loaded record looks nothing up.
  connect(symbol_input_, &QLineEdit::returnPressed, this, [this] {
    symbol_input_->setModified(false);
    detect_asset_type();
  });
  connect(symbol_input_, &QLineEdit::editingFinished, this, [this] {
    if (symbol_input_->isModified()) {
      symbol_input_->setModified(false);
      detect_asset_type();
    }
  });
  connect(detect_button_, &QPushButton::clicked, this, &TransactionFormWidget::detect_asset_type);
  // Only a pick by the user counts (activated is not emitted for changes made in code).
  connect(asset_type_input_, &QComboBox::activated, this, [this] { type_picked_during_detection_ = true; });
  connect(submit_button_, &QPushButton::clicked, this, &TransactionFormWidget::save_transaction);
  connect(cancel_edit_button_, &QPushButton::clicked, this, &TransactionFormWidget::exit_edit_mode);

  // A stored value that was no number (or no date) counts as corrected once the user has set or
  // visited its field; until then the record cannot be saved.
  const auto corrected = [this](TransactionField field) { return [this, field] { mark_corrected(field); }; };
  for (const auto& [input, field] :
       {std::pair{quantity_input_, TransactionField::Quantity},
        std::pair{unit_price_input_, TransactionField::UnitPrice}, std::pair{fees_input_, TransactionField::Fees}}) {
    connect(input, &QDoubleSpinBox::valueChanged, this, corrected(field));
    connect(input, &QDoubleSpinBox::editingFinished, this, corrected(field));
  }
  connect(transaction_date_input_, &QDateEdit::dateChanged, this, corrected(TransactionField::TransactionDate));
  connect(transaction_date_input_, &QDateEdit::editingFinished, this, corrected(TransactionField::TransactionDate));
}

TransactionFormWidget::~TransactionFormWidget() {
  // The fields outlive this object's own part: deleting them moves focus, and a symbol field that
  // loses focus with an edit would start a detection on a form that is going away.
  // (A running detection, and a save waiting for it, end with detect_load_, a child.)
  disconnect(symbol_input_, nullptr, this, nullptr);
}

void TransactionFormWidget::build_ui() {
  symbol_input_ = new QLineEdit();
  symbol_input_->setPlaceholderText(QStringLiteral("AAPL or VWCE.DE"));

  detect_button_ = new QPushButton(QStringLiteral("Detect"));
  set_widget_role(detect_button_, QStringLiteral("secondaryButton"));
  detect_button_->setFixedWidth(88);

  asset_type_input_ = new QComboBox();
  asset_type_input_->setEditable(false);
  asset_type_input_->addItems(ALLOCATION_ASSET_TYPES);

  quantity_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000'000.0);
  unit_price_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000'000.0);
  fees_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000.0);

  transaction_date_input_ = new DateInput();
  transaction_date_input_->setCalendarPopup(true);
  transaction_date_input_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

  currency_input_ = new QComboBox();
  currency_input_->addItems(SUPPORTED_CURRENCIES);

  detection_label_ = new QLabel(DETECTION_HINT);
  set_widget_role(detection_label_, QStringLiteral("statusInfo"));
  detection_label_->setWordWrap(true);
  detection_label_->setMinimumHeight(40);
  detection_label_->setMaximumHeight(84);  // three lines in a narrow column
  detection_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  notes_input_ = new NotesInput();
  notes_input_->setAcceptRichText(false);
  notes_input_->setPlaceholderText(QStringLiteral("Optional execution context, broker note, or memo"));
  notes_input_->setMinimumHeight(92);
  notes_input_->setMaximumHeight(120);

  cancel_edit_button_ = new QPushButton(QStringLiteral("Cancel Edit"));
  set_widget_role(cancel_edit_button_, QStringLiteral("secondaryButton"));
  submit_button_ = new QPushButton(QStringLiteral("Add Transaction"));
  set_widget_role(submit_button_, QStringLiteral("primaryButton"));

  auto* symbol_cell = new QWidget();
  auto* symbol_row = new QHBoxLayout(symbol_cell);
  symbol_row->setContentsMargins(0, 0, 0, 0);
  symbol_row->setSpacing(10);
  symbol_row->addWidget(symbol_input_, 1);
  symbol_row->addWidget(detect_button_);

  for (QWidget* field : std::initializer_list<QWidget*>{asset_type_input_, quantity_input_, unit_price_input_,
                                                        transaction_date_input_, fees_input_, currency_input_}) {
    leave_wheel_to_page_until_focused(field);
  }

  for (QWidget* input : std::initializer_list<QWidget*>{symbol_cell, symbol_input_, asset_type_input_, quantity_input_,
                                                        unit_price_input_, transaction_date_input_, fees_input_,
                                                        currency_input_, notes_input_}) {
    input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  const FieldRows field_rows = {
      {make_field_label(QStringLiteral("Symbol")), symbol_cell},
      {make_field_label(QStringLiteral("Asset Type")), asset_type_input_},
      {make_field_label(QStringLiteral("Quantity")), quantity_input_},
      {make_field_label(QStringLiteral("Unit Price")), unit_price_input_},
      {make_field_label(QStringLiteral("Transaction Date")), transaction_date_input_},
      {make_field_label(QStringLiteral("Fees")), fees_input_},
      {make_field_label(QStringLiteral("Currency")), currency_input_},
      {make_field_label(QStringLiteral("Detection")), detection_label_},
      {make_field_label(QStringLiteral("Notes")), notes_input_},
  };
  grid_ = new ResponsiveGridLayout(field_arrangements(field_rows));
  grid_->setHorizontalSpacing(18);
  grid_->setVerticalSpacing(12);

  auto* button_row = new QHBoxLayout();
  button_row->setContentsMargins(0, 2, 0, 0);
  button_row->setSpacing(10);
  button_row->addStretch();
  button_row->addWidget(cancel_edit_button_);
  button_row->addWidget(submit_button_);

  group_box_ = new QGroupBox(QStringLiteral("Add Transaction"));
  set_widget_role(group_box_, QStringLiteral("cardGroup"));
  group_box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* group_layout = new QVBoxLayout(group_box_);
  group_layout->setContentsMargins(0, 0, 0, 0);
  group_layout->setSpacing(12);
  group_layout->addLayout(grid_);
  group_layout->addLayout(button_row);

  auto* form_layout = new QVBoxLayout(this);
  form_layout->setContentsMargins(0, 0, 0, 0);
  form_layout->setSpacing(0);
  // The least size is minimumSizeHint (the one-column form), not the current arrangement's.
  form_layout->setSizeConstraint(QLayout::SetNoConstraint);
  form_layout->addWidget(group_box_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  // Tab follows the reading order of either arrangement, not the order the fields were made in.
  QWidget* const order[] = {symbol_input_,     detect_button_,          asset_type_input_, quantity_input_,
                            unit_price_input_, transaction_date_input_, fees_input_,       currency_input_,
                            notes_input_,      cancel_edit_button_,     submit_button_};
  for (std::size_t index = 1; index < std::size(order); ++index) {
    setTabOrder(order[index - 1], order[index]);
  }
}

void TransactionFormWidget::build_shortcuts() {
  // From any field of the form: Ctrl+Return (or Enter on the keypad) saves, Escape leaves edit mode.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* submit = new QShortcut(keys, this);
    submit->setContext(Qt::WidgetWithChildrenShortcut);
    connect(submit, &QShortcut::activated, this, &TransactionFormWidget::save_transaction);
  }
  leave_edit_shortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  leave_edit_shortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(leave_edit_shortcut_, &QShortcut::activated, this, &TransactionFormWidget::exit_edit_mode);
}

void TransactionFormWidget::measure_arrangements() {
  ensurePolished();  // the style sheet's font and paddings count
  // The symbol field never narrower than its example text, so two columns wait for room for it. Its
  // frame and paddings are what the least line edit has besides its one widest character.
  const QFontMetrics metrics = symbol_input_->fontMetrics();
  const int chrome = symbol_input_->minimumSizeHint().width() - metrics.maxWidth();
  constexpr int CURSOR_ROOM = 2;
  symbol_input_->setMinimumWidth(metrics.horizontalAdvance(symbol_input_->placeholderText()) + chrome + CURSOR_ROOM);
  grid_->measure_least_widths();
  // The grid answers with its one-column width whichever arrangement it shows.
  one_column_width_ = group_box_->minimumSizeHint().width();
}

bool TransactionFormWidget::is_two_columns() const { return grid_->arrangement() == 0; }

QSize TransactionFormWidget::minimumSizeHint() const {
  return {one_column_width_, group_box_->minimumSizeHint().height()};
}

void TransactionFormWidget::focus_first_field() { symbol_input_->setFocus(Qt::OtherFocusReason); }

void TransactionFormWidget::detect_asset_type() {
  static const QString DETECTING = QStringLiteral("Detecting asset type\u2026");
  const QString symbol = normalize_symbol(symbol_input_->text());
  symbol_input_->setText(symbol);
  if (detect_load_ == nullptr) {
    detect_load_ = new PageLoad(this, context_, DETECTING);
  }
  if (symbol.isEmpty()) {
    detect_load_->cancel();
    detection_label_->setText(DETECTION_HINT);
    return;
  }
  if (const auto message = broken_symbol_rule(symbol)) {
    // Never sent to the market-data service.
    detect_load_->cancel();
    detection_label_->setText(*message);
    return;
  }

  // The lookup runs on a worker thread. A save asked meanwhile waits for its answer, which may pick
  // the type to save (see save_transaction).
  const QString shown_before = detection_label_->text() == DETECTING ? DETECTION_HINT : detection_label_->text();
  detection_label_->setText(DETECTING);
  type_picked_during_detection_ = false;
  detect_load_->start([this, symbol, shown_before](PageLoadInputs& inputs) -> UiContinuation {
    std::optional<QString> detected;
    try {
      // Asked afresh: the user asked for this symbol now.
      inputs.market_data_provider.set_bypass_quote_cache(true);
      detected = inputs.market_data_provider.detect_asset_type(symbol);
    } catch (const std::exception& error) {
      // Providers answer absent on failure; one that throws anyway must not take the window down.
      logger()->warn("Asset type detection failed for {}: {}", symbol.toStdString(), error.what());
      detected.reset();
    }
    return [this, symbol, shown_before, detected] {
      if (normalize_symbol(symbol_input_->text()) != symbol) {
        // The field has moved on (another symbol, or a reset form): the answer is not for it.
        if (detection_label_->text() == DETECTING) {
          detection_label_->setText(shown_before);
        }
        return;
      }
      if (detected && ALLOCATION_ASSET_TYPES.contains(*detected)) {
        const QString chosen = asset_type_input_->currentText();
        if (type_picked_during_detection_ && chosen != *detected) {
          // The user picked a type while the lookup ran: a late answer never overrides that pick.
          detection_label_->setText(QStringLiteral("Detected: ") + *detected + QStringLiteral(". Your choice, ") +
                                    chosen + QStringLiteral(", is kept."));
        } else {
          asset_type_input_->setCurrentText(*detected);
          detection_label_->setText(QStringLiteral("Detected: ") + *detected);
        }
      } else {
        detection_label_->setText(DETECTION_FAILED);
      }
    };
  });
}

std::optional<QString> TransactionFormWidget::validate_inputs(const QString& symbol, const QString& asset_type,
                                                              double quantity, double unit_price) {
  Transaction values;
  values.symbol = symbol;
  values.asset_type = asset_type;
  values.quantity = Decimal::from_double(quantity);
  values.unit_price = Decimal::from_double(unit_price);
  return broken_transaction_rule(values);
}

Transaction TransactionFormWidget::collect_fields() const {
  Transaction values;
  values.symbol = normalize_symbol(symbol_input_->text());
  values.asset_type = asset_type_input_->currentText().trimmed();
  values.quantity = Decimal::from_double(quantity_input_->value());
  values.unit_price = Decimal::from_double(unit_price_input_->value());
  values.transaction_date = transaction_date_input_->date();
  values.fees = Decimal::from_double(fees_input_->value());
  values.currency = currency_input_->currentText();
  const QString notes = notes_input_->toPlainText().trimmed();
  if (!notes.isEmpty()) {
    values.notes = notes;
  }
  return values;
}

Transaction TransactionFormWidget::values_to_save() const {
  TransactionEntry entry{collect_fields(), std::nullopt};
  if (editing_transaction_id_ && loaded_transaction_) {
    entry.editing = TransactionBeingEdited{*loaded_transaction_, loaded_fields_};
  }
  return transaction_to_save(entry);
}

void TransactionFormWidget::save_transaction() {
  if (detect_load_ != nullptr && detect_load_->is_loading()) {
    // Clicking Save right after typing a symbol starts a detection as the field loses focus; the
    // click is kept and the save made once the type is known, never with the type from before.
    if (!save_waiting_for_detection_) {
      save_waiting_for_detection_ = true;
      detect_load_->when_idle([this] {
        save_waiting_for_detection_ = false;
        save_transaction();
      });
    }
    return;
  }
  const Transaction values = values_to_save();
  if (const auto message = broken_transaction_rule(values)) {
    show_warning(this, QStringLiteral("Invalid Transaction"), *message);
    return;
  }
  if (const auto message = uncorrected_message()) {
    show_warning(this, QStringLiteral("Invalid Transaction"), *message);
    return;
  }
  if (!confirm_future_date(values)) {
    return;
  }
  if (editing_transaction_id_) {
    update_transaction(values);
  } else {
    create_transaction(values);
  }
}

bool TransactionFormWidget::confirm_future_date(const Transaction& values) {
  if (!values.transaction_date || *values.transaction_date <= context_->clock->today()) {
    return true;
  }
  // Only a date the user enters is questioned, not the one a stored record already has.
  if (loaded_transaction_ && loaded_transaction_->transaction_date == values.transaction_date) {
    return true;
  }
  const QString question = values.transaction_date->toString(QStringLiteral("yyyy-MM-dd")) +
                           QStringLiteral(" is in the future. Save anyway?");
  return ask_question(this, QStringLiteral("Future Date"), question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No) == QMessageBox::Yes;
}

void TransactionFormWidget::create_transaction(const Transaction& values) {
  try {
    const bool saved = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      add_transaction(*session, values);
      session->commit();
    });
    if (!saved) {
      return;
    }
  } catch (const DatabaseError& error) {
    // The session rolled back when it closed.
    logger()->error("Could not save the transaction: {}", error.what());
    show_critical(this, QStringLiteral("Database Error"),
                  failure_text(QStringLiteral("Could not save the transaction."), error));
    return;
  }
  show_information(this, QStringLiteral("Transaction Saved"), QStringLiteral("Transaction added successfully."));
  finish_successful_save();
}

void TransactionFormWidget::update_transaction(const Transaction& values) {
  const std::int64_t id = *editing_transaction_id_;
  bool missing = false;
  try {
    const bool saved = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      const std::optional<Transaction> existing = get_transaction(*session, id);
      if (!existing) {
        missing = true;
      } else {
        Transaction updated = values;
        updated.id = existing->id;
        updated.created_at = existing->created_at;
        if (tallyvane::update_transaction(*session, updated)) {
          session->commit();
        } else {
          missing = true;
        }
      }
    });
    if (!saved) {
      return;
    }
  } catch (const DatabaseError& error) {
    logger()->error("Could not update transaction {}: {}", id, error.what());
    show_critical(this, QStringLiteral("Database Error"),
                  failure_text(QStringLiteral("Could not update the transaction."), error));
    return;
  }

  if (missing) {
    show_warning(this, QStringLiteral("Update Failed"), QStringLiteral("The selected transaction no longer exists."));
    exit_edit_mode();
    return;
  }
  show_information(this, QStringLiteral("Transaction Updated"), QStringLiteral("Transaction updated successfully."));
  finish_successful_save();
}

void TransactionFormWidget::finish_successful_save() {
  editing_transaction_id_.reset();
  loaded_transaction_.reset();
  uncorrected_.clear();
  reset_form_fields();
  apply_edit_mode_ui();
  emit transaction_saved();
}

void TransactionFormWidget::reset_form_fields() {
  symbol_input_->clear();
  asset_type_input_->setCurrentText(ALLOCATION_ASSET_TYPES.first());
  detection_label_->setText(DETECTION_HINT);
  quantity_input_->setValue(0.0);
  unit_price_input_->setValue(0.0);
  transaction_date_input_->setDate(context_->clock->today());
  fees_input_->setValue(0.0);
  currency_input_->setCurrentText(DEFAULT_REPORTING_CURRENCY);
  notes_input_->clear();
  symbol_input_->setFocus();
  shown_field_texts_ = field_texts();
}

QStringList TransactionFormWidget::field_texts() const {
  return {symbol_input_->text(),          asset_type_input_->currentText(), quantity_input_->text(),
          unit_price_input_->text(),      transaction_date_input_->text(),  fees_input_->text(),
          currency_input_->currentText(), notes_input_->toPlainText()};
}

void TransactionFormWidget::load_transaction(const Transaction& transaction) {
  editing_transaction_id_ = transaction.id;

  symbol_input_->setText(transaction.symbol);
  quantity_input_->setValue(transaction.quantity.to_double());
  unit_price_input_->setValue(transaction.unit_price.to_double());
  fees_input_->setValue(transaction.fees.to_double());
  if (transaction.transaction_date && transaction.transaction_date->isValid()) {
    transaction_date_input_->setDate(*transaction.transaction_date);
  } else {
    transaction_date_input_->setDate(context_->clock->today());
  }
  if (transaction.currency) {
    const int index = currency_input_->findText(*transaction.currency);
    if (index >= 0) {
      currency_input_->setCurrentIndex(index);
    }
  }
  notes_input_->setPlainText(transaction.notes.value_or(QString()));

  if (ALLOCATION_ASSET_TYPES.contains(transaction.asset_type)) {
    asset_type_input_->setCurrentText(transaction.asset_type);
    detection_label_->setText(DETECTION_EDITING);
  } else {
    asset_type_input_->setCurrentText(ALLOCATION_ASSET_TYPES.first());
    detection_label_->setText(DETECTION_UNSUPPORTED);
  }
  loaded_transaction_ = transaction;
  loaded_fields_ = collect_fields();
  shown_field_texts_ = field_texts();
  show_unreadable_values(transaction);
  apply_edit_mode_ui();
}

QWidget* TransactionFormWidget::field_input(TransactionField field) const {
  switch (field) {
    case TransactionField::Quantity:
      return quantity_input_;
    case TransactionField::UnitPrice:
      return unit_price_input_;
    case TransactionField::Fees:
      return fees_input_;
    case TransactionField::TransactionDate:
      return transaction_date_input_;
    case TransactionField::Type:
    case TransactionField::Amount:
    case TransactionField::TaxWithheld:
    case TransactionField::SplitRatio:
      return nullptr;  // not on the form: saving writes the form's buy over an unreadable value
  }
  return nullptr;
}

void TransactionFormWidget::show_unreadable_values(const Transaction& transaction) {
  // Set after the fields were filled: filling them emits the signals that count as corrections.
  uncorrected_.clear();
  for (TransactionField field : {TransactionField::Quantity, TransactionField::UnitPrice, TransactionField::Fees,
                                 TransactionField::TransactionDate}) {
    field_input(field)->setToolTip(QString());
  }
  QStringList notes;
  for (const UnreadableValue& value : transaction.unreadable_values) {
    const QString note = stored_value_note(value);
    notes << note;
    if (QWidget* input = field_input(value.field)) {
      uncorrected_.push_back(value);
      input->setToolTip(note);
    }
  }
  if (!notes.isEmpty()) {
    detection_label_->setText(notes.join(QLatin1Char(' ')) + QStringLiteral(" Enter it before saving."));
  }
}

void TransactionFormWidget::mark_corrected(TransactionField field) {
  const auto found = std::find_if(uncorrected_.begin(), uncorrected_.end(),
                                  [field](const UnreadableValue& value) { return value.field == field; });
  if (found != uncorrected_.end()) {
    uncorrected_.erase(found);
    field_input(field)->setToolTip(QString());
  }
}

std::optional<QString> TransactionFormWidget::uncorrected_message() const {
  if (uncorrected_.empty()) {
    return std::nullopt;
  }
  const UnreadableValue& first = uncorrected_.front();
  return stored_value_note(first) + QStringLiteral(" Enter the ") + transaction_field_name(first.field) +
         QStringLiteral(" before saving.");
}

QString TransactionFormWidget::stored_value_note(const UnreadableValue& value) {
  constexpr qsizetype MAX_SHOWN = 40;
  const QString raw =
      value.raw_text.size() > MAX_SHOWN ? value.raw_text.left(MAX_SHOWN) + QStringLiteral("…") : value.raw_text;
  return QStringLiteral("The stored ") + transaction_field_name(value.field) + QStringLiteral(" '") + raw +
         (value.field == TransactionField::TransactionDate ? QStringLiteral("' is not a valid date.")
          : value.field == TransactionField::Type          ? QStringLiteral("' is not a transaction type.")
                                                           : QStringLiteral("' is not a number."));
}

void TransactionFormWidget::exit_edit_mode() {
  editing_transaction_id_.reset();
  loaded_transaction_.reset();
  uncorrected_.clear();
  reset_form_fields();
  apply_edit_mode_ui();
  emit edit_cancelled();
}

void TransactionFormWidget::apply_edit_mode_ui() {
  const bool editing = editing_transaction_id_.has_value();
  group_box_->setTitle(editing ? QStringLiteral("Edit Transaction") : QStringLiteral("Add Transaction"));
  submit_button_->setText(editing ? QStringLiteral("Update Transaction") : QStringLiteral("Add Transaction"));
  cancel_edit_button_->setVisible(editing);
  leave_edit_shortcut_->setEnabled(editing);
  if (editing && detection_label_->text() == DETECTION_HINT) {
    detection_label_->setText(DETECTION_EDITING);
  }
}

}  // namespace tallyvane
