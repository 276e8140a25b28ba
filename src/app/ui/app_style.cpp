#include "app/ui/app_style.h"

#include <QApplication>

// The arrow images live in the UI library's resources; a static library must load them by name.
static void init_style_resources() { Q_INIT_RESOURCE(ui_style); }

namespace tallyvane {

// Rule order matters: among rules of equal rank the later one wins.
const QString APP_STYLE_SHEET = QStringLiteral(
    "QMainWindow, QWidget { background: #f4f6f9; color: #1f2937; font-size: 13px; }\n"
    "QFrame#sidebarPanel { background: #1f2933; border: none; }\n"
    "QListWidget#sidebar { background: transparent; border: none; outline: 0; padding: 4px; }\n"
    "QListWidget#sidebar::item { color: #d9e4ef; border-radius: 10px; padding: 12px 14px; margin: 4px 0; }\n"
    "QListWidget#sidebar::item:selected { background: #314152; color: #ffffff; font-weight: 600; }\n"
    "QListWidget#sidebar::item:hover:!selected { background: #283544; }\n"
    "QLabel#sidebarTitle { background: transparent; color: #ffffff; font-size: 20px; font-weight: 700; }\n"
    "QLabel#sidebarSubtitle { background: transparent; color: #b4c1cf; font-size: 12px; }\n"
    "QFrame#contentSurface, QFrame#card, QFrame#metricCard, QGroupBox#cardGroup { background: #ffffff; "
    "border: 1px solid #d8dee7; border-radius: 12px; }\n"
    "QLabel#pageTitle { background: transparent; color: #111827; font-size: 24px; font-weight: 700; }\n"
    "QLabel#pageSubtitle { background: transparent; color: #667085; font-size: 13px; }\n"
    "QLabel#sectionTitle { background: transparent; color: #111827; font-size: 16px; font-weight: 600; }\n"
    "QLabel#sectionSubtitle { background: transparent; color: #667085; font-size: 12px; }\n"
    "QLabel#metricTitle { background: transparent; color: #667085; font-size: 12px; font-weight: 600; }\n"
    "QLabel#metricValue { background: transparent; color: #0f172a; font-size: 28px; font-weight: 700; }\n"
    "QLabel#statusInfo { background: #eef4fb; color: #24405e; border: 1px solid #d7e4f4; border-radius: 8px; "
    "padding: 8px 12px; }\n"
    "QLabel#statusWarning { background: #fff6dd; color: #7c5a00; border: 1px solid #f0df9b; border-radius: 8px; "
    "padding: 8px 12px; }\n"
    "QWidget#statusLinesBox { background: transparent; }\n"
    "QPushButton { background: #ffffff; border: 1px solid #c9d2de; border-radius: 8px; padding: 8px 14px; "
    "min-height: 34px; }\n"
    "QPushButton:hover { background: #f7f9fc; }\n"
    "QPushButton#primaryButton { background: #1f5f8b; color: #ffffff; border-color: #1f5f8b; }\n"
    "QPushButton#primaryButton:hover { background: #174b6e; }\n"
    "QPushButton#dangerButton { background: #a84444; color: #ffffff; border-color: #a84444; }\n"
    "QPushButton#dangerButton:hover { background: #8f3939; }\n"
    "QPushButton#secondaryButton { background: #ffffff; }\n"
    // A button that cannot be used now looks it, whatever its role.
    "QPushButton:disabled, QPushButton#primaryButton:disabled, QPushButton#secondaryButton:disabled, "
    "QPushButton#dangerButton:disabled { "
    "background: #f1f3f6; color: #98a2b3; border-color: #e1e6ed; }\n"
    "QLineEdit, QTextEdit, QComboBox, QDateEdit, QDoubleSpinBox { background: #ffffff; border: 1px solid #cfd7e3; "
    "border-radius: 8px; padding: 6px 8px; min-height: 34px; }\n"
    "QTextEdit { min-height: 96px; padding-top: 8px; }\n"
    "QTableWidget { background: #ffffff; border: 1px solid #d8dee7; border-radius: 10px; "
    "gridline-color: #e7ecf2; selection-background-color: #dbeafe; selection-color: #0f172a; "
    "alternate-background-color: #f8fafc; }\n"
    "QHeaderView::section { background: #eef2f6; color: #475467; font-weight: 600; padding: 10px 8px; "
    "border: none; border-bottom: 1px solid #d8dee7; }\n"
    "QGroupBox#cardGroup { margin-top: 12px; padding: 18px 18px 14px 18px; font-weight: 600; }\n"
    "QGroupBox#cardGroup::title { subcontrol-origin: margin; left: 14px; padding: 0 6px; color: #1f2937; }\n"
    // A table served from a model, drawn as the item tables are.
    "QTableView#modelTable { background: #ffffff; border: 1px solid #d8dee7; border-radius: 10px; "
    "gridline-color: #e7ecf2; selection-background-color: #dbeafe; selection-color: #0f172a; "
    "alternate-background-color: #f8fafc; }\n"
    // A table's frozen first column, drawn over the table's left edge.
    "QTableView#frozenColumn { background: #ffffff; border: none; border-right: 1px solid #d8dee7; "
    "selection-background-color: #dbeafe; selection-color: #0f172a; alternate-background-color: #f8fafc; }\n"
    // Arrows of combo, date and spin boxes: once their frame is styled the native ones are gone.
    "QComboBox, QDateEdit { padding-right: 30px; }\n"
    // A plain list under the box, as tall as its items: the menu-like popup of some styles opens
    // too short for them with these paddings and hides the last one behind a scroll arrow.
    "QComboBox { combobox-popup: 0; }\n"
    "QComboBox QAbstractItemView { background: #ffffff; border: 1px solid #cfd7e3; outline: 0; "
    "selection-background-color: #dbeafe; selection-color: #0f172a; }\n"
    "QComboBox QAbstractItemView::item { min-height: 30px; padding: 0 8px; }\n"
    "QDoubleSpinBox { padding-right: 28px; }\n"
    "QComboBox::drop-down, QDateEdit::drop-down { subcontrol-origin: border; subcontrol-position: center right; "
    "width: 28px; border: none; background: transparent; }\n"
    "QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 26px; "
    "border: none; background: transparent; margin-top: 3px; }\n"
    "QDoubleSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 26px; "
    "border: none; background: transparent; margin-bottom: 3px; }\n"
    "QComboBox::down-arrow, QDateEdit::down-arrow, QDoubleSpinBox::down-arrow { "
    "image: url(:/icons/arrow_down.png); width: 12px; height: 12px; }\n"
    "QDoubleSpinBox::up-arrow { image: url(:/icons/arrow_up.png); width: 12px; height: 12px; }\n"
    "QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled, "
    "QDoubleSpinBox::down-arrow:off { image: url(:/icons/arrow_down_disabled.png); }\n"
    "QDoubleSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off { image: url(:/icons/arrow_up_disabled.png); }\n"
    // Focus frames: a 2px ring; the padding gives back the extra pixel so the text does not move.
    "QLineEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus, QDoubleSpinBox:focus { "
    "border: 2px solid #2f6fb0; padding: 5px 7px; }\n"
    "QTextEdit:focus { padding-top: 7px; }\n"
    "QComboBox:focus, QDateEdit:focus { padding-right: 29px; }\n"
    "QDoubleSpinBox:focus { padding-right: 27px; }\n"
    "QPushButton:focus { border: 2px solid #2f6fb0; padding: 7px 13px; }\n"
    "QPushButton#primaryButton:focus, QPushButton#dangerButton:focus { border: 2px solid #0f2740; }\n"
    "QListWidget#sidebar:focus { border: 2px solid #5b8fc7; border-radius: 10px; padding: 2px; }\n");

// Needs a constructed QApplication; build_application calls it right after making one, so widgets
// created later are styled from the start. Rules are ranked as in CSS, where an object name
// outweighs states and classes. QPushButton#primaryButton sets its own border colour, which would
// beat the one from QPushButton:focus, hence the separate focus rule for the primary and danger
// buttons. Their focus padding still comes from the QPushButton:focus rule.
void apply_app_style(QApplication& app) {
  // The macro refers to the generated initialiser of the resource, which a linker may otherwise
  // leave out when it comes from a static library. The sheet names images under :/icons; without
  // this registration they would not be found and the arrows would be missing. The helper is
  // defined outside the namespace because the macro declares that initialiser where it is used,
  // and inside tallyvane it would name a function that does not exist.
  init_style_resources();
  // Replaces any sheet set on the application before. When editing the sizes, keep border plus
  // padding equal with and without focus, or the text jumps. A line edit has 1 + 6 = 7px above its
  // text and 2 + 5 = 7px when focused; a plain button has 1 + 14 = 15px at its left, then 2 + 13 =
  // 15px. Combo text ends 1 + 30 = 31px from the right edge, or 2 + 29 = 31px when focused, which
  // clears the 28px drop-down button.
  app.setStyleSheet(APP_STYLE_SHEET);
}

}  // namespace tallyvane
