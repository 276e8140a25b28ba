/*
 * Reads, checks and formats the text of a numeric spin box with rules of its own in place of the
 * locale's. validate() and valueFromText() both go through typed_number(), which turns the shown
 * text into a plain C-locale number, so what is accepted and what is read cannot disagree.
 * textFromValue() handles the way back and can drop trailing zeros.
 */
#include "app/ui/widgets/number_input.h"

#include <QLocale>

namespace tallyvane {

namespace {

bool is_decimal_mark(QChar character) { return character == QLatin1Char('.') || character == QLatin1Char(','); }

bool is_ascii_digit(QChar character) { return character >= QLatin1Char('0') && character <= QLatin1Char('9'); }

}  // namespace

NumberInput::NumberInput(QWidget* parent) : QDoubleSpinBox(parent) {}

std::optional<QString> NumberInput::typed_number(const QString& text) const {
  QString body = text;
  if (!prefix().isEmpty() && body.startsWith(prefix())) {
    body.remove(0, prefix().size());
  }
  if (!suffix().isEmpty() && body.endsWith(suffix())) {
    body.chop(suffix().size());
  }
  QString number;
  int marks = 0;
  int digits = 0;
  int decimals_typed = 0;
  for (qsizetype index = 0; index < body.size(); ++index) {
    const QChar character = body[index];
    if (is_ascii_digit(character)) {
      ++digits;
      // marks is 0 before the decimal mark and 1 after it, so this counts the digits behind it: 2
      // for "12.34".
      decimals_typed += marks;
      number += character;
    } else if (is_decimal_mark(character) && marks == 0) {
      ++marks;
      number += QLatin1Char('.');
    } else if (character == QLatin1Char('-') && index == 0 && minimum() < 0.0) {
      number += character;
    } else {
      return std::nullopt;
    }
  }
  // Too many decimals make the text invalid instead of being rounded off.
  if (digits == 0 || decimals_typed > decimals()) {
    return std::nullopt;
  }
  // "1," and ",5" are read as 1 and 0.5.
  if (number.endsWith(QLatin1Char('.'))) {
    number += QLatin1Char('0');
  }
  const qsizetype point = number.indexOf(QLatin1Char('.'));
  if (point == 0 || (point == 1 && number.startsWith(QLatin1Char('-')))) {
    number.insert(point, QLatin1Char('0'));
  }
  return number;
}

QValidator::State NumberInput::validate(QString& input, int& pos) const {
  Q_UNUSED(pos);
  const std::optional<QString> number = typed_number(input);
  if (!number) {
    // What is still on its way to a number: an empty field, a lone sign or decimal mark.
    QString body = input;
    body.remove(prefix()).remove(suffix());
    const bool started = body.isEmpty() || body == QStringLiteral("-") ||
                         (body.size() == 1 && is_decimal_mark(body[0])) ||
                         (body.size() == 2 && body[0] == QLatin1Char('-') && is_decimal_mark(body[1]));
    return started ? QValidator::Intermediate : QValidator::Invalid;
  }
  bool read = false;
  const double value = QLocale::c().toDouble(*number, &read);
  if (!read || value > maximum()) {
    return QValidator::Invalid;  // more digits only make it larger
  }
  // Below the minimum, more digits may still help: with a minimum of 10, "5" can become "50".
  return value < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

double NumberInput::valueFromText(const QString& text) const {
  const std::optional<QString> number = typed_number(text);
  return number ? QLocale::c().toDouble(*number) : 0.0;
}

QString NumberInput::textFromValue(double value) const {
  QString text = QDoubleSpinBox::textFromValue(value);
  if (!trailing_zeros_dropped_) {
    return text;
  }
  const QString point = locale().decimalPoint();
  // Zeros are trimmed behind a decimal point alone, so "100" keeps its own; "3.00" loses the zeros
  // and then the bare point.
  if (text.contains(point)) {
    while (text.endsWith(QLatin1Char('0'))) {
      text.chop(1);
    }
    if (text.endsWith(point)) {
      text.chop(point.size());
    }
  }
  return text;
}

// The base class strips group separators here, which could turn "1,5" into "15".
void NumberInput::fixup(QString& input) const { Q_UNUSED(input); }

}  // namespace tallyvane
