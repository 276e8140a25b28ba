/*
 * Checks the form that adds and edits transactions: its fields for each type, validation, currency
 * rules, saving, asset type detection, date entry, layout and keyboard use. A test drives the
 * form's own widgets, then compares the rows in a temporary database, the recorded message boxes
 * and the counts of the saved and cancelled signals. Detection runs in the background, so
 * finish_page_loads has to come before its answer is read. A save is done when the click returns
 * unless a detection is still pending, in which case it waits for the answer.
 */
#include <QApplication>
#include <bit>
#include <cstdint>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <thread>

#include "app/ui/widgets/transaction_form_widget.h"
#include "app/utils/currency_codes.h"
#include "page_test_support.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// Exact texts of the detection label: HINT on a reset form, EDITING after a record is loaded,
// NOT_DETECTED after a lookup without a usable answer.
const QString HINT = QStringLiteral("Asset type can be adjusted manually before saving.");
const QString EDITING = QStringLiteral("Editing existing transaction.");
const QString NOT_DETECTED = QStringLiteral("Could not detect asset type. You can still choose it manually.");
// The test context's clock.
const QDate TODAY(2024, 6, 14);

// Holds one form that starts in create mode. Members are built in the order they are declared, the
// database and provider before the form that uses them and the spies after it, and they are
// destroyed the other way round.
class TransactionFormTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }

  // Sets the fields of a purchase and leaves the type field as it is. The setters send no key
  // presses, so no detection starts, but the spin boxes still round and limit: a quantity of
  // 0.000000001 becomes 0 at 8 decimals.
  void fill(const QString& symbol, const QString& asset_type, double quantity, double unit_price, double fees = 0.0,
            const QString& currency = QStringLiteral("USD"), const QString& notes = QString(),
            const QDate& date = QDate(2024, 3, 15)) {
    form.symbol_input()->setText(symbol);
    form.asset_type_input()->setCurrentText(asset_type);
    form.quantity_input()->setValue(quantity);
    form.unit_price_input()->setValue(unit_price);
    form.fees_input()->setValue(fees);
    form.currency_input()->setCurrentText(currency);
    form.notes_input()->setPlainText(notes);
    form.transaction_date_input()->setDate(date);
  }

  // True only when the id, the title, the button text and the cancel button agree, so a form that
  // switched halfway counts as being in neither mode. isHidden is asked instead of isVisible
  // because children of a form that was never shown are not visible even when they belong to the
  // mode.
  bool in_edit_mode() const {
    return form.editing_transaction_id().has_value() && form.group_box()->title() == "Edit Transaction" &&
           form.submit_button()->text() == "Update Transaction" && !form.cancel_edit_button()->isHidden();
  }
  bool in_create_mode() const {
    return !form.editing_transaction_id().has_value() && form.group_box()->title() == "Add Transaction" &&
           form.submit_button()->text() == "Add Transaction" && form.cancel_edit_button()->isHidden();
  }

  // Compares the field values only; tests pair it with in_create_mode for the mode itself. The
  // date expected is the day of the context's clock, not that of the machine.
  void expect_reset_fields() const {
    EXPECT_EQ(form.symbol_input()->text(), "");
    EXPECT_EQ(form.asset_type_input()->currentText(), "Stock");
    EXPECT_EQ(form.quantity_input()->value(), 0.0);
    EXPECT_EQ(form.unit_price_input()->value(), 0.0);
    EXPECT_EQ(form.transaction_date_input()->date(), TODAY);
    EXPECT_EQ(form.fees_input()->value(), 0.0);
    EXPECT_EQ(form.currency_input()->currentText(), "USD");
    EXPECT_EQ(form.detection_label()->text(), HINT);
    EXPECT_EQ(form.notes_input()->toPlainText(), "");
  }

  TempDatabase database;
  // Collects the message boxes the form raises and answers its questions from a queue, so no
  // dialog waits for a user. Tests clear the list between steps to count just the boxes of the
  // next click.
  RecordingBoxes boxes;
  // Also records the threads its lookups run on, which lets a test show that detection leaves the
  // calling thread.
  std::shared_ptr<CursorWatchingProvider> provider = std::make_shared<CursorWatchingProvider>();
  TransactionFormWidget form{make_test_context(database.path(), provider)};
  // Both spies live as long as the test, so their counts add up over all its steps and are never
  // reset.
  QSignalSpy saved{&form, &TransactionFormWidget::transaction_saved};
  QSignalSpy cancelled{&form, &TransactionFormWidget::edit_cancelled};
};

TEST_F(TransactionFormTest, StartsInCreateModeWithResetValuesAndFieldSettings) {
  EXPECT_TRUE(in_create_mode());
  expect_reset_fields();

  EXPECT_EQ(form.symbol_input()->placeholderText(), "AAPL or VWCE.DE");
  EXPECT_FALSE(form.asset_type_input()->isEditable());
  QStringList types;
  for (int i = 0; i < form.asset_type_input()->count(); ++i)
    types << form.asset_type_input()->itemText(i);
  // The order counts as well as the content: Stock comes first and is the value of a reset form.
  EXPECT_EQ(types, (QStringList{"Stock", "ETF", "Bond", "Crypto"}));
  QStringList currencies;
  for (int i = 0; i < form.currency_input()->count(); ++i)
    currencies << form.currency_input()->itemText(i);
  EXPECT_EQ(currencies, COMMON_TRANSACTION_CURRENCIES);
  EXPECT_TRUE(form.currency_input()->isEditable());  // the list is no limit

  struct SpinCase {
    const char* name;
    QDoubleSpinBox* spin;
    int decimals;
    double maximum;
  };
  // Fees stop at 1e6 where the other two go up to 1e9. A stored fee of 2e6 is therefore beyond
  // what its field can show, which the update test further down relies on.
  for (const SpinCase& c :
       {SpinCase{"quantity", form.quantity_input(), 8, 1e9}, SpinCase{"unit price", form.unit_price_input(), 8, 1e9},
        SpinCase{"fees", form.fees_input(), 8, 1e6}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spin->decimals(), c.decimals);
    EXPECT_EQ(c.spin->minimum(), 0.0);
    EXPECT_EQ(c.spin->maximum(), c.maximum);
    EXPECT_EQ(c.spin->singleStep(), 1.0);
    EXPECT_TRUE(c.spin->alignment() & Qt::AlignRight);
  }
  EXPECT_TRUE(form.transaction_date_input()->calendarPopup());
  EXPECT_EQ(form.notes_input()->placeholderText(), "Optional execution context, broker note, or memo");
  EXPECT_EQ(form.detection_label()->objectName(), "statusInfo");
  EXPECT_TRUE(form.detection_label()->wordWrap());
  EXPECT_EQ(form.group_box()->objectName(), "cardGroup");
  EXPECT_EQ(form.detect_button()->objectName(), "secondaryButton");
  // Equal minimum and maximum pin the button's width.
  EXPECT_EQ(form.detect_button()->minimumWidth(), 88);
  EXPECT_EQ(form.detect_button()->maximumWidth(), 88);
  EXPECT_EQ(form.cancel_edit_button()->objectName(), "secondaryButton");
  EXPECT_EQ(form.submit_button()->objectName(), "primaryButton");
}

// The grid is taken to be the first item of the group box's layout; qobject_cast gives null when
// that item is some other layout. Tests fetch the grid again after a change of type or width
// instead of relying on an earlier pointer.
QGridLayout* field_grid(const TransactionFormWidget& form) {
  return qobject_cast<QGridLayout*>(form.group_box()->layout()->itemAt(0)->layout());
}

// The labels of a grid's label column, top to bottom ("" where there is none).
QStringList labels_in_column(const QGridLayout* grid, int column) {
  QStringList labels;
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QLayoutItem* item = grid->itemAtPosition(row, column);
    // An empty cell has no item, and a cell that holds something other than a label fails the
    // cast. Both add an empty text, so that list positions stay equal to grid rows.
    const auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    labels << (label != nullptr ? label->text() : QString());
  }
  // A grid keeps the rows of its longest arrangement.
  while (!labels.isEmpty() && labels.last().isEmpty()) {
    // Only the tail is trimmed. A gap between two labels stays in the list and makes the
    // comparison fail.
    labels.removeLast();
  }
  return labels;
}

// What the form should look like for one type. The fields come from functions instead of a list of
// pointers because the table is built without a form and each test passes in its own.
struct TypeLayout {
  const char* type;
  QStringList left;   // labels of column 0, two-column arrangement
  QStringList right;  // labels of column 2
  std::function<std::vector<QWidget*>(const TransactionFormWidget&)> shown;
  std::function<std::vector<QWidget*>(const TransactionFormWidget&)> hidden;
};

// One entry for each of the four types. The callers walk them on a single form, so a field or
// label left behind by the type before shows up as a failure. Type, symbol, asset type, date and
// notes are in neither list, as each type has them.
std::vector<TypeLayout> type_layouts() {
  using F = const TransactionFormWidget&;
  return {
      {"BUY",
       {"Type", "Symbol", "Quantity", "Fees", "Detection", "Notes"},
       {"Transaction Date", "Asset Type", "Unit Price", "Currency"},
       [](F f) {
         return std::vector<QWidget*>{f.quantity_input(), f.unit_price_input(), f.fees_input(), f.currency_input()};
       },
       [](F f) {
         return std::vector<QWidget*>{f.amount_input(), f.tax_withheld_input(), f.split_new_input(),
                                      f.split_old_input()};
       }},
      {"SELL",
       {"Type", "Symbol", "Quantity", "Fees", "Detection", "Notes"},
       {"Transaction Date", "Asset Type", "Sale Price", "Currency"},
       [](F f) {
         return std::vector<QWidget*>{f.quantity_input(), f.unit_price_input(), f.fees_input(), f.currency_input()};
       },
       [](F f) {
         return std::vector<QWidget*>{f.amount_input(), f.tax_withheld_input(), f.split_new_input(),
                                      f.split_old_input()};
       }},
      {"DIVIDEND",
       {"Type", "Symbol", "Dividend Amount", "Currency", "Notes"},
       {"Transaction Date", "Asset Type", "Tax Withheld", "Detection"},
       [](F f) {
         // A dividend has a currency but no fees field; what was withheld goes into its own field.
         return std::vector<QWidget*>{f.amount_input(), f.tax_withheld_input(), f.currency_input()};
       },
       [](F f) {
         return std::vector<QWidget*>{f.quantity_input(), f.unit_price_input(), f.fees_input(), f.split_new_input(),
                                      f.split_old_input()};
       }},
      {"SPLIT",
       {"Type", "Symbol", "New Shares", "Detection", "Notes"},
       {"Transaction Date", "Asset Type", "Old Shares"},
       [](F f) {
         // A split shows no currency field, since the saved row takes its currency from the
         // symbol's trades.
         return std::vector<QWidget*>{f.split_new_input(), f.split_old_input()};
       },
       [](F f) {
         return std::vector<QWidget*>{f.quantity_input(), f.unit_price_input(),   f.fees_input(),
                                      f.amount_input(),   f.tax_withheld_input(), f.currency_input()};
       }},
  };
}

