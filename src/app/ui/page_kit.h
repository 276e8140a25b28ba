#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>

class QWidget;
class QFrame;
class QLabel;
class QVBoxLayout;
class QScrollArea;
class QTableView;

namespace tallyvane {

void set_widget_role(QWidget* widget, const QString& role);
// A word-wrapped status line with `role` ("statusInfo", "statusWarning"), hidden until the page
// gives it a text.
QLabel* create_status_line(const QString& role);
// One line a entry; hidden when there is none.
void show_status_lines(QLabel* line, const QStringList& lines);
QWidget* create_page_header(const QString& title, const QString& subtitle);
std::pair<QFrame*, QVBoxLayout*> create_section_card(const QString& title,
                                                     const std::optional<QString>& subtitle = std::nullopt);
QFrame* create_metric_card(const QString& title, QLabel* value_label);
enum class PageFit {
  // The page scrolls; its sections keep their own heights, the space below them stays empty.
  Scrolls,
  // The page fills the window; the sections take its height (a table scrolls inside itself). A
  // window shorter than the sections' least heights scrolls.
  FillsWindow,
};

// Lays out `page`: its header, then `sections` one under the other, in a frameless scroll area
// that fills it, so a small window scrolls instead of squeezing the page (sideways only below the
// content's least width; a page that fills the window only below its sections' least height).
// Returns that area.
QScrollArea* create_page_content(QWidget* page, const QString& title, const QString& subtitle,
                                 std::initializer_list<QWidget*> sections, PageFit fit = PageFit::Scrolls);

// Read-only rows selected whole, columns sized to their contents. With `stretch_last_section` the
// last column takes the spare width, but never less than it needs: where the columns do not fit,
// the table scrolls sideways instead.
void style_table(QTableView* table, bool stretch_last_section = true);

// A field whose value the wheel would change (number, date, drop-down list) takes the wheel only
// once it has the focus; before, the wheel scrolls the page it is on, so scrolling past a field
// never changes what was entered in it.
void leave_wheel_to_page_until_focused(QWidget* field);

}  // namespace tallyvane
