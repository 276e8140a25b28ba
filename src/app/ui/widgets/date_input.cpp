#include "app/ui/widgets/date_input.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

namespace tallyvane {

DateInput::DateInput(QWidget* parent) : QDateEdit(parent) { lineEdit()->installEventFilter(this); }

void DateInput::keyPressEvent(QKeyEvent* event) {
  // A whole date pasted as shown is taken as it stands (the editor would keep parts of the old one).
  if (event->matches(QKeySequence::Paste)) {
    const QDate pasted = QDate::fromString(QApplication::clipboard()->text().trimmed(), displayFormat());
    if (pasted.isValid()) {
      setDate(pasted);
      moved_on_by_digit_ = false;
      event->accept();
      return;
    }
  }
  const QString typed = event->text();
  const bool separator =
      typed.size() == 1 && !typed[0].isLetterOrNumber() && !typed[0].isSpace() && displayFormat().contains(typed[0]);
  if (separator && moved_on_by_digit_) {
    moved_on_by_digit_ = false;
    event->accept();
    return;
  }
  // With the whole text selected a digit would replace it all and be refused; it starts the first part.
  if (typed.size() == 1 && typed[0].isDigit() && lineEdit()->hasSelectedText() &&
      lineEdit()->selectedText() == lineEdit()->text()) {
    setSelectedSection(sectionAt(0));
  }
  const Section before = currentSection();
  QDateEdit::keyPressEvent(event);
  moved_on_by_digit_ = typed.size() == 1 && typed[0].isDigit() && currentSection() != before;
}

void DateInput::focusInEvent(QFocusEvent* event) {
  moved_on_by_digit_ = false;
  QDateEdit::focusInEvent(event);
}

// Clicks reach the line edit inside: a click into a part selects that part, so digits typed next
// replace it instead of being refused.
bool DateInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
    moved_on_by_digit_ = false;
  } else if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
    const bool handled = QDateEdit::eventFilter(watched, event);
    if (!lineEdit()->hasSelectedText() && currentSection() != NoSection) {
      setSelectedSection(currentSection());
    }
    return handled;
  }
  return QDateEdit::eventFilter(watched, event);
}

}  // namespace tallyvane