TEST_F(TransactionFormTest, TypeListComesFirstWithBuySelected) {
  QStringList types;
  for (int i = 0; i < form.type_input()->count(); ++i)
    types << form.type_input()->itemText(i);
  EXPECT_EQ(types, (QStringList{"BUY", "SELL", "DIVIDEND", "SPLIT"}));
  EXPECT_EQ(form.type_input()->currentText(), "BUY");
  EXPECT_FALSE(form.type_input()->isEditable());
  // Row 0, column 1 is the cell beside the first label.
  EXPECT_EQ(field_grid(form)->itemAtPosition(0, 1)->widget(), form.type_input());
}

TEST_F(TransactionFormTest, EachTypeShowsItsOwnFieldsAndLabelsInPairs) {
  for (const TypeLayout& layout : type_layouts()) {
    SCOPED_TRACE(layout.type);
    form.type_input()->setCurrentText(layout.type);
    const QGridLayout* grid = field_grid(form);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(labels_in_column(grid, 0), layout.left);
    EXPECT_EQ(labels_in_column(grid, 2), layout.right);
    for (QWidget* field : layout.shown(form)) {
      EXPECT_FALSE(field->isHidden()) << field->metaObject()->className();
      EXPECT_GE(grid->indexOf(field), 0);
    }
    for (QWidget* field : layout.hidden(form)) {
      EXPECT_TRUE(field->isHidden());
      // indexOf gives -1 for a widget outside the grid. A hidden field has to leave the grid as
      // well, or its cell would stay reserved for it.
      EXPECT_LT(grid->indexOf(field), 0);
    }
    for (int row = 0; row < grid->rowCount(); ++row) {
      // Labels stand in columns 0 and 2, their fields in 1 and 3.
      for (const int column : {0, 2}) {
        const QLayoutItem* item = grid->itemAtPosition(row, column);
        if (const auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr) {
          EXPECT_EQ(label->objectName(), "metricTitle");
        }
      }
    }
    // The row depends on the type: 5 for a buy or a sell, 4 for a dividend or a split.
    const int notes_row = static_cast<int>(layout.left.indexOf("Notes"));
    // itemAtPosition returns a spanning item for each cell it covers, so finding the notes in
    // column 3 shows that they reach the right edge.
    EXPECT_EQ(grid->itemAtPosition(notes_row, 3)->widget(), form.notes_input());  // across columns 1 to 3
    // The symbol field and the Detect button share one cell inside a container widget, so the test
    // asks for an ancestor instead of comparing the cell's widget.
    EXPECT_TRUE(grid->itemAtPosition(1, 1)->widget()->isAncestorOf(form.symbol_input()));
    EXPECT_TRUE(grid->itemAtPosition(1, 1)->widget()->isAncestorOf(form.detect_button()));
    // Equal stretch gives both field columns the same share of spare width.
    EXPECT_EQ(grid->columnStretch(1), 1);
    EXPECT_EQ(grid->columnStretch(3), 1);
  }
}

TEST_F(TransactionFormTest, AddStoresNormalisedRecordThenResetsAfterTheBoxIsClosed) {
  form.show();
  // Keyboard focus works only in an active window, and the end of this test depends on where the
  // focus is.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  fill(QStringLiteral("  msft "), QStringLiteral("Stock"), 2.5, 410.1234, 0.0, QStringLiteral("EUR"),
       QStringLiteral("   \n "));
  form.notes_input()->setFocus();
  // The save has to find no detection pending, or the click below would only be noted and the
  // checks after it would come too early.
  finish_page_loads();  // leaving the symbol field ran a detection

  // Starts at -1 so that a box that never opened can't pass for the expected count of 0.
  int saved_while_box_open = -1;
  // Runs while the box is open. A count of 0 at that point and 1 afterwards shows that the signal
  // is emitted after the user has closed the box.
  boxes.on_box = [&](const MessageBoxRequest&) { saved_while_box_open = saved.count(); };
  form.submit_button()->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Saved");
  EXPECT_EQ(boxes.boxes[0].text, "Transaction added successfully.");
  EXPECT_EQ(saved_while_box_open, 0);
  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(cancelled.count(), 0);

  const auto stored = all_transactions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].symbol, "MSFT");  // trimmed and upper-cased without Detect
  EXPECT_EQ(stored[0].asset_type, "Stock");
  EXPECT_EQ(stored[0].quantity, Decimal::from_double(2.5));
  EXPECT_EQ(stored[0].unit_price, Decimal::from_double(410.1234));
  EXPECT_EQ(stored[0].fees, Decimal::from_double(0.0));
  EXPECT_EQ(stored[0].currency, "EUR");
  EXPECT_EQ(stored[0].transaction_date, QDate(2024, 3, 15));
  EXPECT_FALSE(stored[0].notes.has_value());  // blank notes are absent
  EXPECT_TRUE(stored[0].created_at.has_value());

  EXPECT_TRUE(in_create_mode());
  expect_reset_fields();
  // The focus is back on the symbol, ready for typing the next record.
  EXPECT_TRUE(form.symbol_input()->hasFocus());
}

// A date after the clock's day needs a confirmation; the day itself and earlier ones do not. A
// confirmed date is stored, a declined one leaves the database and the form as they were.
TEST_F(TransactionFormTest, FutureDateAsksOnceAndIsKeptOnlyWhenConfirmed) {
  struct Case {
    const char* name;
    QDate date;
    bool asked;
    QMessageBox::StandardButton answer;
    bool stored;
  };
  const Case cases[] = {
      {"tomorrow, confirmed", TODAY.addDays(1), true, QMessageBox::Yes, true},
      {"next year, declined", QDate(2025, 6, 1), true, QMessageBox::No, false},
      {"today", TODAY, false, QMessageBox::NoButton, true},
      {"yesterday", TODAY.addDays(-1), false, QMessageBox::NoButton, true},
  };
  // The cases share one form and one database, so each compares the row count with the one it
  // started from.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = all_transactions().size();
    fill(QStringLiteral("VTI"), QStringLiteral("ETF"), 1.0, 250.0, 1.5, QStringLiteral("USD"),
         QStringLiteral("  broker note  "), c.date);
    boxes.boxes.clear();
    if (c.asked) {
      // Queued before the click, because the question is answered while the click is still being
      // handled.
      boxes.answers.push_back(c.answer);
    }
    form.submit_button()->click();

    const std::size_t questions = c.asked ? 1u : 0u;
    // Confirmed gives two boxes, the question and the success message. Declined gives the question
    // alone, and today or yesterday the success message alone.
    ASSERT_EQ(boxes.boxes.size(), questions + (c.stored ? 1u : 0u));
    if (c.asked) {
      EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Question);
      EXPECT_EQ(boxes.boxes[0].text, c.date.toString(QStringLiteral("yyyy-MM-dd")) + " is in the future. Save anyway?");
      // With No as the default button, pressing Enter on the question does not save.
      EXPECT_EQ(boxes.boxes[0].default_button, QMessageBox::No);
    }
    const auto stored = all_transactions();
    if (c.stored) {
      ASSERT_EQ(stored.size(), before + 1);
      // The row just added is expected last even when its date is the earliest, as with yesterday,
      // so this relies on the rows coming in the order they were inserted.
      EXPECT_EQ(stored.back().transaction_date, c.date);
      EXPECT_EQ(stored.back().notes, "broker note");
      EXPECT_EQ(boxes.boxes.back().title, "Transaction Saved");
    } else {
      EXPECT_EQ(stored.size(), before);
      // Declined: the form keeps what was typed.
      EXPECT_EQ(form.transaction_date_input()->date(), c.date);
      EXPECT_EQ(form.symbol_input()->text(), "VTI");
    }
  }
}

TEST_F(TransactionFormTest, EditingARecordWithAConfirmedFutureDateAsksOnlyWhenTheDateChanges) {
  // 2024-06-24, ten days after the clock's day.
  const QDate planned = TODAY.addDays(10);
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, planned));
  form.load_transaction(*fetch(id));
  form.notes_input()->setPlainText(QStringLiteral("memo"));
  form.submit_button()->click();
  // A single box, the success message: the date was left as loaded, so it isn't asked about again.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Updated");
  EXPECT_EQ(fetch(id)->notes, "memo");

  form.load_transaction(*fetch(id));
  // 2024-06-25 is a different future date and needs its own confirmation, although the stored one
  // was in the future too.
  form.transaction_date_input()->setDate(planned.addDays(1));
  boxes.boxes.clear();
  boxes.answers.push_back(QMessageBox::No);
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Question);
  EXPECT_EQ(fetch(id)->transaction_date, planned);
  EXPECT_TRUE(in_edit_mode());
}

// validate_inputs is static, so neither a form nor a database is needed. It stops at the first
// broken rule, in the order symbol, asset type given, asset type known, quantity, unit price. The
// negative amounts can be tried only here, since the form's fields have a minimum of 0.
TEST(TransactionFormValidation, FirstBrokenRuleGivesItsMessage) {
  struct Case {
    const char* symbol;
    const char* asset_type;
    double quantity;
    double unit_price;
    const char* message;  // nullptr: valid
  };
  // Several rows break more than one rule to pin the order: the second breaks four and reports the
  // symbol, and -1 with a price of 0 reports the quantity. "stock" is refused because the asset
  // type is compared with its case. The last row shows that an amount just above 0 is enough.
  const Case cases[] = {
      {"", "Stock", 1, 1, "Symbol is required."},
      {"", "", 0, 0, "Symbol is required."},
      {"AAPL", "", 1, 1, "Asset type is required."},
      {"AAPL", "Fund", 1, 1, "Asset type must be one of: Stock, ETF, Bond, or Crypto."},
      {"AAPL", "stock", 1, 1, "Asset type must be one of: Stock, ETF, Bond, or Crypto."},
      {"AAPL", "Stock", 0, 1, "Quantity must be greater than 0."},
      {"AAPL", "Stock", -1, 0, "Quantity must be greater than 0."},
      {"AAPL", "Crypto", 0.0001, 0, "Unit price must be greater than 0."},
      {"AAPL", "Bond", 1, -5, "Unit price must be greater than 0."},
      {"AAPL", "ETF", 0.0001, 0.0001, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + "/" + c.asset_type);
    const auto message = TransactionFormWidget::validate_inputs(
        QString::fromUtf8(c.symbol), QString::fromUtf8(c.asset_type), c.quantity, c.unit_price);
    if (c.message == nullptr) {
      // The streamed text is evaluated only when the check fails, so an empty optional is not
      // dereferenced here.
      EXPECT_FALSE(message.has_value()) << message->toStdString();
    } else {
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(*message, QString::fromUtf8(c.message));
    }
  }
}

