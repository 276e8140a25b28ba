#pragma once

#include <QList>
#include <QScrollArea>

class QLabel;
class QResizeEvent;
class QVBoxLayout;

namespace tallyvane {

// A frameless box of lines one under the other that grows with them up to a cap and scrolls
// beyond; it fits itself again whenever its width changes (wrapped lines change height).
class FittedLinesBox : public QScrollArea {
 public:
  FittedLinesBox(int spacing, QWidget* parent);

  QVBoxLayout* lines_layout() const { return lines_layout_; }
  // Call after the lines' texts or visibility changed.
  virtual void fit() = 0;

 protected:
  // The box as tall as its visible lines at its width, but no taller than `cap`.
  void fit_height(int cap);
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVBoxLayout* lines_layout_ = nullptr;
};

// Holds a page's status lines under a table on a page that does not scroll: the box grows with
// their text up to `max_lines` lines and scrolls beyond, so a long list of names is neither cut
// off nor pushes the table out of the window. Hidden while every line is hidden.
class StatusLinesBox : public FittedLinesBox {
 public:
  StatusLinesBox(const QList<QLabel*>& lines, int max_lines, QWidget* parent = nullptr);

  void fit() override;

 private:
  QList<QLabel*> lines_;
  int max_lines_;
};

}  // namespace tallyvane
