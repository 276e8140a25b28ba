/*
 * Checks the application's style sheet at three levels: as text split into rules, as palette
 * colours that widgets report once the sheet is applied, and as pixels grabbed from controls drawn
 * in an active window. For the text checks, parse_rules turns APP_STYLE_SHEET into Rule values,
 * selectors_of takes a rule's selector list apart and declaration looks up one property in its
 * body. The drawing tests stack fixtures that put the sheet on the one QApplication, restore the
 * old sheet afterwards and need the window shown before focus or pixels are read. The final test
 * opens the pages of a MainWindow and matches the object names found there against the same parsed
 * rules.
 */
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
#include <vector>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "app/ui/app_style.h"
#include "app/ui/background_task.h"
#include "app/ui/main_window.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"

namespace tallyvane {
namespace {

// One block of the sheet: selector holds the whole comma-separated list as a single text, and
// declarations holds what stood between the braces, without them.
struct Rule {
  QString selector;
  QString declarations;
};

// Splits at each closing brace, then at the first opening brace of the block, so "QLabel { color:
// red; }" gives "QLabel" and "color: red;". This suits a flat sheet only: a nested block, or a
// brace inside a value, would be cut in the wrong place.
std::vector<Rule> parse_rules(const QString& sheet) {
  std::vector<Rule> rules;
  const QStringList blocks = sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts);
  for (const QString& block : blocks) {
    // Line breaks after the last closing brace form a block that SkipEmptyParts keeps, and it must
    // not be reported as malformed.
    if (block.trimmed().isEmpty()) {
      continue;
    }
    const qsizetype brace = block.indexOf(QLatin1Char('{'));
    if (brace < 0) {
      // ADD_FAILURE records the failure without returning, so it works in a function that returns
      // a value and the remaining blocks are still parsed.
      ADD_FAILURE() << "malformed rule: " << block.toStdString();
      continue;
    }
    // simplified() folds line breaks and runs of spaces into one space, which lets tests compare a
    // selector list with a one-line string. A second opening brace, left by a missing closing one,
    // stays in the declarations for the well-formedness test to find.
    rules.push_back({block.left(brace).simplified(), block.mid(brace + 1).simplified()});
  }
  return rules;
}

// The declaration value of `property` in `declarations`, or an empty text.
QString declaration(const QString& declarations, const QString& property) {
  for (const QString& part : declarations.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    // The whole name must match, so asking for "background" does not find "background-color". If a
    // property is repeated, the first value is returned.
    if (colon > 0 && part.left(colon).trimmed() == property) {
      return part.mid(colon + 1).trimmed();
    }
  }
  return {};
}

// The selectors of `rule` one by one ("QLabel#pageTitle", "QFrame#card", ...).
QStringList selectors_of(const Rule& rule) {
  QStringList selectors;
  for (const QString& selector : rule.selector.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    selectors << selector.trimmed();
  }
  return selectors;
}

// Works in two passes, because a plain rule placed after its state rule can only be noticed once
// all plain selectors are known.
TEST(AppStyleSheet, EveryRuleIsWellFormedAndStatesBeforeTheirOverridesAreNotLost) {
  const std::vector<Rule> rules = parse_rules(APP_STYLE_SHEET);
  ASSERT_FALSE(rules.empty());
  for (const Rule& rule : rules) {
    EXPECT_FALSE(rule.selector.isEmpty());
    EXPECT_FALSE(rule.declarations.isEmpty()) << rule.selector.toStdString();
    EXPECT_FALSE(rule.declarations.contains(QLatin1Char('{'))) << rule.selector.toStdString();
  }
  // Of two rules for the same widget the later wins at equal weight: a state (":hover", ":focus",
  // ":selected") must come after the plain rule of its selector, or the plain rule hides it.
  std::map<QString, std::size_t> first_plain;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    for (const QString& selector : selectors_of(rules[i])) {
      if (!selector.contains(QLatin1Char(':'))) {
        // emplace keeps the first index for a repeated selector, so a state rule has to follow
        // only the earliest plain rule of its selector.
        first_plain.emplace(selector, i);
      }
    }
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    for (const QString& selector : selectors_of(rules[i])) {
      const qsizetype colon = selector.indexOf(QLatin1Char(':'));
      // The first colon decides. "QPushButton#primaryButton:hover" is looked up as
      // "QPushButton#primaryButton", while "QListWidget#sidebar::item:selected" reaches "::" first
      // and is skipped, so the order of sub-control states is not checked here.
      if (colon <= 0 || selector.mid(colon).startsWith(QStringLiteral("::"))) {
        continue;
      }
      const auto plain = first_plain.find(selector.left(colon));
      // A state whose selector has no plain rule has nothing to override it and passes.
      if (plain != first_plain.end()) {
        EXPECT_LT(plain->second, i) << selector.toStdString() << " comes before its plain rule";
      }
    }
  }
}

