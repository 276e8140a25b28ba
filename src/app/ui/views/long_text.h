#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include "app/utils/constants.h"

namespace tallyvane {

// Table cells show at most this many characters of a stored text; the whole text is in the tooltip.
inline constexpr qsizetype MAX_CELL_CHARACTERS = MAX_SYMBOL_LENGTH;
// Tooltips break text without blanks into lines this long, so a huge value stays on screen.
inline constexpr qsizetype TOOLTIP_LINE_CHARACTERS = 80;
// Text colour of a cell whose stored value cannot be used (the warning banners' text colour).
inline const QColor UNREADABLE_VALUE_COLOR = QColor(0x7c, 0x5a, 0x00);
inline const QString UNREADABLE_MARK = QStringLiteral(" (invalid)");

inline QString elide_cell_text(const QString& text) {
  return text.size() > MAX_CELL_CHARACTERS ? text.left(MAX_CELL_CHARACTERS) + QStringLiteral("…") : text;
}

// The whole text for a tooltip when the cell cuts it; empty otherwise (no tooltip).
inline QString long_text_tooltip(const QString& text) {
  if (text.size() <= MAX_CELL_CHARACTERS) {
    return {};
  }
  QStringList lines;
  for (qsizetype start = 0; start < text.size(); start += TOOLTIP_LINE_CHARACTERS) {
    lines << text.mid(start, TOOLTIP_LINE_CHARACTERS);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace tallyvane
