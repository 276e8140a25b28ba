#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "app/domain/splits.h"
#include "app/ui/widgets/status_lines_box.h"

class QLabel;
class QPushButton;

namespace tallyvane {

struct AppContext;

// The Positions page's banner of splits the market reports that no SPLIT row records, one line
// each with a "Record Split" button; hidden when there are none. Nothing is recorded but by a
// click, and a click records its own line only. It grows with its lines up to a few and scrolls
// beyond, so on a page that fills the window no line is squeezed and the table keeps its room.
class SplitBanner : public FittedLinesBox {
  Q_OBJECT

 public:
  explicit SplitBanner(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);

  // Replaces the lines; hidden for none.
  void show_splits(const std::vector<UnrecordedSplit>& splits);
  const std::vector<UnrecordedSplit>& splits() const { return splits_; }
  QList<QLabel*> line_labels() const;
  QList<QPushButton*> record_buttons() const;

  // "AAPL had a 4:1 split on 2020-08-31 that is not recorded"
  static QString split_text(const UnrecordedSplit& split);

  // Writes the SPLIT row of splits()[index] in one unit of work, unless one for that day is there
  // by now; a database error is shown in a box and changes nothing.
  void record_split(std::size_t index);

 signals:
  // A SPLIT row was written (or found already there): the stored rows changed.
  void split_recorded();

 private:
  // Sizes the banner to its wrapped lines, up to the few it shows at once; hides it for none.
  void fit() override;

  std::shared_ptr<const AppContext> context_;
  std::vector<UnrecordedSplit> splits_;
  QList<QWidget*> lines_;
};

}  // namespace tallyvane
