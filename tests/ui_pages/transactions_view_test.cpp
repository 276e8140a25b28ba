/*
 * Drives the transactions page, and its table model alone, over a temporary database and checks
 * cells, form state, recorded message boxes and stored rows. The usual path is to store records,
 * call open_view(), act through the widgets and read the result back from both the table and the
 * database. Order matters: a record stored before open_view() is part of the first load, while one
 * stored, changed or removed afterwards stands for work done elsewhere and shows up at a reload.
 * Later fixtures build on the first one: one shows the page in a real window for layout, focus and
 * wheel checks, another drives sells, splits and deletes against the quantity held. A separate
 * fixture feeds the model through a counting reader to pin down when blocks are read.
 */
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <bit>
#include <stdexcept>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include "support/core/wheel.h"
#include <memory>

#include "app/ui/views/transactions_table_model.h"
#include "app/db/database_error.h"
#include "app/ui/views/transactions_view.h"
#include "app/domain/ledger.h"
#include "app/ui/widgets/transaction_form_widget.h"
#include "page_test_support.h"
#include "support/core/case_name.h"
#include "support/core/hostile_rows.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// Reads through the model rather than the painted view, so it works without showing the page. A
// role with no value gives an invalid QVariant, which turns into an empty string; the tests rely
// on that to say that a cell has no tooltip.
QString cell(const QTableView* table, int row, int column, int role = Qt::DisplayRole) {
  return table->model()->data(table->model()->index(row, column), role).toString();
}

int row_count(const QTableView* table) { return table->model()->rowCount(); }

// Asks for every row, so on a long table this walks through all of the model's blocks from top to
// bottom. Some tests use it for just that effect.
QStringList column(const QTableView* table, int index) {
  QStringList texts;
  for (int row = 0; row < row_count(table); ++row) {
    texts << cell(table, row, index);
  }
  return texts;
}

QStringList row_texts(const QTableView* table, int row) {
  QStringList texts;
  for (int c = 0; c < table->model()->columnCount(); ++c) {
    texts << cell(table, row, c);
  }
  return texts;
}

// Finds the row by the whole text of the ID column, so 1 does not match 10. Returns -1 when the id
// is not shown, which a delete test uses as proof that the row has gone; other callers need the
// row to be there.
int row_of_id(const QTableView* table, std::int64_t id) {
  return static_cast<int>(column(table, 0).indexOf(QString::number(id)));
}

// Holds the database, the recorded message boxes, the provider and the page for one test. The view
// pointer is null until open_view() has run, so table(), form(), table_model() and has_selection()
// may be called only after it.
class TransactionsViewTest : public ::testing::Test {
 protected:
  // Amounts are compared as literal text such as "61.25", so the number format must not follow the
  // locale of the machine that runs the tests.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }

  // Builds the page over whatever the database holds now.
  TransactionsView& open_view() {
    // If the constructor throws, the assignment does not happen, view keeps its old value and the
    // exception reaches the test. FailedBuildLeavesNoWidgetBehind depends on this.
    view = std::make_unique<TransactionsView>(make_test_context(database.path(), provider));
    // The spies can be attached only once the form exists, so they count from a finished page
    // onwards. Calling open_view() again replaces them and starts both counts at zero.
    saved = std::make_unique<QSignalSpy>(view->form_widget(), &TransactionFormWidget::transaction_saved);
    cancelled = std::make_unique<QSignalSpy>(view->form_widget(), &TransactionFormWidget::edit_cancelled);
    return *view;
  }

  QTableView* table() const { return view->table_view(); }
  TransactionFormWidget* form() const { return view->form_widget(); }
  TransactionsTableModel* table_model() const { return view->table_model(); }
  bool has_selection() const { return table()->selectionModel()->hasSelection(); }

  // Members are destroyed in reverse order, so the spies and the view go before the database they
  // were built over. Keep the database declared first.
  TempDatabase database;
  // Requests are kept in boxes.boxes in the order they were raised, and replies are taken from
  // answers. The on_box hook runs while a box is up, after the request has been recorded, which
  // lets a test look at or change the state between a question and what follows it.
  RecordingBoxes boxes;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::unique_ptr<TransactionsView> view;
  std::unique_ptr<QSignalSpy> saved;
  std::unique_ptr<QSignalSpy> cancelled;
};

TEST_F(TransactionsViewTest, EmptyDatabaseShowsTheEmptyStateAndOffersNoDelete) {
  open_view();
  // The page is not shown in this fixture, so isVisible() would be false for every widget.
  // isHidden() tells whether the page itself has hidden the widget.
  EXPECT_FALSE(view->empty_state_label()->isHidden());
  EXPECT_EQ(view->empty_state_label()->text(), "No transactions saved yet.");
  EXPECT_EQ(view->empty_state_label()->objectName(), "statusInfo");
  EXPECT_TRUE(table()->isHidden());
  EXPECT_EQ(row_count(table()), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(view->delete_button()->isEnabled());

  // Asked without a selection all the same, it says what is missing.
  view->delete_selected_transaction();
  // The button is disabled here, so the method is called directly: it has to guard against a
  // missing selection by itself and not lean on the button's state.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
  EXPECT_EQ(boxes.boxes[0].title, "No Selection");
  EXPECT_EQ(boxes.boxes[0].text, "Select a transaction before trying to delete it.");
}

TEST_F(TransactionsViewTest, PageLayoutAndTableSetUp) {
  open_view();
  // A fatal check, because the loop below asks for exactly 12 headers.
  ASSERT_EQ(table()->model()->columnCount(), 12);
  QStringList headers;
  for (int c = 0; c < 12; ++c)
    headers << table()->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"ID", "Date", "Type", "Symbol", "Asset Type", "Quantity", "Unit Price", "Fees",
                                  "Currency", "Details", "Notes", "Created At"}));
  // Compares with the page's own constant as well, so that the labels used for measuring columns
  // elsewhere cannot drift from the headers shown.
  EXPECT_EQ(headers, TransactionsView::COLUMN_LABELS);
  EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table()->selectionMode(), QAbstractItemView::SingleSelection);
  // The notes take the spare width; a stretched last column could be squeezed until it is cut.
  EXPECT_FALSE(table()->horizontalHeader()->stretchLastSection());
  EXPECT_EQ(view->delete_button()->text(), "Delete Transaction");
  EXPECT_EQ(view->delete_button()->objectName(), "dangerButton");

  auto* scroll = view->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->widgetResizable());
  EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  QStringList titles;
  for (const QLabel* label : view->findChildren<QLabel*>()) {
    if (label->objectName() == "pageTitle" || label->objectName() == "sectionTitle")
      titles << label->text();
  }
  EXPECT_TRUE(titles.contains("Transactions"));
  EXPECT_TRUE(titles.contains("Transaction Entry"));
  EXPECT_TRUE(titles.contains("Saved Transactions"));
  // The form must sit inside the scrolled content. Beside it, the form would not move with the
  // page, and a small window would cut it off.
  EXPECT_TRUE(scroll->widget()->isAncestorOf(form()));
}

// Ids rise in the order of storing, so a to e run from lowest to highest. EEE and BBB share
// 2024-03-01, and EEE comes first by its higher id; CCC comes before AAA on 2024-01-10 for the
// same reason, and DDD is oldest.
TEST_F(TransactionsViewTest, RowsAreNewestFirstWithTiesByHigherId) {
  const auto a = store(make_transaction("AAA", "Stock", 1, 1, QDate(2024, 1, 10)));
  const auto b = store(make_transaction("BBB", "Stock", 1, 1, QDate(2024, 3, 1)));
  const auto c = store(make_transaction("CCC", "Stock", 1, 1, QDate(2024, 1, 10)));
  const auto d = store(make_transaction("DDD", "Stock", 1, 1, QDate(2023, 12, 31)));
  const auto e = store(make_transaction("EEE", "Stock", 1, 1, QDate(2024, 3, 1)));
  open_view();
  EXPECT_TRUE(view->empty_state_label()->isHidden());
  EXPECT_FALSE(table()->isHidden());
  QStringList expected;
  for (auto id : {e, b, c, a, d})
    expected << QString::number(id);
  EXPECT_EQ(column(table(), 0), expected);
  EXPECT_EQ(column(table(), 1), (QStringList{"2024-03-01", "2024-03-01", "2024-01-10", "2024-01-10", "2023-12-31"}));
  // The id the page acts on is the one the row shows.
  for (int row = 0; row < row_count(table()); ++row) {
    EXPECT_EQ(cell(table(), row, 0, TransactionsTableModel::TRANSACTION_ID_ROLE), expected[row]);
  }
}

// A stored date that does not read as a date (another tool wrote it) sorts after every dated row,
// whatever its id, and shows an empty date.
TEST_F(TransactionsViewTest, RowsWhoseDateDoesNotReadComeLast) {
  // Stored with the latest date of the three, so by its first date it would come out on top. Only
  // the unreadable text written below can move it to the end.
  const auto undated = store(make_transaction("ODD", "Stock", 1, 1, QDate(2024, 5, 1)));
  const auto older = store(make_transaction("OLD", "Stock", 1, 1, QDate(2023, 1, 1)));
  const auto newer = store(make_transaction("NEW", "Stock", 1, 1, QDate(2024, 2, 1)));
  // Written by SQL because a QDate cannot carry such a text. The table name is quoted since
  // TRANSACTION is an SQL keyword.
  execute_sql(QStringLiteral(R"(UPDATE "transaction" SET transaction_date = 'soon' WHERE id = %1)").arg(undated));
  open_view();
  EXPECT_EQ(column(table(), 0),
            (QStringList{QString::number(newer), QString::number(older), QString::number(undated)}));
  // Row 2 is the last of the three. The stored word stays readable in the cell and the marker is
  // added after it.
  EXPECT_EQ(cell(table(), 2, 1), "soon (invalid)");
}

// An amount no decimal can show is drawn as stored and marked rather than failing while the table paints.
TEST_F(TransactionsViewTest, NonFiniteStoredAmountsAreShown) {
  const auto id = store(make_transaction("INF", "Stock", 1, 1, QDate(2024, 1, 1)));
  // 9e999 is beyond the range of a double, so SQLite stores infinity. No WHERE is needed with a
  // single row in the table.
  execute_sql(R"(UPDATE "transaction" SET quantity = 9e999, unit_price = -9e999)");
  open_view();
  const QStringList row = row_texts(table(), row_of_id(table(), id));
  EXPECT_EQ(row[TransactionsTableModel::QUANTITY_COLUMN], "Inf (invalid)");
  EXPECT_EQ(row[TransactionsTableModel::UNIT_PRICE_COLUMN], "-Inf (invalid)");
  // The fees were left alone and must stay unmarked: the marker belongs to the cell, not to the
  // whole row.
  EXPECT_EQ(row[TransactionsTableModel::FEES_COLUMN], "0");
}

