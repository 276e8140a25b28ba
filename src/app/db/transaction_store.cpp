/*
 * Maps rows of the transaction table to Transaction records and back, with the database work
 * wrapped in session.guarded. Whole-record reads first ask whether the type column exists and pick
 * one of two SELECT texts with identical column positions, so one row reader serves both. An
 * unreadable number, date or type does not drop the row: the record keeps a fallback and the raw
 * text goes to unreadable_values. Insert and update share the same parameter numbers for the
 * fields, and the type block is bound only when the table has its columns.
 */
#include "app/db/transaction_store.h"

#include "app/db/stored_number.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace tallyvane {

namespace {

// A file of the release before the type column (opened read-only, its upgrade not possible)
// reads as buys: the same row shape either way.
constexpr const char* SELECT_COLUMNS =
    R"(SELECT id, symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency, created_at,
type, amount, tax_withheld, split_ratio_new, split_ratio_old
FROM "transaction")";
// Literals stand in for the missing columns so that positions 10 to 14 keep their meaning; the
// NULLs read as absent figures.
constexpr const char* SELECT_BUY_COLUMNS =
    R"(SELECT id, symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency, created_at,
'BUY', NULL, NULL, NULL, NULL
FROM "transaction")";

bool has_type_column(Session& session) {
  SQLite::Statement query(session.connection(),
                          R"(SELECT 1 FROM pragma_table_info('transaction') WHERE name = 'type')");
  return query.executeStep();
}

std::string select_columns(Session& session) { return has_type_column(session) ? SELECT_COLUMNS : SELECT_BUY_COLUMNS; }

// Straight from SQLite's buffer: no std::string in between (lists read every row).
QString text_column(const SQLite::Column& column) {
  // getText comes before getBytes because the length wanted is that of the text once converted.
  const char* text = column.getText();
  return QString::fromUtf8(text, column.getBytes());
}

// The column as a finite number, or 0 with the raw value noted on the row.
Decimal number_column(const SQLite::Column& column, TransactionField field, Transaction& row) {
  const StoredNumber number = read_stored_number(column);
  if (number.value) {
    return Decimal::from_double(*number.value);
  }
  // The 0 alone would look like a real figure; this entry is what tells the two apart.
  row.unreadable_values.push_back({field, number.raw_text});
  return Decimal::from_double(0.0);
}

// A figure only some types use: absent when NULL, else read like the other numbers.
std::optional<Decimal> optional_number_column(const SQLite::Column& column, TransactionField field, Transaction& row) {
  // NULL means the row has no such figure, so nothing is noted; text such as "abc" still becomes 0
  // with a note.
  if (column.isNull()) {
    return std::nullopt;
  }
  return number_column(column, field, row);
}

