/*
 * Exercises the calls that add, read, list, update and delete transaction rows, against an SQLite
 * database that exists for one test only. Most tests write and read back inside a single
 * TestSession; those that need committed data call commit, let the session close and open another.
 * Where the store itself would hide the point, such as the stored text of a time, the bits of a
 * double or a malformed date, the test goes to the table with SQL of its own. Records are compared
 * field by field, mostly against a Transaction from make_buy.
 */
#include "app/db/transaction_store.h"
#include "app/db/database_error.h"
#include "support/core/sql.h"
#include "support/core/temp_database.h"
#include "support/core/transaction_builder.h"

#include <QRegularExpression>
#include <SQLiteCpp/Statement.h>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>
#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// Dated on a leap day, so a date that is stored or read back wrongly shows.
Transaction make_buy(const QString& symbol, double quantity = 2.0, double unit_price = 100.5) {
  return TransactionBuilder(symbol).quantity(quantity).unit_price(unit_price).date(QDate(2024, 2, 29));
}

class TransactionStoreTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the database is there before the body runs
  // and outlives the sessions declared in it.
  TempDatabase db_;
};

TEST_F(TransactionStoreTest, AddedRowReadsBackWithAllFields) {
  // Neither 0.1 nor 182.35 is exact in binary. The expectations go through Decimal::from_double,
  // which takes the shortest text of a double, so the quantity has to come back as 0.1 and not as
  // the longer exact value.
  Transaction buy = make_buy(QStringLiteral("AAPL"), 0.1, 182.35);
  buy.fees = Decimal::from_double(1.25);
  // The line break, the umlaut and the euro sign take one, two and three bytes in UTF-8, so a
  // wrong conversion or a length counted in characters shows.
  buy.notes = QStringLiteral("Zeilen\nmit Ümlaut €");
  buy.currency = QStringLiteral("EUR");
  std::int64_t id = 0;
  {
    TestSession session;
    id = add_transaction(session, buy);
    session.commit();
  }
  // The first session is closed by now, so this one sees the row only because it was committed.
  TestSession session;
  const auto row = get_transaction(session, id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->id, id);
  EXPECT_EQ(row->symbol, QStringLiteral("AAPL"));
  EXPECT_EQ(row->asset_type, QStringLiteral("Stock"));
  EXPECT_EQ(row->quantity, Decimal::from_double(0.1));
  EXPECT_EQ(row->unit_price, Decimal::from_double(182.35));
  EXPECT_EQ(row->transaction_date, QDate(2024, 2, 29));
  EXPECT_EQ(row->fees, Decimal::from_double(1.25));
  EXPECT_EQ(row->notes, buy.notes);
  EXPECT_EQ(row->currency, QStringLiteral("EUR"));
  ASSERT_TRUE(row->created_at.has_value());
  // QDateTime compares instants whatever their time spec, so an equality check alone would not
  // notice a local time here.
  EXPECT_EQ(row->created_at->timeSpec(), Qt::UTC);
}

TEST_F(TransactionStoreTest, UnsetFeesAndCurrencyGetTheirDefaults) {
  Transaction buy = make_buy(QStringLiteral("KO"));
  // Cleared after building, so the row goes in without a currency and the expected USD has to come
  // from the store or the table. Notes have no such default and stay unset.
  buy.currency.reset();
  TestSession session;
  const auto id = add_transaction(session, buy);
  const auto row = get_transaction(session, id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->fees, Decimal::from_double(0.0));
  EXPECT_EQ(row->currency, QStringLiteral("USD"));
  EXPECT_FALSE(row->notes.has_value());
}