// Each record stresses another side of amount formatting: plain values, tiny values, ties at two
// decimals and values with more than eight decimals. The type, symbol and notes cells are checked
// along the way.
TEST_F(TransactionsViewTest, CellsShowStoredAmountsAsStoredUpToEightDecimals) {
  const auto btc = store(make_transaction("BTC-USD", "Crypto", 0.08, 43250, QDate(2024, 2, 3), 1.25, "USD"));
  const auto odd = store(make_transaction("odd sym", "Mutual Fund", 1.23456, 0.00005, QDate(2024, 2, 2), 0.125, "EUR",
                                          QStringLiteral("a note")));
  const auto half = store(make_transaction("HALF", "Bond", 2.5, 1, QDate(2024, 2, 1), 2.675, "BTC"));
  const auto small = store(make_transaction("ETH-BTC", "Crypto", 0.005, 0.05123456789, QDate(2024, 2, 4), 0.000000125,
                                            "BTC", QStringLiteral("first line\nsecond line")));
  open_view();

  std::string created_raw;
  {
    // The stored time is read straight from the database, because the test cannot know in advance
    // what moment the store call wrote.
    auto session = test_database().open_session();
    SQLite::Statement query(session->connection(), R"(SELECT created_at FROM "transaction" WHERE id = ?)");
    // Bind positions count from 1, while getColumn() below counts from 0.
    query.bind(1, static_cast<int64_t>(btc));
    ASSERT_TRUE(query.executeStep());
    created_raw = query.getColumn(0).getString();
  }

  const QStringList btc_row = row_texts(table(), row_of_id(table(), btc));
  // The first 11 cells, ID to Notes. Created At, at index 11, depends on the clock and is compared
  // separately.
  EXPECT_EQ(btc_row.mid(0, 11), (QStringList{QString::number(btc), "2024-02-03", "BUY", "BTC-USD", "Crypto", "0.08",
                                             "43250", "1.25", "USD", "", ""}));
  // A date and time to the second, "yyyy-mm-dd hh:mm:ss", takes 10 + 1 + 8 = 19 characters.
  // Whatever the stored text has beyond that is not shown.
  EXPECT_EQ(btc_row[11], QString::fromStdString(created_raw).left(19));
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(btc_row[11]).hasMatch());

  // Nothing rounded to four or two decimals; beyond eight, rounded there on the exact stored double
  // (0.000000125 is just below the tie).
  EXPECT_EQ(
      row_texts(table(), row_of_id(table(), odd)).mid(1, 10),
      (QStringList{"2024-02-02", "BUY", "odd sym", "Mutual Fund", "1.23456", "0.00005", "0.125", "EUR", "", "a note"}));
  // Four cells from Quantity to Currency. 2.675 must come out whole; rounding to two decimals
  // would change it.
  EXPECT_EQ(row_texts(table(), row_of_id(table(), half)).mid(5, 4), (QStringList{"2.5", "1", "2.675", "BTC"}));
  // Six cells from Quantity to Notes. The price 0.05123456789 has 0.05123456 in its first eight
  // decimals, and the following 7 rounds it up to 0.05123457. The line break in the note becomes a
  // space, so the row stays one line high.
  EXPECT_EQ(row_texts(table(), row_of_id(table(), small)).mid(5, 6),
            (QStringList{"0.005", "0.05123457", "0.00000012", "BTC", "", "first line second line"}));
  // A note longer than a cell shows has all of it in the tooltip; a short one needs none.
  EXPECT_EQ(cell(table(), row_of_id(table(), odd), TransactionsTableModel::NOTES_COLUMN, Qt::ToolTipRole), "");
  const QString long_note = QStringLiteral("bought after the quarterly report, half of the planned amount");
  const auto noted = store(make_transaction("KO", "Stock", 1, 60, QDate(2024, 2, 5), 0, "USD", long_note));
  // The record was stored behind the page's back, so it has no row until the table is loaded
  // again.
  view->load_transactions_table();
  EXPECT_EQ(cell(table(), row_of_id(table(), noted), TransactionsTableModel::NOTES_COLUMN), long_note);
  EXPECT_EQ(cell(table(), row_of_id(table(), noted), TransactionsTableModel::NOTES_COLUMN, Qt::ToolTipRole), long_note);

  // Notes read from the left; every other cell is centred.
  for (int row = 0; row < row_count(table()); ++row) {
    for (int c = 0; c < table()->model()->columnCount(); ++c) {
      SCOPED_TRACE(c);
      // Goes to the model directly because the role holds a number; cell() would turn it into
      // text.
      const QModelIndex index = table()->model()->index(row, c);
      const int expected =
          c == TransactionsTableModel::NOTES_COLUMN ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
      EXPECT_EQ(table()->model()->data(index, Qt::TextAlignmentRole).toInt(), expected);
    }
  }
}

// Each row says what it records; a dividend and a split have no quantity, price or fees to show
// and carry their own figures in the details.
TEST_F(TransactionsViewTest, EveryRowShowsItsTypeAndWhatThatTypeRecords) {
  // Stores one record for each kind of row the table can show, including a dividend with and
  // without tax and a split in both directions, then compares the cells from the type onwards.
  const auto bought = store(make_transaction("KO", "Stock", 10, 60, QDate(2024, 1, 2), 1.5));
  const auto sold =
      store(TransactionBuilder("KO").sell().quantity(4).unit_price(65.25).fees(1).date(QDate(2024, 2, 1)));
  const auto paid = store(TransactionBuilder("KO").dividend(12.5, 1.875).date(QDate(2024, 3, 1)).currency("EUR"));
  const auto untaxed = store(TransactionBuilder("KO").dividend(3).date(QDate(2024, 3, 2)));
  const auto split = store(TransactionBuilder("KO").split(4, 1).date(QDate(2024, 4, 1)));
  const auto reverse = store(TransactionBuilder("KO").split(1, 10).date(QDate(2024, 5, 1)));
  const auto odd = store(make_transaction("KO", "Stock", 1, 1, QDate(2024, 6, 1)));
  // The record is a buy with ordinary amounts and only its type word is changed, so what is marked
  // later can come only from the type.
  execute_sql(QStringLiteral(R"(UPDATE "transaction" SET type = 'dividend' WHERE id = %1)").arg(odd));
  open_view();

  using Model = TransactionsTableModel;
  // An id paired with the eight cells that follow the date. Rows are looked up by id, so the order
  // of the table plays no part here.
  struct Expected {
    std::int64_t id;
    QStringList from_type;  // type, symbol, asset type, quantity, unit price, fees, currency, details
  };
  const Expected rows[] = {
      {bought, {"BUY", "KO", "Stock", "10", "60", "1.5", "USD", ""}},
      {sold, {"SELL", "KO", "Stock", "4", "65.25", "1", "USD", ""}},
      {paid, {"DIVIDEND", "KO", "Stock", "", "", "", "EUR", "Amount 12.5, tax withheld 1.875"}},
      {untaxed, {"DIVIDEND", "KO", "Stock", "", "", "", "USD", "Amount 3"}},
      {split, {"SPLIT", "KO", "Stock", "", "", "", "USD", "4:1"}},
      {reverse, {"SPLIT", "KO", "Stock", "", "", "", "USD", "1:10"}},
  };
  for (const Expected& expected : rows) {
    SCOPED_TRACE(expected.from_type.first().toStdString());
    const int row = row_of_id(table(), expected.id);
    EXPECT_EQ(row_texts(table(), row).mid(Model::TYPE_COLUMN, 8), expected.from_type);
    // An invalid value for the foreground role means that the cell keeps the normal text colour. A
    // marked cell returns a valid one, as checked further down.
    EXPECT_FALSE(
        table()->model()->data(table()->model()->index(row, Model::TYPE_COLUMN), Qt::ForegroundRole).isValid());
  }

  // A type word another tool wrote in the wrong case is no type: shown as stored and marked.
  const int odd_row = row_of_id(table(), odd);
  EXPECT_EQ(cell(table(), odd_row, Model::TYPE_COLUMN), "dividend (invalid)");
  EXPECT_TRUE(
      table()->model()->data(table()->model()->index(odd_row, Model::TYPE_COLUMN), Qt::ForegroundRole).isValid());
  EXPECT_TRUE(cell(table(), odd_row, Model::TYPE_COLUMN, Qt::ToolTipRole).contains("is not a transaction type"));
  // So is a dividend amount that is no number.
  execute_sql(QStringLiteral(R"(UPDATE "transaction" SET amount = 'lots' WHERE id = %1)").arg(paid));
  // The page still holds the dividend as it was first read, so the changed amount shows only after
  // a load.
  view->load_transactions_table();
  EXPECT_EQ(cell(table(), row_of_id(table(), paid), Model::DETAILS_COLUMN), "lots (invalid)");
  EXPECT_TRUE(
      cell(table(), row_of_id(table(), paid), Model::DETAILS_COLUMN, Qt::ToolTipRole).contains("is not a number"));
}

// Selecting is enough to start an edit: no click or button is involved. The form, the page's own
// idea of the selected id and the table must then agree on one record.
TEST_F(TransactionsViewTest, SelectingARowLoadsItIntoTheForm) {
  store(make_transaction("KO", "Stock", 15, 61.25, QDate(2024, 1, 1)));
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 1), 1.0));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  EXPECT_EQ(form()->editing_transaction_id(), id);
  EXPECT_EQ(form()->symbol_input()->text(), "BND");
  EXPECT_EQ(form()->group_box()->title(), "Edit Transaction");
  EXPECT_EQ(view->get_selected_transaction_id(), id);
  EXPECT_TRUE(boxes.boxes.empty());
  // Loading a saved record brings its asset type along, so no lookup may go out for it.
  EXPECT_TRUE(provider->calls().empty());
}

// Covers both ways of saving. After an update and after a new entry the table is reloaded, and the
// reload must not select a row, since that would put the form straight back into edit mode.
TEST_F(TransactionsViewTest, SavingReloadsTheTableAndClearsSelectionWithoutLoadingARow) {
  const auto older = store(make_transaction("KO", "Stock", 15, 61.25, QDate(2024, 1, 1)));
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 1)));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  form()->quantity_input()->setValue(25);
  form()->submit_button()->click();

  EXPECT_EQ(saved->count(), 1);
  EXPECT_FALSE(has_selection());
  EXPECT_FALSE(form()->editing_transaction_id().has_value());
  EXPECT_EQ(form()->symbol_input()->text(), "");
  // The row is looked up again by id, because the reload has replaced the rows.
  EXPECT_EQ(cell(table(), row_of_id(table(), id), TransactionsTableModel::QUANTITY_COLUMN), "25");

  // A new transaction dated today lands on top.
  form()->symbol_input()->setText("nvda");
  form()->quantity_input()->setValue(1);
  form()->unit_price_input()->setValue(900);
  form()->submit_button()->click();
  ASSERT_EQ(row_count(table()), 3);
  // The symbol was typed in lower case and comes out in capitals. The date was not set, so the
  // form's own default puts the row above the two from 2024.
  EXPECT_EQ(cell(table(), 0, TransactionsTableModel::SYMBOL_COLUMN), "NVDA");
  EXPECT_EQ(column(table(), 0).last(), QString::number(older));
  EXPECT_FALSE(has_selection());
  EXPECT_FALSE(form()->editing_transaction_id().has_value());
}

// The form drives the table here. A row left selected would give no selection change when chosen
// again, and so could not be loaded into the form a second time.
TEST_F(TransactionsViewTest, CancelEditClearsTheSelection) {
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 1)));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  ASSERT_TRUE(has_selection());
  form()->cancel_edit_button()->click();
  EXPECT_FALSE(has_selection());
  EXPECT_FALSE(form()->editing_transaction_id().has_value());
}

