/*
 * Supplies a table view with transactions while holding only the ids of all rows and a few blocks
 * of full records. set_order_keys() sorts the keys newest first and resets the model; from then on
 * a row number is a position in ids_. When the view asks data() for a cell that needs more than
 * the id, record() finds the row's block, and block() returns it from the cache or has
 * read_block() fetch it through the reader callback. The static text methods then turn the record
 * into cell and tooltip text, with unreadable stored values taking precedence over the parsed
 * ones.
 */
#include "app/ui/views/transactions_table_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <span>
#include <utility>

#include "app/config/logging.h"
#include "app/ui/views/long_text.h"
#include "app/utils/decimal.h"

namespace tallyvane {

namespace {

// Amounts show as stored, to the eight decimals a field takes: the double the file holds (not its
// shortest text) rounded half to even there, without the zeros that carry nothing (0.005, not 0.01
// or 0.00500000).
QString stored_amount_text(const Decimal& stored) {
  const double value = stored.to_double();
  if (!std::isfinite(value)) {
    return QString::number(value);  // no exact decimal to round; shown rather than thrown while painting
  }
  std::string text = Decimal::from_double_exact(value).to_fixed(TransactionsTableModel::AMOUNT_DECIMALS);
  // The fixed text has a decimal point, which ends this loop before it can reach the whole part:
  // 100.00000000 becomes "100." and then "100", never "1".
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  // A tiny negative such as -0.000000001 rounds to zero but may keep its sign; it shows as a plain
  // 0.
  return QString::fromStdString(text == "-0" ? std::string("0") : text);
}

// A note on one line: a row is one line high.
QString one_line(const QString& text) {
  QString line = text;
  // Replaced as a pair first, so that a Windows line break becomes one space; the loop below would
  // make two of it.
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (QChar& character : line) {
    if (character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QChar::LineSeparator ||
        character == QChar::ParagraphSeparator) {
      character = QLatin1Char(' ');
    }
  }
  return line;
}

// Empty for a missing date and for one that is present but invalid.
QString date_text(const std::optional<QDate>& date) {
  return date && date->isValid() ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// Row order of the table: later date first, then higher id first, then rows without a date. For
// example, ids 5 and 9 on the same day and an undated 12 come out as 9, 5, 12.
bool newer_first(const TransactionOrderKey& left, const TransactionOrderKey& right) {
  const QDate left_date = left.transaction_date.value_or(QDate());
  const QDate right_date = right.transaction_date.value_or(QDate());
  if (left_date != right_date) {
    // Two null dates compare equal and go on to the id, so exactly one side is undated here and
    // the dated one wins.
    if (!left_date.isValid() || !right_date.isValid()) {
      return left_date.isValid();  // undated rows last
    }
    return left_date > right_date;
  }
  return left.id > right.id;
}

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.transactions_table_model");
  return instance;
}

// record() returns a reference, so its "nothing here" answer needs an object that outlives the
// call.
const std::optional<Transaction> NO_RECORD;

// The stored field a column shows, for the columns that must hold a number or a date.
std::optional<TransactionField> column_field(int column) {
  switch (column) {
    case TransactionsTableModel::DATE_COLUMN:
      return TransactionField::TransactionDate;
    case TransactionsTableModel::QUANTITY_COLUMN:
      return TransactionField::Quantity;
    case TransactionsTableModel::UNIT_PRICE_COLUMN:
      return TransactionField::UnitPrice;
    case TransactionsTableModel::FEES_COLUMN:
      return TransactionField::Fees;
    case TransactionsTableModel::TYPE_COLUMN:
      return TransactionField::Type;
    // The details column also ends here: it stands for several fields, which
    // unreadable_in_column() lists itself.
    default:
      return std::nullopt;
  }
}

// The unreadable value a column shows, if any (the details column shows the type's own figures).
// Asked for every cell painted: nothing is allocated unless a value is unreadable.
std::optional<UnreadableValue> unreadable_in_column(const Transaction& transaction, int column) {
  if (transaction.unreadable_values.empty()) {
    return std::nullopt;
  }
  static constexpr TransactionField DETAIL_FIELDS[] = {TransactionField::Amount, TransactionField::TaxWithheld,
                                                       TransactionField::SplitRatio};
  // Kept in a named local because the span below points into it; a temporary would leave the span
  // dangling.
  const std::optional<TransactionField> field = column_field(column);
  const std::span<const TransactionField> fields = column == TransactionsTableModel::DETAILS_COLUMN
                                                       ? std::span<const TransactionField>(DETAIL_FIELDS)
                                                   : field ? std::span<const TransactionField>(&*field, 1)
                                                           : std::span<const TransactionField>();
  // The first unreadable field wins: with both the amount and the withheld tax unreadable, the
  // cell shows the amount's raw text.
  for (const TransactionField wanted : fields) {
    if (std::optional<QString> raw = unreadable_raw_text(transaction, wanted)) {
      return UnreadableValue{wanted, std::move(*raw)};
    }
  }
  return std::nullopt;
}

// A dividend or a split stores 0 for these: an empty cell says it has none.
bool has_no_trade_figures(const Transaction& transaction) {
  return transaction.type == TransactionType::Dividend || transaction.type == TransactionType::Split;
}

// A dividend of 12.5 with 1.875 withheld gives "Amount 12.5, tax withheld 1.875", and a split of 4
// new for 1 old gives "4:1". Tax that is absent or zero is not mentioned, while a missing amount
// or ratio part shows as 0.
QString details_text(const Transaction& transaction) {
  switch (transaction.type) {
    case TransactionType::Dividend: {
      QString text = QStringLiteral("Amount ") + stored_amount_text(transaction.amount.value_or(Decimal()));
      if (transaction.tax_withheld && transaction.tax_withheld->sign() != 0) {
        text += QStringLiteral(", tax withheld ") + stored_amount_text(*transaction.tax_withheld);
      }
      return text;
    }
    case TransactionType::Split:
      return stored_amount_text(transaction.split_ratio_new.value_or(Decimal())) + QLatin1Char(':') +
             stored_amount_text(transaction.split_ratio_old.value_or(Decimal()));
    case TransactionType::Buy:
    case TransactionType::Sell:
      return {};
  }
  return {};
}

// Columns whose stored text may be of any length: the cell shows it shortened and the tooltip is
// built from the full text.
bool is_stored_text_column(int column) {
  return column == TransactionsTableModel::SYMBOL_COLUMN || column == TransactionsTableModel::ASSET_TYPE_COLUMN ||
         column == TransactionsTableModel::CURRENCY_COLUMN;
}

}  // namespace

// The reader is kept and called later, whenever a block is missing, so whatever it captures must
// live as long as the model.
TransactionsTableModel::TransactionsTableModel(QStringList column_labels, RecordReader read_records, QObject* parent)
    : QAbstractTableModel(parent), column_labels_(std::move(column_labels)), read_records_(std::move(read_records)) {}

TransactionsTableModel::~TransactionsTableModel() = default;

// Starts a new load. Cached blocks are numbered by row position, so they must go together with the
// old ids, and both change inside the reset so that the view never pairs new rows with old
// records. Clearing the failure flag lets the new load log a failed read again.
void TransactionsTableModel::set_order_keys(std::vector<TransactionOrderKey> keys) {
  std::stable_sort(keys.begin(), keys.end(), newer_first);
  std::vector<std::int64_t> ids;
  ids.reserve(keys.size());
  for (const TransactionOrderKey& key : keys) {
    ids.push_back(key.id);
  }
  beginResetModel();
  ids_ = std::move(ids);
  blocks_.clear();
  failure_logged_ = false;
  endResetModel();
}

// Answered from the ids alone, so it works without reading a record; empty for a row out of range.
std::optional<std::int64_t> TransactionsTableModel::transaction_id(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) {
    return std::nullopt;
  }
  return ids_[static_cast<std::size_t>(row)];
}