// The same wrong inputs are tried on a new record and on an edit. A refused save shows one
// warning, keeps the entry and the mode, writes nothing and emits no saved signal.
TEST_F(TransactionFormTest, InvalidInputsShowWarningAndSaveNothingInEitherMode) {
  struct Case {
    const char* symbol;
    double quantity;
    double unit_price;
    const char* message;
  };
  const Case cases[] = {
      {"   ", 1, 1, "Symbol is required."},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 1, 1, "Symbol must be at most 32 characters."},  // 33
      {"AAPL", 0, 1, "Quantity must be greater than 0."},
      {"AAPL", 0.000000001, 1, "Quantity must be greater than 0."},  // rounds to 0 in the field
      {"AAPL", 1, 0, "Unit price must be greater than 0."},
  };
  // The record that is edited in the second round. In both rounds it also shows that the database
  // stayed unchanged.
  const std::int64_t stored_id =
      store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2), 1.0, "USD", QStringLiteral("keep")));

  for (bool edit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(edit ? "edit: " : "create: ") + c.message);
      if (edit) {
        // Loaded anew for each case, since the case before has overwritten the fields.
        form.load_transaction(*fetch(stored_id));
      }
      // Bond and the fee of 2 differ from the values of a reset form, so finding them again proves
      // that the form was not cleared.
      fill(QString::fromUtf8(c.symbol), "Bond", c.quantity, c.unit_price, 2.0);
      boxes.boxes.clear();
      form.submit_button()->click();

      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
      EXPECT_EQ(boxes.boxes[0].title, "Invalid Transaction");
      EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8(c.message));
      // Nothing saved, content and mode kept.
      EXPECT_EQ(edit, in_edit_mode());
      // The symbol stays exactly as typed: the blanks are not trimmed and the 33rd character is
      // not cut off.
      EXPECT_EQ(form.symbol_input()->text(), QString::fromUtf8(c.symbol));
      EXPECT_EQ(form.asset_type_input()->currentText(), "Bond");
      EXPECT_EQ(form.fees_input()->value(), 2.0);
      const auto stored = all_transactions();
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].symbol, "KO");
      EXPECT_EQ(stored[0].quantity, Decimal::from_double(3.0));
    }
  }
  EXPECT_EQ(saved.count(), 0);
}

// Currencies ------------------------------------------------------------------------------------

const char* const NOT_A_CODE = "Currency must be a three-letter ISO 4217 code such as USD, EUR or GBP.";

// Any code of ISO 4217's list is stored upper-case without blanks, listed or not; anything else is
// refused with its message, in a new record and in an edit alike, and nothing is written.
TEST_F(TransactionFormTest, AnyKnownCurrencyIsStoredNormalisedAndAnyOtherTextIsRefused) {
  struct Case {
    const char* entered;
    const char* stored;   // nullptr: refused
    const char* message;  // with stored == nullptr
  };
  // Three kinds of text: known codes in any case or with blanks around them, text that is no code,
  // and units that are a hundredth of a currency. The last group is refused with advice to
  // convert, because 250 pence entered as GBX would have to be written as 2.50 GBP.
  const Case cases[] = {
      {"gbp", "GBP", nullptr},
      {"THB", "THB", nullptr},  // not in the list
      {" chf ", "CHF", nullptr},
      {"XYZ", nullptr, NOT_A_CODE},
      {"UDS", nullptr, NOT_A_CODE},
      {"US", nullptr, NOT_A_CODE},
      {"EURO", nullptr, NOT_A_CODE},
      {"GBX", nullptr, "GBX is pence: enter the amounts in GBP (pence \u00f7 100)."},
      {"zac", nullptr, "ZAC is South African cents: enter the amounts in ZAR (cents \u00f7 100)."},
      {"ILA", nullptr, "ILA is agorot: enter the amounts in ILS (agorot \u00f7 100)."},
      {"", nullptr, "Currency is required."},
  };
  for (bool edit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(edit ? "edit: '" : "create: '") + c.entered + "'");
      // Every pass starts with this one row and removes all rows at its end, so the counts below
      // hold for each case.
      const std::int64_t stored_id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2), 1.0, "USD"));
      if (edit) {
        form.load_transaction(*fetch(stored_id));
      }
      fill("AAPL", "Stock", 1, 100, 0.0, QString::fromUtf8(c.entered));
      boxes.boxes.clear();
      form.submit_button()->click();

      ASSERT_EQ(boxes.boxes.size(), 1u);
      const auto rows = all_transactions();
      if (c.stored == nullptr) {
        EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
        EXPECT_EQ(boxes.boxes[0].title, "Invalid Transaction");
        EXPECT_EQ(boxes.boxes[0].text.toStdString(), c.message);
        // The entry stays for correcting; the stored row is as it was.
        EXPECT_EQ(edit, in_edit_mode());
        // The field turns its text to upper case even when it is set from code: a refused "zac"
        // reads ZAC afterwards.
        EXPECT_EQ(form.currency_input()->currentText(), QString::fromUtf8(c.entered).toUpper());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].symbol, "KO");
        EXPECT_EQ(rows[0].currency, "USD");
        // Resets the form for the next case. A successful save does this by itself.
        form.exit_edit_mode();
      } else {
        EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information) << boxes.boxes[0].text.toStdString();
        // In an edit the KO row itself becomes the AAPL one, so one row remains. A new record is
        // added beside it, which makes two.
        ASSERT_EQ(rows.size(), edit ? 1u : 2u);
        // Picked by symbol, so the check does not depend on the order of the rows.
        const Transaction& saved_row = rows[0].symbol == "AAPL" ? rows[0] : rows[1];
        EXPECT_EQ(saved_row.symbol, "AAPL");
        EXPECT_EQ(saved_row.currency, QString::fromUtf8(c.stored));
      }
      // Walks the copy taken above, so removing rows does not disturb the loop.
      for (const Transaction& row : rows) {
        remove(*row.id);
      }
    }
  }
}

// Typed codes read upper-case as they are typed, and a typed code is used, never added to the list.
TEST_F(TransactionFormTest, ATypedCurrencyReadsUpperCaseAndLeavesTheListAlone) {
  fill("AAPL", "Stock", 1, 100);
  QLineEdit* typed = form.currency_input()->lineEdit();
  // A QComboBox has a line edit only while it is editable.
  ASSERT_NE(typed, nullptr);
  // fill put USD into the field, and typing would add to it.
  typed->clear();
  QTest::keyClicks(typed, "thb");
  EXPECT_EQ(form.currency_input()->currentText(), "THB");
  // By default an editable QComboBox adds its text to the list on Return; the count and findText
  // below show that this one doesn't.
  QTest::keyClick(typed, Qt::Key_Return);
  EXPECT_EQ(form.currency_input()->count(), COMMON_TRANSACTION_CURRENCIES.size());
  EXPECT_EQ(form.currency_input()->findText("THB"), -1);

  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Saved");
  const auto rows = all_transactions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].currency, "THB");
}

// An edit shows the row's currency as it is valued, listed or not, and a save that leaves it keeps
// the stored text, also a code another tool wrote that the form would refuse: the row's other fields
// stay editable. A currency the user changes is checked like a new one.
TEST_F(TransactionFormTest, EditingShowsTheStoredCurrencyAndKeepsItUnlessItIsChanged) {
  struct Case {
    const char* stored;  // as another tool may write it
    const char* shown;
    const char* after;  // after an edit of the notes
  };
  // The last two show the difference between what is displayed and what is kept: "gbp" appears as
  // GBP and an empty currency as USD, yet both stay in the row as they were.
  const Case cases[] = {
      {"THB", "THB", "THB"}, {"EUR", "EUR", "EUR"}, {"XYZ", "XYZ", "XYZ"},
      {"GBX", "GBX", "GBX"}, {"gbp", "GBP", "gbp"}, {"", "USD", ""},  // none: the first release's rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2), 1.0, "USD"));
    // Written straight into the table, past the form's rules, which would refuse XYZ or an empty
    // text.
    execute_sql(QStringLiteral(R"(UPDATE "transaction" SET currency = '%1' WHERE id = %2)")
                    .arg(QString::fromUtf8(c.stored))
                    .arg(id));
    form.currency_input()->setCurrentText("BTC");  // what the form showed before plays no part
    form.load_transaction(*fetch(id));
    EXPECT_EQ(form.currency_input()->currentText(), c.shown);
    // Displaying GBP for a stored "gbp", or USD for none, must not count as an edit by the user.
    EXPECT_FALSE(form.has_unsaved_edits());

    form.notes_input()->setPlainText("checked");
    boxes.boxes.clear();
    form.submit_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Transaction Updated") << boxes.boxes[0].text.toStdString();
    // Reads the column itself instead of going through fetch, so the comparison is with the raw
    // stored text.
    EXPECT_EQ(query_text(R"(SELECT currency FROM "transaction" WHERE id = ?)", {id}), c.after);
    EXPECT_EQ(fetch(id)->notes, "checked");
    remove(id);
  }

  // Changed, the code another tool wrote gives way only to one the rules take.
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2), 1.0, "XYZ"));
  form.load_transaction(*fetch(id));
  // UDS is neither the loaded text nor a known code. Being unchanged is what let XYZ through
  // before, so this one is checked and refused.
  form.currency_input()->setCurrentText("UDS");
  boxes.boxes.clear();
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text.toStdString(), NOT_A_CODE);
  EXPECT_EQ(fetch(id)->currency, "XYZ");
  EXPECT_TRUE(in_edit_mode());
  // The form is still in edit mode after the refusal, so a valid code can be entered and saved at
  // once. The list of boxes was not cleared, hence the second box below.
  form.currency_input()->setCurrentText(" sek");
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "Transaction Updated");
  EXPECT_EQ(fetch(id)->currency, "SEK");
}

// Types -----------------------------------------------------------------------------------------