// The order of steps is the point: question, delete, form back in create mode, then the success
// box. The state during that last box can be seen only from inside the hook.
TEST_F(TransactionsViewTest, ConfirmedDeleteOfTheEditedRowResetsTheFormBeforeTheSuccessBox) {
  const auto keep = store(make_transaction("KO", "Stock", 15, 61.25, QDate(2024, 1, 1)));
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  ASSERT_EQ(form()->editing_transaction_id(), id);

  bool form_reset_before_success = false;
  boxes.answers = {QMessageBox::Yes};
  boxes.on_box = [&](const MessageBoxRequest& request) {
    if (request.title == "Transaction Deleted") {
      // One edit_cancelled signal together with an empty editing id shows that the form left its
      // edit while the success box was still open.
      form_reset_before_success = !form()->editing_transaction_id().has_value() && cancelled->count() == 1;
    }
  };
  view->delete_button()->click();

  ASSERT_EQ(boxes.boxes.size(), 2u);
  const MessageBoxRequest& question = boxes.boxes[0];
  EXPECT_EQ(question.kind, MessageBoxKind::Question);
  EXPECT_EQ(question.title, "Confirm Delete");
  EXPECT_EQ(question.text, "Are you sure you want to delete transaction BND on 2024-02-09?");
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  // With No as the default, pressing Return at the question deletes nothing.
  EXPECT_EQ(question.default_button, QMessageBox::No);
  EXPECT_EQ(boxes.boxes[1].kind, MessageBoxKind::Information);
  EXPECT_EQ(boxes.boxes[1].title, "Transaction Deleted");
  EXPECT_EQ(boxes.boxes[1].text, "Transaction deleted successfully.");
  EXPECT_TRUE(form_reset_before_success);

  EXPECT_FALSE(fetch(id).has_value());
  EXPECT_EQ(column(table(), 0), QStringList{QString::number(keep)});
  EXPECT_FALSE(has_selection());
  // Deleting is not saving, so no transaction_saved signal may reach the page.
  EXPECT_EQ(saved->count(), 0);
}

// Sets up a selected row with the form in create mode, a state that plain selecting does not give,
// and shows that a delete resets the form only when the form holds the deleted record.
TEST_F(TransactionsViewTest, DeleteOfARowTheFormIsNotEditingLeavesTheFormAlone) {
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  form()->exit_edit_mode();  // clears the selection; select again without loading
  {
    // With the selection model's signals blocked, the row becomes selected but nobody hears of it,
    // so the form does not load it. The inner block ends the blocking before the delete.
    const QSignalBlocker blocker(table()->selectionModel());
    table()->selectRow(row_of_id(table(), id));
  }
  boxes.answers = {QMessageBox::Yes};
  view->delete_selected_transaction();
  EXPECT_EQ(cancelled->count(), 1);  // only the explicit exit above
  EXPECT_EQ(row_count(table()), 0);
  EXPECT_TRUE(table()->isHidden());
  EXPECT_FALSE(view->empty_state_label()->isHidden());
}

TEST_F(TransactionsViewTest, DeclinedDeleteChangesNothing) {
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  // An unsaved change that must survive the refused question. A form that was reloaded would show
  // 20 again.
  form()->quantity_input()->setValue(33);

  // No, or the box closed without an answer.
  for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::NoButton}) {
    // The row stays selected from the first round to the second, so the boxes must be emptied for
    // the count of one to hold each time.
    boxes.boxes.clear();
    boxes.answers = {answer};
    view->delete_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Confirm Delete");
    EXPECT_TRUE(fetch(id).has_value());
    EXPECT_EQ(row_count(table()), 1);
    EXPECT_TRUE(has_selection());
    EXPECT_EQ(form()->editing_transaction_id(), id);
    EXPECT_EQ(form()->submit_button()->text(), "Update Transaction");
    EXPECT_EQ(form()->quantity_input()->value(), 33.0);
  }
  EXPECT_EQ(cancelled->count(), 0);
}

// The page still lists a record that is gone. Selecting it must report that once and reload,
// leaving the other row, no selection and an empty form.
TEST_F(TransactionsViewTest, SelectingARecordDeletedElsewhereReloadsTheTable) {
  const auto keep = store(make_transaction("KO", "Stock", 15, 61.25, QDate(2024, 1, 1)));
  const auto gone = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  // Done after the page has loaded, so the table still has the row to select.
  remove(gone);
  table()->selectRow(row_of_id(table(), gone));

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Warning);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Missing");
  EXPECT_EQ(boxes.boxes[0].text, "The selected transaction could not be found.");
  EXPECT_EQ(column(table(), 0), QStringList{QString::number(keep)});
  EXPECT_FALSE(has_selection());
  EXPECT_FALSE(form()->editing_transaction_id().has_value());
}

// Here the record disappears after it was loaded into the form. The single box shows that the page
// looks the record up before it asks for confirmation: no question comes for something that cannot
// be deleted.
TEST_F(TransactionsViewTest, DeletingARecordDeletedElsewhereReportsItMissing) {
  const auto gone = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  table()->selectRow(row_of_id(table(), gone));
  remove(gone);
  view->delete_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Missing");
  EXPECT_EQ(row_count(table()), 0);
  EXPECT_FALSE(has_selection());
}

// Database failures ---------------------------------------------------------------------------

TEST_F(TransactionsViewTest, FailedReloadKeepsTheTable) {
  store(make_transaction("KO", "Stock", 15, 61.25, QDate(2024, 1, 1)));
  store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  // Reading the symbols also makes sure that their block is in the model before the table is
  // dropped. A block first read afterwards would come out as empty cells.
  const QStringList before = column(table(), TransactionsTableModel::SYMBOL_COLUMN);
  execute_sql(R"(DROP TABLE "transaction")");

  view->load_transactions_table();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, "Load Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not load transactions.\n\n"));
  // The fixed opening is followed by the database's own words, which name the table it could not
  // find.
  EXPECT_TRUE(boxes.boxes[0].text.contains("transaction")) << boxes.boxes[0].text.toStdString();
  EXPECT_EQ(column(table(), TransactionsTableModel::SYMBOL_COLUMN), before);
  EXPECT_FALSE(table()->isHidden());
}

// The failure comes during construction, yet the page must still be built: one box, and then an
// empty table that can be used.
TEST_F(TransactionsViewTest, DatabaseFileThatIsNotADatabaseIsReportedOnOpen) {
  spoil_database_file(database.path());

  open_view();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Load Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not load transactions.\n\n"));
  EXPECT_EQ(row_count(table()), 0);
}

// A build that fails part-way (here the load error's box throws) takes its widgets with it: the
// form, the table and the rest are not left behind as parentless windows.
TEST_F(TransactionsViewTest, FailedBuildLeavesNoWidgetBehind) {
  spoil_database_file(database.path());
  boxes.on_box = [](const MessageBoxRequest&) { throw std::runtime_error("box failed"); };
  // The count takes in every widget of the application, some of which may belong to others, so
  // only the difference before and after says anything about this page.
  const qsizetype widgets_before = QApplication::allWidgets().size();

  // No destructor runs for an object whose constructor threw; only its finished members and bases
  // are destroyed. Each widget must therefore already have an owner when the load starts, or it
  // would stay behind.
  EXPECT_THROW(open_view(), std::runtime_error);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(QApplication::allWidgets().size(), widgets_before);
}

// A failed read is not the same as a missing record: the error is reported, but the row stays in
// the table, since nothing shows that the record is gone.
TEST_F(TransactionsViewTest, FailedSelectionLoadLeavesTheFormInCreateMode) {
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  // Renaming the table after the load makes the next lookup fail while the page keeps its rows.
  execute_sql(R"(ALTER TABLE "transaction" RENAME TO moved_away)");
  table()->selectRow(row_of_id(table(), id));

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[0].title, "Load Error");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Could not load the selected transaction.\n\n"));
  EXPECT_FALSE(form()->editing_transaction_id().has_value());
  EXPECT_EQ(row_count(table()), 1);
}

// A trigger makes the delete fail inside the database, after the user has agreed. The row, the
// selection and the running edit must all come through unchanged.
TEST_F(TransactionsViewTest, FailedDeleteIsRolledBackAndKeepsTableAndForm) {
  const auto id = store(make_transaction("BND", "Bond", 20, 72.85, QDate(2024, 2, 9)));
  open_view();
  table()->selectRow(row_of_id(table(), id));
  execute_sql(
      R"(CREATE TRIGGER block_delete BEFORE DELETE ON "transaction" BEGIN SELECT RAISE(ABORT, 'held by audit'); END)");

  boxes.answers = {QMessageBox::Yes};
  view->delete_button()->click();
  // The first box is the question, the second the error. The trigger's own text follows the fixed
  // sentence after a blank line.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].kind, MessageBoxKind::Critical);
  EXPECT_EQ(boxes.boxes[1].title, "Delete Error");
  EXPECT_EQ(boxes.boxes[1].text, "Could not delete the transaction.\n\nheld by audit");
  EXPECT_TRUE(fetch(id).has_value());
  EXPECT_EQ(row_count(table()), 1);
  EXPECT_TRUE(has_selection());
  EXPECT_EQ(form()->editing_transaction_id(), id);
}

// Shows that the provider given to the page is the one its form asks, and that the typed symbol is
// trimmed and put in capitals before it goes out.
TEST_F(TransactionsViewTest, InjectedProviderReachesTheForm) {
  provider->set_asset_type("VWCE.DE", QStringLiteral("ETF"));
  open_view();
  form()->symbol_input()->setText(" vwce.de ");
  form()->detect_button()->click();
  finish_page_loads();
  EXPECT_EQ(form()->symbol_input()->text(), "VWCE.DE");
  EXPECT_EQ(form()->detection_label()->text(), "Detected: ETF");
  EXPECT_EQ(provider->calls_of("detect_asset_type"), QStringList{"VWCE.DE"});
}

// Tables longer than one block of records ---------------------------------------------------

// Stores `count` transactions in one unit of work; the trade dates repeat, so many rows tie and
// the id order differs from the shown order. Returns them in the order the table shows them.
std::vector<Transaction> store_many(int count) {
  {
    // The session lives in its own block, so it is closed before the records are read back below.
    auto session = test_database().open_session();
    for (int i = 0; i < count; ++i) {
      // 37 and 400 share no factor, so the dates run through 400 different days and then repeat: i
      // = 0 gives day 0, i = 1 day 37, i = 11 day 7 (407 % 400), and i = 400 day 0 again. The
      // symbol and quantity differ for every i, so a swapped row is noticed.
      add_transaction(*session, make_transaction(QStringLiteral("S%1").arg(i), "Stock", 1 + i, 10,
                                                 QDate(2020, 1, 1).addDays((i * 37) % 400)));
    }
    // The session's work must be committed before the block ends for the read below to find the
    // records.
    session->commit();
  }
  std::vector<Transaction> shown = all_transactions();
  // Works out the expected order independently of the page: later date first, then higher id. Both
  // values are dereferenced, so this suits only stored records whose date can be read, as the ones
  // made above.
  std::sort(shown.begin(), shown.end(), [](const Transaction& left, const Transaction& right) {
    return std::pair(*left.transaction_date, *left.id) > std::pair(*right.transaction_date, *right.id);
  });
  return shown;
}

// Every shown cell of `row` is the one of `expected`.
void expect_row_shows(const QTableView* table, int row, const Transaction& expected) {
  SCOPED_TRACE(row);
  QStringList texts;
  for (int c = 0; c < TransactionsTableModel::COLUMN_COUNT; ++c) {
    // The expected texts come from the model's own cell_text, so this checks which record stands
    // in which row. How the amounts are written is checked by the tests with literal texts.
    texts << TransactionsTableModel::cell_text(expected, c);
  }
  EXPECT_EQ(row_texts(table, row), texts);
  EXPECT_EQ(cell(table, row, 0, TransactionsTableModel::TRANSACTION_ID_ROLE), QString::number(*expected.id));
}

