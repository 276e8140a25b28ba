/*
 * Hands out navigation entries whose factories load the real pages on demand, and fetches those
 * pages from a shared library at run time. A factory, or the hook that waits for a window's first
 * paint, calls load(), which runs the loader and keeps the entries it returns. build() then
 * searches them for the wanted id and calls that entry's own factory. A loader that throws leaves
 * the object unloaded, so the next request runs it again.
 */
#include "app/ui/deferred_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "app/config/logging.h"

namespace tallyvane {

namespace {

auto logger() {
  static auto instance = get_logger("app.ui.deferred_pages");
  return instance;
}

// Must match the entry point of src/pages_module.cpp.
using MakePagesFunction = void (*)(std::vector<PageEntry>*);
// Resolved by its plain name, so the library must export it with C linkage; a mangled C++ name
// would not be found.
constexpr char ENTRY_POINT[] = "tallyvane_make_pages";
constexpr char LIBRARY_FILE[] = "tallyvane-pages.so";

// The installed copy wins over one beside the program: from /opt/x/bin it is
// /opt/x/lib/tallyvane/modules/tallyvane-pages.so. The fallback path is returned without a check,
// so a missing file only shows up when the library is resolved.
QString pages_library_path() {
  const QDir program_dir(QCoreApplication::applicationDirPath());
  const QString installed =
      program_dir.filePath(QStringLiteral("../lib/tallyvane/modules/") + QLatin1String(LIBRARY_FILE));
  if (QFileInfo::exists(installed)) {
    return QFileInfo(installed).canonicalFilePath();
  }
  return program_dir.filePath(QLatin1String(LIBRARY_FILE));
}

// Calls back once, on the pass of the event loop after the watched window's first paint.
class AfterFirstFrame : public QObject {
 public:
  AfterFirstFrame(QWidget* window, std::function<void()> then)
      : QObject(window), window_(window), then_(std::move(then)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint) {
      // Removed before anything else, as a second paint would pass on a callback that has already
      // been moved away. The filter is still running its own method here, hence deleteLater
      // instead of delete.
      window_->removeEventFilter(this);
      // The filter sees the paint before the window does, so the callback has to wait for the
      // event loop. With the window as context, it is dropped if the window is destroyed first.
      QTimer::singleShot(0, window_, std::move(then_));
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
  std::function<void()> then_;
};

}  // namespace

std::vector<std::pair<PageId, QString>> DeferredPages::navigation_order() {
  return {
      {PageId::Dashboard, QStringLiteral("Dashboard")},       {PageId::AIInsights, QStringLiteral("AI Insights")},
      {PageId::Transactions, QStringLiteral("Transactions")}, {PageId::Positions, QStringLiteral("Positions")},
      {PageId::Exposure, QStringLiteral("Exposure")},         {PageId::Allocation, QStringLiteral("Allocation")},
      {PageId::Settings, QStringLiteral("Settings")},
  };
}

// The constructor is private, so std::make_shared cannot reach it; shared ownership is required
// because entries() calls shared_from_this().
std::shared_ptr<DeferredPages> DeferredPages::create(Loader load) {
  return std::shared_ptr<DeferredPages>(new DeferredPages(std::move(load)));
}

std::vector<PageEntry> DeferredPages::entries() {
  std::vector<PageEntry> result;
  const std::shared_ptr<DeferredPages> self = shared_from_this();
  for (const auto& [id, label] : navigation_order()) {
    // Each factory holds a strong reference, so this object lives as long as any entry's factory
    // does.
    result.push_back({id, label, [self, id = id] { return self->build(id); }});
  }
  return result;
}

bool DeferredPages::load() {
  if (!loaded_) {
    // The flag is set only after the loader has returned; an exception leaves it false and the
    // pages empty.
    pages_ = load_();
    loaded_ = true;
  }
  return loaded_;
}

Page* DeferredPages::build(PageId id) {
  load();
  for (const PageEntry& entry : pages_) {
    if (entry.id == id) {
      return entry.factory();
    }
  }
  throw std::runtime_error("The pages library has no such page.");
}

void run_after_first_frame(QWidget& window, std::function<void()> then) {
  window.installEventFilter(new AfterFirstFrame(&window, std::move(then)));
}

void DeferredPages::load_after_first_frame(QWidget& window) {
  // A weak reference keeps the waiting callback from prolonging this object's life; if it is gone
  // by then, nothing is loaded.
  const std::weak_ptr<DeferredPages> weak = weak_from_this();
  run_after_first_frame(window, [weak] {
    const auto self = weak.lock();
    if (self == nullptr) {
      return;
    }
    try {
      self->load();
    } catch (const std::exception& error) {
      // Reported by the window when the first page is built and the load is tried again.
      logger()->error("Could not load the pages: {}", error.what());
    }
  });
}

std::vector<PageEntry> load_pages_library() {
  QLibrary library(pages_library_path());
  auto make_pages = reinterpret_cast<MakePagesFunction>(library.resolve(ENTRY_POINT));
  // resolve() loads the library first if needed, so null covers both a failed load and a missing
  // entry point; errorString() tells which.
  if (make_pages == nullptr) {
    throw std::runtime_error(library.errorString().toStdString());
  }
  // The library stays loaded for the rest of the process; QLibrary does not unload on destruction.
  std::vector<PageEntry> pages;
  make_pages(&pages);
  return pages;
}

}  // namespace tallyvane
