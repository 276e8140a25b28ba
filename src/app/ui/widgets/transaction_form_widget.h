#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/db/records.h"

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTextEdit;

namespace tallyvane {

class ResponsiveGridLayout;

struct AppContext;
struct TransactionEntry;

class MarketDataProvider;
class PageLoad;

// Records a new transaction of any type (create mode) or overwrites a stored one (edit mode). Its
// fields follow the type selected. Writes to the database itself, refusing a change that would
// sell more than is held, and tells its page through transaction_saved / edit_cancelled.
class TransactionFormWidget : public QWidget {
  Q_OBJECT

 public:
  // Saves through the context's database and detects asset types with a provider of its own.
  explicit TransactionFormWidget(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  ~TransactionFormWidget() override;

  // Enters edit mode for a stored record.
  void load_transaction(const Transaction& transaction);
  // Leaves edit mode without saving: resets the fields and emits edit_cancelled.
  void exit_edit_mode();
  // Puts the keyboard focus into the symbol field, where an entry starts (the type and date above
  // it have their defaults).
  void focus_first_field();
  // Labels and fields side by side in two pairs of columns, or (below the width that needs) one
  // pair, so that a narrow window cuts nothing off.
  bool is_two_columns() const;
  std::optional<std::int64_t> editing_transaction_id() const { return editing_transaction_id_; }
  // A field differs from what the form last showed after a reset or a load.
  bool has_unsaved_edits() const { return field_texts() != shown_field_texts_; }

  // The first record rule (domain/transaction_rules.h) these inputs break, as the message the user
  // sees; absent when they are valid.
  static std::optional<QString> validate_inputs(const QString& symbol, const QString& asset_type, double quantity,
                                                double unit_price);

  QGroupBox* group_box() const { return group_box_; }
  QComboBox* type_input() const { return type_input_; }
  QLineEdit* symbol_input() const { return symbol_input_; }
  QPushButton* detect_button() const { return detect_button_; }
  QComboBox* asset_type_input() const { return asset_type_input_; }
  QDoubleSpinBox* quantity_input() const { return quantity_input_; }
  QDoubleSpinBox* unit_price_input() const { return unit_price_input_; }
  QDateEdit* transaction_date_input() const { return transaction_date_input_; }
  QDoubleSpinBox* fees_input() const { return fees_input_; }
  QDoubleSpinBox* amount_input() const { return amount_input_; }
  QDoubleSpinBox* tax_withheld_input() const { return tax_withheld_input_; }
  QDoubleSpinBox* split_new_input() const { return split_new_input_; }
  QDoubleSpinBox* split_old_input() const { return split_old_input_; }
  // The label beside the unit price ("Unit Price", or "Sale Price" for a sell).
  QLabel* unit_price_label() const { return unit_price_label_; }
  QComboBox* currency_input() const { return currency_input_; }
  QLabel* detection_label() const { return detection_label_; }
  QTextEdit* notes_input() const { return notes_input_; }
  QPushButton* cancel_edit_button() const { return cancel_edit_button_; }
  QPushButton* submit_button() const { return submit_button_; }

  // Never wider than the one-column arrangement needs: the form picks its arrangement from the
  // width it is given.
  QSize minimumSizeHint() const override;

 signals:
  void transaction_saved();
  void edit_cancelled();

 private:
  void build_ui();
  // Shows the fields of the type selected, and only those, in the grid.
  void arrange_fields_for_type();
  TransactionType selected_type() const;
  void build_shortcuts();
  void measure_arrangements();
  void detect_asset_type();
  void save_transaction();
  // Asks before a trade date after today is stored; false when the user declines.
  bool confirm_future_date(const Transaction& values);
  void create_transaction(Transaction values);
  void update_transaction(const Transaction& values);
  void show_holding_refusal(const QString& message);
  // Every field as it reads on screen, to tell edits from what the form showed.
  QStringList field_texts() const;
  // The record the fields describe (no id, no creation time).
  Transaction collect_fields() const;
  // What the fields hold and, in edit mode, the record they were loaded from: the record rules
  // tell from it what to store (every field left as loaded keeps its stored value) and whether.
  TransactionEntry entry() const;
  void finish_successful_save();
  void reset_form_fields();
  void apply_edit_mode_ui();
  QWidget* field_input(TransactionField field) const;
  // Marks the fields whose stored value could not be read; each must be set before a save.
  void show_unreadable_values(const Transaction& transaction);
  void mark_corrected(TransactionField field);
  // Why the record cannot be saved yet; absent when every unreadable value has been replaced.
  std::optional<QString> uncorrected_message() const;
  static QString stored_value_note(const UnreadableValue& value);

  std::optional<std::int64_t> editing_transaction_id_;
  // The record being edited as stored, and the fields as they showed it right after loading.
  std::optional<Transaction> loaded_transaction_;
  Transaction loaded_fields_;
  QStringList shown_field_texts_;
  // Loaded values that were no number or date and that the user has not set yet.
  std::vector<UnreadableValue> uncorrected_;
  std::shared_ptr<const AppContext> context_;
  // Runs the detection lookup off the UI thread; made on the first detection.
  PageLoad* detect_load_ = nullptr;
  bool save_waiting_for_detection_ = false;
  // The user picked an asset type after the running detection started.
  bool type_picked_during_detection_ = false;

  QGroupBox* group_box_ = nullptr;
  QComboBox* type_input_ = nullptr;
  QLineEdit* symbol_input_ = nullptr;
  QPushButton* detect_button_ = nullptr;
  QComboBox* asset_type_input_ = nullptr;
  QDoubleSpinBox* quantity_input_ = nullptr;
  QDoubleSpinBox* unit_price_input_ = nullptr;
  QDateEdit* transaction_date_input_ = nullptr;
  QDoubleSpinBox* fees_input_ = nullptr;
  QDoubleSpinBox* amount_input_ = nullptr;
  QDoubleSpinBox* tax_withheld_input_ = nullptr;
  QDoubleSpinBox* split_new_input_ = nullptr;
  QDoubleSpinBox* split_old_input_ = nullptr;
  QLabel* unit_price_label_ = nullptr;
  QComboBox* currency_input_ = nullptr;
  QLabel* detection_label_ = nullptr;
  QTextEdit* notes_input_ = nullptr;
  QPushButton* cancel_edit_button_ = nullptr;
  QPushButton* submit_button_ = nullptr;

  ResponsiveGridLayout* grid_ = nullptr;
  // Label and field of every row the form has, whichever type shows it.
  std::vector<std::pair<QLabel*, QWidget*>> all_rows_;
  int one_column_width_ = 0;  // measured for each type's rows
  QShortcut* leave_edit_shortcut_ = nullptr;
};

}  // namespace tallyvane
