#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/db/records.h"

namespace tallyvane {

// The stored transactions as the Transactions table shows them, newest first. Cell texts are made
// when the view asks for them, so only the rows painted or sampled for column widths are formatted.
class TransactionsTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int {
    kIdColumn,
    kDateColumn,
    kSymbolColumn,
    kAssetTypeColumn,
    kQuantityColumn,
    kUnitPriceColumn,
    kFeesColumn,
    kCurrencyColumn,
    kNotesColumn,
    kCreatedAtColumn,
    kColumnCount,
  };
  // The row's transaction id (qlonglong) in every column; absent for an unsaved record.
  static constexpr int kTransactionIdRole = Qt::UserRole;

  explicit TransactionsTableModel(QStringList column_labels, QObject* parent = nullptr);

  // Replaces every row: newest trade date first, on equal dates the later stored (higher id) first.
  void set_transactions(std::vector<Transaction> transactions);
  std::optional<std::int64_t> transaction_id(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The text of one cell, with the table's display rounding.
  static QString cell_text(const Transaction& transaction, int column);

 private:
  QStringList column_labels_;
  std::vector<Transaction> transactions_;
};

}  // namespace tallyvane
