/*
 * Fills a sidebar and a stack of host widgets from the given entries and puts off building a page
 * until its row is first opened. A row change from the mouse, a shortcut or the first show ends in
 * on_navigation_changed, which builds the page through ensure_view or refreshes one that already
 * exists. The list, the stack and the view_ vectors share one row index, so register_view has to
 * extend them together. Built pages are linked so that one replacing the stored data makes the
 * others reload, and closing asks them about unsaved edits.
 */
#include "app/ui/main_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QListWidget>
#include <QListWidgetItem>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/config/app_config.h"
#include "app/config/logging.h"
#include "app/ui/message_box.h"

namespace tallyvane {

namespace {

// Factories run on the UI thread and block painting, so this pause gives the window time to appear
// with its placeholder first.
constexpr int FIRST_BUILD_DELAY_MS = 150;

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = get_logger("app.ui.main_window");
  return instance;
}

}  // namespace

// Both widgets must exist before the entries are registered, because register_view adds to them.
// They start without a parent and get one when the panel layouts take them in.
MainWindow::MainWindow(const DatabaseInitStatus& db_status, std::vector<PageEntry> entries, QWidget* parent)
    : QMainWindow(parent), db_status_(db_status) {
  setWindowTitle(APP_CONFIG.app_name);
  setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
  resize(APP_CONFIG.window_width, APP_CONFIG.window_height);

  navigation_ = new QListWidget();
  content_stack_ = new QStackedWidget();

  navigation_->setObjectName(QStringLiteral("sidebar"));
  navigation_->setFixedWidth(244);
  navigation_->setSpacing(6);
  navigation_->setAlternatingRowColors(false);
  navigation_->setUniformItemSizes(true);
  navigation_->setCurrentRow(0);

  content_stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  for (auto& entry : entries) {
    register_view(entry.id, entry.label, std::move(entry.factory));
  }

  auto* central = new QWidget();
  auto* central_layout = new QHBoxLayout(central);
  central_layout->setContentsMargins(0, 0, 0, 0);
  central_layout->setSpacing(0);
  central_layout->addWidget(build_sidebar_panel());
  central_layout->addWidget(build_content_surface(), 1);
  setCentralWidget(central);

  // Not connected yet, so selecting the first row builds nothing.
  navigation_->setCurrentRow(0);
  content_stack_->setCurrentIndex(0);

  connect(navigation_, &QListWidget::currentRowChanged, this, &MainWindow::on_navigation_changed);
  build_shortcuts();
}

// Runs after the entries are registered, since it counts them. The limit of 9 keeps Qt::Key_1 +
// row on the digit keys: row 0 gives Ctrl+1 and row 8 gives Ctrl+9.
void MainWindow::build_shortcuts() {
  const int numbered = std::min(entry_count(), 9);
  for (int row = 0; row < numbered; ++row) {
    auto* open_page = new QShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_1 + row))), this);
    // Going through the list keeps the sidebar and the stack in step. A shortcut for the row
    // already selected changes nothing and so does not refresh the page.
    connect(open_page, &QShortcut::activated, this, [this, row] { navigation_->setCurrentRow(row); });
  }
  auto* quit = new QShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)), this);
  connect(quit, &QShortcut::activated, this, &QWidget::close);
}