// The number of rows the model reads together. Row r belongs to block r / BLOCK, so rows 0 to
// BLOCK - 1 come with the first read.
constexpr int BLOCK = TransactionsTableModel::BLOCK_ROWS;
// More rows than the model keeps blocks of, so that walking the table evicts blocks.
constexpr int MANY_ROWS = (TransactionsTableModel::CACHED_BLOCKS + 3) * BLOCK + 37;

TEST_F(TransactionsViewTest, RowsBeyondTheFirstBlockShowTheirRecordsInOrder) {
  const std::vector<Transaction> expected = store_many(MANY_ROWS);
  open_view();
  ASSERT_EQ(row_count(table()), MANY_ROWS);

  // Block edges, visited out of order and again after the walk below has evicted their blocks.
  const std::vector<int> edges = {MANY_ROWS - 1, 0,         BLOCK - 1,      BLOCK,          BLOCK + 1,
                                  2 * BLOCK - 1, 2 * BLOCK, MANY_ROWS - 37, MANY_ROWS - 38, 1};
  // MANY_ROWS - 37 is the first row of the short last block and MANY_ROWS - 38 the last row of the
  // full block before it. Jumping between the ends makes each read stand on its own, with no help
  // from a neighbouring row.
  for (const int row : edges)
    expect_row_shows(table(), row, expected[static_cast<std::size_t>(row)]);
  QStringList symbols;
  for (const Transaction& transaction : expected)
    symbols << transaction.symbol;
  // Walks from the first row to the last. There are more blocks than the model keeps, so the early
  // ones have been dropped by the end and the second round over the edges has to read them again.
  EXPECT_EQ(column(table(), TransactionsTableModel::SYMBOL_COLUMN), symbols);
  for (const int row : edges)
    expect_row_shows(table(), row, expected[static_cast<std::size_t>(row)]);
}

// A change made through the page must not leave old records in blocks that were already read. Both
// steps read the block first, then change it, then compare again.
TEST_F(TransactionsViewTest, ReloadAfterSaveOrDeleteShowsTheNewStateBeyondTheFirstBlock) {
  std::vector<Transaction> expected = store_many(3 * BLOCK);
  open_view();
  // A row in the second block, so a reload that refreshed just the first one would be caught.
  const int edited_row = BLOCK + 10;
  expect_row_shows(table(), edited_row, expected[edited_row]);  // its block is read now

  table()->selectRow(edited_row);
  ASSERT_EQ(form()->editing_transaction_id(), expected[edited_row].id);
  form()->quantity_input()->setValue(4321.5);
  form()->submit_button()->click();
  ASSERT_EQ(saved->count(), 1);
  // Neither the date nor the id changes, so the record keeps its place in the expected order and
  // only the quantity has to follow.
  expected[edited_row].quantity = Decimal::from_double(4321.5);
  expect_row_shows(table(), edited_row, expected[edited_row]);

  const int deleted_row = 2 * BLOCK;  // the first row of a block
  expect_row_shows(table(), deleted_row, expected[deleted_row]);
  table()->selectRow(deleted_row);
  boxes.answers = {QMessageBox::Yes};
  view->delete_button()->click();
  ASSERT_FALSE(fetch(*expected[deleted_row].id).has_value());
  // Every later record moves up by one, so the records at block edges change blocks. The rows
  // checked next are the last one of the block before, the new first one, its neighbour and the
  // new last row, 3 * BLOCK - 2.
  expected.erase(expected.begin() + deleted_row);
  ASSERT_EQ(row_count(table()), 3 * BLOCK - 1);
  for (const int row : {deleted_row - 1, deleted_row, deleted_row + 1, 3 * BLOCK - 2}) {
    expect_row_shows(table(), row, expected[static_cast<std::size_t>(row)]);
  }
}

// A record deleted elsewhere before its block is read keeps its row until the next load: the row
// shows its id only, and selecting it reports it missing and reloads.
TEST_F(TransactionsViewTest, RecordGoneBeforeItsBlockIsReadShowsOnlyItsId) {
  const std::vector<Transaction> expected = store_many(2 * BLOCK);
  open_view();
  // In the second block, which must still be unread when the record is removed. Removing it after
  // the read would leave a full row in the model and test something else.
  const int gone_row = BLOCK + 3;
  const std::int64_t gone = *expected[gone_row].id;
  remove(gone);

  QStringList only_id(TransactionsTableModel::COLUMN_COUNT, QString());
  only_id[0] = QString::number(gone);
  EXPECT_EQ(row_texts(table(), gone_row), only_id);
  // The id comes from the order read at the load and not from the record, so it can be given even
  // when the record cannot.
  EXPECT_EQ(view->table_model()->transaction_id(gone_row), gone);
  EXPECT_FALSE(view->table_model()->transaction(gone_row).has_value());
  // One missing record must not shift the others of its block. Matching the records to rows by
  // their position in the answer would show the wrong one here.
  expect_row_shows(table(), gone_row + 1, expected[gone_row + 1]);

  table()->selectRow(gone_row);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Missing");
  EXPECT_EQ(row_count(table()), 2 * BLOCK - 1);
  // After the reload the next record has moved up into the row of the missing one.
  expect_row_shows(table(), gone_row, expected[gone_row + 1]);
  EXPECT_FALSE(form()->editing_transaction_id().has_value());
}

// The model on its own, with a reader that notes what it was asked for.
class TransactionsTableModelTest : public ::testing::Test {
 protected:
  // The model is declared before the database, reads and failing, which its reader uses. It must
  // therefore not call the reader while it is being built, and the tests call it only once the
  // fixture is complete.
  TransactionsTableModel model{TransactionsView::COLUMN_LABELS, [this](const std::vector<std::int64_t>& ids) {
                                 // Noted before the failure is raised, so a failed attempt counts
                                 // as a read too.
                                 reads.push_back(ids);
                                 if (failing)
                                   throw DatabaseError("disk I/O error");
                                 auto session = test_database().open_session();
                                 return get_transactions(*session, ids);
                               }};

  // Gives the model the order keys alone, as the page's load does before records are needed. The
  // tests also use it as a reload, after which blocks read earlier are read afresh.
  void load() {
    auto session = test_database().open_session();
    model.set_order_keys(list_transaction_order_keys(*session));
  }
  // Asking for display data is what makes the model read a block, so some tests call this for that
  // effect and ignore the text.
  QString shown(int row, int column) const { return model.data(model.index(row, column)).toString(); }

  TempDatabase database;
  std::vector<std::vector<std::int64_t>> reads;
  bool failing = false;
};

// Counts reads to show the cost of each request: none for ordering and ids, one for a block
// whatever number of its rows is asked for, and a new one after a block has been dropped.
TEST_F(TransactionsTableModelTest, ReadsOnlyTheBlocksAskedForAndKeepsABoundedNumber) {
  const std::vector<Transaction> expected = store_many(MANY_ROWS);
  load();
  EXPECT_TRUE(reads.empty());  // ordering needs no whole record
  EXPECT_EQ(model.transaction_id(MANY_ROWS - 1), expected.back().id);
  EXPECT_TRUE(reads.empty());

  EXPECT_EQ(shown(3, TransactionsTableModel::SYMBOL_COLUMN), expected[3].symbol);
  EXPECT_EQ(shown(BLOCK - 1, TransactionsTableModel::SYMBOL_COLUMN), expected[BLOCK - 1].symbol);
  // Row 3 and row BLOCK - 1 are in the same block, so the second request is answered from memory.
  ASSERT_EQ(reads.size(), 1u);
  std::vector<std::int64_t> first_block;
  for (int row = 0; row < BLOCK; ++row)
    first_block.push_back(*expected[static_cast<std::size_t>(row)].id);
  // The ids are asked for in shown order, exactly one block of them.
  EXPECT_EQ(reads[0], first_block);

  // The last block is the short one.
  EXPECT_EQ(model.transaction(MANY_ROWS - 1)->id, expected.back().id);
  ASSERT_EQ(reads.size(), 2u);
  // MANY_ROWS is a whole number of blocks plus 37 rows, so the last read must ask for those 37 and
  // not for a full block.
  EXPECT_EQ(reads[1].size(), 37u);

  // After a load, walking the whole table reads each block once; the blocks kept are the ones
  // used last, so the first is read again and the last is not.
  load();
  reads.clear();
  for (int row = 0; row < MANY_ROWS; ++row)
    shown(row, TransactionsTableModel::NOTES_COLUMN);
  // Division rounded up, so the short block counts: CACHED_BLOCKS + 3 full ones and the one with
  // 37 rows make CACHED_BLOCKS + 4.
  const std::size_t blocks = (MANY_ROWS + BLOCK - 1) / BLOCK;
  EXPECT_EQ(reads.size(), blocks);
  shown(MANY_ROWS - 1, TransactionsTableModel::SYMBOL_COLUMN);
  // Counting blocks from 0, the last one is CACHED_BLOCKS + 3. Going back CACHED_BLOCKS - 1 blocks
  // gives block 4, the oldest that can still be held after the walk, so no read may follow.
  shown(MANY_ROWS - 1 - (TransactionsTableModel::CACHED_BLOCKS - 1) * BLOCK, TransactionsTableModel::SYMBOL_COLUMN);
  EXPECT_EQ(reads.size(), blocks);
  // Block 0 was dropped during the walk, so this is the one request that costs a new read.
  shown(0, TransactionsTableModel::SYMBOL_COLUMN);
  ASSERT_EQ(reads.size(), blocks + 1);
  EXPECT_EQ(reads.back(), first_block);
}

TEST_F(TransactionsTableModelTest, UnreadableRecordsShowEmptyCellsUntilTheNextLoad) {
  const std::vector<Transaction> expected = store_many(BLOCK + 5);
  load();
  // Set after the load, so the order and the ids are known and only the reading of whole records
  // fails.
  failing = true;
  const auto all_shown = [&](int row) {
    QStringList texts;
    for (int c = 0; c < TransactionsTableModel::COLUMN_COUNT; ++c)
      texts << shown(row, c);
    return texts;
  };
  QStringList only_id(TransactionsTableModel::COLUMN_COUNT, QString());
  only_id[0] = QString::number(*expected[2].id);
  EXPECT_EQ(all_shown(2), only_id);
  EXPECT_FALSE(model.transaction(2).has_value());
  // Row 3 lies in the same block as row 2. Its cells must come from the remembered failure,
  // without another try.
  all_shown(3);
  EXPECT_EQ(reads.size(), 1u);  // a failing database is not asked again on every paint

  failing = false;
  load();
  EXPECT_EQ(shown(2, TransactionsTableModel::SYMBOL_COLUMN), expected[2].symbol);
  // One failed read before and one good read after the load. The load is what clears the
  // remembered failure.
  EXPECT_EQ(reads.size(), 2u);
}

