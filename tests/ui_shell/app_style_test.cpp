#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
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

TEST(AppStyleSheet, HasTheThirtyRulesInOrderThenTheAdditions) {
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
      // Then the model-served table, the frozen table column, the box arrows and the focus frames.
      "QTableView#modelTable",
      "QTableView#frozenColumn",
      "QComboBox, QDateEdit",
      "QDoubleSpinBox",
      "QComboBox::drop-down, QDateEdit::drop-down",
      "QDoubleSpinBox::up-button",
      "QDoubleSpinBox::down-button",
      "QComboBox::down-arrow, QDateEdit::down-arrow, QDoubleSpinBox::down-arrow",
      "QDoubleSpinBox::up-arrow",
      "QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled, "
      "QDoubleSpinBox::down-arrow:off",
      "QDoubleSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off",
      "QLineEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus, QDoubleSpinBox:focus",
      "QTextEdit:focus",
      "QComboBox:focus, QDateEdit:focus",
      "QDoubleSpinBox:focus",
      "QPushButton:focus",
      "QPushButton#primaryButton:focus, QPushButton#dangerButton:focus",
      "QListWidget#sidebar:focus",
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
  ASSERT_GE(rules.size(), 30u);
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

// The item tables and the tables served from a model look alike.
TEST_F(AppliedStyle, SelectedTableRowColours) {
  QTableWidget item_table(2, 2);
  QTableView model_table;
  model_table.setObjectName(QStringLiteral("modelTable"));
  for (QTableView* table : {static_cast<QTableView*>(&item_table), &model_table}) {
    table->ensurePolished();
    EXPECT_EQ(table->palette().color(QPalette::Highlight), QColor(QStringLiteral("#dbeafe")));
    EXPECT_EQ(table->palette().color(QPalette::HighlightedText), QColor(QStringLiteral("#0f172a")));
    EXPECT_EQ(table->palette().color(QPalette::AlternateBase), QColor(QStringLiteral("#f8fafc")));
    EXPECT_EQ(table->palette().color(QPalette::Base), QColor(QStringLiteral("#ffffff")));
  }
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

// Drawn under the sheet in an active window, so focus shows as it does for the user.
class DrawnUnderTheSheet : public AppliedStyle {
 protected:
  void SetUp() override {
    AppliedStyle::SetUp();
    window_.resize(360, 220);
    auto* layout = new QVBoxLayout(&window_);
    anchor_ = new QLineEdit();  // takes the focus away from the control under test
    layout->addWidget(anchor_);
  }

  template <typename Control>
  Control* add(Control* control) {
    window_.layout()->addWidget(control);
    return control;
  }

  void show() {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // Pixels of `image` in `area` clearly darker than the field's white.
  static int dark_pixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (qGray(image.pixel(x, y)) < 160) ++count;
      }
    }
    return count;
  }

  QWidget window_;
  QLineEdit* anchor_ = nullptr;
};

TEST_F(DrawnUnderTheSheet, ComboDateAndSpinBoxesDrawTheirArrows) {
  auto* combo = add(new QComboBox());
  combo->addItems({QStringLiteral("Stock"), QStringLiteral("ETF")});
  auto* date = add(new QDateEdit());
  date->setCalendarPopup(true);
  auto* spin = add(new QDoubleSpinBox());
  spin->setRange(0, 100);
  spin->setValue(50);  // both arrows enabled
  show();
  for (QWidget* box : {static_cast<QWidget*>(combo), static_cast<QWidget*>(date), static_cast<QWidget*>(spin)}) {
    SCOPED_TRACE(box->metaObject()->className());
    const QImage image = box->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The arrow area: the right-most 26 pixels inside the frame, upper and lower half.
    const int left = static_cast<int>((box->width() - 26) * ratio);
    const int right = static_cast<int>((box->width() - 4) * ratio);
    const int middle = image.height() / 2;
    const QRect upper(QPoint(left, static_cast<int>(3 * ratio)), QPoint(right, middle - 1));
    const QRect lower(QPoint(left, middle), QPoint(right, image.height() - static_cast<int>(4 * ratio)));
    const int drawn = dark_pixels(image, upper) + dark_pixels(image, lower);
    EXPECT_GE(drawn, 6);
    if (box == spin) {
      EXPECT_GE(dark_pixels(image, upper), 3);  // up
      EXPECT_GE(dark_pixels(image, lower), 3);  // and down
    }
  }
}

TEST_F(DrawnUnderTheSheet, EveryKindOfControlShowsAFocusFrame) {
  auto* line = add(new QLineEdit(QStringLiteral("text")));
  auto* notes = add(new QTextEdit());
  notes->setMaximumHeight(100);
  auto* combo = add(new QComboBox());
  combo->addItem(QStringLiteral("USD"));
  auto* date = add(new QDateEdit());
  date->setCalendarPopup(true);
  auto* spin = add(new QDoubleSpinBox());
  auto* plain = add(new QPushButton(QStringLiteral("Cancel")));
  auto* secondary = add(new QPushButton(QStringLiteral("Detect")));
  set_widget_role(secondary, QStringLiteral("secondaryButton"));
  auto* primary = add(new QPushButton(QStringLiteral("Add")));
  set_widget_role(primary, QStringLiteral("primaryButton"));
  auto* danger = add(new QPushButton(QStringLiteral("Delete")));
  set_widget_role(danger, QStringLiteral("dangerButton"));
  auto* sidebar = add(new QListWidget());
  sidebar->setObjectName(QStringLiteral("sidebar"));
  sidebar->addItem(QStringLiteral("Dashboard"));
  window_.resize(360, 900);
  show();

  for (QWidget* control : std::initializer_list<QWidget*>{line, notes, combo, date, spin, plain, secondary, primary,
                                                          danger, sidebar}) {
    SCOPED_TRACE(std::string(control->metaObject()->className()) + " " + control->objectName().toStdString());
    anchor_->setFocus();
    ASSERT_FALSE(control->hasFocus());
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const QImage with = control->grab().toImage();
    ASSERT_EQ(with.size(), without.size());
    // A frame: the pixels along the left edge, half-way down, change.
    const int y = with.height() / 2;
    bool edge_changed = false;
    for (int x = 0; x < 3; ++x) {
      edge_changed = edge_changed || with.pixel(x, y) != without.pixel(x, y);
    }
    EXPECT_TRUE(edge_changed);
  }
}

}  // namespace
}  // namespace tallyvane
