/*
 * Shows a page made of a header and, when a database start result is supplied, two lines below it
 * with the message and the path. Everything is built in the constructor from its arguments.
 */
#include "app/ui/views/header_only_view.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/page_kit.h"

namespace tallyvane {

namespace {

// The text can be selected with the mouse, so a message or path can be copied from the page.
QLabel* make_status_label(const QString& text, bool warning) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  set_widget_role(label, warning ? QStringLiteral("statusWarning") : QStringLiteral("statusInfo"));
  return label;
}

}  // namespace

HeaderOnlyView::HeaderOnlyView(const QString& title, const QString& subtitle,
                               const std::optional<DatabaseInitStatus>& db_status, QWidget* parent)
    : Page(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addWidget(create_page_header(title, subtitle));

  // Without a status neither label is created here, and the page is its header alone.
  if (db_status.has_value()) {
    // A failed start of the database must be visible, so it is drawn as a warning.
    const bool failed = !db_status->success;
    database_status_label_ = make_status_label(QStringLiteral("Status: ") + db_status->message, failed);
    database_path_label_ = make_status_label(
        QStringLiteral("Database path: ") + QDir::toNativeSeparators(db_status->database_path), failed);
    layout->addWidget(database_status_label_);
    layout->addWidget(database_path_label_);
  }
  // Takes the spare height, keeping the content at the top.
  layout->addStretch();
}

}  // namespace tallyvane