// Returns a copy, which stays good after the cache moves on. May read a block, and is empty for a
// row out of range, a record that is gone or a failed read.
std::optional<Transaction> TransactionsTableModel::transaction(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) {
    return std::nullopt;
  }
  return record(row);
}

// The row must not be negative. If blocks held 100 rows, row 250 would be offset 50 of block 2.
// The reference points into the cache: use it before the next call, since loading another block
// can move or drop it.
const std::optional<Transaction>& TransactionsTableModel::record(int row) const {
  const Block& found = block(row / BLOCK_ROWS);
  const auto offset = static_cast<std::size_t>(row % BLOCK_ROWS);
  return offset < found.rows.size() ? found.rows[offset] : NO_RECORD;
}

// Finds a block in the cache or loads it, dropping the least recently used one when the cache is
// full. The counter grows with each request and stamps the block served, so the smallest stamp
// marks the one unused for longest: of stamps 7, 4 and 9, the block with 4 goes.
TransactionsTableModel::Block& TransactionsTableModel::block(int index) const {
  ++use_counter_;
  for (Block& cached : blocks_) {
    if (cached.index == index) {
      cached.last_used = use_counter_;
      return cached;
    }
  }
  // Read before anything is dropped, so an exception on the way leaves the cached blocks in place.
  std::vector<std::optional<Transaction>> rows = read_block(index);
  if (blocks_.size() >= static_cast<std::size_t>(CACHED_BLOCKS)) {
    const auto oldest = std::min_element(blocks_.begin(), blocks_.end(), [](const Block& left, const Block& right) {
      return left.last_used < right.last_used;
    });
    blocks_.erase(oldest);
  }
  blocks_.push_back(Block{index, use_counter_, std::move(rows)});
  return blocks_.back();
}