// Each type stores its own fields and, for the others, what the file's layout gives that type: a
// figure typed into a field another type shows is never stored with it.
TEST_F(TransactionFormTest, EachTypeSavesItsOwnFieldsAndNothingFromHiddenOnes) {
  // Gives KO an earlier purchase in USD, so that the currency the split takes later can be told
  // apart from this one.
  store(make_transaction("KO", "Stock", 10, 60, QDate(2024, 1, 2), 0, "USD"));
  struct Case {
    const char* type;
    std::function<void(TransactionFormWidget&)> fill_type;
    std::function<void(const Transaction&)> check;
  };
  // The order of the cases matters: the split is expected to take EUR from the sell stored by the
  // first case. Without that sell, the only trade of KO would be the purchase in USD.
  const Case cases[] = {
      {"SELL",
       [](TransactionFormWidget& f) {
         f.quantity_input()->setValue(4);
         f.unit_price_input()->setValue(65.5);
         f.fees_input()->setValue(1);
         f.currency_input()->setCurrentText("EUR");
       },
       [](const Transaction& t) {
         EXPECT_EQ(t.quantity, Decimal(4));
         EXPECT_EQ(t.unit_price, Decimal::from_double(65.5));
         EXPECT_EQ(t.fees, Decimal(1));
         EXPECT_EQ(t.currency, "EUR");
         EXPECT_EQ(t.amount, std::nullopt);
         EXPECT_EQ(t.split_ratio_new, std::nullopt);
       }},
      {"DIVIDEND",
       [](TransactionFormWidget& f) {
         f.amount_input()->setValue(12.5);
         f.tax_withheld_input()->setValue(1.875);
       },
       [](const Transaction& t) {
         // The hidden quantity of 3, price of 61 and fee of 2 are still on the form, but a
         // dividend stores zeros in their place.
         EXPECT_EQ(t.quantity, Decimal());
         EXPECT_EQ(t.unit_price, Decimal());
         EXPECT_EQ(t.fees, Decimal());
         EXPECT_EQ(t.amount, Decimal::from_double(12.5));
         EXPECT_EQ(t.tax_withheld, Decimal::from_double(1.875));
         EXPECT_EQ(t.currency, "USD");
         EXPECT_EQ(t.split_ratio_new, std::nullopt);
       }},
      {"SPLIT",
       [](TransactionFormWidget& f) {
         f.split_new_input()->setValue(5);
         f.split_old_input()->setValue(1);
       },
       [](const Transaction& t) {
         EXPECT_EQ(t.quantity, Decimal());
         EXPECT_EQ(t.unit_price, Decimal());
         EXPECT_EQ(t.fees, Decimal());
         EXPECT_EQ(t.split_ratio_new, Decimal(5));
         EXPECT_EQ(t.split_ratio_old, Decimal(1));
         EXPECT_EQ(t.amount, std::nullopt);
         // Absent, not zero, although the hidden tax field holds 1. Amount and tax have no value
         // at all on a type that lacks them.
         EXPECT_EQ(t.tax_withheld, std::nullopt);
         EXPECT_EQ(t.currency, "EUR");  // of the symbol's latest trade, the sell, not the hidden field's
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Every field filled first, then the type picked: the hidden ones keep their values on screen.
    fill(QStringLiteral("ko"), QStringLiteral("Stock"), 3, 61, 2, QStringLiteral("USD"), QStringLiteral("memo"),
         QDate(2024, 2, 1));
    form.amount_input()->setValue(7);
    form.tax_withheld_input()->setValue(1);
    form.split_new_input()->setValue(3);
    form.split_old_input()->setValue(2);
    form.type_input()->setCurrentText(c.type);
    // Runs after the type is picked and overwrites just the fields this type shows; the hidden
    // ones keep the values set above.
    c.fill_type(form);
    boxes.boxes.clear();
    form.submit_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Transaction Saved") << boxes.boxes[0].text.toStdString();
    // The row just inserted comes last.
    const Transaction stored = all_transactions().back();
    EXPECT_EQ(transaction_type_text(stored.type), c.type);
    EXPECT_EQ(stored.symbol, "KO");
    EXPECT_EQ(stored.transaction_date, QDate(2024, 2, 1));
    EXPECT_EQ(stored.notes, "memo");
    c.check(stored);
    // The form is ready for the next entry, a buy.
    EXPECT_EQ(form.type_input()->currentText(), "BUY");
    EXPECT_FALSE(form.quantity_input()->isHidden());
  }
  // The purchase stored at the start plus one row for each of the three cases.
  EXPECT_EQ(all_transactions().size(), 4u);
}

// Each type is judged by the fields it shows. All cases start with quantity and price at 0, which
// would fail as a buy, so a message about amounts or shares proves that the type's own rules were
// used.
TEST_F(TransactionFormTest, EachTypesRulesReadItsOwnFields) {
  struct Case {
    const char* type;
    std::function<void(TransactionFormWidget&)> fill_type;
    const char* message;
  };
  // The limits are strict: a tax of 5 on a dividend of 5 is refused because it has to be less, and
  // 2 new for 2 old shares counts as a 1:1 split. With everything else at 0, the sell reports its
  // price and the first split its new shares.
  const Case cases[] = {
      {"SELL", [](TransactionFormWidget& f) { f.quantity_input()->setValue(1); }, "Sale price must be greater than 0."},
      {"DIVIDEND", [](TransactionFormWidget& f) { f.tax_withheld_input()->setValue(1); },
       "Dividend amount must be greater than 0."},
      {"DIVIDEND",
       [](TransactionFormWidget& f) {
         f.amount_input()->setValue(5);
         f.tax_withheld_input()->setValue(5);
       },
       "Tax withheld must be less than the dividend amount."},
      {"SPLIT", [](TransactionFormWidget& f) { f.split_old_input()->setValue(1); },
       "New shares must be greater than 0."},
      {"SPLIT",
       [](TransactionFormWidget& f) {
         f.split_new_input()->setValue(2);
         f.split_old_input()->setValue(2);
       },
       "New shares and old shares must differ: a 1:1 split changes nothing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    form.exit_edit_mode();  // a fresh form
    fill(QStringLiteral("KO"), QStringLiteral("Stock"), 0, 0);
    form.type_input()->setCurrentText(c.type);
    c.fill_type(form);
    boxes.boxes.clear();
    form.submit_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Invalid Transaction");
    EXPECT_EQ(boxes.boxes[0].text, c.message);
    EXPECT_EQ(form.type_input()->currentText(), c.type);  // the entry stays for correcting
  }
  EXPECT_TRUE(all_transactions().empty());
}

// A stored row of each type opens with its type and fields; a save that changes only the notes
// writes its figures back bit for bit, and a changed figure is stored as entered.
TEST_F(TransactionFormTest, EditingEachTypeLoadsItsFieldsAndKeepsWhatWasLeftAsLoaded) {
  // The sum is 0.30000000000000004. The field shows 0.3, and reading that back gives the
  // neighbouring double.
  const double odd = 0.1 + 0.2;  // no 8-decimal text gives this double back
  const Transaction sell =
      TransactionBuilder("KO").sell().quantity(odd).unit_price(70).date(QDate(2024, 3, 1)).currency("EUR");
  const Transaction dividend = TransactionBuilder("KO").dividend(odd, 0.1).date(QDate(2024, 3, 2)).currency("EUR");
  const std::int64_t buy_id = store(make_transaction("KO", "Stock", 10, 60, QDate(2024, 1, 2)));
  const std::int64_t sell_id = store(sell);
  const std::int64_t dividend_id = store(dividend);
  const std::int64_t split_id = store(TransactionBuilder("KO").split(3, 2).date(QDate(2024, 3, 3)));
  ASSERT_GT(buy_id, 0);

  struct Case {
    std::int64_t id;
    const char* type;
    QDoubleSpinBox* shown_field;
    const char* shown_text;
    QDoubleSpinBox* hidden_field;
  };
  // For each row, one field its type shows with the exact text expected, and one field of another
  // type that has to stay hidden. 0.3 stands for the sum above, rounded to 8 decimals.
  const Case cases[] = {
      {sell_id, "SELL", form.quantity_input(), "0.3", form.amount_input()},
      {dividend_id, "DIVIDEND", form.amount_input(), "0.3", form.quantity_input()},
      {split_id, "SPLIT", form.split_new_input(), "3", form.unit_price_input()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Transaction before = *fetch(c.id);
    form.load_transaction(before);
    EXPECT_TRUE(in_edit_mode());
    EXPECT_EQ(form.type_input()->currentText(), c.type);
    EXPECT_EQ(c.shown_field->text(), c.shown_text);
    EXPECT_FALSE(c.shown_field->isHidden());
    EXPECT_TRUE(c.hidden_field->isHidden());
    // Rounding for display must not make a freshly loaded record look edited.
    EXPECT_FALSE(form.has_unsaved_edits());

    form.notes_input()->setPlainText(QStringLiteral("checked"));
    boxes.boxes.clear();
    form.submit_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Transaction Updated") << boxes.boxes[0].text.toStdString();
    const Transaction after = *fetch(c.id);
    EXPECT_EQ(after.notes, "checked");
    EXPECT_EQ(after.type, before.type);
    // Compares the bits of the two doubles, so even the step from 0.30000000000000004 to 0.3 would
    // be noticed.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(after.quantity.to_double()),
              std::bit_cast<std::uint64_t>(before.quantity.to_double()));
    EXPECT_EQ(after.amount, before.amount);
    EXPECT_EQ(after.tax_withheld, before.tax_withheld);
    EXPECT_EQ(after.split_ratio_new, before.split_ratio_new);
    EXPECT_EQ(after.split_ratio_old, before.split_ratio_old);
    EXPECT_EQ(after.currency, before.currency);
    EXPECT_EQ(after.created_at, before.created_at);
  }

  // A changed figure is stored as entered.
  form.load_transaction(*fetch(dividend_id));
  // The tax was 0.1. Changing it to 0 stores a zero, not an absent value, and the untouched amount
  // keeps its full precision.
  form.tax_withheld_input()->setValue(0);
  form.submit_button()->click();
  EXPECT_EQ(fetch(dividend_id)->tax_withheld, Decimal());
  EXPECT_EQ(fetch(dividend_id)->amount, Decimal::from_double(odd));
  form.load_transaction(*fetch(split_id));
  // Turns 3:2 into 3:1. Only the old shares were changed, so the new shares stay 3.
  form.split_old_input()->setValue(1);
  form.submit_button()->click();
  EXPECT_EQ(fetch(split_id)->split_ratio_new, Decimal(3));
  EXPECT_EQ(fetch(split_id)->split_ratio_old, Decimal(1));
}

// A stored row may be corrected into another type; it is then stored in that type's shape.
TEST_F(TransactionFormTest, AnEditMayChangeTheType) {
  const std::int64_t id = store(TransactionBuilder("KO").dividend(12.5, 1).date(QDate(2024, 3, 2)));
  form.load_transaction(*fetch(id));
  form.type_input()->setCurrentText("BUY");
  // Picking another type is an unsaved edit by itself, even before a figure is entered.
  EXPECT_TRUE(form.has_unsaved_edits());
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The record was a dividend and brought no quantity along, so the rules of a buy stop the save
  // first.
  EXPECT_EQ(boxes.boxes[0].text, "Quantity must be greater than 0.");

  form.quantity_input()->setValue(2);
  form.unit_price_input()->setValue(60);
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "Transaction Updated");
  const Transaction after = *fetch(id);
  EXPECT_EQ(after.type, TransactionType::Buy);
  EXPECT_EQ(after.quantity, Decimal(2));
  // The amount of 12.5 and the tax of 1 are dropped, because a buy has neither.
  EXPECT_EQ(after.amount, std::nullopt);
  EXPECT_EQ(after.tax_withheld, std::nullopt);
}

// A type word another tool wrote that is none of the four is never saved over as a buy unasked:
// the user picks the type first.
TEST_F(TransactionFormTest, AnUnreadableStoredTypeMustBePickedBeforeSaving) {
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2)));
  // Type words are matched with their case, so lower-case "dividend" is not one of the four.
  execute_sql(QStringLiteral(R"(UPDATE "transaction" SET type = 'dividend' WHERE id = %1)").arg(id));
  form.load_transaction(*fetch(id));
  EXPECT_TRUE(form.detection_label()->text().contains("The stored type 'dividend' is not a transaction type."));
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "The stored type 'dividend' is not a transaction type. Enter the type before saving.");
  // The refused save left the stored word alone.
  EXPECT_EQ(query_text(R"(SELECT type FROM "transaction" WHERE id = ?)", {id}), "dividend");

  form.type_input()->setCurrentText("BUY");
  // QComboBox emits activated when a user picks an entry, not when code sets one. It is emitted by
  // hand so that the form sees a pick, even if BUY was already displayed.
  emit form.type_input()->activated(form.type_input()->currentIndex());
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "Transaction Updated");
  EXPECT_EQ(fetch(id)->type, TransactionType::Buy);
  // The save has replaced the unreadable word, so nothing unreadable is reported for the row any
  // more.
  EXPECT_TRUE(fetch(id)->unreadable_values.empty());
}