// Values are compared as text, so a change of spelling in the sheet, such as another notation for
// the same colour, needs the table changed too.
TEST(AppStyleSheet, SelectedDeclarations) {
  struct Case {
    const char* selector;  // the first rule with exactly this selector list
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {"QMainWindow, QWidget", "background", "#f4f6f9"},
      {"QMainWindow, QWidget", "font-size", "13px"},
      {"QFrame#sidebarPanel", "background", "#1f2933"},
      {"QListWidget#sidebar::item", "padding", "12px 14px"},
      {"QListWidget#sidebar::item", "margin", "4px 0"},
      {"QListWidget#sidebar::item:selected", "font-weight", "600"},
      {"QListWidget#sidebar::item:hover:!selected", "background", "#283544"},
      {"QFrame#contentSurface, QFrame#card, QFrame#metricCard, QGroupBox#cardGroup", "border", "1px solid #d8dee7"},
      {"QFrame#contentSurface, QFrame#card, QFrame#metricCard, QGroupBox#cardGroup", "border-radius", "12px"},
      {"QLabel#pageTitle", "font-size", "24px"},
      {"QLabel#metricValue", "font-size", "28px"},
      {"QLabel#statusInfo", "background", "#eef4fb"},
      {"QLabel#statusInfo", "padding", "8px 12px"},
      {"QLabel#statusWarning", "background", "#fff6dd"},
      {"QLabel#statusWarning", "color", "#7c5a00"},
      {"QPushButton", "min-height", "34px"},
      {"QPushButton#primaryButton", "border-color", "#1f5f8b"},
      {"QPushButton#primaryButton:hover", "background", "#174b6e"},
      {"QPushButton#dangerButton:hover", "background", "#8f3939"},
      {"QPushButton#secondaryButton", "background", "#ffffff"},
      {"QTextEdit", "min-height", "96px"},
      {"QTextEdit", "padding-top", "8px"},
      {"QTableWidget", "selection-background-color", "#dbeafe"},
      {"QTableWidget", "selection-color", "#0f172a"},
      {"QTableWidget", "alternate-background-color", "#f8fafc"},
      {"QHeaderView::section", "border-bottom", "1px solid #d8dee7"},
      {"QGroupBox#cardGroup", "padding", "18px 18px 14px 18px"},
      {"QGroupBox#cardGroup::title", "subcontrol-origin", "margin"},
      {"QGroupBox#cardGroup::title", "left", "14px"},
  };
  const std::vector<Rule> rules = parse_rules(APP_STYLE_SHEET);
  for (const Case& c : cases) {
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const Rule& r) { return r.selector == QString::fromLatin1(c.selector); });
    // Stops the test here, since the next line dereferences the iterator. A property missing from
    // the rule comes back as an empty text and fails the comparison below.
    ASSERT_NE(rule, rules.end()) << c.selector;
    EXPECT_EQ(declaration(rule->declarations, QString::fromLatin1(c.property)), QString::fromLatin1(c.value))
        << c.selector << " " << c.property;
  }
}