// Returns one entry per id of the block, in row order. The last block may be short: with 250 ids
// and blocks of 100, block 2 covers rows 200 to 249. The index must belong to an existing row,
// otherwise the range would start past the end of ids_.
std::vector<std::optional<Transaction>> TransactionsTableModel::read_block(int index) const {
  const std::size_t first = static_cast<std::size_t>(index) * BLOCK_ROWS;
  const std::size_t end = std::min(ids_.size(), first + BLOCK_ROWS);
  const std::vector<std::int64_t> ids(ids_.begin() + static_cast<std::ptrdiff_t>(first),
                                      ids_.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<std::optional<Transaction>> rows(ids.size());
  std::vector<Transaction> records;
  // On failure the rows stay empty until the next load rather than asking a failing database on
  // every paint; nothing may leave data() while the view paints.
  const auto note_failure = [this](const char* reason) {
    // Several blocks can fail in one load; only the first failure is logged until set_order_keys()
    // clears the flag.
    if (!failure_logged_) {
      failure_logged_ = true;
      logger()->error("Could not read transactions for the table: {}", reason);
    }
  };
  try {
    records = read_records_(ids);
  } catch (const std::exception& error) {
    note_failure(error.what());
    return rows;
  } catch (...) {
    note_failure("unknown error");
    return rows;
  }
  // A row keeps its place even when its record is gone meanwhile; it then shows only its id.
  std::sort(records.begin(), records.end(),
            [](const Transaction& left, const Transaction& right) { return left.id < right.id; });
  // The reader may return records in any order, hence the sort and the search by id. For ids 9, 5,
  // 7 and records 5 and 9, the first two rows are filled and the third stays empty. A record
  // without an id sorts first and matches no row.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto match = std::lower_bound(records.begin(), records.end(), ids[i],
                                        [](const Transaction& record, std::int64_t id) { return record.id < id; });
    if (match != records.end() && match->id == ids[i]) {
      rows[i] = *match;
    }
  }
  return rows;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TransactionsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int TransactionsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant TransactionsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMN_COUNT) {
    return {};
  }
  const std::int64_t id = ids_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: {
      // Taken from ids_, so the id shows even when the record is gone or could not be read, and
      // needs no read.
      if (index.column() == ID_COLUMN) {
        return QString::number(id);
      }
      const std::optional<Transaction>& shown = record(index.row());
      return shown ? cell_text(*shown, index.column()) : QString();
    }
    case Qt::TextAlignmentRole:
      // Notes read from their start; a centred note is cut at both ends.
      return static_cast<int>(index.column() == NOTES_COLUMN ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    case TRANSACTION_ID_ROLE:
      return QVariant(static_cast<qlonglong>(id));
    case Qt::ForegroundRole: {
      const std::optional<Transaction>& shown = record(index.row());
      if (shown && unreadable_in_column(*shown, index.column())) {
        return UNREADABLE_VALUE_COLOR;
      }
      // An empty value leaves the colour to the view.
      return {};
    }
    case Qt::ToolTipRole: {
      const std::optional<Transaction>& shown = record(index.row());
      return shown ? cell_tooltip(*shown, index.column()) : QString();
    }
    default:
      return {};
  }
}

