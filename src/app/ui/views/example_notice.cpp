/*
 * Offers to delete the sample portfolio once the user agrees, and reports how that went.
 * show_example() stores the example and shows or hides the frame; a click on the button reaches
 * clear_example(), which puts the stored counts into a question, deletes within one session and
 * then signals. The stored example is the state the two share: without one there is nothing to ask
 * about.
 */
#include "app/ui/views/example_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/config/logging.h"
#include "app/services/app_context.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/db/database_error.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.example_notice");
  return instance;
}

const QString CLEAR_TITLE = QStringLiteral("Clear Example Data");

}  // namespace

ExampleNotice::ExampleNotice(std::shared_ptr<const AppContext> context, QWidget* parent)
    : QFrame(parent), context_(std::move(context)) {
  text_label_ = new QLabel(
      QStringLiteral("This is an example portfolio, filled in on the first start to show what each page does. Its "
                     "transactions and value history are not yours."));
  set_widget_role(text_label_, QStringLiteral("statusInfo"));
  text_label_->setWordWrap(true);
  clear_button_ = new QPushButton(CLEAR_TITLE);
  connect(clear_button_, &QPushButton::clicked, this, &ExampleNotice::clear_example);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(text_label_, 1);
  layout->addWidget(clear_button_, 0, Qt::AlignVCenter);
  // Starts hidden, because no example is known until show_example() is called.
  hide();
}

void ExampleNotice::show_example(const std::optional<ExamplePortfolio>& example) {
  example_ = example;
  setVisible(example.has_value());
}

void ExampleNotice::clear_example() {
  // This method is public and can be called while no example is stored; the counts in the question
  // need one.
  if (!example_) {
    return;
  }
  const QString question =
      QStringLiteral(
          "Delete the example's %1 transactions and its %2 value snapshots? Your settings and allocation "
          "targets stay as they are.")
          .arg(example_->transaction_count)
          .arg(example_->snapshot_count);
  if (ask_question(this, CLEAR_TITLE, question) != QMessageBox::Yes) {
    return;
  }
  // Declared outside the lambda so that the outcome outlives it; a repeated run overwrites the
  // value.
  bool deleted = false;
  try {
    // Checked again in the same unit of work: rows saved meanwhile are never deleted.
    if (!run_retrying_while_busy(this, [&] {
          auto session = context_->open_session();
          deleted = delete_untouched_example(*session);
          session->commit();
        })) {
      // A false result ends the attempt with no message from here and no signal.
      return;
    }
  } catch (const DatabaseError& error) {
    logger()->error("Could not clear the example data: {}", error.what());
    show_critical(this, QStringLiteral("Delete Error"),
                  failure_text(QStringLiteral("Could not clear the example data."), error));
    return;
  }
  if (!deleted) {
    show_information(this, CLEAR_TITLE,
                     QStringLiteral("The example data was not cleared: the portfolio has changed since it was "
                                    "filled in, so some of it is yours now."));
  } else {
    logger()->info("Cleared the example portfolio");
  }
  // Reached after a deletion and also after the "has changed" message; a declined question or a
  // failed write has returned earlier.
  emit cleared();
}

}  // namespace tallyvane