TEST_F(TransactionStoreTest, CreatedAtIsDatabaseUtcTimeWithoutFraction) {
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
  TestSession session;
  const auto id = add_transaction(session, make_buy(QStringLiteral("VTI")));
  const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

  // Reads the raw text, because a parsed QDateTime would no longer show a "T" separator, a zone
  // suffix or a fraction. The table name is quoted since TRANSACTION is an SQL keyword.
  const auto stored = query_text(session, R"(SELECT created_at FROM "transaction" WHERE id = ?)", {std::int64_t{id}});
  ASSERT_TRUE(stored.has_value());
  const QString text = QString::fromStdString(*stored);
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)")).match(text).hasMatch())
      << text.toStdString();

  const auto created = get_transaction(session, id)->created_at;
  ASSERT_TRUE(created);
  // The lower bound is cut to a whole second, as the stored time is. With a start at 12:00:05.700,
  // before is 12:00:04.700 and the bound 12:00:04.000, so a stored 12:00:05 passes.
  EXPECT_GE(*created, before.addMSecs(-before.time().msec()));
  EXPECT_LE(*created, after);
}

TEST_F(TransactionStoreTest, ListsInIdOrder) {
  TestSession session;
  // B goes in before A, so a list sorted by symbol would come out the other way round.
  const auto first = add_transaction(session, make_buy(QStringLiteral("B")));
  const auto second = add_transaction(session, make_buy(QStringLiteral("A")));
  const auto rows = list_transactions(session);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, first);
  EXPECT_EQ(rows[1].id, second);
  EXPECT_EQ(second, first + 1);
}

TEST_F(TransactionStoreTest, UpdateReplacesUserFieldsAndKeepsCreatedAt) {
  TestSession session;
  const auto id = add_transaction(session, make_buy(QStringLiteral("MSFT")));
  // A plain auto copies the value, so it outlives the temporary record and can serve as the
  // baseline after the update.
  const auto created = get_transaction(session, id)->created_at;

  // The fields set here differ from those of the stored row, so a column left out of the update
  // shows. The stored created_at is not copied into this record, which is why its survival proves
  // that the update leaves it alone.
  Transaction changed = make_buy(QStringLiteral("NVDA"), 5.0, 889.4);
  changed.id = id;
  changed.asset_type = QStringLiteral("ETF");
  changed.transaction_date = QDate(2023, 1, 2);
  changed.fees = Decimal::from_double(2.5);
  changed.notes = QStringLiteral("edited");
  changed.currency = QStringLiteral("BTC");
  EXPECT_TRUE(update_transaction(session, changed));

  const auto row = get_transaction(session, id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->symbol, QStringLiteral("NVDA"));
  EXPECT_EQ(row->asset_type, QStringLiteral("ETF"));
  EXPECT_EQ(row->quantity, Decimal::from_double(5.0));
  EXPECT_EQ(row->unit_price, Decimal::from_double(889.4));
  EXPECT_EQ(row->transaction_date, QDate(2023, 1, 2));
  EXPECT_EQ(row->fees, Decimal::from_double(2.5));
  EXPECT_EQ(row->notes, QStringLiteral("edited"));
  EXPECT_EQ(row->currency, QStringLiteral("BTC"));
  EXPECT_EQ(row->created_at, created);

  // An emptied field has to be written as no value. An update that skipped unset fields would
  // leave "edited" in the row.
  changed.notes.reset();
  EXPECT_TRUE(update_transaction(session, changed));
  EXPECT_FALSE(get_transaction(session, id)->notes.has_value());
}

// The three numbers of the row as SQLite holds them, bit for bit.
std::vector<std::uint64_t> stored_number_bits(Session& session, std::int64_t id) {
  // Bypasses get_transaction so that no Decimal takes part, and compares bits because -0.0 == 0.0
  // holds for doubles.
  SQLite::Statement query(session.connection(), R"(SELECT quantity, unit_price, fees FROM "transaction" WHERE id = ?)");
  // SQLiteCpp counts bound parameters from 1 but result columns from 0, as the loop below does.
  query.bind(1, static_cast<int64_t>(id));
  // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one.
  EXPECT_TRUE(query.executeStep());
  std::vector<std::uint64_t> bits;
  for (int column = 0; column < 3; ++column) {
    bits.push_back(std::bit_cast<std::uint64_t>(query.getColumn(column).getDouble()));
  }
  return bits;
}