// A section without a label falls through to the base class, which numbers it from 1, as it does
// the rows.
QVariant TransactionsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < column_labels_.size()) {
    return column_labels_[section];
  }
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == NOTES_COLUMN) {
    return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);  // over the notes it names
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

// An unreadable value is explained before anything else. Raw text longer than a cell may show is
// left out of the sentence altogether rather than cut.
QString TransactionsTableModel::cell_tooltip(const Transaction& transaction, int column) {
  if (const std::optional<UnreadableValue> unreadable = unreadable_in_column(transaction, column)) {
    const QString& raw = unreadable->raw_text;
    return QStringLiteral("The stored value ") +
           (raw.size() > MAX_CELL_CHARACTERS ? QString() : QStringLiteral("'") + raw + QStringLiteral("' ")) +
           unreadable_problem_text(unreadable->field) +
           QStringLiteral("; this transaction is left out of every valuation until it is corrected.");
  }
  if (is_stored_text_column(column)) {
    return long_text_tooltip(raw_cell_text(transaction, column));
  }
  if (column == NOTES_COLUMN) {
    return long_text_tooltip(transaction.notes.value_or(QString()));
  }
  return {};
}

QString TransactionsTableModel::cell_text(const Transaction& transaction, int column) {
  if (const std::optional<UnreadableValue> unreadable = unreadable_in_column(transaction, column)) {
    // The mark is added after shortening, so a long raw value cannot push it out of the cell.
    return elide_cell_text(unreadable->raw_text) + UNREADABLE_MARK;
  }
  const QString text = raw_cell_text(transaction, column);
  if (column == NOTES_COLUMN) {
    // Only the line breaks go; the note is not shortened here.
    return one_line(text);
  }
  return is_stored_text_column(column) ? elide_cell_text(text) : text;
}

// The full text of a cell, before any shortening or joining of lines; cell_text() and
// cell_tooltip() both start from it. It knows nothing of unreadable values, so callers check for
// those first.
QString TransactionsTableModel::raw_cell_text(const Transaction& transaction, int column) {
  switch (column) {
    case ID_COLUMN:
      return transaction.id ? QString::number(*transaction.id) : QString();
    case DATE_COLUMN:
      return date_text(transaction.transaction_date);
    case SYMBOL_COLUMN:
      return transaction.symbol;
    case ASSET_TYPE_COLUMN:
      return transaction.asset_type;
    case TYPE_COLUMN:
      return transaction_type_text(transaction.type);
    case QUANTITY_COLUMN:
      return has_no_trade_figures(transaction) ? QString() : stored_amount_text(transaction.quantity);
    case UNIT_PRICE_COLUMN:
      return has_no_trade_figures(transaction) ? QString() : stored_amount_text(transaction.unit_price);
    case FEES_COLUMN:
      return has_no_trade_figures(transaction) ? QString() : stored_amount_text(transaction.fees);
    case DETAILS_COLUMN:
      return details_text(transaction);
    case CURRENCY_COLUMN:
      return transaction.currency.value_or(QString());
    case NOTES_COLUMN:
      return transaction.notes.value_or(QString());
    case CREATED_AT_COLUMN:
      return transaction.created_at ? transaction.created_at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    : QString();
    default:
      return {};
  }
}

}  // namespace tallyvane
