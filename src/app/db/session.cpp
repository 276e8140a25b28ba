#include "app/db/session.h"

#include "app/config/logging.h"
#include "app/utils/ui_thread.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <utility>

#include <sqlite3.h>

namespace tallyvane {

namespace {

constexpr int JOURNAL_SWITCH_RETRY_MS = 5;

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.db.session");
  return instance;
}

}  // namespace

namespace {

// "file:" URI of `path` for a read-only open; '?', '#' and '%' in the path must not end it early.
std::string read_only_uri(const QString& path, DatabaseAccess access) {
  const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
  std::string uri = "file:" + encoded.toStdString() + "?mode=ro";
  if (access == DatabaseAccess::ReadOnlyImmutable) {
    uri += "&immutable=1";
  }
  return uri;
}

bool is_busy_code(int sqlite_code) {
  const int primary = sqlite_code & 0xff;
  return sqlite_code > 0 && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

// Switching a rollback-journal file to WAL needs the file to itself, and SQLite answers a switch
// that cannot have it at once, without its busy handler: a second program starting at the same
// moment would fail. Retried for a moment (the other one's switch is that short); a file still
// busy then is used in its own mode (reads may well work), and a later session switches it.
void switch_to_write_ahead_log(SQLite::Database& db, int busy_timeout_ms) {
  const int retry_ms = std::min(busy_timeout_ms, DATABASE_UI_BUSY_TIMEOUT_MS);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retry_ms);
  for (;;) {
    try {
      db.exec("PRAGMA journal_mode=WAL");
      return;
    } catch (const SQLite::Exception& error) {
      if (!is_busy_code(error.getExtendedErrorCode())) {
        throw;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        logger()->debug("Journal mode left as it is, the file is busy: {}", error.what());
        return;
      }
    }
    sqlite3_sleep(JOURNAL_SWITCH_RETRY_MS);
  }
}

}  // namespace

namespace detail {

void throw_database_error(const SQLite::Exception& error) {
  const int code = error.getExtendedErrorCode();
  if (is_busy_code(code)) {
    throw DatabaseBusyError(code);
  }
  throw DatabaseError(error.what(), code);
}

}  // namespace detail

int busy_timeout_for_this_thread() { return on_ui_thread() ? DATABASE_UI_BUSY_TIMEOUT_MS : DATABASE_BUSY_TIMEOUT_MS; }

Session::Session(const QString& path, DatabaseAccess access) : Session(path, access, busy_timeout_for_this_thread()) {}

Session::Session(const QString& path, DatabaseAccess access, int busy_timeout_ms, TransactionStart start)
    : busy_timeout_ms_(busy_timeout_ms), start_(start) {
  guarded([&] {
    if (access != DatabaseAccess::ReadWrite) {
      // No journal mode change: that alone would be a write. Nor a write lock to take.
      start_ = TransactionStart::Deferred;
      db_ = std::make_unique<SQLite::Database>(read_only_uri(path, access),
                                               SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_FULLMUTEX,
                                               busy_timeout_ms_);
      begin();
      return;
    }
    // FULLMUTEX: the connection may be used from a thread other than the one that opened it.
    db_ = std::make_unique<SQLite::Database>(
        path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX, busy_timeout_ms_);
    // WAL + FULL: a committed write survives a crash, and readers do not block the writer.
    switch_to_write_ahead_log(*db_, busy_timeout_ms_);
    db_->exec("PRAGMA synchronous=FULL");
    begin();
  });
}

void Session::begin() {
  db_->exec(start_ == TransactionStart::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  active_ = true;
  // Only the first unit: a committed session must not hold the write lock while it lives.
  start_ = TransactionStart::Deferred;
}

Session::~Session() {
  if (!db_ || !active_) {
    return;
  }
  try {
    db_->exec("ROLLBACK");
  } catch (const std::exception& error) {
    // The connection closes right after; SQLite discards the transaction then anyway.
    logger()->warn("Rollback on close failed: {}", error.what());
  }
}

void Session::commit() {
  guarded([&] {
    if (active_) {
      db_->exec("COMMIT");
      active_ = false;
    }
    begin();
  });
}

void Session::rollback() {
  guarded([&] {
    if (active_) {
      db_->exec("ROLLBACK");
      active_ = false;
    }
    begin();
  });
}

bool Session::is_active() const { return db_ && active_; }

SQLite::Database& Session::connection() { return *db_; }

DatabaseEngine::DatabaseEngine(QString path) : path_(std::move(path)) {}

std::unique_ptr<Session> DatabaseEngine::open_session() const { return std::make_unique<Session>(path_, access()); }

QString format_db_datetime(const QDateTime& value) {
  if (!value.isValid()) {
    return {};
  }
  const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
  // Qt keeps milliseconds; the three further digits keep every written value the same width.
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("000");
}

namespace {

// Reads "YYYY-MM-DD HH:MM:SS" (or with "T"), the form the database writes, without the pattern:
// lists read one per row. False for any other form, which the pattern then reads.
bool parse_plain_db_datetime(const QString& text, Qt::TimeSpec time_spec, QDateTime& result) {
  if (text.size() != 19) {
    return false;
  }
  const auto digits = [&text](qsizetype from, qsizetype count, int& value) {
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
      const char16_t c = text[i].unicode();
      if (c < u'0' || c > u'9') {
        return false;
      }
      value = value * 10 + (c - u'0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const bool plain = text[4] == u'-' && text[7] == u'-' && (text[10] == u' ' || text[10] == u'T') && text[13] == u':' &&
                     text[16] == u':' && digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) &&
                     digits(11, 2, hour) && digits(14, 2, minute) && digits(17, 2, second);
  if (!plain) {
    return false;
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  result = date.isValid() && time.isValid() ? QDateTime(date, time, time_spec) : QDateTime();
  return true;
}

}  // namespace

QDateTime parse_db_datetime(const QString& text, Qt::TimeSpec time_spec) {
  if (QDateTime plain; parse_plain_db_datetime(text, time_spec, plain)) {
    return plain;
  }
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?$)"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) {
    return {};
  }
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  int milliseconds = 0;
  if (match.hasCaptured(7)) {
    // Digits beyond the millisecond are dropped.
    milliseconds = QString(match.captured(7) + QStringLiteral("00")).left(3).toInt();
  }
  const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
  if (!date.isValid() || !time.isValid()) {
    return {};
  }
  return QDateTime(date, time, time_spec);
}

}  // namespace tallyvane
