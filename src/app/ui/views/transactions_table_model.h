#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/db/records.h"
#include "app/db/transaction_store.h"

namespace tallyvane {

// The stored transactions as the Transactions table shows them, newest first. Only the ids and
// trade dates of all rows are held; whole records are read in blocks of rows when the view asks
// for them, and a bounded number of blocks is kept. Cell texts are made when the view asks for them.
class TransactionsTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int {
    ID_COLUMN,
    DATE_COLUMN,
    TYPE_COLUMN,
    SYMBOL_COLUMN,
    ASSET_TYPE_COLUMN,
    QUANTITY_COLUMN,
    UNIT_PRICE_COLUMN,
    FEES_COLUMN,
    CURRENCY_COLUMN,
    DETAILS_COLUMN,
    NOTES_COLUMN,
    CREATED_AT_COLUMN,
    COLUMN_COUNT,
  };
  // The row's transaction id (qlonglong) in every column.
  static constexpr int TRANSACTION_ID_ROLE = Qt::UserRole;
  // Rows read together, and how many such blocks are kept (the least recently used goes first).
  static constexpr int BLOCK_ROWS = 256;
  static constexpr int CACHED_BLOCKS = 16;
  // Decimals an amount cell shows at most (as many as the form's fields take).
  static constexpr int AMOUNT_DECIMALS = 8;

  // Reads the whole records with the given ids (some may be gone since); may throw.
  using RecordReader = std::function<std::vector<Transaction>(const std::vector<std::int64_t>& ids)>;

  TransactionsTableModel(QStringList column_labels, RecordReader read_records, QObject* parent = nullptr);
  ~TransactionsTableModel() override;

  // Replaces every row: newest trade date first, undated rows last, on equal dates the later
  // stored (higher id) first. Every record read before is dropped.
  void set_order_keys(std::vector<TransactionOrderKey> keys);
  std::optional<std::int64_t> transaction_id(int row) const;
  // The whole record shown in a row; absent when the row is out of range, gone or unreadable.
  std::optional<Transaction> transaction(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // Never throws: a record that cannot be read shows empty cells (logged once per load).
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The text of one cell: amounts as stored, up to AMOUNT_DECIMALS. The type as its stored word; a
  // dividend's amount and tax withheld and a split's ratio ("4:1") in the details, where those two
  // have no quantity, price or fees to show. A stored value that is no number, date or type
  // shows its raw text followed by " (invalid)"; symbols, asset types and
  // currencies longer than a cell shows are cut, with the whole text in the tooltip, and a note
  // shows on one line (a long one with the whole text in the tooltip).
  static QString cell_text(const Transaction& transaction, int column);
  // Says why a cell is marked, or holds the whole text of a cut one; empty otherwise.
  static QString cell_tooltip(const Transaction& transaction, int column);

 private:
  static QString raw_cell_text(const Transaction& transaction, int column);

  struct Block {
    int index = 0;
    std::uint64_t last_used = 0;
    std::vector<std::optional<Transaction>> rows;
  };

  const std::optional<Transaction>& record(int row) const;
  Block& block(int index) const;
  std::vector<std::optional<Transaction>> read_block(int index) const;

  QStringList column_labels_;
  RecordReader read_records_;
  std::vector<std::int64_t> ids_;  // in display order
  mutable std::vector<Block> blocks_;
  mutable std::uint64_t use_counter_ = 0;
  mutable bool failure_logged_ = false;
};

}  // namespace tallyvane
