#include "app/ui/views/split_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/logging.h"
#include "app/db/database_error.h"
#include "app/db/transaction_store.h"
#include "app/domain/ledger.h"
#include "app/services/app_context.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.split_banner");
  return instance;
}

const QString RECORD_TEXT = QStringLiteral("Record Split");
// Lines shown at once; more scroll.
constexpr int LINES_SHOWN = 3;

bool records_split(const Transaction& row, const UnrecordedSplit& split) {
  return row.type == TransactionType::Split && row.symbol == split.symbol && row.transaction_date == split.split.date;
}

}  // namespace

SplitBanner::SplitBanner(std::shared_ptr<const AppContext> context, QWidget* parent)
    : QScrollArea(parent), context_(std::move(context)) {
  auto* content = new QWidget();
  lines_layout_ = new QVBoxLayout(content);
  lines_layout_->setContentsMargins(0, 0, 0, 0);
  lines_layout_->setSpacing(6);
  // The application style paints plain widgets grey; this name lets what is behind show through.
  for (QWidget* part : {static_cast<QWidget*>(this), viewport(), content}) {
    part->setObjectName(QStringLiteral("statusLinesBox"));
  }
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setWidget(content);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  hide();
}

void SplitBanner::fit() {
  setVisible(!lines_.isEmpty());
  if (lines_.isEmpty()) {
    return;
  }
  QWidget* content = widget();
  content->layout()->activate();
  const int width = viewport()->width();
  const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  int line_height = 0;
  for (const QWidget* line : lines_) {
    line_height = std::max(line_height, line->sizeHint().height());
  }
  const int cap = LINES_SHOWN * (line_height + lines_layout_->spacing());
  const int height = std::min(wanted, cap) + 2 * frameWidth();
  if (minimumHeight() != height || maximumHeight() != height) {
    setFixedHeight(height);
  }
}

void SplitBanner::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) {
    fit();
  }
}

QString SplitBanner::split_text(const UnrecordedSplit& split) {
  return split.symbol + QStringLiteral(" had a ") + plain_quantity_text(split.split.numerator) + QLatin1Char(':') +
         plain_quantity_text(split.split.denominator) + QStringLiteral(" split on ") +
         split.split.date.toString(Qt::ISODate) + QStringLiteral(" that is not recorded");
}

void SplitBanner::show_splits(const std::vector<UnrecordedSplit>& splits) {
  for (QWidget* line : lines_) {
    lines_layout_->removeWidget(line);
    line->deleteLater();
  }
  lines_.clear();
  splits_ = splits;
  for (std::size_t index = 0; index < splits_.size(); ++index) {
    auto* line = new QWidget(widget());
    auto* text = new QLabel(split_text(splits_[index]), line);
    set_widget_role(text, QStringLiteral("statusWarning"));
    // A long symbol or a narrow window wraps the line instead of clipping it.
    text->setWordWrap(true);
    auto* button = new QPushButton(RECORD_TEXT, line);
    connect(button, &QPushButton::clicked, this, [this, index] { record_split(index); });
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(text, 1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    lines_layout_->addWidget(line);
    lines_.append(line);
  }
  fit();
}

QList<QLabel*> SplitBanner::line_labels() const {
  QList<QLabel*> labels;
  for (QWidget* line : lines_) {
    labels.append(line->findChild<QLabel*>());
  }
  return labels;
}

QList<QPushButton*> SplitBanner::record_buttons() const {
  QList<QPushButton*> buttons;
  for (QWidget* line : lines_) {
    buttons.append(line->findChild<QPushButton*>());
  }
  return buttons;
}

void SplitBanner::record_split(std::size_t index) {
  if (index >= splits_.size()) {
    return;
  }
  const UnrecordedSplit split = splits_[index];
  try {
    if (!run_retrying_while_busy(this, [&] {
          auto session = context_->open_session();
          // Checked again in the same unit of work: a second click, or another window, may have
          // recorded it since the banner was filled.
          const std::vector<Transaction> stored = list_transactions(*session);
          if (std::none_of(stored.begin(), stored.end(),
                           [&split](const Transaction& row) { return records_split(row, split); })) {
            add_transaction(*session, split_transaction(split));
          }
          session->commit();
        })) {
      return;
    }
  } catch (const DatabaseError& error) {
    logger()->error("Could not record the split of {} on {}: {}", split.symbol.toStdString(),
                    split.split.date.toString(Qt::ISODate).toStdString(), error.what());
    show_critical(this, QStringLiteral("Database Error"),
                  failure_text(QStringLiteral("Could not record the split."), error));
    return;
  }
  logger()->info("Recorded the split of {} on {}", split.symbol.toStdString(),
                 split.split.date.toString(Qt::ISODate).toStdString());
  // The line goes at once: the page's reload that follows takes a moment.
  std::vector<UnrecordedSplit> rest = splits_;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(index));
  show_splits(rest);
  emit split_recorded();
}

}  // namespace tallyvane
