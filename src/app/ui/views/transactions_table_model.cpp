#include "app/ui/views/transactions_table_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "app/utils/decimal.h"

namespace tallyvane {

namespace {

// The stored double rounded half to even on its exact binary value, as printf would.
QString fixed(double value, int places) {
  if (!std::isfinite(value)) {
    return QString::number(value);  // no exact decimal to round; shown rather than thrown while painting
  }
  return QString::fromStdString(Decimal::from_double_exact(value).to_fixed(places));
}

QString date_text(const std::optional<QDate>& date) {
  return date && date->isValid() ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

bool newer_first(const Transaction& left, const Transaction& right) {
  const QDate left_date = left.transaction_date.value_or(QDate());
  const QDate right_date = right.transaction_date.value_or(QDate());
  if (left_date != right_date) {
    if (!left_date.isValid() || !right_date.isValid()) {
      return left_date.isValid();  // undated rows last
    }
    return left_date > right_date;
  }
  return left.id.value_or(0) > right.id.value_or(0);
}

}  // namespace

TransactionsTableModel::TransactionsTableModel(QStringList column_labels, QObject* parent)
    : QAbstractTableModel(parent), column_labels_(std::move(column_labels)) {}

void TransactionsTableModel::set_transactions(std::vector<Transaction> transactions) {
  // Sorts positions, then moves each record once: sorting the records themselves moves them log n times.
  std::vector<std::size_t> order(transactions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&transactions](std::size_t left, std::size_t right) {
                     return newer_first(transactions[left], transactions[right]);
                   });
  std::vector<Transaction> sorted;
  sorted.reserve(transactions.size());
  for (const std::size_t position : order) {
    sorted.push_back(std::move(transactions[position]));
  }
  beginResetModel();
  transactions_ = std::move(sorted);
  endResetModel();
}

std::optional<std::int64_t> TransactionsTableModel::transaction_id(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= transactions_.size()) {
    return std::nullopt;
  }
  return transactions_[static_cast<std::size_t>(row)].id;
}

int TransactionsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(transactions_.size());
}

int TransactionsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TransactionsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) {
    return {};
  }
  const Transaction& transaction = transactions_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return cell_text(transaction, index.column());
    case Qt::TextAlignmentRole:
      return static_cast<int>(Qt::AlignCenter);
    case kTransactionIdRole:
      return transaction.id ? QVariant(static_cast<qlonglong>(*transaction.id)) : QVariant();
    default:
      return {};
  }
}

QVariant TransactionsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < column_labels_.size()) {
    return column_labels_[section];
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

QString TransactionsTableModel::cell_text(const Transaction& transaction, int column) {
  switch (column) {
    case kIdColumn:
      return transaction.id ? QString::number(*transaction.id) : QString();
    case kDateColumn:
      return date_text(transaction.transaction_date);
    case kSymbolColumn:
      return transaction.symbol;
    case kAssetTypeColumn:
      return transaction.asset_type;
    case kQuantityColumn:
      return fixed(transaction.quantity, 4);
    case kUnitPriceColumn:
      return fixed(transaction.unit_price, 4);
    case kFeesColumn:
      return fixed(transaction.fees, 2);
    case kCurrencyColumn:
      return transaction.currency.value_or(QString());
    case kNotesColumn:
      return transaction.notes.value_or(QString());
    case kCreatedAtColumn:
      return transaction.created_at ? transaction.created_at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    : QString();
    default:
      return {};
  }
}

}  // namespace tallyvane
