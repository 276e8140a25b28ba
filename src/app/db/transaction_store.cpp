#include "app/db/transaction_store.h"

#include <SQLiteCpp/Statement.h>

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

Transaction read_transaction(SQLite::Statement& query) {
  Transaction row;
  row.id = query.getColumn(0).getInt64();
  row.symbol = text_column(query.getColumn(1));
  row.asset_type = text_column(query.getColumn(2));
  row.quantity = query.getColumn(3).getDouble();
  row.unit_price = query.getColumn(4).getDouble();
  const QDate date = QDate::fromString(text_column(query.getColumn(5)).left(10), Qt::ISODate);
  if (date.isValid()) {
    row.transaction_date = date;
  }
  row.fees = query.getColumn(6).getDouble();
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
  statement.bind(3, transaction.quantity);
  statement.bind(4, transaction.unit_price);
  if (transaction.transaction_date && transaction.transaction_date->isValid()) {
    statement.bind(5, utf8(transaction.transaction_date->toString(Qt::ISODate)));
  } else {
    statement.bind(5);  // NULL: the NOT NULL constraint reports it
  }
  statement.bind(6, transaction.fees);
  if (transaction.notes) {
    statement.bind(7, utf8(*transaction.notes));
  } else {
    statement.bind(7);
  }
  statement.bind(8, utf8(transaction.currency.value_or(QStringLiteral("USD"))));
}

}  // namespace

std::vector<Transaction> list_transactions(Session& session) {
  return session.guarded([&] {
    std::vector<Transaction> rows;
    // Sized up front: growing a vector of 10^5 records moves them again and again.
    SQLite::Statement count(session.connection(), R"(SELECT COUNT(*) FROM "transaction")");
    if (count.executeStep()) {
      rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));
    }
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