// Whatever double another tool stored, reading the row and saving it again leaves that double.
TEST_F(TransactionStoreTest, StoredNumbersSavedBackUnchangedStayTheSameDoubles) {
  // Picks values that a detour through text could change: 0.1 + 0.2 needs 17 digits, 5e-324 is the
  // smallest subnormal, and the literal 9007199254740993.0 already becomes 9007199254740992 when
  // compiled, as doubles that large are two apart.
  constexpr double cases[] = {
      0.1 + 0.2,
      1e308,
      -1e308,
      5e-324,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(),
      1.0 / 3.0,
      9007199254740993.0,
      182.35,
      1e-7,
      2.675,
      -0.0,
  };
  TestSession session;
  const auto id = add_transaction(session, make_buy(QStringLiteral("AAPL")));
  for (const double value : cases) {
    SCOPED_TRACE(value);
    // Written by plain SQL, so the double reaches the table without passing through Decimal first.
    SQLite::Statement write(session.connection(),
                            R"(UPDATE "transaction" SET quantity = ?, unit_price = ?, fees = ? WHERE id = ?)");
    write.bind(1, value);
    write.bind(2, value);
    write.bind(3, value);
    write.bind(4, static_cast<int64_t>(id));
    write.exec();
    // The baseline is what SQLite hands back and not the case value itself, so the check covers
    // reading and saving alone, whatever SQLite does to a double such as -0.0 on the way in.
    const std::vector<std::uint64_t> stored = stored_number_bits(session, id);

    const auto read = get_transaction(session, id);
    ASSERT_TRUE(read);
    ASSERT_TRUE(is_valuable(*read));
    ASSERT_TRUE(update_transaction(session, *read));
    EXPECT_EQ(stored_number_bits(session, id), stored);
  }
}

TEST_F(TransactionStoreTest, MissingRowsAreReportedNotInvented) {
  TestSession session;
  EXPECT_FALSE(get_transaction(session, 999).has_value());
  Transaction ghost = make_buy(QStringLiteral("X"));
  ghost.id = 999;
  EXPECT_FALSE(update_transaction(session, ghost));
  // A record without an id is treated like one with an unknown id: the update returns false,
  // neither throwing nor inserting.
  ghost.id.reset();
  EXPECT_FALSE(update_transaction(session, ghost));
  EXPECT_FALSE(delete_transaction(session, 999));
  // Shows that the two refused updates did not add the ghost row instead.
  EXPECT_TRUE(list_transactions(session).empty());
}

TEST_F(TransactionStoreTest, DeleteRemovesOnlyThatRow) {
  TestSession session;
  const auto keep = add_transaction(session, make_buy(QStringLiteral("A")));
  const auto drop = add_transaction(session, make_buy(QStringLiteral("B")));
  EXPECT_TRUE(delete_transaction(session, drop));
  const auto rows = list_transactions(session);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, keep);
}

TEST_F(TransactionStoreTest, HostileTextIsStoredAsPlainText) {
  // The texts carry quotes, a comment sign, a parameter mark and whole statements, which matter
  // only if text is pasted into the SQL. The last one is built with its length of 8, since without
  // it the string would end at the NUL and be just "nul".
  const QStringList hostile = {
      QStringLiteral(R"(X'); DROP TABLE "transaction"; --)"),
      QStringLiteral(R"(" OR 1=1 --)"),
      QStringLiteral("?; DELETE FROM app_setting"),
      QString::fromUtf8("nul\0byte", 8),
  };
  TestSession session;
  for (const QString& text : hostile) {
    Transaction buy = make_buy(text);
    buy.asset_type = text;
    buy.notes = text;
    buy.currency = text;
    const auto id = add_transaction(session, buy);
    const auto row = get_transaction(session, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->symbol, text);
    EXPECT_EQ(row->asset_type, text);
    EXPECT_EQ(row->notes, text);
    EXPECT_EQ(row->currency, text);
  }
  // One row for each text also shows that the table survived and that nothing was removed or added
  // besides.
  EXPECT_EQ(list_transactions(session).size(), static_cast<std::size_t>(hostile.size()));
}