// The page as a reader sees it: shown at a given size, with `rows` stored transactions.
class TransactionsPageOnScreen : public TransactionsViewTest {
 protected:
  // The dates rise by a day for each record, so the last one stored is on top: with 30 rows, row 0
  // shows S29 and row 5 shows S24. A failed ASSERT here ends only this helper, and the calling
  // test goes on.
  void show_with_rows(int rows, QSize size) {
    for (int i = 0; i < rows; ++i) {
      store(make_transaction(QStringLiteral("S%1").arg(i), "Stock", 1 + i, 10, QDate(2024, 1, 1).addDays(i)));
    }
    open_view();
    view->resize(size);
    view->show();
    // Positions and sizes are reliable only once the window is on screen, and hasFocus() needs it
    // to be the active window as well.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Lets waiting layout work finish, so that the tests measure settled sizes.
    QCoreApplication::processEvents();
  }
  QScrollBar* page_bar() const { return view->scroll_area()->verticalScrollBar(); }
  QScrollBar* table_bar() const { return table()->verticalScrollBar(); }
  // Gives the widget's place relative to the visible part of the page. A negative top means that
  // it starts above what can be seen, and a bottom at or beyond the viewport's height that it ends
  // below.
  QRect in_page_viewport(const QWidget* widget) const {
    return {widget->mapTo(view->scroll_area()->viewport(), QPoint(0, 0)), widget->size()};
  }
  // One notch of a mouse wheel over the middle of the table's rows (negative: down the page).
  void wheel_over_table(int notches) {
    QWidget* target = table()->viewport();
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    // Qt measures wheel turns in eighths of a degree, and a usual notch is 15 degrees: 15 * 8 =
    // 120.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the scroll bars can be read straight
    // afterwards.
    QApplication::sendEvent(target, &wheel);
  }
  int row_height() const { return table()->verticalHeader()->defaultSectionSize(); }
};

// In the smallest window every type's fields lie whole inside the page's content, none squeezed
// below its least width and none cut at the form's edge.
TEST_F(TransactionsPageOnScreen, EveryTypesFieldsFitAtTheSmallestWindow) {
  show_with_rows(3, QSize(800, 600));
  auto* scroll = view->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  for (const char* type : {"BUY", "SELL", "DIVIDEND", "SPLIT"}) {
    SCOPED_TRACE(type);
    // Changing the type changes which fields are on show, and the events are then processed so
    // that the layout has settled before measuring.
    form()->type_input()->setCurrentText(type);
    QCoreApplication::processEvents();
    int shown = 0;
    for (QWidget* field : form()->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractSpinBox*>(field) != nullptr ||
                           qobject_cast<QComboBox*>(field) != nullptr || qobject_cast<QLineEdit*>(field) != nullptr;
      // Spin boxes and editable combo boxes contain a line edit of their own. Those inner parts
      // are skipped, or they would be counted as fields and measured apart from the control they
      // belong to.
      if (!control || !field->isVisible() || qobject_cast<QAbstractSpinBox*>(field->parentWidget()) != nullptr ||
          qobject_cast<QComboBox*>(field->parentWidget()) != nullptr) {
        continue;
      }
      ++shown;
      const QRect in_form(field->mapTo(form(), QPoint(0, 0)), field->size());
      EXPECT_TRUE(form()->rect().contains(in_form)) << field->metaObject()->className();
      const QRect in_content(field->mapTo(scroll->widget(), QPoint(0, 0)), field->size());
      EXPECT_TRUE(scroll->widget()->rect().contains(in_content)) << field->metaObject()->className();
      // Lying inside the form is not enough, since a layout can also squeeze a field. The hint is
      // the least width at which the control can still be used.
      EXPECT_GE(field->width(), field->minimumSizeHint().width()) << field->metaObject()->className();
    }
    // Without this count, a loop that found no visible field would pass without checking anything.
    EXPECT_GE(shown, 6);  // type, date, symbol, asset type and the type's own figures
  }
}

TEST_F(TransactionsPageOnScreen, TableIsAboutTenRowsHigh) {
  show_with_rows(40, QSize(900, 700));
  // The viewport is measured rather than the table, whose height includes the header. The two
  // bounds together allow the set number of rows plus less than one more.
  EXPECT_GE(table()->viewport()->height(), TransactionsView::TABLE_VISIBLE_ROWS * row_height());
  EXPECT_LT(table()->viewport()->height(), (TransactionsView::TABLE_VISIBLE_ROWS + 1) * row_height());
  EXPECT_EQ(table()->height(), table()->minimumHeight());  // not squeezed by the page
}

// Columns are sized once per load from the header and a sample of rows, not on every layout; the
// header texts and the rows in view are never cut, also after a reload brings a wider note.
TEST_F(TransactionsPageOnScreen, ColumnsFitTheirHeaderAndTheRowsInView) {
  show_with_rows(40, QSize(1400, 900));
  QHeaderView* header = table()->horizontalHeader();
  // Checks the column widths against the text widths in the fonts in use. Only the first row_limit
  // rows are measured, since the columns are sized from a sample and a longer text further down
  // may be cut.
  const auto fits = [&](int row_limit) {
    const QFontMetrics header_metrics(header->font());
    const QFontMetrics cell_metrics(table()->font());
    for (int c = 0; c < table()->model()->columnCount(); ++c) {
      SCOPED_TRACE(c);
      // Interactive sections keep the width they were given. A mode that follows the contents
      // would measure cells again whenever the layout runs.
      EXPECT_EQ(header->sectionResizeMode(c), QHeaderView::Interactive);
      EXPECT_GE(header->sectionSize(c), header_metrics.horizontalAdvance(TransactionsView::COLUMN_LABELS[c]));
      for (int row = 0; row < std::min(row_limit, row_count(table())); ++row) {
        EXPECT_GE(table()->columnWidth(c), cell_metrics.horizontalAdvance(cell(table(), row, c)));
      }
    }
  };
  fits(TransactionsView::TABLE_VISIBLE_ROWS);

  // Row 0 keeps its date and so its place on top, which leaves the longer note among the rows that
  // are measured again.
  table()->selectRow(0);
  const QString note = QStringLiteral("a much longer note than any of the rows had before");
  form()->notes_input()->setPlainText(note);
  form()->submit_button()->click();
  ASSERT_EQ(saved->count(), 1);
  // Confirms that the reload really brought the note in; otherwise the second check would pass on
  // the old texts.
  ASSERT_TRUE(column(table(), TransactionsTableModel::NOTES_COLUMN).contains(note));
  fits(TransactionsView::TABLE_VISIBLE_ROWS);
}

// At every width the last column and its header show whole: sideways scrolled fully right where the
// columns do not fit, and with the notes taking the spare width where they do.
TEST_F(TransactionsPageOnScreen, LastColumnShowsWholeAtEveryWidth) {
  // A note far wider than any window: its column stops at a readable width (the tooltip has the rest).
  store(make_transaction("NOTE", "ETF", 1, 1, QDate(2023, 1, 1), 0.0, "USD",
                         QStringLiteral("a note long enough to need its room in the table ").repeated(6)));
  // The long note is dated 2023 and the twelve rows 2024, so it stands at the bottom, below the
  // rows with ordinary notes.
  show_with_rows(12, QSize(800, 600));
  QHeaderView* header = table()->horizontalHeader();
  const int last = table()->model()->columnCount() - 1;
  const QFontMetrics header_metrics(header->font());
  const QFontMetrics cell_metrics(table()->font());
  const QString created = cell(table(), 0, last);
  ASSERT_FALSE(created.isEmpty());
  // The sweep must meet both cases, a table that scrolls sideways and one that fits. These flags
  // show that neither was skipped; otherwise half of the checks could pass without ever having
  // run.
  bool scrolled_sideways = false;
  bool notes_widened = false;
  for (int width = 500; width <= 1600; width += 20) {
    SCOPED_TRACE(width);
    view->resize(width, 600);
    QCoreApplication::processEvents();
    QScrollBar* sideways = table()->horizontalScrollBar();
    scrolled_sideways |= sideways->maximum() > 0;
    // Scrolled fully to the right, the last column should end inside the viewport. Where the
    // columns fit, the maximum is 0 and this changes nothing.
    sideways->setValue(sideways->maximum());
    QCoreApplication::processEvents();
    // The left edge as seen after scrolling. It may not be negative, since the beginning of the
    // column would then be hidden.
    const int left = header->sectionViewportPosition(last);
    EXPECT_GE(left, 0);
    EXPECT_LE(left + header->sectionSize(last), table()->viewport()->width());
    EXPECT_GE(header->sectionSize(last), header_metrics.horizontalAdvance(TransactionsView::COLUMN_LABELS[last]));
    EXPECT_GE(header->sectionSize(last), cell_metrics.horizontalAdvance(created));
    // No sideways range means that the columns fit. They must then fill the width exactly, with
    // the spare room going to the notes.
    if (sideways->maximum() == 0) {
      EXPECT_EQ(left + header->sectionSize(last), table()->viewport()->width());  // no gap at the right
      notes_widened |= header->sectionSize(TransactionsTableModel::NOTES_COLUMN) >
                       cell_metrics.horizontalAdvance(cell(table(), 0, TransactionsTableModel::NOTES_COLUMN)) + 40;
    }
  }
  EXPECT_TRUE(scrolled_sideways);
  EXPECT_TRUE(notes_widened);
}

TEST_F(TransactionsPageOnScreen, TableOfAFewRowsIsJustTheirHeight) {
  show_with_rows(2, QSize(900, 700));
  // At least two rows and less than three, so there is neither a cut row nor an empty stretch
  // below them.
  EXPECT_GE(table()->viewport()->height(), 2 * row_height());
  EXPECT_LT(table()->viewport()->height(), 3 * row_height());
  // A saved third row makes room for itself.
  form()->symbol_input()->setText("NEW");
  form()->quantity_input()->setValue(1);
  form()->unit_price_input()->setValue(1);
  form()->submit_button()->click();
  ASSERT_EQ(row_count(table()), 3);
  // The new minimum height takes effect in the layout, which runs with the pending events.
  QCoreApplication::processEvents();
  EXPECT_GE(table()->viewport()->height(), 3 * row_height());
}

// One wheel serves two scroll bars. Going down, the page moves first until the table is in view,
// then the rows move, then the rest of the page. Going up, the rows move first and then the page.
TEST_F(TransactionsPageOnScreen, WheelOverTheTableScrollsThePageUntilTheTableIsInViewThenTheRows) {
  show_with_rows(60, QSize(560, 560));
  ASSERT_GT(page_bar()->maximum(), 0);
  page_bar()->setValue(0);
  // The test means something only if the table starts out partly below the visible area.
  ASSERT_GT(in_page_viewport(table()).bottom(), view->scroll_area()->viewport()->height());

  // Down: the page moves, the rows stay, until the table is wholly in view.
  wheel_over_table(-1);
  EXPECT_GT(page_bar()->value(), 0);
  EXPECT_EQ(table_bar()->value(), 0);
  const int viewport_height = view->scroll_area()->viewport()->height();
  // The limit of 50 notches ends the loop if the page stops moving, so a failure shows up in the
  // checks below and not as a hang. QRect::bottom() is the last row of pixels inside, so the table
  // is fully visible once it is less than the height.
  for (int i = 0; i < 50 && in_page_viewport(table()).bottom() >= viewport_height; ++i)
    wheel_over_table(-1);
  EXPECT_EQ(table_bar()->value(), 0);
  ASSERT_LT(in_page_viewport(table()).bottom(), viewport_height);
  // Then the rows, to the last; then the rest of the page below the table.
  const int page_with_table_in_view = page_bar()->value();
  wheel_over_table(-1);
  EXPECT_GT(table_bar()->value(), 0);
  // Once the rows take the wheel, the page must stand still: one notch may not move both.
  EXPECT_EQ(page_bar()->value(), page_with_table_in_view);
  for (int i = 0; i < 200 && table_bar()->value() < table_bar()->maximum(); ++i)
    wheel_over_table(-1);
  EXPECT_EQ(page_bar()->value(), page_with_table_in_view);
  // What lies below the table is little, so a single notch has to reach the end. In a layout with
  // nothing left below, there is nothing to check.
  if (page_bar()->value() < page_bar()->maximum()) {
    wheel_over_table(-1);
    EXPECT_EQ(page_bar()->value(), page_bar()->maximum());
  }

  // Up: the rows back to the first, then the page (the table is no trap).
  const int page_at_bottom = page_bar()->value();
  for (int i = 0; i < 200 && table_bar()->value() > 0; ++i)
    wheel_over_table(1);
  EXPECT_EQ(table_bar()->value(), 0);
  EXPECT_EQ(page_bar()->value(), page_at_bottom);
  // The rows are back at the first one, so the next notch has to pass on to the page.
  wheel_over_table(1);
  EXPECT_LT(page_bar()->value(), page_at_bottom);
}

