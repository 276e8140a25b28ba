#pragma once

#include <QDateEdit>

namespace tallyvane {

// A date field that takes the date typed as it is shown. A section completed by its last digit
// already moves on to the next one, so the separator typed right after it must not skip another.
class DateInput : public QDateEdit {
 public:
  explicit DateInput(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool moved_on_by_digit_ = false;
};

}  // namespace tallyvane
