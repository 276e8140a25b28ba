#pragma once

#include <QList>
#include <QScrollArea>

class QLabel;
class QResizeEvent;

namespace tallyvane {

// Holds a page's status lines under a table on a page that does not scroll: the box grows with
// their text up to `max_lines` lines and scrolls beyond, so a long list of names is neither cut
// off nor pushes the table out of the window. Hidden while every line is hidden.
class StatusLinesBox : public QScrollArea {
 public:
  StatusLinesBox(const QList<QLabel*>& lines, int max_lines, QWidget* parent = nullptr);

  // Call after the lines' texts or visibility changed.
  void fit();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<QLabel*> lines_;
  int max_lines_;
};

}  // namespace tallyvane
