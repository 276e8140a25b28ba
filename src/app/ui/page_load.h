#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/ui/background_task.h"

class QLabel;
class QWidget;

namespace spdlog {
class logger;
}

namespace tallyvane {

struct AppContext;
class CurrencyConversionService;
class MarketDataProvider;

// What a load's work may use on its worker thread. The provider and conversion service are its
// own, made from the context's factories for this load; once the load is superseded or its page
// gone they answer "no data" without asking. Database reads there go through
// context.open_session(). Widgets and the credential store (which the settings helpers read)
// belong to the UI thread: read those before starting the load.
struct PageLoadInputs {
  const AppContext& context;
  MarketDataProvider& market_data_provider;
  CurrencyConversionService& conversion_service;
  const CancellationToken& token;
};

// Runs on the worker thread; returns what the page does with the outcome on the UI thread. What
// it throws is logged and nothing is applied.
using PageLoadWork = std::function<UiContinuation(PageLoadInputs&)>;

inline const QString LOADING_MARKET_DATA_TEXT = QStringLiteral("Loading market data\u2026");
// What a placeholder says while the figures it stands for load, and after they could not be.
inline const QString LOADING_TEXT = QStringLiteral("Loading\u2026");
inline const QString NOT_LOADED_TEXT = QStringLiteral("The figures could not be loaded.");

// Fetches a page's market data off the UI thread, one load at a time. While a load runs the page
// keeps what it shows, its loading line (if placed) is visible, the busy cursor is set on the
// page alone and the page's "loading" property is true. A newer load supersedes an older one,
// whose result is dropped; so is the result of a load whose page is destroyed. Threads are
// joined by the background-task registry at quit.
class PageLoad : public QObject {
  Q_OBJECT

 public:
  // Lives as a child of `page`.
  PageLoad(QWidget* page, std::shared_ptr<const AppContext> context, QString loading_text = LOADING_MARKET_DATA_TEXT);
  // Drops the running load's result.
  ~PageLoad() override;
  PageLoad(const PageLoad&) = delete;
  PageLoad& operator=(const PageLoad&) = delete;

  // The loading line, made on first use for the page to place; hidden unless a load runs.
  QLabel* loading_label();

  // `placeholder` stands where the figures go until a load has given them ("No positions available
  // yet.", a chart's "Not enough data" line): while a load runs it says "Loading…", once a load is
  // applied it has the text it has now back (the apply may change it), and after a failed load it
  // says that the figures could not be loaded. Its visibility stays the page's.
  void show_loading_in(QLabel* placeholder);

  // Starts `work` on a worker thread, superseding a running load.
  void start(PageLoadWork work);
  // start() for work that computes the page's figures: what `compute` throws is logged on `log`
  // as "<sentence without its full stop>: <error>" and shown in the page's "Load Error" box.
  void start_computing(std::shared_ptr<spdlog::logger> log, const QString& sentence, PageLoadWork compute);
  // A page's own reads before a load (settings, transactions), on the UI thread. A database error
  // is logged on `log` as above, shown in the page's "Load Error" box and cancels the running load
  // (a failed refresh supersedes it too); false then. A busy database asks for a retry first
  // (run_retrying_while_busy); cancelled, it ends the same way without the box.
  bool read_before_load(spdlog::logger& log, const QString& sentence, const std::function<void()>& read);
  // Drops the running load (if any) and ends the busy state; waiting callbacks run.
  void cancel();
  bool is_loading() const { return loading_; }
  // Runs `callback` once no load runs: now when idle, otherwise after the last load has been
  // applied, failed or been cancelled. Dropped with the page.
  void when_idle(std::function<void()> callback);

 signals:
  // A load's result has been applied (or its failure reported) on the UI thread.
  void load_finished();

 private:
  void finish(std::uint64_t generation, const UiContinuation& apply);
  void set_loading(bool loading);
  void run_idle_callbacks();
  void mark_not_loaded();

  struct Placeholder {
    QPointer<QLabel> label;
    QString idle_text;
  };

  QPointer<QWidget> page_;
  std::shared_ptr<const AppContext> context_;
  QString loading_text_;
  QLabel* loading_label_ = nullptr;
  std::shared_ptr<CancellationToken> token_;
  std::uint64_t generation_ = 0;
  bool loading_ = false;
  std::vector<std::function<void()>> idle_callbacks_;
  std::vector<Placeholder> placeholders_;
};

}  // namespace tallyvane
