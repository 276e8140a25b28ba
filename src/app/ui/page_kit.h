#pragma once

#include <QString>
#include <QStringList>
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
// Puts `content` into a frameless scrolling area that fills `page` (margins 0), so a small window
// scrolls instead of squeezing the page (sideways only below the content's least width); returns
// the area.
QScrollArea* place_in_page_scroll_area(QWidget* page, QWidget* content);

void style_table(QTableView* table, bool stretch_last_section = true);

}  // namespace tallyvane
