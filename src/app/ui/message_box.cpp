/*
 * Gathers the message boxes of the views into one path: the public helpers fill a
 * MessageBoxRequest and pass it to raise_box, which gives it to an installed handler or opens the
 * real dialog. The handler and the record of answered boxes are shared by the whole process, so a
 * handler left installed affects later callers.
 */
#include "app/ui/message_box.h"

#include "app/db/database_error.h"

#include <QWidget>
#include <utility>

namespace tallyvane {

namespace {

// An empty function means that real dialogs are shown.
MessageBoxHandler& current_handler() {
  static MessageBoxHandler handler;
  return handler;
}

std::vector<MessageBoxRequest>& recorded() {
  static std::vector<MessageBoxRequest> boxes;
  return boxes;
}

QMessageBox::StandardButton show_real_box(QWidget* parent, const MessageBoxRequest& request) {
  switch (request.kind) {
    case MessageBoxKind::Information:
      return QMessageBox::information(parent, request.title, request.text, request.buttons, request.default_button);
    case MessageBoxKind::Warning:
      return QMessageBox::warning(parent, request.title, request.text, request.buttons, request.default_button);
    case MessageBoxKind::Critical:
      return QMessageBox::critical(parent, request.title, request.text, request.buttons, request.default_button);
    case MessageBoxKind::Question:
      return QMessageBox::question(parent, request.title, request.text, request.buttons, request.default_button);
  }
  // Reached only for a kind outside the enumeration.
  return QMessageBox::NoButton;
}

QMessageBox::StandardButton raise_box(QWidget* parent, MessageBoxRequest request) {
  // Copy first: a handler may replace itself while it runs.
  const MessageBoxHandler handler = current_handler();
  // The request is recorded before the handler runs, so the handler already finds its own box in
  // the record, and a box raised from inside it comes after.
  if (handler) {
    // Only where a handler stands in for the dialogs (tests, page_shots) does anyone read the
    // record; kept for real dialogs, it would grow for the life of the program.
    recorded().push_back(request);
    return handler(request);
  }
  return show_real_box(parent, request);
}

}  // namespace

QMessageBox::StandardButton show_information(QWidget* parent, const QString& title, const QString& text) {
  return raise_box(parent, {MessageBoxKind::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton});
}

QMessageBox::StandardButton show_warning(QWidget* parent, const QString& title, const QString& text) {
  return raise_box(parent, {MessageBoxKind::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton});
}

QMessageBox::StandardButton show_critical(QWidget* parent, const QString& title, const QString& text) {
  return raise_box(parent, {MessageBoxKind::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton});
}

QString failure_text(const QString& sentence, const std::exception& error) {
  return sentence + QStringLiteral("\n\n") + QString::fromUtf8(error.what());
}

void show_load_error(QWidget* parent, const QString& sentence, const std::exception& error) {
  show_critical(parent, QStringLiteral("Load Error"), failure_text(sentence, error));
}

// Each attempt runs the work from its beginning, so it must be fit to be repeated after a busy
// failure. If it is busy twice and the user chooses Retry both times, it runs three times and the
// result is true. A handler that keeps answering Retry while the work stays busy never gets out of
// this loop.
bool run_retrying_while_busy(QWidget* parent, const std::function<void()>& work) {
  for (;;) {
    try {
      work();
      return true;
    } catch (const DatabaseBusyError& error) {
      const QMessageBox::StandardButton answer =
          raise_box(parent, {MessageBoxKind::Warning, QStringLiteral("Database Busy"), QString::fromUtf8(error.what()),
                             QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry});
      if (answer != QMessageBox::Retry) {
        return false;
      }
    }
  }
}

QMessageBox::StandardButton ask_question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) {
  return raise_box(parent, {MessageBoxKind::Question, title, text, buttons, default_button});
}

// Handing back the old handler lets a caller put it in again afterwards. The record is left as it
// is.
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler) {
  return std::exchange(current_handler(), std::move(handler));
}

// The reference is to the live record: later boxes and a clear change what it shows, so copy
// whatever must outlast them.
const std::vector<MessageBoxRequest>& recorded_message_boxes() { return recorded(); }

void clear_recorded_message_boxes() { recorded().clear(); }

}  // namespace tallyvane
