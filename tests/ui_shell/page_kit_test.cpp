/*
 * Pins what the shared page builders produce: object names that mark each widget's role, spacing
 * in pixels, size policies, table settings and column widths. Card and header tests measure
 * through laid_out_inset and laid_out_gap, which force a layout at a fixed size without showing
 * anything. Tests that depend on viewports or scroll bars show the widget and process events
 * first, because those sizes settle only then. Headers and cards come back without a parent, so
 * the tests own them through unique_ptr, and the card in turn owns what was put into it.
 */
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/ui/page_kit.h"

namespace tallyvane {
namespace {

// Answers null for an index past the end, a spacer or a widget that is not a label, so callers
// must check before they use the result.
QLabel* label_at(QLayout* layout, int index) {
  QLayoutItem* item = layout->itemAt(index);
  return item == nullptr ? nullptr : qobject_cast<QLabel*>(item->widget());
}

// Lays `box` out at 420x320 and answers where `child` landed: its distance from each edge of `box`.
QMargins laid_out_inset(QWidget* box, const QWidget* child) {
  box->resize(420, 320);
  // A widget that was never shown has not been laid out yet; activating the layout places the
  // children at once, without the event loop.
  box->layout()->activate();
  // Measured from inside the box's border, where the layout starts.
  const QRect inside = box->contentsRect();
  const QRect area = child->geometry();
  // QRect's right() and bottom() name the last pixel inside, on both rectangles alike, so the
  // differences need no correction. With inside running from 0 to 419 and the child from 20 to
  // 399, left and right both come out as 20.
  return {area.left() - inside.left(), area.top() - inside.top(), inside.right() - area.right(),
          inside.bottom() - area.bottom()};
}

// The gap between two widgets stacked in `box` once laid out.
int laid_out_gap(QWidget* box, const QWidget* upper, const QWidget* lower) {
  box->resize(420, 320);
  box->layout()->activate();
  // bottom() is the upper widget's last pixel row, hence the extra 1: an upper widget on rows 0 to
  // 19 and a lower one starting at 24 leave 24 - 19 - 1 = 4 rows between them.
  return lower->geometry().top() - upper->geometry().bottom() - 1;
}

TEST(PageKit, SetWidgetRoleSetsTheObjectName) {
  QLabel label;
  set_widget_role(&label, QStringLiteral("statusInfo"));
  EXPECT_EQ(label.objectName(), QStringLiteral("statusInfo"));
  // The second call must replace the first name, as a status line changes role while it is in use.
  set_widget_role(&label, QStringLiteral("statusWarning"));
  EXPECT_EQ(label.objectName(), QStringLiteral("statusWarning"));
}

TEST(PageKit, PageHeaderHasTitleAboveWrappedSubtitle) {
  std::unique_ptr<QWidget> header(create_page_header(QStringLiteral("Positions"), QStringLiteral("Review holdings.")));
  auto* layout = qobject_cast<QVBoxLayout*>(header->layout());
  ASSERT_NE(layout, nullptr);
  // The count includes spacers, so this also rules out stray stretch around the two labels.
  ASSERT_EQ(layout->count(), 2);

  QLabel* title = label_at(layout, 0);
  QLabel* subtitle = label_at(layout, 1);
  ASSERT_TRUE(title && subtitle);
  // The header adds no frame of its own, so its title lines up with the page's content edge.
  const QMargins title_inset = laid_out_inset(header.get(), title);
  EXPECT_EQ(title_inset.left(), 0);
  EXPECT_EQ(title_inset.top(), 0);
  EXPECT_EQ(title_inset.right(), 0);
  EXPECT_EQ(laid_out_gap(header.get(), title, subtitle), 4);
  EXPECT_EQ(title->text(), QStringLiteral("Positions"));
  EXPECT_EQ(title->objectName(), QStringLiteral("pageTitle"));
  EXPECT_EQ(subtitle->text(), QStringLiteral("Review holdings."));
  EXPECT_EQ(subtitle->objectName(), QStringLiteral("pageSubtitle"));
  EXPECT_TRUE(subtitle->wordWrap());
}

TEST(PageKit, SectionCardHeading) {
  struct Case {
    const char* name;
    // An absent subtitle and an empty one are different values here, but both must give a card
    // without a subtitle label, so no blank line or extra gap appears.
    std::optional<QString> subtitle;
    bool has_subtitle_label;
  };
  const Case cases[] = {
      {"no subtitle", std::nullopt, false},
      {"empty subtitle", QString(), false},
      {"subtitle", QStringLiteral("Listed newest first."), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [card, layout] = create_section_card(QStringLiteral("Saved Transactions"), c.subtitle);
    // Deletes the card at the end of each round; the layout goes with it and must not be deleted
    // separately.
    std::unique_ptr<QFrame> owner(card);
    ASSERT_EQ(card->layout(), layout);
    EXPECT_EQ(card->objectName(), QStringLiteral("card"));
    // Fatal on purpose: the lookups by index below rely on this count.
    ASSERT_EQ(layout->count(), c.has_subtitle_label ? 2 : 1);
    QLabel* title = label_at(layout, 0);
    ASSERT_NE(title, nullptr);
    // Where the heading lands inside the card: 20 px in from the sides, 18 px below the top.
    const QMargins title_inset = laid_out_inset(card, title);
    EXPECT_EQ(title_inset.left(), 20);
    EXPECT_EQ(title_inset.top(), 18);
    EXPECT_EQ(title_inset.right(), 20);
    EXPECT_EQ(title->text(), QStringLiteral("Saved Transactions"));
    EXPECT_EQ(title->objectName(), QStringLiteral("sectionTitle"));
    if (c.has_subtitle_label) {
      QLabel* subtitle = label_at(layout, 1);
      ASSERT_NE(subtitle, nullptr);
      EXPECT_EQ(subtitle->text(), *c.subtitle);
      EXPECT_EQ(subtitle->objectName(), QStringLiteral("sectionSubtitle"));
      EXPECT_TRUE(subtitle->wordWrap());
      EXPECT_EQ(laid_out_gap(card, title, subtitle), 14);
      // Content the page adds ends 20 px above the card's bottom edge.
      auto* content = new QWidget();
      // The stretch of 1 hands the content all the spare height, so its lower edge shows where the
      // card's bottom margin begins.
      layout->addWidget(content, 1);
      EXPECT_EQ(laid_out_inset(card, content).bottom(), 20);
    }
    // Searches the whole card, not just its layout, so a subtitle label that was created but never
    // laid out would be noticed. The content added above is a plain QWidget and does not count.
    EXPECT_EQ(card->findChildren<QLabel*>().size(), c.has_subtitle_label ? 2 : 1);
  }
}

TEST(PageKit, MetricCardTakesTheCallersValueLabel) {
  // No parent and no unique_ptr: the card becomes its parent, as checked below, and deletes it.
  // The raw pointer stays usable for as long as the card lives.
  auto* value = new QLabel(QStringLiteral("1,234.56 USD"));
  std::unique_ptr<QFrame> card(create_metric_card(QStringLiteral("Total Value"), value));

  EXPECT_EQ(card->objectName(), QStringLiteral("metricCard"));
  EXPECT_EQ(card->minimumHeight(), 104);
  EXPECT_EQ(card->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(card->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

  auto* layout = qobject_cast<QVBoxLayout*>(card->layout());
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->count(), 3);
  QLabel* title = label_at(layout, 0);
  ASSERT_NE(title, nullptr);
  // The title sits 20 px in from the sides and 18 px below the top; the figure 10 px under it.
  const QMargins title_inset = laid_out_inset(card.get(), title);
  EXPECT_EQ(title_inset.left(), 20);
  EXPECT_EQ(title_inset.top(), 18);
  EXPECT_EQ(title_inset.right(), 20);
  EXPECT_EQ(laid_out_gap(card.get(), title, value), 10);
  EXPECT_EQ(title->text(), QStringLiteral("Total Value"));
  EXPECT_EQ(title->objectName(), QStringLiteral("metricTitle"));
  EXPECT_EQ(layout->itemAt(1)->widget(), value);
  // Last comes a spacer rather than a widget, so extra height has somewhere to go other than the
  // title and the figure.
  EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr);

  EXPECT_EQ(value->parent(), card.get());
  EXPECT_EQ(value->objectName(), QStringLiteral("metricValue"));
  EXPECT_EQ(value->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(value->minimumHeight(), 40);
  EXPECT_EQ(value->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(value->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
  // The card never rewrites the figure; its owner does.
  EXPECT_EQ(value->text(), QStringLiteral("1,234.56 USD"));
  value->setText(QStringLiteral("Updating..."));
  EXPECT_EQ(value->text(), QStringLiteral("Updating..."));
}

TEST(PageKit, StyleTableCommonBehaviour) {
  for (const bool stretch : {true, false}) {
    SCOPED_TRACE(stretch ? "stretch last section" : "no stretch");
    QTableWidget table(3, 4);
    // Editing and the grid are switched on first, so the checks below prove that style_table
    // turned them off.
    table.setEditTriggers(QAbstractItemView::AllEditTriggers);
    table.setShowGrid(true);
    style_table(&table, stretch);

    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(table.alternatingRowColors());
    EXPECT_FALSE(table.wordWrap());
    EXPECT_FALSE(table.showGrid());
    EXPECT_FALSE(table.isCornerButtonEnabled());
    // isHidden rather than !isVisible: the table itself is never shown, so its header would count
    // as not visible in either case.
    EXPECT_TRUE(table.verticalHeader()->isHidden());
    EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), 38);
    EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
    // The resize mode is kept per column, so each one is asked. Stretching the last section is a
    // separate setting and leaves the mode as it is.
    for (int column = 0; column < table.columnCount(); ++column) {
      EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(column), QHeaderView::ResizeToContents);
    }
    EXPECT_EQ(table.horizontalHeader()->stretchLastSection(), stretch);
  }
}

TEST(PageKit, PageContentStacksHeaderAndSectionsAndFillsTheWindowWhenAsked) {
  struct Case {
    const char* name;
    PageFit fit;
    bool scrolls;
  };
  const Case cases[] = {{"scrolling page", PageFit::Scrolls, true},
                        {"page filling the window", PageFit::FillsWindow, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget page;
    // Line and table start without a parent; the builder moves them into the content widget, which
    // the page then deletes with itself.
    auto* line = new QLabel(QStringLiteral("Reporting Currency: USD"));
    auto* table = new QTableWidget(3, 2);
    QScrollArea* area = create_page_content(&page, QStringLiteral("Positions"), QStringLiteral("Review holdings."),
                                            {line, table}, c.fit);
    // Tall enough to leave room below the sections, which is where the two fits differ.
    page.resize(600, 900);
    page.show();
    QCoreApplication::processEvents();

    ASSERT_NE(area, nullptr);
    auto* subtitle = page.findChild<QLabel*>(QStringLiteral("pageSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    // The header has no name to search for, so it is reached through its subtitle, whose parent it
    // is.
    QWidget* header = subtitle->parentWidget();
    QWidget* content = line->parentWidget();
    EXPECT_EQ(header->parentWidget(), content) << "the header heads the sections";
    EXPECT_EQ(header->geometry().top(), 0);
    EXPECT_EQ(line->geometry().top() - header->geometry().bottom() - 1, 18);
    EXPECT_EQ(table->geometry().top() - line->geometry().bottom() - 1, 18);
    EXPECT_EQ(area->widget(), content);
    EXPECT_EQ(area->geometry(), page.rect());
    if (c.scrolls) {
      // The sections keep their own heights; the room below them stays empty.
      EXPECT_EQ(table->height(), table->sizeHint().height());
      // The viewport's last pixel row is height() - 1; ending above it proves that the content was
      // not stretched to fill the page.
      EXPECT_LT(content->geometry().bottom(), area->viewport()->height() - 1);
    } else {
      // The table takes what the window has left, down to its bottom edge.
      EXPECT_EQ(table->geometry().bottom(), area->viewport()->height() - 1);
      // A window too short for the sections scrolls instead of laying them over each other.
      table->setMinimumHeight(200);
      // 150 px cannot hold a table of at least 200, so the content has to overflow, whatever the
      // heights of the header and the line.
      page.resize(600, 150);
      QCoreApplication::processEvents();
      EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
      EXPECT_GE(table->height(), 200);
      EXPECT_GT(table->geometry().top(), line->geometry().bottom());
    }
  }
}

TEST(PageKit, StyleTableDefaultStretchesTheLastSection) {
  QTableWidget table(1, 2);
  style_table(&table);
  // Calling without the second argument must act like passing true.
  EXPECT_TRUE(table.horizontalHeader()->stretchLastSection());
}

TEST(PageKit, NarrowColumnsLeaveSpaceOnlyWithoutStretch) {
  for (const bool stretch : {true, false}) {
    QTableWidget table(1, 2);
    table.setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
    style_table(&table, stretch);
    table.resize(800, 200);
    table.show();
    QCoreApplication::processEvents();
    // length() is the sum of all column widths, so comparing it with the viewport's width tells
    // whether spare room is left on the right.
    const int used = table.horizontalHeader()->length();
    const int available = table.viewport()->width();
    if (stretch) {
      EXPECT_EQ(used, available);
    } else {
      EXPECT_LT(used, available);
    }
  }
}

}  // namespace
}  // namespace tallyvane

namespace tallyvane {
namespace {

// A stretched last column fills the spare width but is never squeezed below what it shows: where
// the columns do not fit, the table scrolls and, scrolled fully right, shows the last one whole.
TEST(PageKit, StretchedLastColumnIsNeverCutAtAnyWidth) {
  QTableWidget table(3, 5);
  table.setHorizontalHeaderLabels({QStringLiteral("Asset Type"), QStringLiteral("Market Value (USD)"),
                                   QStringLiteral("Status"), QStringLiteral("Action"),
                                   QStringLiteral("Post-Buy Allocation %")});
  for (int row = 0; row < table.rowCount(); ++row) {
    for (int column = 0; column < table.columnCount(); ++column) {
      table.setItem(row, column, new QTableWidgetItem(QStringLiteral("value %1 of row %2").arg(column).arg(row)));
    }
  }
  style_table(&table);
  // Changed after styling and in a middle row, so the width has to follow the cells as they are
  // now, not the header text or the first row.
  table.item(1, 4)->setText(QStringLiteral("the widest text of the last column"));
  table.show();
  QHeaderView* header = table.horizontalHeader();
  const int last = table.columnCount() - 1;
  bool scrolled = false;
  bool filled = false;
  for (int width = 400; width <= 1400; width += 10) {  // never narrower than the last column itself
    SCOPED_TRACE(width);
    table.resize(width, 240);
    QCoreApplication::processEvents();
    QScrollBar* sideways = table.horizontalScrollBar();
    // Fully right is where the last column must be whole; at maximum 0 this does nothing.
    sideways->setValue(sideways->maximum());
    QCoreApplication::processEvents();
    const int needed =
        std::max(static_cast<QAbstractItemView&>(table).sizeHintForColumn(last), header->sectionSizeHint(last));
    EXPECT_GE(header->sectionSize(last), needed);
    // This position already takes the scrolling into account, so a left edge of 0 or more and a
    // right edge within the viewport mean that nothing is cut off.
    const int left = header->sectionViewportPosition(last);
    EXPECT_GE(left, 0);
    EXPECT_LE(left + header->sectionSize(last), table.viewport()->width());
    scrolled |= sideways->maximum() > 0;
    if (sideways->maximum() == 0) {
      // With nothing to scroll, the columns must cover the viewport exactly, leaving no strip on
      // the right.
      EXPECT_EQ(header->length(), table.viewport()->width());
      filled |= header->sectionSize(last) > needed;
    }
  }
  // Both flags guard the loop itself: if no width made the table scroll, or none left spare room
  // for the last column, the checks above would have passed without testing that case.
  EXPECT_TRUE(scrolled);
  EXPECT_TRUE(filled);
}

}  // namespace
}  // namespace tallyvane