// Scrolling the page with the wheel past the form's fields changes none of them; a field that has
// the focus still takes the wheel.
TEST_F(TransactionsPageOnScreen, WheelOverAFieldScrollsThePageUntilTheFieldHasTheFocus) {
  show_with_rows(30, QSize(560, 560));
  // Values that a stray notch would visibly change, such as 5 to 4.
  form()->quantity_input()->setValue(5);
  form()->currency_input()->setCurrentText("EUR");
  const QDate date = form()->transaction_date_input()->date();
  struct Case {
    const char* name;
    QWidget* field;
  };
  const Case cases[] = {
      {"quantity", form()->quantity_input()},
      {"date", form()->transaction_date_input()},
      {"currency", form()->currency_input()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the focus elsewhere, so that the field under the pointer certainly does not have it.
    form()->symbol_input()->setFocus();
    view->scroll_area()->ensureWidgetVisible(c.field);
    QCoreApplication::processEvents();
    // The page needs room to move down, or its standing still would say nothing.
    ASSERT_LT(page_bar()->value(), page_bar()->maximum());
    const int before = page_bar()->value();
    wheel_down_over(c.field);
    EXPECT_GT(page_bar()->value(), before);
    // The wheel must not give the field the focus either, since the next notch would then change
    // its value.
    EXPECT_FALSE(c.field->hasFocus());
  }
  EXPECT_EQ(form()->quantity_input()->value(), 5.0);
  EXPECT_EQ(form()->transaction_date_input()->date(), date);
  EXPECT_EQ(form()->currency_input()->currentText(), "EUR");

  // Focused, the field takes the wheel as before.
  form()->quantity_input()->setFocus();
  view->scroll_area()->ensureWidgetVisible(form()->quantity_input());
  const int before = page_bar()->value();
  wheel_down_over(form()->quantity_input());
  // One notch down is one step, 5 to 4, and the page stays where it is.
  EXPECT_EQ(form()->quantity_input()->value(), 4.0);
  EXPECT_EQ(page_bar()->value(), before);
}

// Follows one edit from choosing a row to typing in the form. At each step it checks three things
// together: which record is loaded, what is in view and where the keyboard goes.
TEST_F(TransactionsPageOnScreen, SelectingARowKeepsItInViewAndReturnMovesOnToTheForm) {
  show_with_rows(30, QSize(560, 560));
  page_bar()->setValue(page_bar()->maximum());
  QCoreApplication::processEvents();
  ASSERT_LT(in_page_viewport(form()).top(), 0);  // the form is scrolled away
  const int viewport_height = view->scroll_area()->viewport()->height();
  const auto row_in_view = [&](int row) {
    // The cell's rectangle is relative to the table's own viewport and has to be moved into the
    // page's viewport, because both can be scrolled.
    const QRect visual = table()->visualRect(table()->model()->index(row, 0));
    const QRect rect(table()->viewport()->mapTo(view->scroll_area()->viewport(), visual.topLeft()), visual.size());
    return rect.top() >= 0 && rect.bottom() < viewport_height;
  };

  // Chosen by a click: loaded into the form, the page moves toward the form only as far as the row
  // stays in view, and the keyboard stays with the rows.
  // While the button is down nothing moves under the pointer; the page moves once it is up.
  const int at_bottom = page_bar()->value();
  const QRect cell = table()->visualRect(table()->model()->index(5, 1));
  // Press and release are sent apart, so the state can be checked while the button is down. The
  // record is already loaded, but the page waits: if it moved now, the release would land on
  // another row.
  QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(form()->editing_transaction_id().has_value());
  EXPECT_EQ(form()->editing_transaction_id(), table_model()->transaction_id(5));
  EXPECT_EQ(page_bar()->value(), at_bottom);
  QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, cell.center());
  QCoreApplication::processEvents();
  EXPECT_EQ(form()->editing_transaction_id(), table_model()->transaction_id(5));
  EXPECT_EQ(view->get_selected_transaction_id(), table_model()->transaction_id(5));
  EXPECT_TRUE(row_in_view(5));
  // The page did move toward the form, yet not so far that row 5 went out of view.
  EXPECT_LT(page_bar()->value(), at_bottom);
  EXPECT_TRUE(table()->hasFocus());

  // The next row by arrow key: the same.
  QTest::keyClick(table(), Qt::Key_Down);
  EXPECT_EQ(view->get_selected_transaction_id(), table_model()->transaction_id(6));
  EXPECT_EQ(form()->editing_transaction_id(), table_model()->transaction_id(6));
  EXPECT_TRUE(row_in_view(6));

  // Return: on to the form, from its top, with the focus in it.
  QTest::keyClick(table(), Qt::Key_Return);
  const QRect group = in_page_viewport(form()->group_box());
  EXPECT_GE(group.top(), 0);
  // In the upper half of the window, so most of the form's fields have room below its title.
  EXPECT_LT(group.top(), viewport_height / 2);
  EXPECT_TRUE(form()->symbol_input()->hasFocus());
  EXPECT_TRUE(view->scroll_area()->viewport()->rect().contains(in_page_viewport(form()->symbol_input())));
  // Keys go to whatever has the focus and not to a named field, as real typing would. Ctrl+A
  // selects the old symbol, so the new text replaces it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "NEW");
  EXPECT_EQ(form()->symbol_input()->text(), "NEW");
}

