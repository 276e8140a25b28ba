#include "app/db/transaction_store.h"

#include "app/db/stored_number.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tallyvane {

namespace {

constexpr const char* SELECT_COLUMNS =
    R"(SELECT id, symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency, created_at
FROM "transaction")";

// Straight from SQLite's buffer: no std::string in between (lists read every row).
QString text_column(const SQLite::Column& column) {
  const char* text = column.getText();
  return QString::fromUtf8(text, column.getBytes());
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The trade date as the ISO reading of the text's first ten characters gives it. Stored dates are
// "yyyy-MM-dd"; those are read straight from the bytes, anything else by the ISO reader.
std::optional<QDate> stored_date(const SQLite::Column& column) {
  const char* text = column.getText();
  const int bytes = column.getBytes();
  QDate date;
  if (bytes >= 10 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) && is_digit(text[3]) &&
      text[4] == '-' && is_digit(text[5]) && is_digit(text[6]) && text[7] == '-' && is_digit(text[8]) &&
      is_digit(text[9])) {
    const int year = digits(text, 4);
    if (year > 0) {  // the ISO reader has no year 0
      date = QDate(year, digits(text + 5, 2), digits(text + 8, 2));
    }
  } else {
    date = QDate::fromString(QString::fromUtf8(text, bytes).left(10), Qt::ISODate);
  }
  return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// The column as a finite number, or 0 with the raw value noted on the row.
Decimal number_column(const SQLite::Column& column, TransactionField field, Transaction& row) {
  const StoredNumber number = read_stored_number(column);
  if (number.value) {
    return Decimal::from_double(*number.value);
  }
  row.unreadable_values.push_back({field, number.raw_text});
  return Decimal::from_double(0.0);
}

Transaction read_transaction(SQLite::Statement& query) {
  Transaction row;
  row.id = query.getColumn(0).getInt64();
  row.symbol = text_column(query.getColumn(1));
  row.asset_type = text_column(query.getColumn(2));
  row.quantity = number_column(query.getColumn(3), TransactionField::Quantity, row);
  row.unit_price = number_column(query.getColumn(4), TransactionField::UnitPrice, row);
  const SQLite::Column date = query.getColumn(5);
  const bool date_is_null = date.isNull();
  row.transaction_date = stored_date(date);
  if (!row.transaction_date) {
    row.unreadable_values.push_back(
        {TransactionField::TransactionDate, date_is_null ? QStringLiteral("NULL") : text_column(date)});
  }
  row.fees = number_column(query.getColumn(6), TransactionField::Fees, row);
  if (!query.getColumn(7).isNull()) {
    row.notes = text_column(query.getColumn(7));
  }
  row.currency = text_column(query.getColumn(8));
  const QDateTime created = parse_db_datetime(text_column(query.getColumn(9)), Qt::UTC);
  if (created.isValid()) {
    row.created_at = created;
  }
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
  statement.bind(8, utf8(transaction.currency.value_or(QStringLiteral("USD"))));
}

// Sized up front: growing a vector of 10^5 records moves them again and again.
template <class Row>
void reserve_for_every_row(Session& session, std::vector<Row>& rows) {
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
    SQLite::Statement query(session.connection(), std::string(SELECT_COLUMNS) + " ORDER BY id");
    while (query.executeStep()) {
      rows.push_back(read_transaction(query));
    }
    return rows;
  });
}

std::optional<Transaction> get_transaction(Session& session, std::int64_t id) {
  return session.guarded([&]() -> std::optional<Transaction> {
    SQLite::Statement query(session.connection(), std::string(SELECT_COLUMNS) + " WHERE id = ?");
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
    SQLite::Statement query(session.connection(), R"(SELECT id, transaction_date FROM "transaction" ORDER BY id)");
    while (query.executeStep()) {
      keys.push_back({query.getColumn(0).getInt64(), stored_date(query.getColumn(1))});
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
    for (std::size_t start = 0; start < ids.size(); start += BATCH) {
      const std::size_t size = std::min(BATCH, ids.size() - start);
      std::string sql = std::string(SELECT_COLUMNS) + " WHERE id IN (?";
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
    std::sort(rows.begin(), rows.end(),
              [](const Transaction& left, const Transaction& right) { return left.id < right.id; });
    return rows;
  });
}

std::int64_t add_transaction(Session& session, const Transaction& transaction) {
  return session.guarded([&] {
    SQLite::Statement insert(session.connection(),
                             R"(INSERT INTO "transaction"
(symbol, asset_type, quantity, unit_price, transaction_date, fees, notes, currency)
VALUES (?, ?, ?, ?, ?, ?, ?, ?))");
    bind_fields(insert, transaction);
    insert.exec();
    return static_cast<std::int64_t>(session.connection().getLastInsertRowid());
  });
}

bool update_transaction(Session& session, const Transaction& transaction) {
  if (!transaction.id) {
    return false;
  }
  return session.guarded([&] {
    SQLite::Statement update(session.connection(),
                             R"(UPDATE "transaction" SET symbol = ?, asset_type = ?, quantity = ?, unit_price = ?,
transaction_date = ?, fees = ?, notes = ?, currency = ? WHERE id = ?)");
    bind_fields(update, transaction);
    update.bind(9, static_cast<int64_t>(*transaction.id));
    return update.exec() > 0;
  });
}

bool delete_transaction(Session& session, std::int64_t id) {
  return session.guarded([&] {
    SQLite::Statement remove(session.connection(), R"(DELETE FROM "transaction" WHERE id = ?)");
    remove.bind(1, static_cast<int64_t>(id));
    return remove.exec() > 0;
  });
}

}  // namespace tallyvane
