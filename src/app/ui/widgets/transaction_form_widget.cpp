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
#include <QValidator>
#include <algorithm>
#include <exception>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/domain/ledger.h"
#include "app/domain/splits.h"
#include "app/domain/transaction_rules.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/ui/page_load.h"
#include "app/ui/widgets/date_input.h"
#include "app/ui/widgets/number_input.h"
#include "app/ui/widgets/responsive_grid.h"
#include "app/utils/constants.h"
#include "app/utils/currency_codes.h"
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

// Currency codes read upper-case as they are typed; whether one is known is the record rules' call.
class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

using FieldRows = std::vector<std::pair<QLabel*, QWidget*>>;

// In the order of the type list.
constexpr TransactionType TYPES[] = {TransactionType::Buy, TransactionType::Sell, TransactionType::Dividend,
                                     TransactionType::Split};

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
  // The notes go below the last pair, whole or half.
  two_columns.cells.push_back({rows.back().first, count / 2, 0});
  two_columns.cells.push_back({rows.back().second, count / 2, 1, 1, 3});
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
  connect(type_input_, &QComboBox::currentIndexChanged, this, &TransactionFormWidget::arrange_fields_for_type);
  connect(submit_button_, &QPushButton::clicked, this, &TransactionFormWidget::save_transaction);
  connect(cancel_edit_button_, &QPushButton::clicked, this, &TransactionFormWidget::exit_edit_mode);

  // A stored value that was no number (or no date) counts as corrected once the user has set or
  // visited its field; until then the record cannot be saved.
  const auto corrected = [this](TransactionField field) { return [this, field] { mark_corrected(field); }; };
  for (const auto& [input, field] :
       {std::pair{quantity_input_, TransactionField::Quantity},
        std::pair{unit_price_input_, TransactionField::UnitPrice}, std::pair{fees_input_, TransactionField::Fees},
        std::pair{amount_input_, TransactionField::Amount},
        std::pair{tax_withheld_input_, TransactionField::TaxWithheld},
        std::pair{split_new_input_, TransactionField::SplitRatio},
        std::pair{split_old_input_, TransactionField::SplitRatio}}) {
    connect(input, &QDoubleSpinBox::valueChanged, this, corrected(field));
    connect(input, &QDoubleSpinBox::editingFinished, this, corrected(field));
  }
  connect(transaction_date_input_, &QDateEdit::dateChanged, this, corrected(TransactionField::TransactionDate));
  connect(transaction_date_input_, &QDateEdit::editingFinished, this, corrected(TransactionField::TransactionDate));
  connect(type_input_, &QComboBox::activated, this, corrected(TransactionField::Type));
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
  amount_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000'000.0);
  tax_withheld_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000'000.0);
  split_new_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000.0);
  split_old_input_ = make_amount_input(AMOUNT_DECIMALS, 1'000'000.0);

  type_input_ = new QComboBox();
  type_input_->setEditable(false);
  for (const TransactionType type : TYPES) {
    type_input_->addItem(transaction_type_text(type));
  }

  transaction_date_input_ = new DateInput();
  transaction_date_input_->setCalendarPopup(true);
  transaction_date_input_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

  // The common codes to pick from; any other code may be typed (the list is no limit).
  currency_input_ = new QComboBox();
  currency_input_->setEditable(true);
  currency_input_->setInsertPolicy(QComboBox::NoInsert);
  currency_input_->addItems(COMMON_TRANSACTION_CURRENCIES);
  // Opens with every code in view where the screen has the room; only a small screen scrolls it.
  currency_input_->setMaxVisibleItems(static_cast<int>(COMMON_TRANSACTION_CURRENCIES.size()));
  currency_input_->setValidator(new UpperCaseValidator(currency_input_));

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

  for (QWidget* field : std::initializer_list<QWidget*>{
           type_input_, asset_type_input_, quantity_input_, unit_price_input_, amount_input_, tax_withheld_input_,
           split_new_input_, split_old_input_, transaction_date_input_, fees_input_, currency_input_}) {
    leave_wheel_to_page_until_focused(field);
  }

  for (QWidget* input : std::initializer_list<QWidget*>{
           type_input_, symbol_cell, symbol_input_, asset_type_input_, quantity_input_, unit_price_input_,
           amount_input_, tax_withheld_input_, split_new_input_, split_old_input_, transaction_date_input_, fees_input_,
           currency_input_, notes_input_}) {
    input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  // Every row any type shows, in reading order: what and when, which symbol, then the figures.
  unit_price_label_ = make_field_label(QStringLiteral("Unit Price"));
  all_rows_ = {
      {make_field_label(QStringLiteral("Type")), type_input_},
      {make_field_label(QStringLiteral("Transaction Date")), transaction_date_input_},
      {make_field_label(QStringLiteral("Symbol")), symbol_cell},
      {make_field_label(QStringLiteral("Asset Type")), asset_type_input_},
      {make_field_label(QStringLiteral("Quantity")), quantity_input_},
      {unit_price_label_, unit_price_input_},
      {make_field_label(QStringLiteral("Dividend Amount")), amount_input_},
      {make_field_label(QStringLiteral("Tax Withheld")), tax_withheld_input_},
      {make_field_label(QStringLiteral("New Shares")), split_new_input_},
      {make_field_label(QStringLiteral("Old Shares")), split_old_input_},
      {make_field_label(QStringLiteral("Fees")), fees_input_},
      {make_field_label(QStringLiteral("Currency")), currency_input_},
      {make_field_label(QStringLiteral("Detection")), detection_label_},
      {make_field_label(QStringLiteral("Notes")), notes_input_},
  };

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
  group_layout->addLayout(button_row);
  // Children of the box from the start, shown or not: a widget without a parent would be a window.
  for (const auto& [label, field] : all_rows_) {
    label->setParent(group_box_);
    field->setParent(group_box_);
  }
  arrange_fields_for_type();

  auto* form_layout = new QVBoxLayout(this);
  form_layout->setContentsMargins(0, 0, 0, 0);
  form_layout->setSpacing(0);
  // The least size is minimumSizeHint (the one-column form), not the current arrangement's.
  form_layout->setSizeConstraint(QLayout::SetNoConstraint);
  form_layout->addWidget(group_box_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  // Tab follows the reading order of either arrangement, not the order the fields were made in.
  QWidget* const order[] = {type_input_,         transaction_date_input_,
                            symbol_input_,       detect_button_,
                            asset_type_input_,   quantity_input_,
                            unit_price_input_,   amount_input_,
                            tax_withheld_input_, split_new_input_,
                            split_old_input_,    fees_input_,
                            currency_input_,     notes_input_,
                            cancel_edit_button_, submit_button_};
  for (std::size_t index = 1; index < std::size(order); ++index) {
    setTabOrder(order[index - 1], order[index]);
  }
}

TransactionType TransactionFormWidget::selected_type() const {
  const int index = type_input_->currentIndex();
  return index >= 0 && index < static_cast<int>(std::size(TYPES)) ? TYPES[index] : TransactionType::Buy;
}

void TransactionFormWidget::arrange_fields_for_type() {
  const TransactionType type = selected_type();
  const bool trade = type == TransactionType::Buy || type == TransactionType::Sell;
  const auto shown = [&](const QWidget* field) {
    if (field == quantity_input_ || field == unit_price_input_ || field == fees_input_) {
      return trade;
    }
    if (field == amount_input_ || field == tax_withheld_input_) {
      return type == TransactionType::Dividend;
    }
    if (field == split_new_input_ || field == split_old_input_) {
      return type == TransactionType::Split;
    }
    if (field == currency_input_) {
      return type != TransactionType::Split;  // a split takes the currency of the symbol's trades
    }
    return true;
  };
  unit_price_label_->setText(type == TransactionType::Sell ? QStringLiteral("Sale Price")
                                                           : QStringLiteral("Unit Price"));
  FieldRows rows;
  for (const auto& [label, field] : all_rows_) {
    const bool visible = shown(field);
    label->setVisible(visible);
    field->setVisible(visible);
    if (visible) {
      rows.emplace_back(label, field);
    }
  }
  // The grid knows its arrangements from the start, so each type gets a grid of its own rows.
  auto* group_layout = static_cast<QVBoxLayout*>(group_box_->layout());
  auto* grid = new ResponsiveGridLayout(field_arrangements(rows));
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(12);
  if (grid_ != nullptr) {
    group_layout->removeItem(grid_);
    delete grid_;
  }
  group_layout->insertLayout(0, grid);
  grid_ = grid;
  if (one_column_width_ > 0) {  // measured once the widgets have their style
    measure_arrangements();
    updateGeometry();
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
  values.type = selected_type();
  values.asset_type = asset_type_input_->currentText().trimmed();
  values.transaction_date = transaction_date_input_->date();
  values.currency = normalize_currency_code(currency_input_->currentText());
  // Only the fields the type shows: the others are stored as its layout has them.
  switch (values.type) {
    case TransactionType::Buy:
    case TransactionType::Sell:
      values.quantity = Decimal::from_double(quantity_input_->value());
      values.unit_price = Decimal::from_double(unit_price_input_->value());
      values.fees = Decimal::from_double(fees_input_->value());
      break;
    case TransactionType::Dividend:
      values.amount = Decimal::from_double(amount_input_->value());
      values.tax_withheld = Decimal::from_double(tax_withheld_input_->value());
      break;
    case TransactionType::Split:
      values.split_ratio_new = Decimal::from_double(split_new_input_->value());
      values.split_ratio_old = Decimal::from_double(split_old_input_->value());
      break;
  }
  const QString notes = notes_input_->toPlainText().trimmed();
  if (!notes.isEmpty()) {
    values.notes = notes;
  }
  return values;
}

TransactionEntry TransactionFormWidget::entry() const {
  TransactionEntry result{collect_fields(), std::nullopt};
  if (editing_transaction_id_ && loaded_transaction_) {
    result.editing = TransactionBeingEdited{*loaded_transaction_, loaded_fields_};
  }
  return result;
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
  const TransactionEntry entered = entry();
  const Transaction values = transaction_to_save(entered);
  if (const auto message = broken_entry_rule(entered)) {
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

void TransactionFormWidget::create_transaction(Transaction values) {
  std::optional<QString> refusal;
  try {
    const bool saved = run_retrying_while_busy(this, [&] {
      auto session = context_->open_session();
      // Read in the unit of work that writes: a row another window added meanwhile counts.
      const std::vector<Transaction> rows = list_transactions_of_symbol(*session, values.symbol);
      if (values.type == TransactionType::Split) {
        values.currency = split_currency(rows, std::nullopt).value_or(values.currency.value_or(QString()));
      }
      refusal = broken_holding_rule(rows, {HoldingChange::Kind::Add, values});
      if (refusal) {
        return;  // nothing written; the session rolls back as it closes
      }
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
  if (refusal) {
    show_holding_refusal(*refusal);
    return;
  }
  show_information(this, QStringLiteral("Transaction Saved"), QStringLiteral("Transaction added successfully."));
  finish_successful_save();
}

void TransactionFormWidget::update_transaction(const Transaction& values) {
  const std::int64_t id = *editing_transaction_id_;
  bool missing = false;
  std::optional<QString> refusal;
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
        // Both symbols when the edit moves the row: the one it leaves may hold too little for a later sell.
        std::vector<Transaction> rows = list_transactions_of_symbol(*session, existing->symbol);
        if (updated.symbol != existing->symbol) {
          std::vector<Transaction> other = list_transactions_of_symbol(*session, updated.symbol);
          rows.insert(rows.end(), other.begin(), other.end());
        }
        if (updated.type == TransactionType::Split &&
            (updated.symbol != existing->symbol || existing->type != TransactionType::Split)) {
          updated.currency = split_currency(rows, updated.id).value_or(updated.currency.value_or(QString()));
        }
        refusal = broken_holding_rule(rows, {HoldingChange::Kind::Edit, updated});
        if (refusal) {
          return;
        }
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

  if (refusal) {
    show_holding_refusal(*refusal);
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

void TransactionFormWidget::show_holding_refusal(const QString& message) {
  // Like any other rule the entry breaks: the form keeps its content and mode.
  logger()->info("Refused to save a transaction: {}", message.toStdString());
  show_warning(this, QStringLiteral("Invalid Transaction"), message);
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
  type_input_->setCurrentIndex(0);
  symbol_input_->clear();
  asset_type_input_->setCurrentText(ALLOCATION_ASSET_TYPES.first());
  detection_label_->setText(DETECTION_HINT);
  quantity_input_->setValue(0.0);
  unit_price_input_->setValue(0.0);
  transaction_date_input_->setDate(context_->clock->today());
  fees_input_->setValue(0.0);
  amount_input_->setValue(0.0);
  tax_withheld_input_->setValue(0.0);
  split_new_input_->setValue(0.0);
  split_old_input_->setValue(0.0);
  currency_input_->setCurrentText(DEFAULT_REPORTING_CURRENCY);
  notes_input_->clear();
  symbol_input_->setFocus();
  shown_field_texts_ = field_texts();
}

QStringList TransactionFormWidget::field_texts() const {
  return {type_input_->currentText(),      symbol_input_->text(),     asset_type_input_->currentText(),
          quantity_input_->text(),         unit_price_input_->text(), amount_input_->text(),
          tax_withheld_input_->text(),     split_new_input_->text(),  split_old_input_->text(),
          transaction_date_input_->text(), fees_input_->text(),       currency_input_->currentText(),
          notes_input_->toPlainText()};
}

void TransactionFormWidget::load_transaction(const Transaction& transaction) {
  editing_transaction_id_ = transaction.id;

  type_input_->setCurrentIndex(
      static_cast<int>(std::find(std::begin(TYPES), std::end(TYPES), transaction.type) - std::begin(TYPES)));
  symbol_input_->setText(transaction.symbol);
  quantity_input_->setValue(transaction.quantity.to_double());
  unit_price_input_->setValue(transaction.unit_price.to_double());
  fees_input_->setValue(transaction.fees.to_double());
  amount_input_->setValue(transaction.amount.value_or(Decimal()).to_double());
  tax_withheld_input_->setValue(transaction.tax_withheld.value_or(Decimal()).to_double());
  split_new_input_->setValue(transaction.split_ratio_new.value_or(Decimal()).to_double());
  split_old_input_->setValue(transaction.split_ratio_old.value_or(Decimal()).to_double());
  if (transaction.transaction_date && transaction.transaction_date->isValid()) {
    transaction_date_input_->setDate(*transaction.transaction_date);
  } else {
    transaction_date_input_->setDate(context_->clock->today());
  }
  // The code the row is valued in, listed or not (a row of the first release names none: USD).
  currency_input_->setCurrentText(normalize_transaction_currency(transaction.currency));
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
      return type_input_;
    case TransactionField::Amount:
      return amount_input_;
    case TransactionField::TaxWithheld:
      return tax_withheld_input_;
    case TransactionField::SplitRatio:
      return split_new_input_;
  }
  return nullptr;
}

void TransactionFormWidget::show_unreadable_values(const Transaction& transaction) {
  // Set after the fields were filled: filling them emits the signals that count as corrections.
  uncorrected_.clear();
  for (TransactionField field : {TransactionField::Quantity, TransactionField::UnitPrice, TransactionField::Fees,
                                 TransactionField::TransactionDate, TransactionField::Type, TransactionField::Amount,
                                 TransactionField::TaxWithheld, TransactionField::SplitRatio}) {
    field_input(field)->setToolTip(QString());
  }
  QStringList notes;
  for (const UnreadableValue& value : transaction.unreadable_values) {
    QWidget* input = field_input(value.field);
    // A figure the row's type does not show is stored as 0 or NULL anyway: nothing to enter.
    if (input == nullptr || input->isHidden()) {
      continue;
    }
    const QString note = stored_value_note(value);
    notes << note;
    uncorrected_.push_back(value);
    input->setToolTip(note);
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
  // Only what the type selected now shows: another type stores none of the rest.
  const auto first = std::find_if(uncorrected_.begin(), uncorrected_.end(), [this](const UnreadableValue& value) {
    return !field_input(value.field)->isHidden();
  });
  if (first == uncorrected_.end()) {
    return std::nullopt;
  }
  return stored_value_note(*first) + QStringLiteral(" Enter the ") + transaction_field_name(first->field) +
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
