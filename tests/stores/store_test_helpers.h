#pragma once

#include "app/db/session.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <string>

namespace tallyvane::test {

// Runs SQL text of the test's own (triggers, raw rows) in one committed unit of work.
inline void exec_sql(const std::string& sql) {
  Session session;
  session.connection().exec(sql);
  session.commit();
}

// The value of a setting row as stored, read without the settings store.
inline std::optional<QString> raw_setting(const QString& key) {
  Session session;
  SQLite::Statement query(session.connection(), "SELECT value FROM app_setting WHERE \"key\" = ?");
  query.bind(1, key.toStdString());
  if (!query.executeStep()) {
    return std::nullopt;
  }
  return QString::fromStdString(query.getColumn(0).getString());
}

inline int count_rows(const std::string& table) {
  Session session;
  SQLite::Statement query(session.connection(), "SELECT COUNT(*) FROM " + table);
  query.executeStep();
  return query.getColumn(0).getInt();
}

// Every byte that belongs to the database on disk: the file and its journal side files.
inline QByteArray database_bytes(const QString& path) {
  QByteArray bytes;
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
    QFile file(path + suffix);
    if (file.open(QIODevice::ReadOnly)) {
      bytes += file.readAll();
    }
  }
  return bytes;
}

// A readable, space-free name for a test case's text input ("no_row", "empty", "_eur_").
inline std::string case_label(const std::optional<QString>& text) {
  if (!text) {
    return "no_row";
  }
  if (text->isEmpty()) {
    return "empty";
  }
  std::string label;
  for (const QChar c : *text) {
    label += c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')
                 ? static_cast<char>(c.toLatin1())
                 : '_';
  }
  return label;
}

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) {
      previous_ = qgetenv(name);
    }
    set(value);
  }
  ~ScopedEnv() { set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  const char* name_;
  std::optional<QByteArray> previous_;
};

}  // namespace tallyvane::test
