#include "app/ui/first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace tallyvane {

namespace {

constexpr char PROBE_VARIABLE[] = "TALLYVANE_FIRST_FRAME_PROBE";

class FirstFrameProbe : public QObject {
 public:
  FirstFrameProbe(QWidget* window, bool quit_after) : QObject(window), window_(window), quit_after_(quit_after) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The first paint of the window draws the whole frame; its flush to the screen follows within
    // the same pass, so the next pass of the event loop comes after the frame is out.
    if (!seen_ && watched == window_ && event->type() == QEvent::Paint) {
      seen_ = true;
      QTimer::singleShot(0, this, [this] { report(); });
    }
    return false;
  }

 private:
  void report() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("first-frame %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    window_->removeEventFilter(this);
    if (quit_after_) {
      QCoreApplication::exit(0);
    }
  }

  QWidget* window_;
  bool quit_after_;
  bool seen_ = false;
};

}  // namespace

void install_first_frame_probe(QWidget& window) {
  if (!qEnvironmentVariableIsSet(PROBE_VARIABLE)) {
    return;
  }
  const bool quit_after = qgetenv(PROBE_VARIABLE) == "exit";
  window.installEventFilter(new FirstFrameProbe(&window, quit_after));
}

}  // namespace tallyvane
