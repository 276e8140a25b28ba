#include "app/ui/app_style.h"

#include <QApplication>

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
    "QPushButton { background: #ffffff; border: 1px solid #c9d2de; border-radius: 8px; padding: 8px 14px; "
    "min-height: 34px; }\n"
    "QPushButton:hover { background: #f7f9fc; }\n"
    "QPushButton#primaryButton { background: #1f5f8b; color: #ffffff; border-color: #1f5f8b; }\n"
    "QPushButton#primaryButton:hover { background: #174b6e; }\n"
    "QPushButton#dangerButton { background: #a84444; color: #ffffff; border-color: #a84444; }\n"
    "QPushButton#dangerButton:hover { background: #8f3939; }\n"
    "QPushButton#secondaryButton { background: #ffffff; }\n"
    "QLineEdit, QTextEdit, QComboBox, QDateEdit, QDoubleSpinBox { background: #ffffff; border: 1px solid #cfd7e3; "
    "border-radius: 8px; padding: 6px 8px; min-height: 34px; }\n"
    "QTextEdit { min-height: 96px; padding-top: 8px; }\n"
    "QTableWidget { background: #ffffff; border: 1px solid #d8dee7; border-radius: 10px; "
    "gridline-color: #e7ecf2; selection-background-color: #dbeafe; selection-color: #0f172a; "
    "alternate-background-color: #f8fafc; }\n"
    "QHeaderView::section { background: #eef2f6; color: #475467; font-weight: 600; padding: 10px 8px; "
    "border: none; border-bottom: 1px solid #d8dee7; }\n"
    "QGroupBox#cardGroup { margin-top: 12px; padding: 18px 18px 14px 18px; font-weight: 600; }\n"
    "QGroupBox#cardGroup::title { subcontrol-origin: margin; left: 14px; padding: 0 6px; color: #1f2937; }\n");

void apply_app_style(QApplication& app) { app.setStyleSheet(APP_STYLE_SHEET); }

}  // namespace tallyvane