TEST_F(TransactionStoreTest, MissingDateIsRefusedByTheDatabase) {
  Transaction buy = make_buy(QStringLiteral("A"));
  buy.transaction_date.reset();
  TestSession session;
  EXPECT_THROW(add_transaction(session, buy), DatabaseError);
}

TEST_F(TransactionStoreTest, RecordsStayValidAfterTheirSessionCloses) {
  // Declared outside both blocks so that it outlives the session that fills it. The second session
  // then deletes the row, so the symbol checked at the end can only come from the record's own
  // memory.
  std::vector<Transaction> rows;
  {
    TestSession session;
    add_transaction(session, make_buy(QStringLiteral("VXUS")));
    session.commit();
    rows = list_transactions(session);
  }
  {
    TestSession session;
    delete_transaction(session, *rows[0].id);
    session.commit();
  }
  EXPECT_EQ(rows[0].symbol, QStringLiteral("VXUS"));
}

// The order keys read a stored date as the whole record does: the ISO reading of its first ten
// characters, and no date at all for a text that is none.
TEST_F(TransactionStoreTest, OrderKeysReadStoredDatesAsTheRecordsDo) {
  struct Case {
    const char* stored;
    std::optional<QDate> date;
  };
  // Only ten characters count, so a time after the date does no harm, while a leading blank shifts
  // the day out of reach. Qt's ISO reading accepts other separators, as in 2024/03/05, but wants
  // padded fields; 2023 has no 29 February and QDate has no year 0.
  const std::vector<Case> cases = {
      {"2024-02-29", QDate(2024, 2, 29)},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"9999-12-31", QDate(9999, 12, 31)},
      {"2024-03-05 10:11:12", QDate(2024, 3, 5)},
      {"2024-03-05T10:11:12", QDate(2024, 3, 5)},
      {"2024/03/05", QDate(2024, 3, 5)},
      {"2024-3-5", std::nullopt},
      {" 2024-03-05", std::nullopt},
      {"20240305", std::nullopt},
      {"", std::nullopt},
      {"not a date", std::nullopt},
  };
  TestSession session;
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) {
    // Added with a valid date and then overwritten by SQL, because a QDate cannot carry a text
    // such as 2024-13-01 into the store.
    ids.push_back(add_transaction(session, make_buy(QStringLiteral("D"))));
    SQLite::Statement raw(session.connection(), R"(UPDATE "transaction" SET transaction_date = ? WHERE id = ?)");
    raw.bind(1, c.stored);
    raw.bind(2, static_cast<int64_t>(ids.back()));
    raw.exec();
  }
  const std::vector<TransactionOrderKey> keys = list_transaction_order_keys(session);
  ASSERT_EQ(keys.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].stored);
    // Pairing keys with cases by index relies on the keys coming in id order, which is checked
    // here first.
    EXPECT_EQ(keys[i].id, ids[i]);
    EXPECT_EQ(keys[i].transaction_date, cases[i].date);
    // The full record must exist even where its date is unreadable; the date is then empty.
    EXPECT_EQ(get_transaction(session, ids[i])->transaction_date, cases[i].date);
  }
}