// Amounts are typed key by key, so the input check of the spin boxes takes part, not just their
// setters.
TEST_F(TransactionFormTest, TypedAmountsKeepEightDecimals) {
  form.symbol_input()->setText("BTC-USD");
  form.asset_type_input()->setCurrentText("Crypto");
  struct Case {
    const char* name;
    QDoubleSpinBox* spin;
    const char* typed;
    const char* shown;
    double value;
  };
  const Case cases[] = {
      {"quantity", form.quantity_input(), "0.00012345", "0.00012345", 0.00012345},
      {"unit price", form.unit_price_input(), "43250.12345678", "43250.12345678", 43250.12345678},
      {"fees", form.fees_input(), "0.00000125", "0.00000125", 0.00000125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the old text selected, the first key replaces it.
    c.spin->selectAll();
    QTest::keyClicks(c.spin, c.typed);
    // Makes the spin box turn its text into the value now, as it would when the focus leaves it.
    c.spin->interpretText();
    EXPECT_EQ(c.spin->text(), c.shown);
    // An exact comparison is intended: the typed text has to give the same double as the literal.
    EXPECT_EQ(c.spin->value(), c.value);
  }
  form.submit_button()->click();
  const auto stored = all_transactions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].quantity, Decimal::from_double(0.00012345));
  EXPECT_EQ(stored[0].unit_price, Decimal::from_double(43250.12345678));
  EXPECT_EQ(stored[0].fees, Decimal::from_double(0.00000125));

  // Shown without zeros that carry nothing.
  form.quantity_input()->setValue(2.5);
  // Eight decimals are the limit, not a fixed display width: 2.5 is not shown as 2.50000000.
  EXPECT_EQ(form.quantity_input()->text(), "2.5");
  form.quantity_input()->setValue(3);
  EXPECT_EQ(form.quantity_input()->text(), "3");

  // A ninth decimal is refused, so a quantity below it stays 0.
  form.symbol_input()->setText("BTC-USD");
  form.unit_price_input()->setValue(10);
  form.quantity_input()->selectAll();
  QTest::keyClicks(form.quantity_input(), "0.000000001");
  // The keys up to the eighth decimal leave 0.00000000 in the field. The final 1 is turned away,
  // so the value can't round up to something positive.
  EXPECT_EQ(form.quantity_input()->value(), 0.0);
  boxes.boxes.clear();
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Quantity must be greater than 0.");
}

TEST_F(TransactionFormTest, CommaOrPointIsTheDecimalMarkAndNoSeparatorIsDropped) {
  struct Case {
    const char* name;
    QLocale locale;
    const char* typed;
    double value;
  };
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  // Both marks work in both locales, and a comma never groups thousands: "1,000" is 1. A key that
  // doesn't fit is dropped and typing goes on, so "2,5.1" loses its point and gives 2.51, and "3
  // 000" loses its blank and gives 3000.
  const Case cases[] = {
      {"comma, English", english, "1,5", 1.5},
      {"point, English", english, "1.5", 1.5},
      {"comma, German", german, "1,5", 1.5},
      {"point, German", german, "1.5", 1.5},
      {"small BTC amount", english, "0,005", 0.005},
      {"mark first", english, ",25", 0.25},
      {"mark last", english, "7,", 7.0},
      {"thousands look-alike", english, "1,000", 1.0},
      {"second mark refused", english, "2,5.1", 2.51},
      {"blank refused", german, "3 000", 3000.0},
  };
  QDoubleSpinBox* quantity = form.quantity_input();
  const QLocale before = quantity->locale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quantity->setLocale(c.locale);
    // A value no case expects. The first four all expect 1.5, so input that was ignored would
    // otherwise pass on the value of the case before.
    quantity->setValue(9);
    quantity->selectAll();
    QTest::keyClicks(quantity, c.typed);
    // Checked twice: the value has to follow the keys as they are typed, and committing the text
    // must not change it again.
    EXPECT_EQ(quantity->value(), c.value);
    quantity->interpretText();
    EXPECT_EQ(quantity->value(), c.value);
  }
  // The steps below use the same field, so it gets its own locale back.
  quantity->setLocale(before);

  // Typed into every amount field of a BTC purchase, stored as typed.
  fill(QStringLiteral("BTC-USD"), QStringLiteral("Crypto"), 0, 0, 0, QStringLiteral("BTC"));
  for (const auto& [field, typed] :
       {std::pair{form.quantity_input(), "1,5"}, std::pair{form.unit_price_input(), "2,25"},
        std::pair{form.fees_input(), "0,005"}}) {
    field->selectAll();
    QTest::keyClicks(field, typed);
  }
  // click() does not move the focus, so the figures typed last have to count without the field
  // being left.
  form.submit_button()->click();
  const auto stored = all_transactions();
  ASSERT_EQ(stored.size(), 1u);
  // Compared with decimals made from text, so 2,25 and 0,005 must be stored without a trace of
  // binary rounding.
  EXPECT_EQ(stored[0].quantity, Decimal::from_string("1.5"));
  EXPECT_EQ(stored[0].unit_price, Decimal::from_string("2.25"));
  EXPECT_EQ(stored[0].fees, Decimal::from_string("0.005"));
  EXPECT_EQ(stored[0].currency, "BTC");
}

// A save writes back the stored value of each field the user left alone, not the text the field
// shows. Without this rule, editing the notes would silently round or limit the amounts.
TEST_F(TransactionFormTest, UpdateKeepsTheStoredValueOfEveryFieldLeftAsLoaded) {
  // Values the editors cannot show exactly: beyond 8 decimals, not the nearest double to their
  // 8-decimal text, above the range, blanks around the notes, a currency outside the list.
  const double quantity = 0.1 + 0.2;  // 0.30000000000000004
  // Has no end in decimals: 8 places show 0.33333333, which is another double.
  const double unit_price = 1.0 / 3.0;
  // Twice the maximum of the fees field, which therefore cannot hold it.
  const double fees = 2e6;
  const std::int64_t exact_id = store(make_transaction("ETH-USD", "Crypto", quantity, unit_price, QDate(2022, 2, 2),
                                                       fees, "GBP", QStringLiteral("  spaced  ")));
  const std::int64_t small_id = store(make_transaction("BTC-USD", "Crypto", 0.00012345, 43250.5, QDate(2023, 11, 5),
                                                       1.25, "USD", QStringLiteral("first")));

  // Only the notes change.
  form.load_transaction(*fetch(small_id));
  EXPECT_EQ(form.quantity_input()->text(), "0.00012345");
  // Focus, selection and keys go the way a user's would, so moving through the form must not mark
  // other fields as changed.
  form.notes_input()->setFocus();
  form.notes_input()->selectAll();
  QTest::keyClicks(form.notes_input(), "second");
  form.submit_button()->click();
  const Transaction small = *fetch(small_id);
  EXPECT_EQ(small.notes, "second");
  EXPECT_EQ(small.quantity, Decimal::from_double(0.00012345));
  EXPECT_EQ(small.unit_price, Decimal::from_double(43250.5));
  EXPECT_EQ(small.fees, Decimal::from_double(1.25));
  EXPECT_EQ(small.transaction_date, QDate(2023, 11, 5));

  // Only the notes change, typed, on a record the editors cannot show exactly: the amounts stay
  // bit for bit as stored, not as the fields rounded them.
  form.load_transaction(*fetch(exact_id));
  form.notes_input()->setFocus();
  form.notes_input()->selectAll();
  QTest::keyClicks(form.notes_input(), "reviewed");
  form.submit_button()->click();
  const Transaction noted = *fetch(exact_id);
  EXPECT_EQ(noted.notes, "reviewed");
  // 0.30000000000000004, 1/3 and 2e6 all survive, though the fields can show none of them exactly.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(noted.quantity.to_double()), std::bit_cast<std::uint64_t>(quantity));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(noted.unit_price.to_double()), std::bit_cast<std::uint64_t>(unit_price));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(noted.fees.to_double()), std::bit_cast<std::uint64_t>(fees));
  EXPECT_EQ(noted.currency, "GBP");
  EXPECT_EQ(noted.transaction_date, QDate(2022, 2, 2));
  EXPECT_EQ(noted.symbol, "ETH-USD");
  {
    // Put the notes back as they were for the checks below.
    auto session = test_database().open_session();
    // Starts from the row just read, so the amounts are carried over and only the notes differ.
    Transaction restored = noted;
    restored.notes = QStringLiteral("  spaced  ");
    update_transaction(*session, restored);
    // Without the commit the change would be lost when the session ends, and the form would load
    // "reviewed" again.
    session->commit();
  }

  // Nothing changes: every field written back bit for bit.
  const Transaction before = *fetch(exact_id);
  form.load_transaction(before);
  form.submit_button()->click();
  const Transaction unchanged = *fetch(exact_id);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(unchanged.quantity.to_double()), std::bit_cast<std::uint64_t>(quantity));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(unchanged.unit_price.to_double()), std::bit_cast<std::uint64_t>(unit_price));
  EXPECT_EQ(unchanged.fees, Decimal::from_double(fees));
  EXPECT_EQ(unchanged.currency, "GBP");
  // Newly entered notes are trimmed, but these were not touched and keep their blanks.
  EXPECT_EQ(unchanged.notes, "  spaced  ");
  EXPECT_EQ(unchanged.symbol, before.symbol);

  // A changed field stores what the user entered; the others keep theirs.
  form.load_transaction(*fetch(exact_id));
  form.quantity_input()->selectAll();
  QTest::keyClicks(form.quantity_input(), "0.5");
  form.submit_button()->click();
  const Transaction changed = *fetch(exact_id);
  // Changing one field does not affect how the others are treated: price, fees and currency still
  // come from the stored row.
  EXPECT_EQ(changed.quantity, Decimal::from_double(0.5));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(changed.unit_price.to_double()), std::bit_cast<std::uint64_t>(unit_price));
  EXPECT_EQ(changed.fees, Decimal::from_double(fees));
  EXPECT_EQ(changed.currency, "GBP");
}

