#include "app/ui/page_kit.h"

#include <QScrollArea>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QSizePolicy>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace tallyvane {

namespace {

QScrollArea* place_in_page_scroll_area(QWidget* page, QWidget* content) {
  auto* scroll_area = new QScrollArea();
  scroll_area->setWidgetResizable(true);
  scroll_area->setFrameShape(QFrame::NoFrame);
  // Content that cannot get any narrower scrolls sideways rather than being cut off.
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The area takes ownership of the content. Give the content its layout before this call, or it
  // may not show.
  scroll_area->setWidget(content);
  // The page must not have a layout yet: Qt refuses to install a second one.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(scroll_area);
  return scroll_area;
}

// Qt's stretched last section fills the spare width, but is squeezed below what it shows when the
// other columns leave it too little room. Then the table goes back to every column at its contents'
// width and scrolls sideways, so scrolled fully right the last column shows whole.
class LastColumnGuard : public QObject {
 public:
  // Checks run from the event loop, once for any number of changes: a table that is being destroyed
  // (its model emits as it goes) has taken this guard with it by then.
  explicit LastColumnGuard(QTableView* table) : QObject(table), table_(table) {
    table->viewport()->installEventFilter(this);
    const QHeaderView* header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &LastColumnGuard::schedule);
    connect(header, &QHeaderView::sectionCountChanged, this, &LastColumnGuard::schedule);
    if (const QAbstractItemModel* model = table->model()) {
      connect(model, &QAbstractItemModel::dataChanged, this, &LastColumnGuard::schedule);
      connect(model, &QAbstractItemModel::modelReset, this, &LastColumnGuard::schedule);
      connect(model, &QAbstractItemModel::layoutChanged, this, &LastColumnGuard::schedule);
      connect(model, &QAbstractItemModel::rowsInserted, this, &LastColumnGuard::schedule);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      schedule();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void schedule() {
    if (!scheduled_) {
      scheduled_ = true;
      QMetaObject::invokeMethod(this, &LastColumnGuard::check, Qt::QueuedConnection);
    }
  }

  void check() {
    scheduled_ = false;
    QHeaderView* header = table_->horizontalHeader();
    int last = -1;
    int others = 0;
    for (int visual = header->count() - 1; visual >= 0; --visual) {
      const int logical = header->logicalIndex(visual);
      if (header->isSectionHidden(logical)) {
        continue;
      }
      if (last < 0) {
        last = logical;
      } else {
        others += header->sectionSize(logical);
      }
    }
    if (last >= 0) {
      const QAbstractItemView* view = table_;
      const int needed = std::max(header->sectionSizeHint(last), view->sizeHintForColumn(last));
      header->setStretchLastSection(table_->viewport()->width() - others >= needed);
    }
  }

  QTableView* table_;
  bool scheduled_ = false;
};

// Hands the wheel on to the parent (the page) while its field has no focus.
class WheelToPage : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      const auto* field = qobject_cast<QWidget*>(watched);
      if (field != nullptr && !field->hasFocus()) {
        event->ignore();  // unaccepted, the wheel goes on to the parents
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void leave_wheel_to_page_until_focused(QWidget* field) {
  // The wheel alone no longer gives the focus; a click or Tab does.
  field->setFocusPolicy(Qt::StrongFocus);
  field->installEventFilter(new WheelToPage(field));
}

void set_widget_role(QWidget* widget, const QString& role) {
  if (widget == nullptr) {
    return;
  }
  // Replaces an earlier object name, so a lookup by the old name no longer finds the widget.
  widget->setObjectName(role);
  // Re-polish so the rules of the new role apply at once, also on a visible widget.
  if (QStyle* style = widget->style()) {
    style->unpolish(widget);
    style->polish(widget);
  }
}

QLabel* create_status_line(const QString& role) {
  auto* line = new QLabel();
  set_widget_role(line, role);
  line->setWordWrap(true);
  // An explicit hide survives being added to a layout: the line stays away when its page is shown.
  line->hide();
  return line;
}

void show_status_lines(QLabel* line, const QStringList& lines) {
  line->setText(lines.join(QLatin1Char('\n')));
  // Visibility follows the number of entries, not their text: a list holding one empty string
  // still shows a blank line.
  line->setVisible(!lines.isEmpty());
}

QWidget* create_page_header(const QString& title, const QString& subtitle) {
  auto* header = new QWidget();
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  auto* title_label = new QLabel(title);
  set_widget_role(title_label, QStringLiteral("pageTitle"));
  auto* subtitle_label = new QLabel(subtitle);
  subtitle_label->setWordWrap(true);
  set_widget_role(subtitle_label, QStringLiteral("pageSubtitle"));

  layout->addWidget(title_label);
  layout->addWidget(subtitle_label);
  return header;
}

std::pair<QFrame*, QVBoxLayout*> create_section_card(const QString& title, const std::optional<QString>& subtitle) {
  auto* card = new QFrame();
  set_widget_role(card, QStringLiteral("card"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 18, 20, 20);
  layout->setSpacing(14);

  auto* title_label = new QLabel(title);
  set_widget_role(title_label, QStringLiteral("sectionTitle"));
  layout->addWidget(title_label);

  // No subtitle and an empty one are treated alike; an empty label would still take up a row and
  // its spacing.
  if (subtitle.has_value() && !subtitle->isEmpty()) {
    auto* subtitle_label = new QLabel(*subtitle);
    subtitle_label->setWordWrap(true);
    set_widget_role(subtitle_label, QStringLiteral("sectionSubtitle"));
    layout->addWidget(subtitle_label);
  }
  // The layout is already installed on the card and owned by it. Callers add their content through
  // it, below the titles.
  return {card, layout};
}

QFrame* create_metric_card(const QString& title, QLabel* value_label) {
  auto* card = new QFrame();
  set_widget_role(card, QStringLiteral("metricCard"));
  card->setMinimumHeight(104);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 18, 20, 18);
  layout->setSpacing(10);

  auto* title_label = new QLabel(title);
  set_widget_role(title_label, QStringLiteral("metricTitle"));
  layout->addWidget(title_label);

  if (value_label != nullptr) {
    // The caller's label loses its previous object name here and becomes a child of the card
    // through the layout. With a null label the card shows its title alone.
    set_widget_role(value_label, QStringLiteral("metricValue"));
    value_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    value_label->setMinimumHeight(40);
    value_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addWidget(value_label);
  }
  // Takes up spare height, so title and value stay at the top when a neighbour makes the card
  // taller.
  layout->addStretch();
  return card;
}

QScrollArea* create_page_content(QWidget* page, const QString& title, const QString& subtitle,
                                 std::initializer_list<QWidget*> sections, PageFit fit) {
  constexpr int SECTION_SPACING = 18;
  const bool scrolls = fit == PageFit::Scrolls;
  auto* content = new QWidget();
  // Scrolls: no taller than its sections, so a tall window leaves the room below them empty.
  // FillsWindow: as tall as the window, and scrolling only when the window is shorter than what
  // the sections need at the least (rather than laying them over each other).
  content->setSizePolicy(QSizePolicy::Expanding, scrolls ? QSizePolicy::Maximum : QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(SECTION_SPACING);
  layout->addWidget(create_page_header(title, subtitle));
  for (QWidget* section : sections) {
    layout->addWidget(section);
  }
  if (scrolls) {
    layout->addStretch();
  }
  return place_in_page_scroll_area(page, content);
}

void style_table(QTableView* table, bool stretch_last_section) {
  if (table == nullptr) {
    return;
  }
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setAlternatingRowColors(true);
  table->setWordWrap(false);
  table->setShowGrid(false);
  table->setCornerButtonEnabled(false);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(38);
  table->setFocusPolicy(Qt::NoFocus);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(stretch_last_section);
  if (stretch_last_section) {
    new LastColumnGuard(table);
  }
}

}  // namespace tallyvane
