// page_shots: starts the program as usual, visits its pages and writes, per page, a picture of
// the window (NAME.png) and what the page shows (NAME.json).
//
//   page_shots --out DIR [--page NAME]... [--timeout SECONDS] [--size WxH]
//              [--reporting-currency CODE] [--llm-provider NAME] [--click TEXT]
//
// NAME is a navigation entry's text, such as "Dashboard" or "AI Insights". Message boxes are
// recorded and answered with their default button instead of being shown. --size resizes the
// window before the first page is built (default: the program's own initial size);
// --reporting-currency and --llm-provider store those settings in the home's database before the
// window opens.
// --click presses, on each page visited, the enabled button whose text is TEXT (when the page has
// one) and waits for the page to settle again before the capture.

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/paths.h"
#include "app/db/database.h"
#include "app/services/app_context.h"
#include "app/services/settings_service.h"
#include "app/ui/application.h"
#include "app/ui/main_window.h"
#include "app/ui/message_box.h"
#include "page_capture.h"

namespace {

using namespace tallyvane;

struct Options {
  QString out_dir;
  std::vector<QString> pages;
  int timeout_seconds = 60;
  std::optional<QSize> size;
  std::optional<QString> reporting_currency;
  std::optional<QString> llm_provider;
  std::optional<QString> click;
};

void print_usage() {
  std::fprintf(stderr,
               "usage: page_shots --out DIR [--page NAME]... [--timeout SECONDS] [--size WxH]\n"
               "                  [--reporting-currency CODE] [--llm-provider NAME] [--click TEXT]\n");
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value) {
      options.out_dir = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--page" && has_value) {
      options.pages.push_back(QString::fromLocal8Bit(argv[++i]));
    } else if (arg == "--timeout" && has_value) {
      bool ok = false;
      options.timeout_seconds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
      if (!ok || options.timeout_seconds <= 0) {
        return std::nullopt;
      }
    } else if (arg == "--size" && has_value) {
      const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char('x'));
      bool width_ok = false;
      bool height_ok = false;
      const int width = parts.size() == 2 ? parts[0].toInt(&width_ok) : 0;
      const int height = parts.size() == 2 ? parts[1].toInt(&height_ok) : 0;
      if (!width_ok || !height_ok || width <= 0 || height <= 0) {
        return std::nullopt;
      }
      options.size = QSize(width, height);
    } else if (arg == "--reporting-currency" && has_value) {
      options.reporting_currency = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--llm-provider" && has_value) {
      options.llm_provider = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--click" && has_value) {
      options.click = QString::fromLocal8Bit(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  if (options.out_dir.isEmpty()) {
    return std::nullopt;
  }
  return options;
}

// A database another program holds may stay busy for good: the busy box's default, Retry, would
// then be answered for ever. After a few retries every busy box is cancelled, so the run ends and
// fails saying why.
constexpr int BUSY_RETRIES = 3;
int busy_boxes = 0;

bool gave_up_on_busy_database() { return busy_boxes > BUSY_RETRIES; }

QMessageBox::StandardButton default_answer(const MessageBoxRequest& request) {
  if (request.buttons.testFlag(QMessageBox::Retry) && request.buttons.testFlag(QMessageBox::Cancel) &&
      ++busy_boxes > BUSY_RETRIES) {
    return QMessageBox::Cancel;
  }
  if (request.default_button != QMessageBox::NoButton) {
    return request.default_button;
  }
  // No explicit default: the first button the box offers (Ok for the plain boxes).
  for (int bit = 0; bit < 32; ++bit) {
    const auto button = static_cast<QMessageBox::StandardButton>(1u << bit);
    if (request.buttons.testFlag(button)) {
      return button;
    }
  }
  return QMessageBox::Ok;
}

void process_for(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// Background work of the page: a report being written ("busy") or its market data loading ("loading").
bool is_busy(const QWidget* view) {
  return view != nullptr && (view->property("busy").toBool() || view->property("loading").toBool());
}

// Waits until the page has settled: no background work flagged on the view and the event loop
// quiet for a short while. Returns false when the time-out came first.
bool wait_until_settled(const MainWindow& window, int index, const QDeadlineTimer& deadline) {
  constexpr int QUIET_MS = 300;
  QElapsedTimer quiet;
  quiet.start();
  while (!deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A page that failed to build has nothing to wait for; it keeps its placeholder.
    if (is_busy(window.view_at(index))) {
      quiet.restart();
    } else if (quiet.elapsed() >= QUIET_MS) {
      return true;
    }
  }
  return false;
}

// The enabled, visible button of the page whose text is `text`, or nullptr.
QPushButton* find_button(QWidget* page, const QString& text) {
  if (page == nullptr) {
    return nullptr;
  }
  for (QPushButton* button : page->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isEnabled() && button->isVisible()) {
      return button;
    }
  }
  return nullptr;
}

bool write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  return file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }

  // Paths resolve in the start-up steps; the engine's file is known only after them.
  std::shared_ptr<DatabaseEngine> database;
  DatabaseInitStatus db_status;
  try {
    prepare_folders_and_logging();
    database = std::make_shared<DatabaseEngine>(app_paths().db_path);
    db_status = initialize_database(*database);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "page_shots: start-up failed: %s\n", error.what());
    return 1;
  }

  if (options->reporting_currency) {
    try {
      save_reporting_currency(*database, *options->reporting_currency);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "page_shots: could not set the reporting currency: %s\n", error.what());
      return 1;
    }
  }
  if (options->llm_provider) {
    try {
      save_setting_value(*database, LLM_PROVIDER_KEY, *options->llm_provider);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "page_shots: could not set the insights provider: %s\n", error.what());
      return 1;
    }
  }

  // Qt's own arguments are not ours to pass on; the program name is enough.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  auto app = build_application(qt_argc, qt_argv);

  const QDir out_dir(options->out_dir);
  if (!out_dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "page_shots: cannot create %s\n", qPrintable(options->out_dir));
    return 1;
  }

  set_message_box_handler(default_answer);
  clear_recorded_message_boxes();

  MainWindow window(make_production_context(app_paths(), database), db_status);
  if (options->size) {
    window.resize(*options->size);
  }
  window.show();

  // The first page is built by the window itself, shortly after it is first shown.
  const int first_row = window.navigation()->currentRow();
  {
    const QDeadlineTimer deadline(std::chrono::seconds(options->timeout_seconds));
    while (window.view_at(first_row) == nullptr && !deadline.hasExpired()) {
      process_for(50);
      if (!recorded_message_boxes().empty() && window.view_at(first_row) == nullptr) {
        break;  // the first page failed to build and said so
      }
    }
  }

  // Boxes of start-up and of the first build belong to the first page.
  std::vector<MessageBoxRequest> first_page_boxes = recorded_message_boxes();
  clear_recorded_message_boxes();

  std::vector<QString> pages = options->pages;
  if (pages.empty()) {
    for (int row = 0; row < window.navigation()->count(); ++row) {
      pages.push_back(window.navigation()->item(row)->text());
    }
  }

  bool all_written = true;
  for (const QString& name : pages) {
    int index = -1;
    for (int row = 0; row < window.navigation()->count(); ++row) {
      if (window.navigation()->item(row)->text() == name) {
        index = row;
        break;
      }
    }
    if (index < 0) {
      std::fprintf(stderr, "page_shots: no page named \"%s\"\n", qPrintable(name));
      all_written = false;
      continue;
    }

    window.navigation()->setCurrentRow(index);
    const QDeadlineTimer deadline(std::chrono::seconds(options->timeout_seconds));
    bool settled = wait_until_settled(window, index, deadline);
    nlohmann::ordered_json clicked = nullptr;
    if (options->click) {
      if (QPushButton* button = find_button(window.view_at(index), *options->click)) {
        button->click();
        clicked = options->click->toStdString();
        // The page may start background work only on the next pass of the event loop.
        process_for(50);
        const QDeadlineTimer click_deadline(std::chrono::seconds(options->timeout_seconds));
        settled = wait_until_settled(window, index, click_deadline) && settled;
      }
    }
    if (!settled) {
      std::fprintf(stderr, "page_shots: \"%s\" did not settle within %d s\n", qPrintable(name),
                   options->timeout_seconds);
    }

    nlohmann::ordered_json page;
    page["page"] = name.toStdString();
    page["window_title"] = window.windowTitle().toStdString();
    page["window_size"] =
        (QString::number(window.width()) + QLatin1Char('x') + QString::number(window.height())).toStdString();
    page["built"] = window.view_at(index) != nullptr;
    page["settled"] = settled;
    page["clicked"] = clicked;
    std::vector<MessageBoxRequest> boxes;
    if (index == first_row) {
      boxes = std::move(first_page_boxes);
      first_page_boxes.clear();
    }
    boxes.insert(boxes.end(), recorded_message_boxes().begin(), recorded_message_boxes().end());
    const nlohmann::ordered_json content = describe_page(window.content_stack()->widget(index), boxes);
    for (const auto& [key, value] : content.items()) {
      page[key] = value;
    }
    clear_recorded_message_boxes();

    const QString png_path = out_dir.filePath(name + QStringLiteral(".png"));
    const QString json_path = out_dir.filePath(name + QStringLiteral(".json"));
    const bool png_ok = window.grab().save(png_path, "PNG");
    const bool json_ok = write_file(json_path, QByteArray::fromStdString(page.dump(2) + "\n"));
    if (!png_ok || !json_ok) {
      std::fprintf(stderr, "page_shots: could not write the files of \"%s\"\n", qPrintable(name));
      all_written = false;
      continue;
    }
    std::printf("%s\n%s\n", qPrintable(png_path), qPrintable(json_path));
  }

  // Closed while boxes are still answered: a question about unsaved edits must not wait for a click.
  window.close();
  set_message_box_handler(nullptr);
  if (gave_up_on_busy_database()) {
    std::fprintf(stderr,
                 "page_shots: the database stayed busy (another program holds a lock on it); gave up after %d "
                 "retries\n",
                 BUSY_RETRIES);
    return 1;
  }
  return all_written ? 0 : 1;
}