// The indexes follow the two SELECT lists above, so a column added or moved there must be matched
// here. The half-built row is passed to the number readers because they append to its
// unreadable_values.
Transaction read_transaction(SQLite::Statement& query) {
  Transaction row;
  row.id = query.getColumn(0).getInt64();
  row.symbol = text_column(query.getColumn(1));
  row.asset_type = text_column(query.getColumn(2));
  row.quantity = number_column(query.getColumn(3), TransactionField::Quantity, row);
  row.unit_price = number_column(query.getColumn(4), TransactionField::UnitPrice, row);
  const SQLite::Column date = query.getColumn(5);
  // The null test is taken before the date is read as text, and lets the note say NULL rather than
  // an empty string.
  const bool date_is_null = date.isNull();
  row.transaction_date = read_stored_date(date);
  if (!row.transaction_date) {
    row.unreadable_values.push_back(
        {TransactionField::TransactionDate, date_is_null ? QStringLiteral("NULL") : text_column(date)});
  }
  row.fees = number_column(query.getColumn(6), TransactionField::Fees, row);
  // Notes stay absent for NULL but become an empty string for empty text; bind_fields writes the
  // two back differently.
  if (!query.getColumn(7).isNull()) {
    row.notes = text_column(query.getColumn(7));
  }
  row.currency = text_column(query.getColumn(8));
  const QDateTime created = parse_db_datetime(text_column(query.getColumn(9)), Qt::UTC);
  if (created.isValid()) {
    row.created_at = created;
  }
  // Compared in SQLite's buffer: a QString for every row's type would cost a list of 10^5 rows.
  const SQLite::Column type = query.getColumn(10);
  // The view points into SQLite's memory and does not outlive the next step, so it is used at
  // once. NULL skips the lookup.
  const std::optional<TransactionType> known =
      type.isNull()
          ? std::nullopt
          : transaction_type_from_text(std::string_view(type.getText(), static_cast<std::size_t>(type.getBytes())));
  if (known) {
    row.type = *known;
  } else {
    // row.type keeps its default here, so readers need this entry to know the type was not
    // understood.
    row.unreadable_values.push_back(
        {TransactionField::Type, type.isNull() ? QStringLiteral("NULL") : text_column(type)});
  }
  row.amount = optional_number_column(query.getColumn(11), TransactionField::Amount, row);
  row.tax_withheld = optional_number_column(query.getColumn(12), TransactionField::TaxWithheld, row);
  row.split_ratio_new = optional_number_column(query.getColumn(13), TransactionField::SplitRatio, row);
  row.split_ratio_old = optional_number_column(query.getColumn(14), TransactionField::SplitRatio, row);
  return row;
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Binds the user fields as parameters 1..8, in column order.
void bind_fields(SQLite::Statement& statement, const Transaction& transaction) {
  statement.bind(1, utf8(transaction.symbol));
  statement.bind(2, utf8(transaction.asset_type));
  statement.bind(3, transaction.quantity.to_double());
  statement.bind(4, transaction.unit_price.to_double());
  if (transaction.transaction_date && transaction.transaction_date->isValid()) {
    statement.bind(5, utf8(transaction.transaction_date->toString(Qt::ISODate)));
  } else {
    statement.bind(5);  // NULL: the NOT NULL constraint reports it
  }
  statement.bind(6, transaction.fees.to_double());
  if (transaction.notes) {
    statement.bind(7, utf8(*transaction.notes));
  } else {
    statement.bind(7);
  }
  // An unset currency is written as USD; on update that replaces what the row held.
  statement.bind(8, utf8(transaction.currency.value_or(QStringLiteral("USD"))));
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<Decimal>& value) {
  if (value) {
    statement.bind(index, value->to_double());
  } else {
    statement.bind(index);
  }
}

// Binds the type and its figures as parameters 9..13.
void bind_type_fields(SQLite::Statement& statement, const Transaction& transaction) {
  // Callers must have confirmed the type column first; the shorter insert has only eight
  // parameters.
  statement.bind(9, utf8(transaction_type_text(transaction.type)));
  bind_optional(statement, 10, transaction.amount);
  bind_optional(statement, 11, transaction.tax_withheld);
  bind_optional(statement, 12, transaction.split_ratio_new);
  bind_optional(statement, 13, transaction.split_ratio_old);
}

// Sized up front: growing a vector of 10^5 records moves them again and again.
template <class Row>
void reserve_for_every_row(Session& session, std::vector<Row>& rows) {
  // Counts the whole table, so it suits only the unfiltered lists. The count is a capacity hint: a
  // low one would cost a move, not rows.
  SQLite::Statement count(session.connection(), R"(SELECT COUNT(*) FROM "transaction")");
  if (count.executeStep()) {
    rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));
  }
}

}  // namespace

std::vector<Transaction> list_transactions(Session& session) {
  return session.guarded([&] {
    std::vector<Transaction> rows;
    reserve_for_every_row(session, rows);
    SQLite::Statement query(session.connection(), select_columns(session) + " ORDER BY id");
    while (query.executeStep()) {
      rows.push_back(read_transaction(query));
    }
    return rows;
  });
}

std::optional<Transaction> get_transaction(Session& session, std::int64_t id) {
  return session.guarded([&]() -> std::optional<Transaction> {
    SQLite::Statement query(session.connection(), select_columns(session) + " WHERE id = ?");
    query.bind(1, static_cast<int64_t>(id));
    if (!query.executeStep()) {
      return std::nullopt;
    }
    return read_transaction(query);
  });
}

std::vector<TransactionOrderKey> list_transaction_order_keys(Session& session) {
  return session.guarded([&] {
    std::vector<TransactionOrderKey> keys;
    reserve_for_every_row(session, keys);
    // Names just two columns that both table shapes have, so no type check is needed.
    SQLite::Statement query(session.connection(), R"(SELECT id, transaction_date FROM "transaction" ORDER BY id)");
    while (query.executeStep()) {
      keys.push_back({query.getColumn(0).getInt64(), read_stored_date(query.getColumn(1))});
    }
    return keys;
  });
}