TEST_F(TransactionFormTest, LoadEntersEditModeAndUpdateOverwritesTheRecord) {
  const std::int64_t id = store(make_transaction("BTC-USD", "Crypto", 0.123456789, 43250, QDate(2023, 11, 5), 2.5,
                                                 "EUR", QStringLiteral("starter")));
  const Transaction before = *fetch(id);

  form.load_transaction(before);
  EXPECT_TRUE(in_edit_mode());
  EXPECT_EQ(form.editing_transaction_id(), id);
  EXPECT_EQ(form.symbol_input()->text(), "BTC-USD");
  EXPECT_EQ(form.asset_type_input()->currentText(), "Crypto");
  // The ninth decimal is lost on screen only. The quantity is not touched below, so the update has
  // to write 0.123456789 back.
  EXPECT_EQ(form.quantity_input()->text(), "0.12345679");  // shown rounded to 8 decimals
  EXPECT_EQ(form.unit_price_input()->value(), 43250.0);
  EXPECT_EQ(form.fees_input()->value(), 2.5);
  EXPECT_EQ(form.transaction_date_input()->date(), QDate(2023, 11, 5));
  EXPECT_EQ(form.currency_input()->currentText(), "EUR");
  EXPECT_EQ(form.notes_input()->toPlainText(), "starter");
  EXPECT_EQ(form.detection_label()->text(), EDITING);
  // Loading a record is neither a save nor a cancelled edit, so no signal has been emitted so far.
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(cancelled.count(), 0);

  form.unit_price_input()->setValue(44000);
  // Cleared notes are stored as absent, not as an empty text.
  form.notes_input()->clear();
  // As for a new record, the signal has to wait until the box is closed; -1 would show that no box
  // came up.
  int saved_while_box_open = -1;
  boxes.on_box = [&](const MessageBoxRequest&) { saved_while_box_open = saved.count(); };
  form.submit_button()->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Information);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Updated");
  EXPECT_EQ(boxes.boxes[0].text, "Transaction updated successfully.");
  EXPECT_EQ(saved_while_box_open, 0);
  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(cancelled.count(), 0);

  const Transaction after = *fetch(id);
  EXPECT_EQ(after.quantity,
            Decimal::from_double(0.123456789));  // left as loaded: the stored value, not the rounded one
  EXPECT_EQ(after.unit_price, Decimal::from_double(44000.0));
  EXPECT_EQ(after.currency, "EUR");
  EXPECT_FALSE(after.notes.has_value());
  // The update overwrites the existing row and keeps its creation time.
  EXPECT_EQ(after.created_at, before.created_at);
  EXPECT_EQ(all_transactions().size(), 1u);

  EXPECT_TRUE(in_create_mode());
  expect_reset_fields();
}

// An asset type outside the four is displayed as Stock, with a line that says so. Unlike a
// currency left as loaded, it is not written back: saving stores the type displayed, even when the
// user changed nothing.
TEST_F(TransactionFormTest, OlderAssetTypeLoadsAsStockAndSavesTheSelectedType) {
  const std::int64_t id = store(make_transaction("OLDF", "Mutual Fund", 1, 10, QDate(2022, 6, 1)));
  form.load_transaction(*fetch(id));
  EXPECT_EQ(form.asset_type_input()->currentText(), "Stock");
  EXPECT_EQ(form.detection_label()->text(),
            "Existing asset type is no longer supported. Choose Stock, ETF, Bond, or Crypto.");
  form.submit_button()->click();
  EXPECT_EQ(fetch(id)->asset_type, "Stock");
}

// The row disappears between loading and saving. The form warns, does not insert it again, and
// returns to create mode.
TEST_F(TransactionFormTest, UpdateOfVanishedRecordReturnsToCreateModeWithEditCancelled) {
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2)));
  form.load_transaction(*fetch(id));
  remove(id);

  form.quantity_input()->setValue(4);
  form.submit_button()->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
  EXPECT_EQ(boxes.boxes[0].title, "Update Failed");
  EXPECT_EQ(boxes.boxes[0].text, "The selected transaction no longer exists.");
  EXPECT_TRUE(in_create_mode());
  expect_reset_fields();
  // The edit ended without a save, so listeners get edit_cancelled and not transaction_saved.
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(saved.count(), 0);
  EXPECT_TRUE(all_transactions().empty());  // nothing was re-created
}

TEST_F(TransactionFormTest, CancelEditAndExitEditModeLeaveWithoutSaving) {
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2)));
  form.load_transaction(*fetch(id));
  form.quantity_input()->setValue(99);
  // The changed quantity of 99 is discarded without a question.
  form.cancel_edit_button()->click();
  EXPECT_TRUE(in_create_mode());
  expect_reset_fields();
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(fetch(id)->quantity, Decimal::from_double(3.0));

  form.load_transaction(*fetch(id));
  form.exit_edit_mode();
  EXPECT_TRUE(in_create_mode());
  // exit_edit_mode called from code emits the signal just as the button does, so the running count
  // reaches 2.
  EXPECT_EQ(cancelled.count(), 2);
  EXPECT_EQ(saved.count(), 0);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TransactionFormTest, LoadingAnotherRecordSwitchesTheEditedId) {
  const std::int64_t first = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2)));
  const std::int64_t second = store(make_transaction("BND", "Bond", 5, 72, QDate(2024, 1, 3)));
  form.load_transaction(*fetch(first));
  form.quantity_input()->setValue(50);
  // Replaces the unfinished edit without asking. The 50 typed for the first record must not end up
  // in either row.
  form.load_transaction(*fetch(second));
  EXPECT_EQ(form.editing_transaction_id(), second);
  EXPECT_EQ(form.quantity_input()->value(), 5.0);
  form.submit_button()->click();
  EXPECT_EQ(fetch(first)->quantity, Decimal::from_double(3.0));
  EXPECT_EQ(fetch(second)->quantity, Decimal::from_double(5.0));
}

TEST_F(TransactionFormTest, DatabaseErrorOnCreateKeepsTheForm) {
  // The trigger makes SQLite refuse each insert with a known text, which must then appear in the
  // message.
  execute_sql(
      R"(CREATE TRIGGER block_insert BEFORE INSERT ON "transaction" BEGIN SELECT RAISE(ABORT, 'disk says no'); END)");
  fill("AAPL", "Stock", 1, 100, 1.0, "EUR", "memo");
  form.submit_button()->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, "Database Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not save the transaction.\n\n"))
      << boxes.boxes[0].text.toStdString();
  EXPECT_TRUE(boxes.boxes[0].text.contains("disk says no"));
  // After a failed write the form keeps its mode and content, so the user can try again without
  // typing everything anew.
  EXPECT_TRUE(in_create_mode());
  EXPECT_EQ(form.symbol_input()->text(), "AAPL");
  EXPECT_EQ(form.quantity_input()->value(), 1.0);
  EXPECT_EQ(form.currency_input()->currentText(), "EUR");
  EXPECT_EQ(form.notes_input()->toPlainText(), "memo");
  EXPECT_EQ(saved.count(), 0);
  EXPECT_TRUE(all_transactions().empty());
}

TEST_F(TransactionFormTest, DatabaseErrorOnUpdateStaysInEditMode) {
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2)));
  form.load_transaction(*fetch(id));
  // Created after the row is stored and loaded. It blocks updates only, so reading the row back
  // below still works.
  execute_sql(
      R"(CREATE TRIGGER block_update BEFORE UPDATE ON "transaction" BEGIN SELECT RAISE(ABORT, 'locked row'); END)");
  form.quantity_input()->setValue(7);
  form.submit_button()->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, "Database Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not update the transaction.\n\n"));
  EXPECT_TRUE(boxes.boxes[0].text.contains("locked row"));
  EXPECT_TRUE(in_edit_mode());
  EXPECT_EQ(form.editing_transaction_id(), id);
  // The unsaved 7 stays on the form while the row still holds 3.
  EXPECT_EQ(form.quantity_input()->value(), 7.0);
  EXPECT_EQ(fetch(id)->quantity, Decimal::from_double(3.0));
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(cancelled.count(), 0);
}

TEST_F(TransactionFormTest, DatabaseFileThatIsNotADatabaseReportsSaveError) {
  // The file is spoiled after the form was built, so the failure appears during the save.
  spoil_database_file(database.path());

  fill("AAPL", "Stock", 1, 100);
  form.submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Database Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not save the transaction.\n\n"));
  // Some detail has to follow the fixed opening. Its wording is left open, as it doesn't come from
  // a trigger with a known text here.
  EXPECT_GT(boxes.boxes[0].text.size(), QString("Could not save the transaction.\n\n").size());
  EXPECT_EQ(form.symbol_input()->text(), "AAPL");
}

// Detection -----------------------------------------------------------------------------------

TEST_F(TransactionFormTest, DetectNormalisesTheSymbolAndSelectsTheFoundType) {
  // Registered in upper case without blanks: the form normalises the symbol before it asks.
  provider->set_asset_type("VWCE.DE", QStringLiteral("ETF"));
  form.symbol_input()->setText(" vwce.de ");
  // The click returns while the lookup is still pending, which is what makes the busy state below
  // visible.
  form.detect_button()->click();

  // While the lookup runs: busy cursor over the form alone and a line saying so.
  EXPECT_EQ(form.symbol_input()->text(), "VWCE.DE");
  EXPECT_TRUE(shows_busy_cursor(form));
  EXPECT_EQ(form.detection_label()->text(), QString::fromUtf8("Detecting asset type\u2026"));
  finish_page_loads();

  EXPECT_EQ(provider->calls_of("detect_asset_type"), QStringList{"VWCE.DE"});
  EXPECT_EQ(form.asset_type_input()->currentText(), "ETF");
  EXPECT_EQ(form.detection_label()->text(), "Detected: ETF");
  ASSERT_EQ(provider->lookup_threads.size(), 1u);
  // The lookup has to run on another thread than this one, or the window would freeze while it
  // waits for an answer.
  EXPECT_TRUE(provider->all_lookups_off(std::this_thread::get_id()));
  EXPECT_FALSE(shows_busy_cursor(form));
  EXPECT_TRUE(form.submit_button()->isEnabled());
  // The busy cursor belongs to the form. An application-wide one would also cover the other
  // windows.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TransactionFormTest, SaveAskedDuringDetectionWaitsForItsAnswer) {
  // Clicking Save (or Ctrl+Return) right after typing a symbol: the click is kept, not lost, and
  // the record is stored once, with the detected type.
  provider->set_asset_type("VWCE.DE", QStringLiteral("ETF"));
  // Stock is set from code here and so is no pick of the user; the detected ETF may replace it.
  fill(QStringLiteral("vwce.de"), QStringLiteral("Stock"), 3, 100);
  form.detect_button()->click();
  form.submit_button()->click();
  // A second click while the first is waiting must not lead to a second record.
  form.submit_button()->click();
  EXPECT_EQ(saved.count(), 0);
  EXPECT_TRUE(all_transactions().empty());

  // Delivers the answer, and the waiting save then runs with it.
  finish_page_loads();
  EXPECT_EQ(saved.count(), 1);
  const auto stored = all_transactions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].symbol, "VWCE.DE");
  EXPECT_EQ(stored[0].asset_type, "ETF");
}

