#pragma once

#include <QDoubleSpinBox>
#include <QString>
#include <optional>

namespace tallyvane {

// A number field that takes what is typed as it is shown. A point or a comma is the decimal mark
// (one of them, once), and nothing but digits around it is taken: "1,5" is one and a half, and a
// grouping separator is refused rather than dropped, so "1,5" never becomes 15.
class NumberInput : public QDoubleSpinBox {
 public:
  explicit NumberInput(QWidget* parent = nullptr);

  // Shows 2.5 rather than 2.50000000.
  void set_trailing_zeros_dropped(bool dropped) { trailing_zeros_dropped_ = dropped; }

  QValidator::State validate(QString& input, int& pos) const override;
  double valueFromText(const QString& text) const override;
  QString textFromValue(double value) const override;
  // Nothing typed is rewritten: a text that is no number is refused as it stands.
  void fixup(QString& input) const override;

 private:
  // The number the text shows, written with a point; absent when it is no number.
  std::optional<QString> typed_number(const QString& text) const;

  bool trailing_zeros_dropped_ = false;
};

}  // namespace tallyvane