QWidget* MainWindow::build_sidebar_panel() {
  auto* panel = new QFrame();
  panel->setObjectName(QStringLiteral("sidebarPanel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(18, 22, 18, 18);
  layout->setSpacing(12);

  auto* title = new QLabel(QStringLiteral("Tallyvane"));
  title->setObjectName(QStringLiteral("sidebarTitle"));
  auto* subtitle = new QLabel(QStringLiteral("Desktop App"));
  subtitle->setObjectName(QStringLiteral("sidebarSubtitle"));

  layout->addWidget(title);
  layout->addWidget(subtitle);
  layout->addSpacing(8);
  layout->addWidget(navigation_, 1);
  return panel;
}

QWidget* MainWindow::build_content_surface() {
  auto* surface = new QFrame();
  surface->setObjectName(QStringLiteral("contentSurface"));
  auto* layout = new QVBoxLayout(surface);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(0);
  layout->addWidget(content_stack_);
  return surface;
}

// Appends one row to the list, the stack and the parallel vectors; leaving one out would shift the
// index of later rows. The stack gets a host widget rather than the page itself, so a page can
// replace its placeholder later without moving any stack index.
void MainWindow::register_view(PageId id, const QString& label, ViewFactory factory) {
  auto* item = new QListWidgetItem(label);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Width 0 leaves the width to the list; an invalid size would be dropped altogether.
  item->setSizeHint(QSize(0, 44));
  navigation_->addItem(item);

  auto* host = new QWidget();
  auto* host_layout = new QVBoxLayout(host);
  host_layout->setContentsMargins(0, 0, 0, 0);
  host_layout->setSpacing(0);
  auto* placeholder = new QLabel(label + QStringLiteral(" is loading..."));
  placeholder->setWordWrap(true);
  placeholder->setAlignment(Qt::AlignCenter);
  placeholder->setObjectName(QStringLiteral("sectionSubtitle"));
  host_layout->addStretch();
  host_layout->addWidget(placeholder);
  host_layout->addStretch();

  content_stack_->addWidget(host);
  view_factories_.push_back(std::move(factory));
  view_instances_.push_back(nullptr);
  view_hosts_.push_back(host);
  view_labels_.push_back(label);
  view_ids_.push_back(id);
}

// With duplicate ids the first row wins.
int MainWindow::index_of(PageId id) const {
  for (std::size_t row = 0; row < view_ids_.size(); ++row) {
    if (view_ids_[row] == id) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

Page* MainWindow::view_at(int index) const {
  if (index < 0 || index >= entry_count()) {
    return nullptr;
  }
  return view_instances_[static_cast<std::size_t>(index)];
}

QWidget* MainWindow::host_at(int index) const {
  if (index < 0 || index >= entry_count()) {
    return nullptr;
  }
  return view_hosts_[static_cast<std::size_t>(index)];
}

// False covers three cases: an index out of range, a page that already exists and a failed build.
// Callers tell them apart with view_at.
bool MainWindow::ensure_view(int index) {
  if (index < 0 || index >= entry_count()) {
    return false;
  }
  const auto row = static_cast<std::size_t>(index);
  if (view_instances_[row] != nullptr) {
    return false;
  }

  Page* view = nullptr;
  QString failure;
  try {
    // An exception from a factory must not escape into Qt's event handling, so any kind is caught
    // here and turned into text for the box below.
    view = view_factories_[row]();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("Unknown error");
  }
  if (view == nullptr) {
    // The row stays unbuilt, so the next selection tries again.
    if (failure.isEmpty()) {
      failure = QStringLiteral("The page could not be created.");
    }
    logger()->error("Could not build the {} page: {}", view_labels_[row].toStdString(), failure.toStdString());
    show_critical(this, QStringLiteral("Load Error"),
                  QStringLiteral("Could not open the %1 page.\n\n%2").arg(view_labels_[row], failure));
    return false;
  }

  QLayout* host_layout = view_hosts_[row]->layout();
  // takeAt hands the item over to the caller, and deleting it does not delete its widget. The
  // placeholder is hidden at once because deleteLater only takes effect back in the event loop;
  // the stretches have no widget.
  while (QLayoutItem* item = host_layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // The layout makes the host the parent of the page, so view_instances_ holds plain pointers that
  // own nothing.
  host_layout->addWidget(view);
  view_instances_[row] = view;
  // The loop reads view_instances_ when the signal arrives, so pages built after this one are
  // reached too. The sender is left out, and rows not built yet are skipped.
  connect(view, &Page::stored_data_replaced, this, [this, view] {
    for (Page* other : view_instances_) {
      if (other != nullptr && other != view) {
        other->reload_stored_data();
      }
    }
  });
  return true;
}

void MainWindow::on_navigation_changed(int index) {
  // The list reports -1 when no row is current.
  if (index < 0) {
    return;
  }
  const bool created_now = ensure_view(index);
  // The stack switches even after a failed build, so the placeholder of the selected row shows
  // rather than the previous page.
  if (index < content_stack_->count()) {
    content_stack_->setCurrentIndex(index);
  }
  Page* view = view_at(index);
  // A page built by this very call is not refreshed on top of that; one that could not be built is
  // still nullptr.
  if (view == nullptr || created_now) {
    return;
  }
  view->refresh();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again whenever a hidden window is shown, but the first build is requested
  // once.
  if (initial_view_requested_) {
    return;
  }
  initial_view_requested_ = true;
  // The row is read when the timer fires, not now. If the user has already opened another page by
  // then, that page is refreshed and the first one stays unbuilt.
  QTimer::singleShot(FIRST_BUILD_DELAY_MS, this, [this] { on_navigation_changed(navigation_->currentRow()); });
}

// Only built pages can hold edits, so the others are not asked. Any answer but Yes ignores the
// event, which keeps the window open.
void MainWindow::closeEvent(QCloseEvent* event) {
  QStringList pages;
  for (std::size_t row = 0; row < view_instances_.size(); ++row) {
    if (view_instances_[row] != nullptr && view_instances_[row]->has_unsaved_edits()) {
      pages << view_labels_[row];
    }
  }
  if (!pages.isEmpty()) {
    // One page gives "the A page", two give "the A and B pages" and three give "the A, B and C
    // pages": mid() takes all labels but the last for the comma list.
    const QString where = pages.size() == 1
                              ? QStringLiteral("the ") + pages.first() + QStringLiteral(" page")
                              : QStringLiteral("the ") + pages.mid(0, pages.size() - 1).join(QStringLiteral(", ")) +
                                    QStringLiteral(" and ") + pages.last() + QStringLiteral(" pages");
    const QMessageBox::StandardButton answer =
        ask_question(this, QStringLiteral("Unsaved Changes"),
                     QStringLiteral("Unsaved changes on ") + where + QStringLiteral(" will be lost. Quit anyway?"));
    if (answer != QMessageBox::Yes) {
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

}  // namespace tallyvane

// Here rather than in the target's shared moc file, so that the program's start-up part can link the
// window without the pages (see page.cpp).
#include "moc_main_window.cpp"