TEST_F(TransactionFormTest, DetectionThatFindsNothingKeepsTheUsersChoice) {
  provider->set_asset_type("ODD", QStringLiteral("Mutual Fund"));  // not one of the four
  // Two ways to find nothing usable: a symbol the provider doesn't know, and one whose type is not
  // among the four. In both cases Bond has to stay.
  for (const char* symbol : {"UNKNOWN1", "odd"}) {
    SCOPED_TRACE(symbol);
    form.asset_type_input()->setCurrentText("Bond");
    form.symbol_input()->setText(symbol);
    form.detect_button()->click();
    finish_page_loads();
    EXPECT_EQ(form.detection_label()->text(), NOT_DETECTED);
    EXPECT_EQ(form.asset_type_input()->currentText(), "Bond");
  }
}

// A detection whose answer the test holds back until the user has picked a type.
class HeldDetection : public FakeMarketDataProvider {
 public:
  // Keeps the lookup waiting until the test opens it, and tells the test when the lookup has
  // arrived there.
  Gate gate;
  std::optional<QString> detect_asset_type(const QString& symbol) override {
    // Blocks the thread of the lookup, so the test's own thread stays free to press keys
    // meanwhile.
    gate.wait();
    return FakeMarketDataProvider::detect_asset_type(symbol);
  }
};

TEST_F(TransactionFormTest, AnswerArrivingAfterTheUserPickedATypeLeavesThePickAlone) {
  struct Case {
    const char* name;
    bool save_while_waiting;
  };
  for (const Case& c : {Case{"answer, then save", false}, Case{"save waiting for the answer", true}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a gate that is still closed, hence a new provider and a new form.
    auto held = std::make_shared<HeldDetection>();
    held->set_asset_type("BND", QStringLiteral("Bond"));
    TransactionFormWidget late_form(make_test_context(database.path(), held));
    late_form.quantity_input()->setValue(2);
    late_form.unit_price_input()->setValue(70);
    late_form.transaction_date_input()->setDate(QDate(2024, 3, 1));
    late_form.symbol_input()->setText(QStringLiteral("bnd"));
    late_form.detect_button()->click();
    // Makes sure the lookup is under way before the user's pick. Otherwise the pick could come
    // first and the case would test nothing.
    held->gate.wait_for_waiter();

    // Down from Stock picks ETF, as a user would with the keyboard.
    QTest::keyClick(late_form.asset_type_input(), Qt::Key_Down);
    ASSERT_EQ(late_form.asset_type_input()->currentText(), "ETF");
    if (c.save_while_waiting) {
      late_form.submit_button()->click();
      // The save is waiting for the answer, so nothing may be stored yet.
      EXPECT_TRUE(all_transactions().empty());
    }
    // Has to come before finish_page_loads, which would otherwise wait for a lookup that cannot
    // end.
    held->gate.open();
    finish_page_loads();

    // In the other case the waiting save has already run and reset the form, so there is no pick
    // or label left to compare.
    if (!c.save_while_waiting) {
      EXPECT_EQ(late_form.asset_type_input()->currentText(), "ETF");
      EXPECT_EQ(late_form.detection_label()->text(), "Detected: Bond. Your choice, ETF, is kept.");
      late_form.submit_button()->click();
    }
    const auto stored = all_transactions();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].symbol, "BND");
    EXPECT_EQ(stored[0].asset_type, "ETF");
    // Leaves the table empty, so the next case can expect exactly one row again.
    remove(*stored[0].id);
  }
}

TEST_F(TransactionFormTest, AnswerForASymbolNoLongerInTheFieldIsDropped) {
  provider->set_asset_type("BTC-USD", QStringLiteral("Crypto"));
  struct Case {
    const char* name;
    std::function<void()> move_on;
    QString symbol_after;
    QString label_after;
  };
  // Two ways for the symbol to change while its lookup runs. The late Crypto answer has to be
  // ignored both times, with no trace in the type or the label.
  const Case cases[] = {
      {"another symbol typed", [&] { form.symbol_input()->setText("MSFT"); }, "MSFT", HINT},
      {"form reset", [&] { form.exit_edit_mode(); }, "", HINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.asset_type_input()->setCurrentText("Bond");
    // Wipes the text of an earlier case, so the label checked below is that of this case.
    form.detection_label()->setText(HINT);
    form.symbol_input()->setText("btc-usd");
    form.detect_button()->click();
    // Runs after the click has returned and before the answer is delivered by finish_page_loads.
    c.move_on();
    finish_page_loads();
    EXPECT_EQ(form.symbol_input()->text(), c.symbol_after);
    EXPECT_EQ(form.detection_label()->text(), c.label_after);
    EXPECT_NE(form.asset_type_input()->currentText(), "Crypto");
    EXPECT_TRUE(form.submit_button()->isEnabled());
    // A dropped answer still has to end the busy state, or the form would look as if it were
    // waiting forever.
    EXPECT_FALSE(shows_busy_cursor(form));
  }
}

TEST_F(TransactionFormTest, DetectionThatThrowsIsTreatedAsNotFound) {
  // Registered in upper case, as the form asks for the normalised symbol.
  provider->throw_for("BOOM");
  form.asset_type_input()->setCurrentText("Crypto");
  form.symbol_input()->setText("boom");
  form.detect_button()->click();
  finish_page_loads();
  // The exception must not leave the lookup: it ends like a symbol nobody knows, without a message
  // box of its own being required.
  EXPECT_EQ(form.detection_label()->text(), NOT_DETECTED);
  EXPECT_EQ(form.asset_type_input()->currentText(), "Crypto");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(TransactionFormTest, BlankSymbolMakesNoLookup) {
  provider->set_asset_type("AAPL", QStringLiteral("Stock"));
  form.symbol_input()->setText("AAPL");
  form.detect_button()->click();
  finish_page_loads();
  // Puts a result into the label first, so that the blank symbol has something to clear.
  ASSERT_EQ(form.detection_label()->text(), "Detected: Stock");

  form.symbol_input()->setText("   ");
  form.detect_button()->click();
  finish_page_loads();
  EXPECT_EQ(form.symbol_input()->text(), "");
  EXPECT_EQ(form.detection_label()->text(), HINT);
  // Still the one call for AAPL; the blank symbol never reached the provider.
  EXPECT_EQ(provider->calls_of("detect_asset_type"), QStringList{"AAPL"});
}

TEST_F(TransactionFormTest, SymbolsOfThirtyTwoCharactersSaveAndLongerOnesAreNeverLookedUp) {
  const QString longest = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");  // 32
  ASSERT_EQ(longest.size(), 32);
  // One character too many makes 33. The label gives the reason at once and the provider is not
  // asked.
  form.symbol_input()->setText(longest + "6");
  form.detect_button()->click();
  finish_page_loads();
  EXPECT_EQ(form.detection_label()->text(), "Symbol must be at most 32 characters.");
  EXPECT_TRUE(provider->calls_of("detect_asset_type").isEmpty());

  // 34 characters with the blanks around it, 32 without them. The length is judged after trimming,
  // so this one is accepted.
  fill(" " + longest.toLower() + " ", "ETF", 2, 3);
  form.submit_button()->click();
  finish_page_loads();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Saved");
  const auto stored = all_transactions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].symbol, longest);
}

TEST_F(TransactionFormTest, FinishingTheSymbolEditRunsDetectionAndOverridesTheChoice) {
  provider->set_asset_type("BND", QStringLiteral("Bond"));
  form.asset_type_input()->setCurrentText("Crypto");
  form.symbol_input()->setText("bnd");
  // Return makes the line edit report that editing is finished, which setText alone does not. That
  // report starts the detection, without the Detect button.
  QTest::keyClick(form.symbol_input(), Qt::Key_Return);
  finish_page_loads();
  EXPECT_EQ(form.symbol_input()->text(), "BND");
  // Crypto was set from code before the lookup, so it does not count as a pick made while waiting
  // and gives way to the answer.
  EXPECT_EQ(form.asset_type_input()->currentText(), "Bond");
  EXPECT_EQ(form.detection_label()->text(), "Detected: Bond");
}

// Loading a record and resetting the form both change the symbol field from code. Neither may cost
// a lookup, or loading could replace the stored asset type.
TEST_F(TransactionFormTest, ProgrammaticSymbolChangesRunNoDetection) {
  const std::int64_t id = store(make_transaction("AAPL", "Stock", 1, 1, QDate(2024, 1, 1)));
  form.load_transaction(*fetch(id));
  form.exit_edit_mode();
  EXPECT_TRUE(provider->calls().empty());
}

TEST_F(TransactionFormTest, DetectionInEditModeReplacesTheStoredType) {
  provider->set_asset_type("VTI", QStringLiteral("ETF"));
  const std::int64_t id = store(make_transaction("VTI", "Stock", 1, 1, QDate(2024, 1, 1)));
  form.load_transaction(*fetch(id));
  // Asking for a detection explicitly does replace the type of a loaded record, and the save then
  // stores it.
  form.detect_button()->click();
  finish_page_loads();
  EXPECT_EQ(form.asset_type_input()->currentText(), "ETF");
  EXPECT_EQ(form.detection_label()->text(), "Detected: ETF");
  EXPECT_TRUE(in_edit_mode());
  form.submit_button()->click();
  EXPECT_EQ(fetch(id)->asset_type, "ETF");
}

// The date field as a user fills it: into the year first (by click or select all), then the text as shown.
TEST_F(TransactionFormTest, TypedPastedAndPickedDatesAreStoredAsEntered) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QDateEdit* date = form.transaction_date_input();

  struct Case {
    const char* typed;
    QDate expected;
  };
  // With dashes, without separators, and with one-digit months and days. Each target has to be
  // reachable from the starting date while its year, month and day are typed one after another.
  const Case cases[] = {
      {"2025-03-07", QDate(2025, 3, 7)}, {"2026-12-10", QDate(2026, 12, 10)}, {"2024-11-30", QDate(2024, 11, 30)},
      {"20250307", QDate(2025, 3, 7)},   {"2025-3-7", QDate(2025, 3, 7)},     {"2023-1-15", QDate(2023, 1, 15)},
  };
  for (const bool by_click : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(by_click ? "click: " : "select all: ") + c.typed);
      // Each case starts from the same date, so that sections left over from the case before
      // cannot help it.
      date->setDate(QDate(2024, 6, 14));
      date->setFocus();
      if (by_click) {
        auto* text = date->findChild<QLineEdit*>();
        // Four pixels from the left edge lies in the first section, the year.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, text->height() / 2));  // into the year
      } else {
        date->selectAll();
      }
      QTest::keyClicks(date, QString::fromUtf8(c.typed));
      // Compared as ISO text, which makes a failure readable.
      EXPECT_EQ(date->date().toString(Qt::ISODate), c.expected.toString(Qt::ISODate));
    }
  }

  // Pasted over the whole field.
  QApplication::clipboard()->setText(QStringLiteral("2025-03-07"));
  date->setDate(QDate(2024, 6, 14));
  date->setFocus();
  date->selectAll();
  QTest::keyClick(date, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(date->date(), QDate(2025, 3, 7));

  // Picked in the calendar pop-up.
  date->calendarWidget()->setSelectedDate(QDate(2026, 12, 10));
  // Selecting a date from code does not emit clicked, so the signal is emitted by hand in place of
  // the mouse.
  emit date->calendarWidget()->clicked(QDate(2026, 12, 10));
  EXPECT_EQ(date->date(), QDate(2026, 12, 10));

  // And what is shown is what gets stored.
  form.symbol_input()->setText("AAPL");
  form.quantity_input()->setValue(1);
  form.unit_price_input()->setValue(10);
  date->setFocus();
  date->selectAll();
  QTest::keyClicks(date, "2023-03-07");
  // The date field still has the focus, so the typed date has to be its value before the field is
  // left.
  form.submit_button()->click();
  const auto stored = all_transactions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].transaction_date, QDate(2023, 3, 7));
}