// Applies the sheet to the application for one test and restores the previous sheet.
class AppliedStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before apply_app_style replaces it; the sheet belongs to the application
    // object, which outlives the test.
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
  // QTableWidget derives from QTableView, so the cast gives both tables one pointer type and the
  // same four checks.
  for (QTableView* table : {static_cast<QTableView*>(&item_table), &model_table}) {
    // The tables are never shown, and Qt puts style sheet colours into a widget's palette only
    // when it is polished.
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

  // The label is already polished with the first role. Qt does not re-evaluate the sheet when only
  // the object name changes, so this passes only if set_widget_role also refreshes the style, and
  // no events are processed in between.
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
    // The sheet goes on first, so the controls added later are created under it.
    AppliedStyle::SetUp();
    window_.resize(360, 220);
    auto* layout = new QVBoxLayout(&window_);
    anchor_ = new QLineEdit();  // takes the focus away from the control under test
    layout->addWidget(anchor_);
  }

  template <typename Control>
  Control* add(Control* control) {
    // The layout reparents the control to window_, which then owns it; tests keep plain pointers
    // and must not delete them.
    window_.layout()->addWidget(control);
    return control;
  }

  void show() {
    window_.show();
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    // A widget reports hasFocus() only while its window is active, so the focus test depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // Pixels of `image` in `area` clearly darker than the field's white.
  static int dark_pixels(const QImage& image, const QRect& area) {
    int count = 0;
    // The area is in image pixels and must lie inside the image. Its right and bottom edges are
    // included, as QRect counts them as part of the rectangle.
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        // qGray runs from 0 for black to 255 for white. A pale border such as #d8dee7 comes to 221
        // and is not counted.
        if (qGray(image.pixel(x, y)) < 160)
          ++count;
      }
    }
    return count;
  }

  QWidget window_;
  QLineEdit* anchor_ = nullptr;
};

// A button that cannot be pressed does not look like one that can: its face changes colour, in
// every role.
TEST_F(DrawnUnderTheSheet, DisabledButtonsLookDisabledInEveryRole) {
  std::vector<QPushButton*> buttons;
  for (const char* role : {"", "primaryButton", "secondaryButton", "dangerButton"}) {
    auto* button = add(new QPushButton(QStringLiteral("Delete Transaction")));
    // The empty role leaves the object name unset and so covers the plain button.
    if (*role != '\0') {
      set_widget_role(button, QString::fromLatin1(role));
    }
    buttons.push_back(button);
  }
  show();
  for (QPushButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    const QPoint face(6, button->height() / 2);  // inside the frame, left of the text
    button->setEnabled(true);
    // grab() renders the widget in its current state, so no repaint has to be awaited after
    // setEnabled.
    const QColor enabled = button->grab().toImage().pixelColor(face);
    button->setEnabled(false);
    const QColor disabled = button->grab().toImage().pixelColor(face);
    EXPECT_NE(enabled, disabled) << enabled.name().toStdString();
  }
}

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
    // Widget sizes are in logical pixels and the image in device pixels. For a box 200 wide at
    // ratio 2, the area runs from (200 - 26) * 2 = 348 to (200 - 4) * 2 = 392.
    const qreal ratio = image.devicePixelRatio();
    // The arrow area: the right-most 26 pixels inside the frame, upper and lower half.
    const int left = static_cast<int>((box->width() - 26) * ratio);
    const int right = static_cast<int>((box->width() - 4) * ratio);
    const int middle = image.height() / 2;
    // The margins at top, right and bottom keep the frame from being counted as part of an arrow.
    // Ending at middle - 1 keeps the halves apart, so no pixel counts twice.
    const QRect upper(QPoint(left, static_cast<int>(3 * ratio)), QPoint(right, middle - 1));
    const QRect lower(QPoint(left, middle), QPoint(right, image.height() - static_cast<int>(4 * ratio)));
    const int drawn = dark_pixels(image, upper) + dark_pixels(image, lower);
    // A single drop-down arrow may lie across both halves, so the sum is what counts for the combo
    // and date boxes.
    EXPECT_GE(drawn, 6);
    // The spin box has two arrows, and checking each half stops one from making up for the other.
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

  for (QWidget* control :
       std::initializer_list<QWidget*>{line, notes, combo, date, spin, plain, secondary, primary, danger, sidebar}) {
    SCOPED_TRACE(std::string(control->metaObject()->className()) + " " + control->objectName().toStdString());
    // Moves the focus off the previous control too, so each "without" image shows an unfocused
    // state.
    anchor_->setFocus();
    ASSERT_FALSE(control->hasFocus());
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const QImage with = control->grab().toImage();
    // The comparison below reads the same coordinates in both images, which needs equal sizes.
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

// Every role the window and its pages give a widget (objectName in camelCase, set through
// set_widget_role or directly) has a rule for that kind of widget in the sheet; a role without one
// silently draws as a plain widget.
class RolesUnderTheSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers each request at once with its default button, or Ok if it has none, so a message box
    // cannot hold up the test waiting for a user.
    previous_boxes_ = set_message_box_handler([](const MessageBoxRequest& request) {
      return request.default_button != QMessageBox::NoButton ? request.default_button : QMessageBox::Ok;
    });
  }
  void TearDown() override { set_message_box_handler(previous_boxes_); }

  TempDatabase database_;
  std::shared_ptr<FakeMarketDataProvider> provider_ = std::make_shared<FakeMarketDataProvider>();

 private:
  MessageBoxHandler previous_boxes_;
};