TEST_F(TransactionsPageOnScreen, DeleteIsOfferedWithARowSelectedAndTheDeleteKeyAsksTheSameQuestion) {
  show_with_rows(3, QSize(900, 700));
  EXPECT_FALSE(view->delete_button()->isEnabled());
  table()->setFocus();
  QTest::keyClick(table(), Qt::Key_Delete);  // nothing selected: nothing asked
  EXPECT_TRUE(boxes.boxes.empty());

  // One way of asking for the delete. Both cases run through the same checks, so the key and the
  // button cannot come to differ.
  struct Case {
    const char* name;
    std::function<void()> press;
  };
  const Case cases[] = {
      {"Delete key", [&] { QTest::keyClick(table(), Qt::Key_Delete); }},
      {"Delete button", [&] { view->delete_button()->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round deletes one record, so row 0 is a different one in the second round. Of the three
    // records, one is left for the Cancel Edit check at the end.
    table()->selectRow(0);
    EXPECT_TRUE(view->delete_button()->isEnabled());
    const std::int64_t id = *view->get_selected_transaction_id();
    // Fetched before the delete, because the expected question is made from the record and the
    // record is gone by the end.
    const Transaction record = *fetch(id);
    const QString question = "Are you sure you want to delete transaction " + record.symbol + " on " +
                             record.transaction_date->toString(Qt::ISODate) + "?";

    // Declined: the row stays, still selected and still offered.
    boxes.boxes.clear();
    boxes.answers = {QMessageBox::No};
    c.press();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Confirm Delete");
    EXPECT_EQ(boxes.boxes[0].text, question);
    EXPECT_TRUE(fetch(id).has_value());
    EXPECT_TRUE(view->delete_button()->isEnabled());

    // Confirmed: gone, and with no row selected any more Delete is not offered.
    boxes.boxes.clear();
    boxes.answers = {QMessageBox::Yes};
    c.press();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, question);
    EXPECT_EQ(boxes.boxes[1].title, "Transaction Deleted");
    EXPECT_FALSE(fetch(id).has_value());
    EXPECT_FALSE(has_selection());
    EXPECT_FALSE(view->delete_button()->isEnabled());
  }

  // Cancel Edit clears the selection: Delete goes with it.
  table()->selectRow(0);
  ASSERT_TRUE(view->delete_button()->isEnabled());
  form()->cancel_edit_button()->click();
  EXPECT_FALSE(view->delete_button()->isEnabled());
}

// The whole round on the page, by keyboard: select a row, change only its notes, Ctrl+Return. The
// amounts the fields cannot show exactly are written back bit for bit.
TEST_F(TransactionsPageOnScreen, NotesOnlyUpdateKeepsTheStoredAmountsBitForBit) {
  // In doubles this sum is 0.30000000000000004 and not 0.3; a third has no finite decimal form;
  // and the fees have nine decimals. Saving what the fields show would change all three.
  const double quantity = 0.1 + 0.2;
  const double unit_price = 1.0 / 3.0;
  const double fees = 0.123456789;
  const auto id = store(make_transaction("ETH-USD", "Crypto", quantity, unit_price, QDate(2022, 2, 2), fees, "USD",
                                         QStringLiteral("old")));
  // No further rows are stored: the one record above is enough, and it is part of the load.
  show_with_rows(0, QSize(900, 700));
  table()->setFocus();
  table()->selectRow(row_of_id(table(), id));
  QTest::keyClick(table(), Qt::Key_Return);  // on to the form
  ASSERT_TRUE(form()->symbol_input()->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // on to the notes, field by field
  while (!form()->notes_input()->hasFocus()) {
    QWidget* focused = QApplication::focusWidget();
    // Ends the test if Tab leaves the form. Without it the loop would go on for ever when the
    // notes cannot be reached.
    ASSERT_TRUE(form()->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  QTest::keyClick(form()->notes_input(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form()->notes_input(), "checked with the broker");
  // Return alone types a new line into the notes, so it is the Ctrl that makes this a save.
  QTest::keyClick(form()->notes_input(), Qt::Key_Return, Qt::ControlModifier);

  // A single box, and it reports success: no warning or question came before it.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Transaction Updated");
  const Transaction after = *fetch(id);
  EXPECT_EQ(after.notes, "checked with the broker");
  // Compares all 64 bits, so even a change in the last place, which printing could hide, is found.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(after.quantity.to_double()), std::bit_cast<std::uint64_t>(quantity));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(after.unit_price.to_double()), std::bit_cast<std::uint64_t>(unit_price));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(after.fees.to_double()), std::bit_cast<std::uint64_t>(fees));
  EXPECT_EQ(after.transaction_date, QDate(2022, 2, 2));
  EXPECT_TRUE(provider->calls().empty());  // tabbing past the symbol looked nothing up
}

// The method is looked up by its signature at run time, since a call to a method that does not
// exist would not compile. indexOfMethod() returns -1 when there is none.
TEST_F(TransactionsViewTest, OffersNoRefreshData) {
  open_view();
  EXPECT_LT(view->metaObject()->indexOfMethod("refresh_data()"), 0);
}

// Rows another tool wrote: the page opens, shows the good rows as before and marks what does not read.
TEST_F(TransactionsViewTest, HostileRowsAreShownAndMarked) {
  const HostileRows rows = write_hostile_rows();
  open_view();
  EXPECT_TRUE(boxes.boxes.empty());
  // The two good rows, the unreadable ones and the odd ones: no row is left out because of what it
  // holds.
  EXPECT_EQ(row_count(table()), static_cast<int>(2 + rows.unreadable.size() + rows.odd.size()));
  EXPECT_EQ(row_texts(table(), row_of_id(table(), rows.good_ids[0])).mid(1, 8),
            (QStringList{"2024-03-15", "BUY", "AAPL", "Stock", "10", "100", "1", "USD"}));

  // The marked column and its text for each unreadable row, in the order in which
  // write_hostile_rows() lists them. 5 is the quantity, 6 the unit price, 7 the fees and 1 the
  // date. A row added there needs its entry here at the same position.
  const std::pair<int, QString> marked[] = {
      {5, "abc (invalid)"},  {5, "Inf (invalid)"},        {6, "nan (invalid)"},
      {7, "-Inf (invalid)"}, {1, "2026-02-30 (invalid)"}, {1, "someday (invalid)"},
  };
  // The loop uses one index for both lists, so unequal lengths must stop the test first.
  ASSERT_EQ(std::size(marked), rows.unreadable.size());
  for (std::size_t i = 0; i < rows.unreadable.size(); ++i) {
    const int row = row_of_id(table(), rows.unreadable[i].id);
    const auto [column_index, text] = marked[i];
    EXPECT_EQ(cell(table(), row, column_index), text);
    const QModelIndex index = table()->model()->index(row, column_index);
    EXPECT_TRUE(table()->model()->data(index, Qt::ForegroundRole).isValid()) << text.toStdString();
    EXPECT_TRUE(cell(table(), row, column_index, Qt::ToolTipRole).contains("left out of every valuation"));
  }
  // Odd but readable values are shown as numbers, unmarked.
  const int negative = row_of_id(table(), rows.odd[1].id);
  // Columns 5 to 7: negative amounts are unusual, but they are numbers.
  EXPECT_EQ(row_texts(table(), negative).mid(5, 3), (QStringList{"-3", "-10", "-1"}));
  EXPECT_FALSE(table()->model()->data(table()->model()->index(negative, 5), Qt::ForegroundRole).isValid());
}

TEST_F(TransactionsViewTest, AHugeSymbolIsCutInItsCellAndKeepsTheTableReadable) {
  const HostileRows rows = write_hostile_rows();
  open_view();
  const int row = row_of_id(table(), rows.odd[6].id);
  ASSERT_EQ(rows.odd[6].symbol, rows.huge_symbol);
  // The first 32 characters and an ellipsis.
  EXPECT_EQ(cell(table(), row, TransactionsTableModel::SYMBOL_COLUMN), QString(32, QLatin1Char('A')) + "…");
  // The tooltip breaks the long symbol over several lines. With the breaks taken out, it must be
  // the complete stored text.
  EXPECT_EQ(cell(table(), row, TransactionsTableModel::SYMBOL_COLUMN, Qt::ToolTipRole).remove('\n'), rows.huge_symbol);
  EXPECT_LT(table()->columnWidth(TransactionsTableModel::SYMBOL_COLUMN), 400);
  // Short symbols get no tooltip; a path-like one is shown as stored.
  const int path_row = row_of_id(table(), rows.odd[8].id);
  EXPECT_EQ(cell(table(), path_row, TransactionsTableModel::SYMBOL_COLUMN), "../../etc/passwd");
  EXPECT_EQ(cell(table(), path_row, TransactionsTableModel::SYMBOL_COLUMN, Qt::ToolTipRole), QString());
}

TEST_F(TransactionsViewTest, AnUnreadableRowOpensInTheFormAndMustBeCorrectedBeforeSaving) {
  const HostileRows rows = write_hostile_rows();
  const std::int64_t id = rows.unreadable[0].id;  // quantity 'abc'
  open_view();
  table()->selectRow(row_of_id(table(), id));
  ASSERT_EQ(form()->editing_transaction_id(), id);
  // The field cannot show 'abc', so it starts at 0. That is not a valid quantity, so the ordinary
  // check already stops the save until a value is entered.
  EXPECT_EQ(form()->quantity_input()->value(), 0.0);
  EXPECT_TRUE(form()->quantity_input()->toolTip().contains("'abc'"));
  EXPECT_TRUE(form()->detection_label()->text().contains("The stored quantity 'abc' is not a number."));

  form()->submit_button()->click();
  // The boxes are not cleared in this test, so the counts add up: 1 after the refusal, 2 after the
  // save.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Invalid Transaction");
  EXPECT_EQ(boxes.boxes[0].text, "Quantity must be greater than 0.");

  form()->quantity_input()->setValue(4.0);
  form()->submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "Transaction Updated");
  const Transaction after = *fetch(id);
  EXPECT_TRUE(is_valuable(after));
  EXPECT_EQ(after.quantity, Decimal::from_double(4.0));
  // The price was readable and was not touched, so correcting the quantity must leave it at 10.
  EXPECT_EQ(after.unit_price, Decimal::from_double(10.0));
  EXPECT_EQ(cell(table(), row_of_id(table(), id), TransactionsTableModel::QUANTITY_COLUMN), "4");
}

// Fees of 0 and today's date are valid values, so leaving the field as loaded must not pass for a correction.
TEST_F(TransactionsViewTest, UnreadableFeesAndDatesAreNotSavedUntilSet) {
  const HostileRows rows = write_hostile_rows();
  const std::int64_t fees_id = rows.unreadable[3].id;  // fees -Inf
  const std::int64_t date_id = rows.unreadable[4].id;  // 2026-02-30
  open_view();

  table()->selectRow(row_of_id(table(), fees_id));
  // Submitted just as loaded. The refusal has to come from remembering that the stored value was
  // unreadable, since the value in the field would pass.
  form()->submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "The stored fees '-Inf' is not a number. Enter the fees before saving.");
  form()->fees_input()->setValue(1.5);
  form()->submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "Transaction Updated");
  EXPECT_EQ(fetch(fees_id)->fees, Decimal::from_double(1.5));

  // The save before ended the edit and cleared the selection, so selecting this row starts a new
  // edit. The boxes go on counting from two.
  table()->selectRow(row_of_id(table(), date_id));
  ASSERT_EQ(form()->editing_transaction_id(), date_id);
  form()->submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[2].text, "The stored date '2026-02-30' is not a valid date. Enter the date before saving.");
  form()->transaction_date_input()->setDate(QDate(2024, 2, 28));
  form()->submit_button()->click();
  ASSERT_EQ(boxes.boxes.size(), 4u);
  EXPECT_EQ(boxes.boxes[3].title, "Transaction Updated");
  EXPECT_EQ(fetch(date_id)->transaction_date, QDate(2024, 2, 28));
  EXPECT_TRUE(is_valuable(*fetch(date_id)));
}

TEST_F(TransactionsViewTest, UnreadableAndHugeRowsCanBeDeleted) {
  const HostileRows rows = write_hostile_rows();
  open_view();
  // An infinite quantity, a date that is a word, and the huge symbol: deleting works by id and
  // must not need a readable record.
  for (const std::int64_t id : {rows.unreadable[1].id, rows.unreadable[5].id, rows.odd[6].id}) {
    table()->selectRow(row_of_id(table(), id));
    boxes.answers = {QMessageBox::Yes};
    boxes.boxes.clear();
    view->delete_button()->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_LT(boxes.boxes[0].text.size(), 120);  // a huge symbol is cut in the question
    EXPECT_EQ(boxes.boxes[1].title, "Transaction Deleted");
    EXPECT_FALSE(fetch(id));
    // row_of_id() gives -1 once no row shows the id.
    EXPECT_EQ(row_of_id(table(), id), -1);
  }
  // The boxes still hold the last round, the one with the huge symbol. The sentence up to the
  // symbol has 44 characters, and 16 of the symbol make 60.
  EXPECT_EQ(boxes.boxes[0].text.left(60),
            "Are you sure you want to delete transaction " + QString(16, QLatin1Char('A')));
}

// Holding ----------------------------------------------------------------------------------------

// What a refusal must leave exactly as it was.
std::vector<std::string> stored_rows_text() {
  std::vector<std::string> rows;
  for (const Transaction& row : all_transactions()) {
    // One line of text per record, with the fields that the refusal cases try to change: type,
    // symbol, date, quantity and the new side of a split ratio. The date is dereferenced, so each
    // record needs one that can be read; a dash stands for no ratio.
    rows.push_back(std::to_string(*row.id) + " " + transaction_type_text(row.type).toStdString() + " " +
                   row.symbol.toStdString() + " " + row.transaction_date->toString(Qt::ISODate).toStdString() + " " +
                   row.quantity.to_string() + " " + row.unit_price.to_string() + " " +
                   (row.split_ratio_new ? row.split_ratio_new->to_string() : std::string("-")));
  }
  return rows;
}

// Three days in rising order: the usual buy, the split or a new entry, and the later sell.
// REFUSAL_CASES uses them while it is being initialised, so they must stay defined above it.
const QDate JAN_2(2024, 1, 2);
const QDate FEB_1(2024, 2, 1);
const QDate MAR_1(2024, 3, 1);

// A buy of 10 KO, then a sell of 8 (with a 2:1 split between them where named).
std::vector<Transaction> buy_then_sell(bool with_split = false) {
  // Without the split: 10 bought, 8 sold, 2 left. With it: 10 becomes 20 and 15 are sold, leaving
  // 5, so the sell is covered only thanks to the split. The sell has index 1 in the first form and
  // 2 in the second, where the split is 1.
  std::vector<Transaction> rows = {make_transaction("KO", "Stock", 10, 60, JAN_2)};
  if (with_split) {
    rows.push_back(TransactionBuilder("KO").split(2, 1).date(FEB_1));
  }
  rows.push_back(TransactionBuilder("KO").sell().quantity(with_split ? 15 : 8).unit_price(70).date(MAR_1));
  return rows;
}

// Short actions on the page for tests about the quantity held. They are public, and form() is made
// public too, because the case table calls them from lambdas outside any fixture.
class HoldingTest : public TransactionsViewTest {
 public:
  using TransactionsViewTest::form;
  // Stores the rows (ids in their order) and opens the page over them.
  void open_with(const std::vector<Transaction>& rows) {
    ids.clear();
    for (const Transaction& row : rows) {
      // Index i in ids belongs to index i in the given rows, which is how edit() and delete_row()
      // name a record whatever its place in the table.
      ids.push_back(store(row));
    }
    open_view();
  }
  // Fills in a sell and submits it without checking the outcome, so it serves both refused and
  // accepted entries.
  void enter_sell(const QString& symbol, double quantity, const QDate& date) {
    form()->type_input()->setCurrentText("SELL");
    form()->symbol_input()->setText(symbol);
    form()->quantity_input()->setValue(quantity);
    form()->unit_price_input()->setValue(70);
    form()->transaction_date_input()->setDate(date);
    form()->submit_button()->click();
  }
  // Loads the row into the form, changes it and saves.
  void edit(std::size_t row, const std::function<void(TransactionFormWidget&)>& change) {
    table()->selectRow(row_of_id(table(), ids.at(row)));
    // A failure here ends only edit(), before the change is made to the wrong record; the calling
    // test goes on to its own checks.
    ASSERT_EQ(form()->editing_transaction_id(), ids.at(row));
    change(*form());
    form()->submit_button()->click();
  }
  void delete_row(std::size_t row) {
    table()->selectRow(row_of_id(table(), ids.at(row)));
    // Agrees to the question. Whether the delete then goes through is left for the caller to
    // check.
    boxes.answers = {QMessageBox::Yes};
    view->delete_button()->click();
  }

  std::vector<std::int64_t> ids;
};

// One change that has to be refused: the records before it, the action on the page, and the title
// and full text of the box that ends it.
struct RefusalCase {
  const char* name;
  std::vector<Transaction> stored;
  std::function<void(HoldingTest&)> act;
  const char* title;
  const char* message;
};

// Lets GoogleTest print a case by its name instead of by its raw bytes.
std::ostream& operator<<(std::ostream& out, const RefusalCase& refusal) { return out << refusal.name; }

class HoldingRefusalTest : public HoldingTest, public ::testing::WithParamInterface<RefusalCase> {};

// Refused with the date and the quantities named, and nothing written: the rows, the table and
// the form (its mode and what it holds) stay as they were.
TEST_P(HoldingRefusalTest, ChangeThatSellsMoreThanIsHeldIsRefusedAndNothingIsSaved) {
  open_with(GetParam().stored);
  const std::vector<std::string> before = stored_rows_text();
  const QStringList table_before = column(table(), 0);

  // The action gets the fixture itself, so each case can use the same helpers as a written-out
  // test.
  GetParam().act(*this);

  ASSERT_FALSE(boxes.boxes.empty());
  // The last box is the refusal in every case. For a delete, the question comes before it.
  const MessageBoxRequest& refusal = boxes.boxes.back();
  EXPECT_EQ(refusal.kind, MessageBoxKind::Warning);
  EXPECT_EQ(refusal.title.toStdString(), GetParam().title);
  EXPECT_EQ(refusal.text.toStdString(), GetParam().message);
  EXPECT_EQ(stored_rows_text(), before);
  EXPECT_EQ(column(table(), 0), table_before);
  // Neither signal may go out: a refused change is not a save, and it does not end the edit.
  EXPECT_EQ(saved->count(), 0);
  EXPECT_EQ(cancelled->count(), 0);
  // The two kinds leave different traces. After a refused delete the row is still selected and
  // loaded; after a refused save the form must still hold the entry.
  if (std::string(GetParam().title) == "Delete Refused") {
    EXPECT_TRUE(has_selection());
    EXPECT_TRUE(form()->editing_transaction_id().has_value());
  } else {
    EXPECT_NE(form()->symbol_input()->text(), "");  // the entry is still there to be corrected
  }
}

// Each message gives the numbers behind the refusal. A sell that is itself entered or edited too
// large gives "Cannot sell", while a change that leaves a stored sell uncovered names that sell.
// For example, a ratio cut to 1.4 turns 10 into 14, less than the 15 sold, and deleting the split
// leaves 10.
const RefusalCase REFUSAL_CASES[] = {
    {"sell_larger_than_the_holding",
     {make_transaction("KO", "Stock", 10, 60, JAN_2)},
     [](HoldingTest& t) { t.enter_sell("KO", 12, FEB_1); },
     "Invalid Transaction",
     "Cannot sell 12 KO on 2024-02-01: the holding on that date is 10."},
    {"sell_dated_before_the_buy",
     {make_transaction("KO", "Stock", 10, 60, MAR_1)},
     [](HoldingTest& t) { t.enter_sell("ko ", 5, FEB_1); },
     "Invalid Transaction",
     "Cannot sell 5 KO on 2024-02-01: the holding on that date is 0."},
    {"sell_of_a_symbol_not_held",
     {make_transaction("PEP", "Stock", 10, 60, JAN_2)},
     [](HoldingTest& t) { t.enter_sell("KO", 1, FEB_1); },
     "Invalid Transaction",
     "Cannot sell 1 KO on 2024-02-01: the holding on that date is 0."},
    {"reverse_split_added_before_a_sell", buy_then_sell(),
     [](HoldingTest& t) {
       // The 10 held become 1 at a ratio of 1:10 on 2024-02-01, so the 8 sold a month later are no
       // longer covered.
       t.form()->type_input()->setCurrentText("SPLIT");
       t.form()->symbol_input()->setText("KO");
       t.form()->split_new_input()->setValue(1);
       t.form()->split_old_input()->setValue(10);
       t.form()->transaction_date_input()->setDate(FEB_1);
       t.form()->submit_button()->click();
     },
     "Invalid Transaction",
     "Cannot add this transaction: the sell of 8 KO on 2024-03-01 would be more than the holding on that date (1)."},
    {"edit_of_an_earlier_buy", buy_then_sell(),
     [](HoldingTest& t) { t.edit(0, [](TransactionFormWidget& f) { f.quantity_input()->setValue(5); }); },
     "Invalid Transaction",
     "Cannot save this change: the sell of 8 KO on 2024-03-01 would be more than the holding on that date (5)."},
    {"edit_moving_the_buy_after_the_sell", buy_then_sell(),
     [](HoldingTest& t) {
       // Moved to 2024-04-01, the buy comes after the sell of 2024-03-01, and nothing is held on
       // the day of the sell.
       t.edit(0, [](TransactionFormWidget& f) { f.transaction_date_input()->setDate(QDate(2024, 4, 1)); });
     },
     "Invalid Transaction",
     "Cannot save this change: the sell of 8 KO on 2024-03-01 would be more than the holding on that date (0)."},
    {"edit_moving_the_buy_to_another_symbol", buy_then_sell(),
     [](HoldingTest& t) { t.edit(0, [](TransactionFormWidget& f) { f.symbol_input()->setText("PEP"); }); },
     "Invalid Transaction",
     "Cannot save this change: the sell of 8 KO on 2024-03-01 would be more than the holding on that date (0)."},
    {"edit_turning_the_buy_into_a_sell", buy_then_sell(),
     [](HoldingTest& t) { t.edit(0, [](TransactionFormWidget& f) { f.type_input()->setCurrentText("SELL"); }); },
     "Invalid Transaction", "Cannot sell 10 KO on 2024-01-02: the holding on that date is 0."},
    {"edit_of_the_sell_beyond_the_holding", buy_then_sell(),
     [](HoldingTest& t) { t.edit(1, [](TransactionFormWidget& f) { f.quantity_input()->setValue(10.5); }); },
     "Invalid Transaction", "Cannot sell 10.5 KO on 2024-03-01: the holding on that date is 10."},
    {"edit_of_the_split_ratio", buy_then_sell(true),
     [](HoldingTest& t) { t.edit(1, [](TransactionFormWidget& f) { f.split_new_input()->setValue(1.4); }); },
     "Invalid Transaction",
     "Cannot save this change: the sell of 15 KO on 2024-03-01 would be more than the holding on that date (14)."},
    {"delete_of_the_buy", buy_then_sell(), [](HoldingTest& t) { t.delete_row(0); }, "Delete Refused",
     "Cannot delete this transaction: the sell of 8 KO on 2024-03-01 would be more than the holding on that date "
     "(0)."},
    {"delete_of_the_split", buy_then_sell(true), [](HoldingTest& t) { t.delete_row(1); }, "Delete Refused",
     "Cannot delete this transaction: the sell of 15 KO on 2024-03-01 would be more than the holding on that date "
     "(10)."},
};

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores.
// The names in the table keep to that.
INSTANTIATE_TEST_SUITE_P(Refusals, HoldingRefusalTest, ::testing::ValuesIn(REFUSAL_CASES), CaseName());

// The check reads the rows in the unit of work that deletes: a sell stored elsewhere while the
// question waited counts, and so does a row moved to another symbol meanwhile.
TEST_F(HoldingTest, DeleteChecksTheRowsAsTheyAreWhenItDeletes) {
  open_with({make_transaction("KO", "Stock", 10, 60, JAN_2), make_transaction("PEP", "Stock", 10, 60, JAN_2)});
  // The hook runs while the question is open, which is after the page has looked at the record and
  // before it deletes. The sell stored here can be found only by a check made at the time of
  // deleting.
  boxes.on_box = [&](const MessageBoxRequest& request) {
    if (request.title == "Confirm Delete") {
      store(TransactionBuilder("KO").sell().quantity(8).unit_price(70).date(MAR_1));
    }
  };
  delete_row(0);
  // Without the buy of 10 nothing is held, and the new sell of 8 is uncovered.
  ASSERT_EQ(boxes.boxes.back().title, "Delete Refused");
  EXPECT_EQ(boxes.boxes.back().text,
            "Cannot delete this transaction: the sell of 8 KO on 2024-03-01 would be more than the holding on that "
            "date (0).");
  EXPECT_TRUE(fetch(ids[0]).has_value());

  // Replaces the first hook, so no second sell is stored. The table still lists the row under PEP,
  // while the database now has it under KO.
  boxes.on_box = [&](const MessageBoxRequest& request) {
    if (request.title == "Confirm Delete") {
      execute_sql(QStringLiteral(R"(UPDATE "transaction" SET symbol = 'KO' WHERE id = %1)").arg(ids[1]));
    }
  };
  delete_row(1);  // asked about PEP, deleted as one of KO's two buys: the sell is still covered
  EXPECT_EQ(boxes.boxes.back().title, "Transaction Deleted");
  EXPECT_FALSE(fetch(ids[1]).has_value());
}

// What the holding allows goes through: a sell of all of it, one that counts the split, and
// changes that leave every later sell covered.
TEST_F(HoldingTest, ChangesTheHoldingCoversAreSaved) {
  open_with(buy_then_sell(true));  // 10, 2:1, sell 15: 5 left
  // Sells the whole remainder, 20 - 15 - 5 = 0, on the same day as the other sell. Selling down to
  // exactly zero is allowed.
  enter_sell("KO", 5, MAR_1);
  ASSERT_EQ(boxes.boxes.back().title, "Transaction Saved");
  boxes.boxes.clear();
  // Index 2 is the first sell. Lowering it from 15 to 14 leaves 1 of the 20.
  edit(2, [](TransactionFormWidget& f) { f.quantity_input()->setValue(14); });
  ASSERT_EQ(boxes.boxes.back().title, "Transaction Updated");
  // The buy may grow, and the split may go once the sells need no more than the buy.
  edit(0, [](TransactionFormWidget& f) { f.quantity_input()->setValue(20); });
  ASSERT_EQ(boxes.boxes.back().title, "Transaction Updated");
  // With the buy now at 20, the split can go: 20 covers the 14 + 5 = 19 sold, and 1 is left, as
  // checked below.
  delete_row(1);
  ASSERT_EQ(boxes.boxes.back().title, "Transaction Deleted");
  EXPECT_EQ(held_quantity(all_transactions(), "KO"), Decimal(1));

  // A sell moved to another symbol counts against that symbol's holding, not the one it leaves.
  ids.push_back(store(make_transaction("PEP", "Stock", 20, 50, JAN_2)));
  // The PEP buy was stored outside the page, so the table is loaded again to list it before the
  // next edit.
  view->load_transactions_table();
  edit(2, [](TransactionFormWidget& f) { f.symbol_input()->setText("PEP"); });
  ASSERT_EQ(boxes.boxes.back().title, "Transaction Updated") << boxes.boxes.back().text.toStdString();
  // The sell of 14 now counts against PEP: 20 - 14 = 6. KO is left with its sell of 5: 20 - 5 =
  // 15.
  EXPECT_EQ(held_quantity(all_transactions(), "PEP"), Decimal(6));
  EXPECT_EQ(held_quantity(all_transactions(), "KO"), Decimal(15));
}

}  // namespace
}  // namespace tallyvane