std::vector<Transaction> get_transactions(Session& session, const std::vector<std::int64_t>& ids) {
  // Bound in batches well below SQLite's limit on parameters per statement.
  constexpr std::size_t BATCH = 500;
  return session.guarded([&] {
    std::vector<Transaction> rows;
    rows.reserve(ids.size());
    const std::string columns = select_columns(session);
    // 1200 ids run as batches of 500, 500 and 200. No ids means no batch and an empty result.
    for (std::size_t start = 0; start < ids.size(); start += BATCH) {
      const std::size_t size = std::min(BATCH, ids.size() - start);
      // The first placeholder is already in the text, so the loop below adds size - 1 more; size
      // is at least 1 here.
      std::string sql = columns + " WHERE id IN (?";
      for (std::size_t i = 1; i < size; ++i) {
        sql += ",?";
      }
      sql += ")";
      SQLite::Statement query(session.connection(), sql);
      for (std::size_t i = 0; i < size; ++i) {
        query.bind(static_cast<int>(i + 1), static_cast<int64_t>(ids[start + i]));
      }
      while (query.executeStep()) {
        rows.push_back(read_transaction(query));
      }
    }
    // SQLite promises no order without ORDER BY, and batches follow the caller's order, so the
    // sort covers the whole result.
    std::sort(rows.begin(), rows.end(),
              [](const Transaction& left, const Transaction& right) { return left.id < right.id; });
    return rows;
  });
}

std::vector<Transaction> list_transactions_of_symbol(Session& session, const QString& symbol) {
  return session.guarded([&] {
    std::vector<Transaction> rows;
    SQLite::Statement query(session.connection(), select_columns(session) + " WHERE symbol = ? ORDER BY id");
    query.bind(1, utf8(symbol));
    while (query.executeStep()) {
      rows.push_back(read_transaction(query));
    }
    return rows;
  });
}

std::int64_t add_transaction(Session& session, const Transaction& transaction) {
  return session.guarded([&] {
    // Without the type column only the read-only start of an older file gets here: the write
    // then fails with the file's own error, not with a missing column.
    const bool typed = has_type_column(session);
    SQLite::Statement insert(session.connection(), typed ? R"(INSERT INTO "transaction"
(symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency,
 type, amount, tax_withheld, split_ratio_new, split_ratio_old)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))"
                                                         : R"(INSERT INTO "transaction"
(symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency)
VALUES (?, ?, ?, ?, ?, ?, ?, ?))");
    bind_fields(insert, transaction);
    if (typed) {
      bind_type_fields(insert, transaction);
    }
    insert.exec();
    return static_cast<std::int64_t>(session.connection().getLastInsertRowid());
  });
}

// A record without an id returns false without touching the database. created_at is in neither SET
// list, so an edit keeps the stored time.
bool update_transaction(Session& session, const Transaction& transaction) {
  if (!transaction.id) {
    return false;
  }
  return session.guarded([&] {
    const bool typed = has_type_column(session);
    // ?14 is written out so the id has one number in both texts: a plain ? would be 9 in the short
    // one. SQLite then counts parameters up to 14, and 9 to 13 stay unused there.
    SQLite::Statement update(session.connection(),
                             typed
                                 ? R"(UPDATE "transaction" SET symbol = ?, asset_type = ?, quantity = ?, unit_price = ?,
transaction_date = ?, fees = ?, notes = ?, currency = ?, type = ?, amount = ?, tax_withheld = ?,
split_ratio_new = ?, split_ratio_old = ? WHERE id = ?14)"
                                 : R"(UPDATE "transaction" SET symbol = ?, asset_type = ?, quantity = ?, unit_price = ?,
transaction_date = ?, fees = ?, notes = ?, currency = ? WHERE id = ?14)");
    bind_fields(update, transaction);
    if (typed) {
      bind_type_fields(update, transaction);
    }
    update.bind(14, static_cast<int64_t>(*transaction.id));
    // SQLite counts matched rows even when the new values equal the old, so false means no row has
    // this id.
    return update.exec() > 0;
  });
}

bool delete_transaction(Session& session, std::int64_t id) {
  return session.guarded([&] {
    SQLite::Statement remove(session.connection(), R"(DELETE FROM "transaction" WHERE id = ?)");
    remove.bind(1, static_cast<int64_t>(id));
    // An unknown id removes 0 rows, which is an ordinary false and not an error.
    return remove.exec() > 0;
  });
}

}  // namespace tallyvane