bool has_rule_for(const std::vector<Rule>& rules, const QWidget& widget) {
  // The "#" belongs to the suffix, so the name "card" does not match a longer name that merely
  // ends in those letters.
  const QString suffix = QLatin1Char('#') + widget.objectName();
  for (const Rule& rule : rules) {
    for (const QString& selector : selectors_of(rule)) {
      // Only selectors ending in the name count: "QListWidget#sidebar::item" styles a part of the
      // widget and does not serve as its rule.
      if (!selector.endsWith(suffix)) {
        continue;
      }
      const QString type = selector.left(selector.size() - suffix.size());
      // For "QFrame#card" the type left over is "QFrame". inherits() also accepts subclasses, as
      // the sheet's type selectors do, but a selector with an ancestor in front leaves more than a
      // class name and does not match.
      if (widget.inherits(type.toLatin1().constData())) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(RolesUnderTheSheet, EveryRoleSetInTheWindowHasARuleForItsWidget) {
  MainWindow window(make_test_context(database_.path(), provider_),
                    DatabaseInitStatus{true, database_.path(), QStringLiteral("ok")});
  window.show();
  for (int row = 0; row < window.entry_count(); ++row) {
    window.navigation()->setCurrentRow(row);
    // setCurrentRow emits no signal when the row is already current, so a page that still has no
    // view is requested directly.
    if (window.view_at(row) == nullptr) {
      window.on_navigation_changed(row);
    }
    QCoreApplication::processEvents();
  }
  // Runs before the widgets are collected, so that work started by opening the pages is done by
  // then.
  finish_background_tasks();

  static const QRegularExpression role_name(QStringLiteral("^[a-z][A-Za-z]*$"));
  const std::vector<Rule> rules = parse_rules(APP_STYLE_SHEET);
  std::set<QString> roles_seen;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    // Roles are letters only with a small first letter; names with underscores or digits, unnamed
    // widgets and names starting with "qt" are passed over, so a role must not begin that way if
    // it is to be checked.
    if (!role_name.match(widget->objectName()).hasMatch() || widget->objectName().startsWith(QStringLiteral("qt"))) {
      continue;
    }
    roles_seen.insert(widget->objectName());
    EXPECT_TRUE(has_rule_for(rules, *widget))
        << widget->metaObject()->className() << "#" << widget->objectName().toStdString();
  }
  // The walk reached the pages' own roles, not only the frame around them.
  for (const char* role : {"pageTitle", "sectionTitle", "card", "primaryButton", "metricValue"}) {
    // Without these names the loop above could pass simply because it met few widgets. A set holds
    // a name at most once, so the count is 1 however many widgets share the role.
    EXPECT_EQ(roles_seen.count(QString::fromLatin1(role)), 1u) << role;
  }
}

}  // namespace
}  // namespace tallyvane
