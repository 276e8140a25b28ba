/*
 * Turns a page's widget tree into ordered JSON that records what a user would see on it. The walk
 * flattens the page and its descendants into one list, drops widgets that are not visible, and
 * sorts the rest by type into arrays such as labels, tables and charts. Tables are read through
 * their models, while charts are first replotted and then read from the plot itself. Message boxes
 * are not widgets of the page, so the caller passes them in. Nothing is kept between calls, but
 * describing a chart redraws its canvas.
 */
#include "page_capture.h"

#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>
#include <qcustomplot.h>

#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/plot_area.h"

namespace tallyvane {

namespace {

// JSON strings must be valid UTF-8 or dumping them throws; toStdString gives UTF-8 whatever the
// system's locale.
std::string utf8(const QString& text) { return text.toStdString(); }

// Climbs the parent chain starting above the widget, so a chart does not count as inside itself.
// The class is matched by its name as text: renaming ChartWidget or its namespace would make this
// return false without a compile error.
bool inside_chart(const QWidget* widget) {
  for (const QObject* parent = widget->parent(); parent != nullptr; parent = parent->parent()) {
    if (parent->inherits("tallyvane::ChartWidget")) {
      return true;
    }
  }
  return false;
}

// Editors that are part of a composite widget (a spin box's or an editable combo's line edit).
bool is_inner_editor(const QWidget* widget) {
  // Looks at the immediate parent alone, which is where Qt puts these line edits. Their text is
  // already reported in the entry of the spin box or combo box, so listing them again would
  // duplicate it.
  const QObject* parent = widget->parent();
  return parent != nullptr && (parent->inherits("QAbstractSpinBox") || parent->inherits("QComboBox"));
}

// Reads the model rather than the view, so rows and columns come out in model order, including
// columns the view hides or has moved. A table without a model still gets its name, with empty
// headers and rows.
nlohmann::ordered_json describe_table(const QTableView* table) {
  nlohmann::ordered_json result;
  result["name"] = utf8(table->objectName());
  const QAbstractItemModel* model = table->model();
  auto headers = nlohmann::ordered_json::array();
  auto rows = nlohmann::ordered_json::array();
  if (model != nullptr) {
    for (int column = 0; column < model->columnCount(); ++column) {
      // A header without display data becomes an empty string instead of being skipped, which
      // keeps headers and cells aligned by position.
      headers.push_back(utf8(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
    }
    for (int row = 0; row < model->rowCount(); ++row) {
      auto cells = nlohmann::ordered_json::array();
      for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        // A cell may hold an editor (a spin box) instead of text; its text is what the user sees.
        const auto* spin = qobject_cast<const QAbstractSpinBox*>(table->indexWidget(index));
        cells.push_back(utf8(spin != nullptr ? spin->text() : model->data(index, Qt::DisplayRole).toString()));
      }
      rows.push_back(std::move(cells));
    }
  }
  result["headers"] = std::move(headers);
  result["rows"] = std::move(rows);
  return result;
}

nlohmann::ordered_json string_list(const QStringList& texts) {
  // Made an array explicitly, so an empty list is written as [] and not as null.
  auto list = nlohmann::ordered_json::array();
  for (const QString& text : texts) {
    list.push_back(utf8(text));
  }
  return list;
}

// What a drawn chart says in words: axis labels, tick labels, legend entries and texts on it.
nlohmann::ordered_json describe_plot(const PlotArea& plot_area) {
  // Legend names are collected when the legend is visible; a hidden one leaves the list empty even
  // if it holds items. Entries that do not stand for a plottable fail the cast and are left out.
  QStringList legend;
  if (plot_area.plot()->legend != nullptr && plot_area.plot()->legend->visible()) {
    for (int i = 0; i < plot_area.plot()->legend->itemCount(); ++i) {
      if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot_area.plot()->legend->item(i))) {
        legend << item->plottable()->name();
      }
    }
  }
  QStringList texts;
  for (int i = 0; i < plot_area.plot()->itemCount(); ++i) {
    // A text hidden to keep clear of another is not on screen.
    if (const auto* text = qobject_cast<QCPItemText*>(plot_area.plot()->item(i)); text != nullptr && text->visible()) {
      texts << text->text();
    }
  }
  nlohmann::ordered_json result;
  result["x_label"] = utf8(plot_area.axis(PlotAxis::X)->label());
  result["y_label"] = utf8(plot_area.axis(PlotAxis::Y)->label());
  result["x_ticks"] = string_list(plot_area.tick_labels(PlotAxis::X));
  result["y_ticks"] = string_list(plot_area.tick_labels(PlotAxis::Y));
  result["legend"] = string_list(legend);
  result["texts"] = string_list(texts);
  return result;
}

// A drawn chart as far as a reader needs it to check figures: axis texts, tick labels, series
// (with their points when there are few) and text labels on the plot.
void describe_drawn_chart(const ChartWidget& chart, nlohmann::ordered_json& result) {
  // Without a plot area the result is left as the caller passed it, with no axis or series keys
  // added.
  PlotArea* area = chart.plot_area();
  if (area == nullptr) {
    return;
  }
  // Numeric ticks are placed by a replot.
  chart.canvas()->replot();
  result["x_label"] = utf8(area->axis(PlotAxis::X)->label());
  result["y_label"] = utf8(area->axis(PlotAxis::Y)->label());
  auto texts_of = [](const QStringList& list) {
    auto array = nlohmann::ordered_json::array();
    for (const QString& text : list)
      array.push_back(utf8(text));
    return array;
  };
  result["x_ticks"] = texts_of(area->tick_labels(PlotAxis::X));
  result["y_ticks"] = texts_of(area->tick_labels(PlotAxis::Y));
  result["x_offset"] = utf8(area->date_offset_text());

  // Limit for listing points: a curve of 100 points is written in full, one of 101 gives just its
  // count.
  constexpr int MAX_LISTED_POINTS = 100;
  // On a date axis a key is written as date and time text, otherwise as the plain number. The
  // return type is spelled out because the two branches return different types.
  auto key_text = [area](double key) -> nlohmann::ordered_json {
    if (area->is_date_axis()) {
      return utf8(key_to_date_time(key).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    return key;
  };
  auto series = nlohmann::ordered_json::array();
  QCustomPlot* plot = area->plot();
  for (int i = 0; i < plot->plottableCount(); ++i) {
    QCPAbstractPlottable* plottable = plot->plottable(i);
    nlohmann::ordered_json entry;
    auto points = nlohmann::ordered_json::array();
    int count = 0;
    if (auto* curve = qobject_cast<QCPCurve*>(plottable)) {
      entry["kind"] = "line";
      count = curve->dataCount();
      if (count <= MAX_LISTED_POINTS) {
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
          points.push_back({key_text(it->key), it->value});
        }
      }
    } else if (auto* graph = qobject_cast<QCPGraph*>(plottable)) {
      // Areas report their count without points, however few there are.
      entry["kind"] = "area";
      count = graph->dataCount();
    } else if (auto* bars = qobject_cast<QCPBars*>(plottable)) {
      entry["kind"] = "bars";
      count = bars->dataCount();
      if (count <= MAX_LISTED_POINTS) {
        for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it) {
          // Bar keys stay plain numbers; they do not pass through key_text as the keys of a curve
          // do.
          points.push_back({it->key, it->value});
        }
      }
    } else {
      entry["kind"] = "other";
    }
    entry["count"] = count;
    // The key is absent when no points were listed. The count tells the cases apart: 0 means an
    // empty series, while 250 on a line means there were too many to list.
    if (!points.empty()) {
      entry["points"] = std::move(points);
    }
    series.push_back(std::move(entry));
  }
  result["series"] = std::move(series);

  auto texts = nlohmann::ordered_json::array();
  for (int i = 0; i < plot->itemCount(); ++i) {
    if (auto* text = qobject_cast<QCPItemText*>(plot->item(i)); text != nullptr && text->visible()) {
      texts.push_back(utf8(text->text()));
    }
  }
  result["texts"] = std::move(texts);
}

nlohmann::ordered_json describe_chart(const QWidget* chart) {
  nlohmann::ordered_json result;
  result["name"] = utf8(chart->objectName());
  // The chart shows either its placeholder banner (its own label) or a drawn chart.
  const auto labels = chart->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  // The search covers direct children only, so a label nested deeper in the chart cannot be taken
  // for the banner. The first one found is used, which makes the order of the chart's child labels
  // matter.
  const QLabel* placeholder = labels.isEmpty() ? nullptr : labels.first();
  if (placeholder != nullptr && placeholder->isVisible()) {
    result["state"] = utf8(placeholder->text());
  } else {
    result["state"] = "drawn";
    if (const auto* widget = qobject_cast<const ChartWidget*>(chart); widget != nullptr && widget->plot_area()) {
      describe_drawn_chart(*widget, result);
      // Must follow describe_drawn_chart: its replot places the numeric ticks whose labels are
      // read again here.
      result["plot"] = describe_plot(*widget->plot_area());
    }
  }
  return result;
}

}  // namespace