// Layout ---------------------------------------------------------------------------------------

// Every field's rectangle lies inside the form.
void expect_fields_inside(const TransactionFormWidget& form) {
  // Lists the fields of all types together; the loop skips those that the current type hides.
  const QWidget* fields[] = {
      form.type_input(),      form.symbol_input(),     form.detect_button(),          form.asset_type_input(),
      form.quantity_input(),  form.unit_price_input(), form.amount_input(),           form.tax_withheld_input(),
      form.split_new_input(), form.split_old_input(),  form.transaction_date_input(), form.fees_input(),
      form.currency_input(),  form.notes_input(),      form.submit_button()};
  for (const QWidget* field : fields) {
    if (field->isHidden()) {
      continue;  // not a field of the type shown
    }
    // The fields can sit inside nested containers, so their positions are mapped to the form
    // before they are compared with its rectangle.
    const QRect rect(field->mapTo(&form, QPoint(0, 0)), field->size());
    EXPECT_TRUE(form.rect().contains(rect)) << field->metaObject()->className() << " at " << rect.x() << "," << rect.y()
                                            << " " << rect.width() << "x" << rect.height() << " in " << form.width();
    // Lying inside is not enough: a field squeezed below its minimum hint would cut off its own
    // content.
    EXPECT_GE(field->width(), field->minimumSizeHint().width()) << field->metaObject()->className();
  }
}

TEST_F(TransactionFormTest, NarrowFormStacksItsFieldsInOneColumnAndWideOneUsesTwo) {
  // The narrowest width the form accepts, at which two columns must no longer be used.
  const int least = form.minimumSizeHint().width();
  form.resize(least, 900);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Lets the resize and the new arrangement take effect before the grid is read.
  QCoreApplication::processEvents();
  ASSERT_FALSE(form.is_two_columns()) << least << " " << form.width() << " " << form.sizeHint().width();
  const QGridLayout* grid = field_grid(form);
  // The single column takes the pairs row by row, left before right: Type, Transaction Date,
  // Symbol, Asset Type and so on.
  EXPECT_EQ(labels_in_column(grid, 0), (QStringList{"Type", "Transaction Date", "Symbol", "Asset Type", "Quantity",
                                                    "Unit Price", "Fees", "Currency", "Detection", "Notes"}));
  for (int row = 0; row < grid->rowCount(); ++row) {
    // In one column, nothing may remain in the label column of the right half.
    EXPECT_EQ(grid->itemAtPosition(row, 2), nullptr);
  }
  EXPECT_EQ(grid->itemAtPosition(4, 1)->widget(), form.quantity_input());
  EXPECT_EQ(grid->itemAtPosition(9, 1)->widget(), form.notes_input());
  expect_fields_inside(form);

  // Wide enough again: the two-column grid comes back.
  form.resize(1100, 600);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.is_two_columns());
  // Asset Type was in row 3 of the single column and is now in row 1, beside the symbol.
  EXPECT_EQ(field_grid(form)->itemAtPosition(1, 3)->widget(), form.asset_type_input());
  EXPECT_EQ(field_grid(form)->itemAtPosition(5, 3)->widget(), form.notes_input());
  expect_fields_inside(form);
}

// A type picked on a form already on screen: its fields in the grid, nothing cut off or left in
// the way, at the narrowest width and in a wide window alike.
TEST_F(TransactionFormTest, EveryTypesFieldsFitWhenPickedOnScreen) {
  form.resize(1100, 900);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // 0 stands for the narrowest width, which is asked for only after the type is picked, because it
  // may differ from type to type.
  for (const int width : {1100, 0}) {
    for (const TypeLayout& layout : type_layouts()) {
      SCOPED_TRACE(std::string(layout.type) + " at " + std::to_string(width));
      form.type_input()->setCurrentText(layout.type);
      form.resize(width > 0 ? width : form.minimumSizeHint().width(), 900);
      QCoreApplication::processEvents();
      EXPECT_EQ(form.is_two_columns(), width > 0);
      // The form must not be lower than its fields need, also after a type with more rows is
      // picked.
      EXPECT_GE(form.height(), form.minimumSizeHint().height());
      for (QWidget* field : layout.shown(form)) {
        // The form is on screen here, so isVisible can be asked directly.
        EXPECT_TRUE(field->isVisible());
      }
      for (QWidget* field : layout.hidden(form)) {
        EXPECT_FALSE(field->isVisible());
      }
      expect_fields_inside(form);
    }
  }
}

// Keyboard -------------------------------------------------------------------------------------

class TransactionFormKeysTest : public TransactionFormTest {
 protected:
  // Key events go to the widget with the focus, which needs a shown and active window. A failed
  // ASSERT in SetUp makes GoogleTest skip the test body.
  void SetUp() override {
    TransactionFormTest::SetUp();
    form.resize(900, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
};

TEST_F(TransactionFormKeysTest, TabLeavesTheNotesAndCtrlTabTypesATab) {
  form.notes_input()->setFocus();
  QTest::keyClicks(form.notes_input(), "a");
  // Plain Tab moves the focus on, so Ctrl+Tab is the way to put a tab character into the notes.
  QTest::keyClick(form.notes_input(), Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyClicks(form.notes_input(), "b");
  EXPECT_EQ(form.notes_input()->toPlainText(), "a\tb");
  EXPECT_TRUE(form.notes_input()->hasFocus());

  QTest::keyClick(form.notes_input(), Qt::Key_Tab);
  EXPECT_FALSE(form.notes_input()->hasFocus());
  EXPECT_EQ(form.notes_input()->toPlainText(), "a\tb");
  EXPECT_TRUE(form.submit_button()->hasFocus());  // Cancel Edit is hidden in create mode

  form.notes_input()->setFocus();
  // Shift+Tab leaves the notes as well, backwards to the currency field, and also types nothing.
  QTest::keyClick(form.notes_input(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(form.currency_input()->hasFocus());
  EXPECT_EQ(form.notes_input()->toPlainText(), "a\tb");
}

// The shortcut has to win over what the field itself does with Return, such as starting a new line
// in the notes. The keypad's Enter is a key of its own and is tried too.
TEST_F(TransactionFormKeysTest, CtrlReturnSavesFromAnyField) {
  struct Case {
    const char* name;
    QWidget* field;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"symbol", form.symbol_input(), Qt::Key_Return, Qt::ControlModifier},
      {"asset type", form.asset_type_input(), Qt::Key_Return, Qt::ControlModifier},
      {"quantity", form.quantity_input(), Qt::Key_Return, Qt::ControlModifier},
      {"date", form.transaction_date_input(), Qt::Key_Return, Qt::ControlModifier},
      {"currency", form.currency_input(), Qt::Key_Return, Qt::ControlModifier},
      {"notes", form.notes_input(), Qt::Key_Return, Qt::ControlModifier},
      {"fees, keypad Enter", form.fees_input(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each save resets the form, so it is filled again for every field.
    fill(QStringLiteral("KO"), QStringLiteral("Stock"), 2, 60, 0, QStringLiteral("USD"), QStringLiteral("memo"));
    c.field->setFocus();
    // The focus may sit on an inner editor instead of the listed widget itself, so an ancestor
    // counts as well.
    ASSERT_TRUE(c.field->hasFocus() || c.field->isAncestorOf(QApplication::focusWidget()));
    boxes.boxes.clear();
    // Sent to the widget that has the focus, as the window system would do.
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    ++expected;
    // Exactly one more row for each shortcut; a save that ran twice would show here.
    ASSERT_EQ(all_transactions().size(), expected);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Transaction Saved");
    EXPECT_EQ(all_transactions().back().notes, "memo");  // no line break typed into the notes
  }
  EXPECT_EQ(saved.count(), static_cast<int>(expected));
}

TEST_F(TransactionFormKeysTest, EscapeLeavesEditModeAndOtherwiseDoesNothing) {
  const std::int64_t id = store(make_transaction("KO", "Stock", 3, 60, QDate(2024, 1, 2)));
  form.load_transaction(*fetch(id));
  form.quantity_input()->setFocus();
  form.quantity_input()->selectAll();
  QTest::keyClicks(form.quantity_input(), "9");
  // Escape pressed inside a field has to reach the form. It ends the edit like the cancel button,
  // and the typed 9 is not saved.
  QTest::keyClick(form.quantity_input(), Qt::Key_Escape);
  EXPECT_TRUE(in_create_mode());
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(fetch(id)->quantity, Decimal::from_double(3.0));

  // In create mode Escape leaves what was typed alone.
  form.symbol_input()->setFocus();
  QTest::keyClicks(form.symbol_input(), "AB");
  QTest::keyClick(form.symbol_input(), Qt::Key_Escape);
  EXPECT_EQ(form.symbol_input()->text(), "AB");
  // Still the one signal from the edit above: in create mode there is nothing to cancel.
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TransactionFormKeysTest, LeavingTheSymbolOfALoadedRecordRunsNoDetection) {
  const std::int64_t id = store(make_transaction("VTI", "Stock", 1, 1, QDate(2024, 1, 1)));
  form.load_transaction(*fetch(id));
  form.focus_first_field();
  EXPECT_TRUE(form.symbol_input()->hasFocus());
  // Tab ends the editing of the symbol field, which starts a detection for a newly typed symbol.
  // Here the symbol is still the loaded one, so the stored type must not be looked up or replaced.
  QTest::keyClick(form.symbol_input(), Qt::Key_Tab);
  EXPECT_FALSE(form.symbol_input()->hasFocus());
  EXPECT_TRUE(provider->calls_of("detect_asset_type").isEmpty());
  EXPECT_EQ(form.asset_type_input()->currentText(), "Stock");
}

}  // namespace
}  // namespace tallyvane
