/*
 * Carries a page's work to a worker thread and its outcome back. start() numbers the load, makes
 * its services and hands the work over; the continuation the work returns comes back through
 * finish(), which applies it only while its number is the newest. The number, token and loading
 * flag are shared by these steps and belong to the UI thread. Callbacks waiting for idle run once
 * the busy state has ended.
 */
#include "app/ui/page_load.h"

#include <QLabel>
#include <QWidget>
#include <exception>
#include <utility>

#include "app/config/logging.h"
#include "app/providers/market_data_provider.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/ui/cancellable_market_data.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/db/database_error.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.page_load");
  return instance;
}

// "Could not load positions." is logged as "Could not load positions: <error>".
std::string log_prefix(const QString& sentence) {
  QString prefix = sentence;
  if (prefix.endsWith(QLatin1Char('.'))) {
    prefix.chop(1);
  }
  return prefix.toStdString();
}

}  // namespace

PageLoad::PageLoad(QWidget* page, std::shared_ptr<const AppContext> context, QString loading_text)
    : QObject(page), page_(page), context_(std::move(context)), loading_text_(std::move(loading_text)) {}

PageLoad::~PageLoad() {
  // The page may be half destroyed here: only the token is touched.
  if (token_) {
    token_->cancel();
  }
}

QLabel* PageLoad::loading_label() {
  if (loading_label_ == nullptr) {
    loading_label_ = new QLabel(loading_text_, page_);
    set_widget_role(loading_label_, QStringLiteral("statusInfo"));
    loading_label_->setVisible(loading_);
  }
  return loading_label_;
}

void PageLoad::start(PageLoadWork work) {
  if (token_) {
    token_->cancel();
  }
  // If load 1 is still out when load 2 starts, generation_ is 2 and finish(1, ...) returns at
  // once, leaving alone the busy state that load 2 owns by then.
  const std::uint64_t generation = ++generation_;
  // Made here, on the UI thread; from now on used only by the worker.
  std::shared_ptr<MarketDataProvider> provider = context_->make_market_data_provider();
  std::shared_ptr<CurrencyConversionService> conversion = context_->make_conversion_service();
  set_loading(true);
  token_ = run_in_background(
      this,
      [this, generation, context = context_, provider = std::move(provider), conversion = std::move(conversion),
       work = std::move(work)](const CancellationToken& token) -> UiContinuation {
        // The wrappers and `inputs` are locals that end with this call, so the continuation `work`
        // returns must hold its results by value.
        const CancelledCheck cancelled = [&token] { return token.cancelled(); };
        CancellableProvider own_provider(provider, cancelled);
        CancellableConversion own_conversion(conversion, cancelled);
        PageLoadInputs inputs{*context, own_provider, own_conversion, token};
        UiContinuation apply;
        try {
          apply = work(inputs);
        } catch (const std::exception& error) {
          // A throw leaves `apply` empty, but finish() still runs: the busy state ends and
          // load_finished is emitted.
          logger()->error("Page load failed: {}", error.what());
        } catch (...) {
          logger()->error("Page load failed with an unknown error");
        }
        // `this` is only reached on the UI thread, and only while this object lives.
        return [this, generation, apply = std::move(apply)] { finish(generation, apply); };
      });
}

void PageLoad::start_computing(std::shared_ptr<spdlog::logger> log, const QString& sentence, PageLoadWork compute) {
  start([this, log = std::move(log), sentence, compute = std::move(compute)](PageLoadInputs& inputs) -> UiContinuation {
    try {
      // A std::exception becomes a continuation here, so start() sees an ordinary outcome and
      // finish() shows the box as its apply step.
      return compute(inputs);
    } catch (const std::exception& error) {
      log->error("{}: {}", log_prefix(sentence), error.what());
      // `this` is only reached on the UI thread, and only while this object lives.
      return [this, message = failure_text(sentence, error)] {
        if (!page_.isNull()) {
          show_critical(page_, QStringLiteral("Load Error"), message);
        }
      };
    }
  });
}

// Success leaves a running load alone; a start() that follows supersedes it. Exceptions other than
// DatabaseError pass through to the caller.
bool PageLoad::read_before_load(spdlog::logger& log, const QString& sentence, const std::function<void()>& read) {
  try {
    if (!run_retrying_while_busy(page_, read)) {
      cancel();
      return false;
    }
    return true;
  } catch (const DatabaseError& error) {
    log.error("{}: {}", log_prefix(sentence), error.what());
    show_load_error(page_, sentence, error);
    cancel();
    return false;
  }
}

void PageLoad::cancel() {
  if (token_) {
    token_->cancel();
    token_.reset();
  }
  // A cancelled token does not recall a continuation already queued; the new number makes finish()
  // drop it.
  ++generation_;
  if (loading_) {
    set_loading(false);
  }
  run_idle_callbacks();
}

void PageLoad::when_idle(std::function<void()> callback) {
  if (!loading_) {
    callback();
    return;
  }
  idle_callbacks_.push_back(std::move(callback));
}

void PageLoad::finish(std::uint64_t generation, const UiContinuation& apply) {
  if (generation != generation_) {
    return;  // superseded
  }
  // Settled before apply() runs, since the apply may start the next load, whose token and busy
  // state must not be cleared afterwards.
  token_.reset();
  set_loading(false);
  if (apply) {
    try {
      apply();
    } catch (const std::exception& error) {
      logger()->error("Applying a page load failed: {}", error.what());
    }
  }
  emit load_finished();
  run_idle_callbacks();
}

void PageLoad::set_loading(bool loading) {
  loading_ = loading;
  if (page_.isNull()) {
    return;
  }
  // On the page alone: the sidebar and the other pages keep their own cursor.
  if (loading) {
    page_->setCursor(Qt::BusyCursor);
  } else {
    page_->unsetCursor();
  }
  page_->setProperty("loading", loading);
  if (loading_label_ != nullptr) {
    loading_label_->setVisible(loading);
  }
}

void PageLoad::run_idle_callbacks() {
  // The flag is tested on every turn because a callback may start a load; the rest then wait for
  // that one. Each callback leaves the list before it runs, so it may add others through
  // when_idle().
  while (!loading_ && !idle_callbacks_.empty()) {
    std::function<void()> callback = std::move(idle_callbacks_.front());
    idle_callbacks_.erase(idle_callbacks_.begin());
    callback();
  }
}

}  // namespace tallyvane
