#pragma once

class QWidget;

namespace tallyvane {

// Start-up measurement (bench/startup_bench): when TALLYVANE_FIRST_FRAME_PROBE is set, prints
// "first-frame <ns>" on standard output once the window's first frame has been painted and flushed,
// <ns> being the steady clock (CLOCK_MONOTONIC) in nanoseconds. With the value "exit" the
// application then quits. Without the variable it does nothing. Depends on Qt Widgets only, so a
// bare Qt program can use the same probe.
void install_first_frame_probe(QWidget& window);

}  // namespace tallyvane
