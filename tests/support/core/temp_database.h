#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tallyvane {

// A fresh SQLite file in a temporary folder with every table created and no example data. While it
// lives it is the process-wide database (every Session and get_session() opens it); the previous
// database path comes back when it is destroyed.
class TempDatabase {
 public:
  TempDatabase();
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  // The database file.
  const QString& path() const { return path_; }
  // The temporary folder holding it (removed with the object).
  QString folder() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
  QString path_;
  QString previous_path_;
};

}  // namespace tallyvane
