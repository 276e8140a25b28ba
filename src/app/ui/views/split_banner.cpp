#include "app/ui/views/split_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
    : FittedLinesBox(6, parent), context_(std::move(context)) {
  hide();
}

void SplitBanner::fit() {
  setVisible(!lines_.isEmpty());
  if (lines_.isEmpty()) {
    return;
  }
  int line_height = 0;
  for (const QWidget* line : lines_) {
    line_height = std::max(line_height, line->sizeHint().height());
  }
  fit_height(LINES_SHOWN * (line_height + lines_layout()->spacing()));
}

QString SplitBanner::split_text(const UnrecordedSplit& split) {
  return split.symbol + QStringLiteral(" had a ") + plain_quantity_text(split.split.numerator) + QLatin1Char(':') +
         plain_quantity_text(split.split.denominator) + QStringLiteral(" split on ") +
         split.split.date.toString(Qt::ISODate) + QStringLiteral(" that is not recorded");
}

void SplitBanner::show_splits(const std::vector<UnrecordedSplit>& splits) {
  for (QWidget* line : lines_) {
    lines_layout()->removeWidget(line);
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
    lines_layout()->addWidget(line);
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
  std::optional<QString> refusal;
  try {
    if (!run_retrying_while_busy(this, [&] {
          auto session = context_->open_session();
          // Checked again in the same unit of work: a second click, or another window, may have
          // recorded it since the banner was filled.
          const std::vector<Transaction> stored = list_transactions_of_symbol(*session, split.symbol);
          if (std::any_of(stored.begin(), stored.end(),
                          [&split](const Transaction& row) { return records_split(row, split); })) {
            return;
          }
          // As in the form: a split that would leave a later sell larger than what is held is not stored.
          // Stored in the currency the form gives a split of this symbol.
          Transaction row = split_transaction(split);
          row.currency = split_currency(stored, std::nullopt).value_or(split.currency);
          refusal = broken_holding_rule(stored, {HoldingChange::Kind::Add, row});
          if (refusal) {
            return;  // nothing written; the session rolls back as it closes
          }
          add_transaction(*session, row);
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
  if (refusal) {
    logger()->info("Refused to record the split of {}: {}", split.symbol.toStdString(), refusal->toStdString());
    show_warning(this, QStringLiteral("Split Not Recorded"), *refusal);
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
