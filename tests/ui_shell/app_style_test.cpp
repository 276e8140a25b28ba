#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "app/ui/app_style.h"
#include "app/ui/page_kit.h"

namespace tallyvane {
namespace {

struct Rule {
  QString selector;
  QString declarations;
};

std::vector<Rule> parse_rules(const QString& sheet) {
  std::vector<Rule> rules;
  const QStringList blocks = sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts);
  for (const QString& block : blocks) {
    if (block.trimmed().isEmpty()) {
      continue;
    }
    const qsizetype brace = block.indexOf(QLatin1Char('{'));
    if (brace < 0) {
      ADD_FAILURE() << "malformed rule: " << block.toStdString();
      continue;
    }
    rules.push_back({block.left(brace).simplified(), block.mid(brace + 1).simplified()});
  }
  return rules;
}

// The declaration value of `property` in `declarations`, or an empty text.
QString declaration(const QString& declarations, const QString& property) {
  for (const QString& part : declarations.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    if (colon > 0 && part.left(colon).trimmed() == property) {
      return part.mid(colon + 1).trimmed();
    }
  }
  return {};
}

TEST(AppStyleSheet, HasTheThirtyRulesInOrder) {
  const std::vector<QString> expected_selectors = {
      "QMainWindow, QWidget",
      "QFrame#sidebarPanel",
      "QListWidget#sidebar",
      "QListWidget#sidebar::item",
      "QListWidget#sidebar::item:selected",
      "QListWidget#sidebar::item:hover:!selected",
      "QLabel#sidebarTitle",
      "QLabel#sidebarSubtitle",
      "QFrame#contentSurface, QFrame#card, QFrame#metricCard, QGroupBox#cardGroup",
      "QLabel#pageTitle",
      "QLabel#pageSubtitle",
      "QLabel#sectionTitle",
      "QLabel#sectionSubtitle",
      "QLabel#metricTitle",
      "QLabel#metricValue",
      "QLabel#statusInfo",
      "QLabel#statusWarning",
      "QPushButton",
      "QPushButton:hover",
      "QPushButton#primaryButton",
      "QPushButton#primaryButton:hover",
      "QPushButton#dangerButton",
      "QPushButton#dangerButton:hover",
      "QPushButton#secondaryButton",
      "QLineEdit, QTextEdit, QComboBox, QDateEdit, QDoubleSpinBox",
      "QTextEdit",
      "QTableWidget",
      "QHeaderView::section",
      "QGroupBox#cardGroup",
      "QGroupBox#cardGroup::title",
  };
  const std::vector<Rule> rules = parse_rules(APP_STYLE_SHEET);
  ASSERT_EQ(rules.size(), expected_selectors.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].selector, expected_selectors[i]) << "rule " << i + 1;
  }
}

TEST(AppStyleSheet, SelectedDeclarations) {
  struct Case {
    int rule;  // 1-based, as numbered in the style table
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {1, "background", "#f4f6f9"},
      {1, "font-size", "13px"},
      {2, "background", "#1f2933"},
      {4, "padding", "12px 14px"},
      {4, "margin", "4px 0"},
      {5, "font-weight", "600"},
      {6, "background", "#283544"},
      {9, "border", "1px solid #d8dee7"},
      {9, "border-radius", "12px"},
      {10, "font-size", "24px"},
      {15, "font-size", "28px"},
      {16, "background", "#eef4fb"},
      {16, "padding", "8px 12px"},
      {17, "background", "#fff6dd"},
      {17, "color", "#7c5a00"},
      {18, "min-height", "34px"},
      {20, "border-color", "#1f5f8b"},
      {21, "background", "#174b6e"},
      {23, "background", "#8f3939"},
      {24, "background", "#ffffff"},
      {26, "min-height", "96px"},
      {26, "padding-top", "8px"},
      {27, "selection-background-color", "#dbeafe"},
      {27, "selection-color", "#0f172a"},
      {27, "alternate-background-color", "#f8fafc"},
      {28, "border-bottom", "1px solid #d8dee7"},
      {29, "padding", "18px 18px 14px 18px"},
      {30, "subcontrol-origin", "margin"},
      {30, "left", "14px"},
  };
  const std::vector<Rule> rules = parse_rules(APP_STYLE_SHEET);
  ASSERT_EQ(rules.size(), 30u);
  for (const Case& c : cases) {
    EXPECT_EQ(declaration(rules[static_cast<std::size_t>(c.rule - 1)].declarations, QString::fromLatin1(c.property)),
              QString::fromLatin1(c.value))
        << "rule " << c.rule << " " << c.property;
  }
}

// Applies the sheet to the application for one test and restores the previous sheet.
class AppliedStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = qApp->styleSheet();
    apply_app_style(*qApp);
  }
  void TearDown() override { qApp->setStyleSheet(previous_); }

 private:
  QString previous_;
};

TEST_F(AppliedStyle, ApplySetsTheSheetOnTheApplication) { EXPECT_EQ(qApp->styleSheet(), APP_STYLE_SHEET); }

TEST_F(AppliedStyle, SelectedTableRowColours) {
  QTableWidget table(2, 2);
  table.ensurePolished();
  EXPECT_EQ(table.palette().color(QPalette::Highlight), QColor(QStringLiteral("#dbeafe")));
  EXPECT_EQ(table.palette().color(QPalette::HighlightedText), QColor(QStringLiteral("#0f172a")));
  EXPECT_EQ(table.palette().color(QPalette::AlternateBase), QColor(QStringLiteral("#f8fafc")));
}

TEST_F(AppliedStyle, RoleChangeOnVisibleLabelTakesEffectAtOnce) {
  QLabel label(QStringLiteral("Prices could not be loaded"));
  set_widget_role(&label, QStringLiteral("statusInfo"));
  label.show();
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(QStringLiteral("#24405e")));

  set_widget_role(&label, QStringLiteral("statusWarning"));
  EXPECT_EQ(label.objectName(), QStringLiteral("statusWarning"));
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(QStringLiteral("#7c5a00")));
}

TEST_F(AppliedStyle, PrimaryAndDangerButtonsHaveWhiteText) {
  for (const char* role : {"primaryButton", "dangerButton"}) {
    QPushButton button(QStringLiteral("Save"));
    set_widget_role(&button, QString::fromLatin1(role));
    button.ensurePolished();
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::white)) << role;
  }
}

}  // namespace
}  // namespace tallyvane