QString message_box_kind_name(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Information:
      return QStringLiteral("information");
    case MessageBoxKind::Warning:
      return QStringLiteral("warning");
    case MessageBoxKind::Critical:
      return QStringLiteral("critical");
    case MessageBoxKind::Question:
      return QStringLiteral("question");
  }
  // Reached by a value outside the enumerators above. With no default in the switch, compilers can
  // warn when a new kind is not handled.
  return QStringLiteral("unknown");
}

// A null page gives the same keys with empty arrays, and the message boxes are still written, so a
// reader of the JSON can rely on each key being there.
nlohmann::ordered_json describe_page(QWidget* page, const std::vector<MessageBoxRequest>& boxes) {
  auto labels = nlohmann::ordered_json::array();
  auto buttons = nlohmann::ordered_json::array();
  auto combo_boxes = nlohmann::ordered_json::array();
  auto line_edits = nlohmann::ordered_json::array();
  auto text_edits = nlohmann::ordered_json::array();
  auto spin_boxes = nlohmann::ordered_json::array();
  auto tables = nlohmann::ordered_json::array();
  auto charts = nlohmann::ordered_json::array();

  QList<QWidget*> widgets;
  if (page != nullptr) {
    // findChildren returns descendants at any depth but not the page itself, hence the separate
    // append.
    widgets.append(page);
    widgets.append(page->findChildren<QWidget*>());
  }
  for (QWidget* widget : widgets) {
    // Qt reports a widget as not visible when one of its ancestors is hidden, so the page must be
    // the one on show, or its arrays come out empty.
    if (!widget->isVisible()) {
      continue;
    }
    if (widget->inherits("tallyvane::ChartWidget")) {
      charts.push_back(describe_chart(widget));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      // The list is flat, so a chart's own labels turn up here too; describe_chart has already
      // dealt with the banner.
      if (!label->text().isEmpty() && !inside_chart(label)) {
        labels.push_back({{"text", utf8(label->text())}, {"role", utf8(label->objectName())}});
      }
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // Inner braces that each pair a string with a value make this a JSON object, and
      // ordered_json keeps the keys in the order written.
      buttons.push_back(
          {{"text", utf8(button->text())}, {"enabled", button->isEnabled()}, {"role", utf8(button->objectName())}});
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      auto items = nlohmann::ordered_json::array();
      for (int i = 0; i < combo->count(); ++i) {
        items.push_back(utf8(combo->itemText(i)));
      }
      combo_boxes.push_back({{"name", utf8(combo->objectName())},
                             {"items", std::move(items)},
                             {"current", utf8(combo->currentText())},
                             {"enabled", combo->isEnabled()}});
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      if (is_inner_editor(edit)) {
        continue;
      }
      // A masked field (the API key) is written as shown on screen, never in clear.
      const bool masked = edit->echoMode() != QLineEdit::Normal;
      // The masked flag also explains an empty text: a field in NoEcho mode displays nothing even
      // when it holds a value.
      line_edits.push_back({{"name", utf8(edit->objectName())},
                            {"text", utf8(masked ? edit->displayText() : edit->text())},
                            {"placeholder", utf8(edit->placeholderText())},
                            {"masked", masked},
                            {"enabled", edit->isEnabled()}});
    } else if (auto* text_edit = qobject_cast<QTextEdit*>(widget)) {
      text_edits.push_back({{"name", utf8(text_edit->objectName())}, {"text", utf8(text_edit->toPlainText())}});
    } else if (auto* plain_edit = qobject_cast<QPlainTextEdit*>(widget)) {
      text_edits.push_back({{"name", utf8(plain_edit->objectName())}, {"text", utf8(plain_edit->toPlainText())}});
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
      // The text includes prefix and suffix, the value added below does not: a box showing "5 %"
      // through its suffix gives the text "5 %" and the value 5.
      nlohmann::ordered_json entry{{"name", utf8(spin->objectName())}, {"text", utf8(spin->text())}};
      if (auto* double_spin = qobject_cast<QDoubleSpinBox*>(spin)) {
        entry["value"] = double_spin->value();
      } else if (auto* int_spin = qobject_cast<QSpinBox*>(spin)) {
        entry["value"] = int_spin->value();
      } else if (auto* date_only = qobject_cast<QDateEdit*>(spin)) {
        // QDateEdit derives from QDateTimeEdit and so has to be tested first; in the other order a
        // plain date would be written with a time, as in 2024-03-01T00:00:00 instead of
        // 2024-03-01.
        entry["value"] = utf8(date_only->date().toString(Qt::ISODate));
      } else if (auto* date_time = qobject_cast<QDateTimeEdit*>(spin)) {
        entry["value"] = utf8(date_time->dateTime().toString(Qt::ISODate));
      }
      entry["enabled"] = spin->isEnabled();
      spin_boxes.push_back(std::move(entry));
    } else if (auto* table = qobject_cast<QTableView*>(widget)) {
      // A view laid over another table (its frozen first column) shows that table's cells again.
      if (qobject_cast<const QTableView*>(table->parentWidget()) == nullptr) {
        // QTableWidget derives from QTableView, so such tables arrive here as well.
        tables.push_back(describe_table(table));
      }
    }
  }

  auto message_boxes = nlohmann::ordered_json::array();
  for (const MessageBoxRequest& box : boxes) {
    message_boxes.push_back(
        {{"kind", utf8(message_box_kind_name(box.kind))}, {"title", utf8(box.title)}, {"text", utf8(box.text)}});
  }

  nlohmann::ordered_json result;
  result["labels"] = std::move(labels);
  result["buttons"] = std::move(buttons);
  result["combo_boxes"] = std::move(combo_boxes);
  result["line_edits"] = std::move(line_edits);
  result["text_edits"] = std::move(text_edits);
  result["spin_boxes"] = std::move(spin_boxes);
  result["tables"] = std::move(tables);
  result["charts"] = std::move(charts);
  result["message_boxes"] = std::move(message_boxes);
  return result;
}

}  // namespace tallyvane
