#pragma once

#include <QWidget>
#include <optional>

#include "app/db/records.h"
#include "app/ui/page.h"

class QLabel;

namespace tallyvane {

// A page that shows only its header, used for a page whose full content is not built yet.
// Given a database status it also shows where the database lives and how its start went.
class HeaderOnlyView : public Page {
  Q_OBJECT

 public:
  HeaderOnlyView(const QString& title, const QString& subtitle,
                 const std::optional<DatabaseInitStatus>& db_status = std::nullopt, QWidget* parent = nullptr);

  QLabel* database_status_label() const { return database_status_label_; }
  QLabel* database_path_label() const { return database_path_label_; }

 private:
  QLabel* database_status_label_ = nullptr;
  QLabel* database_path_label_ = nullptr;
};

}  // namespace tallyvane
