#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <vector>

class QWidget;

namespace tallyvane {

// The one seam through which views raise modal message boxes. Tests install a handler that
// records each box and chooses the answer instead of showing a dialog.
enum class MessageBoxKind { Information, Warning, Critical, Question };

struct MessageBoxRequest {
  MessageBoxKind kind;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button;
};

using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

QMessageBox::StandardButton show_information(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton show_warning(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton show_critical(QWidget* parent, const QString& title, const QString& text);
// The text of a failure box: one sentence, an empty line and the error's own text.
QString failure_text(const QString& sentence, const std::exception& error);
// A critical "Load Error" box with failure_text(sentence, error).
void show_load_error(QWidget* parent, const QString& sentence, const std::exception& error);
// Runs `work`; while it fails because another program holds the database, shows a "Database Busy"
// warning with Retry and Cancel and runs it again on Retry. False when the user cancelled (nothing
// more to report then); other failures pass through.
bool run_retrying_while_busy(QWidget* parent, const std::function<void()>& work);
// Yes/No question; returns the chosen button.
QMessageBox::StandardButton ask_question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::StandardButton default_button = QMessageBox::No);

// Replaces the real dialogs (nullptr restores them). Returns the previous handler.
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler);

// Every box a handler answered since the last clear, in order (for tests and page_shots). Real
// dialogs are not recorded.
const std::vector<MessageBoxRequest>& recorded_message_boxes();
void clear_recorded_message_boxes();

}  // namespace tallyvane