TEST_F(TransactionStoreTest, ReadsByIdsInAscendingIdOrderLeavingOutMissingOnes) {
  TestSession session;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 1203; ++i) {  // more ids than one statement binds
    ids.push_back(add_transaction(session, make_buy(QStringLiteral("S%1").arg(i), 1.0 + i)));
  }
  // No ids means no rows, not an unfiltered list.
  EXPECT_TRUE(get_transactions(session, {}).empty());

  // Five ids give three rows: 999999 does not exist and ids[7] is asked for twice. The order asked
  // for, 7 before 2, is not kept.
  const std::vector<Transaction> some = get_transactions(session, {ids[7], 999999, ids[2], ids[7], ids[1202]});
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some[0].id, ids[2]);
  EXPECT_EQ(some[0].symbol, QStringLiteral("S2"));
  EXPECT_EQ(some[1].id, ids[7]);
  EXPECT_EQ(some[1].quantity, Decimal::from_double(8.0));
  EXPECT_EQ(some[2].id, ids[1202]);
  EXPECT_EQ(some[2].symbol, QStringLiteral("S1202"));

  // Descending ids put the highest ones into the first statement. Sorting within each statement
  // alone would leave the parts in the wrong order, so the whole result has to be ordered.
  std::vector<std::int64_t> reversed(ids.rbegin(), ids.rend());
  const std::vector<Transaction> all = get_transactions(session, reversed);
  const std::vector<Transaction> listed = list_transactions(session);
  ASSERT_EQ(all.size(), listed.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].id, listed[i].id);
    EXPECT_EQ(all[i].symbol, listed[i].symbol);
    EXPECT_EQ(all[i].transaction_date, listed[i].transaction_date);
    EXPECT_EQ(all[i].created_at, listed[i].created_at);
  }
}

// Exactly the stored text: no other case, blanks or prefix; odd text is bound, never part of the SQL.
TEST_F(TransactionStoreTest, RowsOfOneSymbolAreThoseStoredWithExactlyThatText) {
  TestSession session;
  const std::int64_t first = add_transaction(session, make_buy(QStringLiteral("KO"), 1.0));
  add_transaction(session, make_buy(QStringLiteral("ko"), 2.0));
  add_transaction(session, make_buy(QStringLiteral("KO "), 3.0));
  add_transaction(session, make_buy(QStringLiteral("KOF"), 4.0));
  add_transaction(session, make_buy(QStringLiteral("K%"), 5.0));
  // A row of another type under the same symbol, which must be returned as well, with its own
  // figures.
  Transaction dividend = make_buy(QStringLiteral("KO"), 0.0, 0.0);
  dividend.type = TransactionType::Dividend;
  dividend.amount = Decimal::from_double(12.5);
  dividend.tax_withheld = Decimal();
  const std::int64_t second = add_transaction(session, dividend);

  const std::vector<Transaction> rows = list_transactions_of_symbol(session, QStringLiteral("KO"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, first);
  EXPECT_EQ(rows[0].quantity, Decimal::from_double(1.0));
  EXPECT_EQ(rows[1].id, second);
  EXPECT_EQ(rows[1].type, TransactionType::Dividend);
  EXPECT_EQ(rows[1].amount, Decimal::from_double(12.5));
  // With LIKE, "K%" would match all six rows and "K_" four of them. As exact text the first finds
  // its one row and the second none.
  EXPECT_EQ(list_transactions_of_symbol(session, QStringLiteral("K%")).size(), 1u);
  EXPECT_TRUE(list_transactions_of_symbol(session, QStringLiteral("K_")).empty());
  EXPECT_TRUE(list_transactions_of_symbol(session, QStringLiteral("' OR '1'='1")).empty());
}

TEST(TransactionStoreErrorTest, MissingTableIsADatabaseError) {
  // Declared before the session, so it is destroyed after it.
  TempDatabase db;
  TestSession session;
  // The calls below share this session, so they see the table gone without a commit.
  session.connection().exec(R"(DROP TABLE "transaction")");
  EXPECT_THROW(list_transactions(session), DatabaseError);
  EXPECT_THROW(list_transaction_order_keys(session), DatabaseError);
  EXPECT_THROW(get_transactions(session, {1}), DatabaseError);
  EXPECT_THROW(add_transaction(session, make_buy(QStringLiteral("A"))), DatabaseError);
}

}  // namespace
}  // namespace tallyvane
