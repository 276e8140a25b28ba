#pragma once

namespace tallyvane {

// Marks the calling thread as the UI thread: the one that creates the application object and
// runs its event loop. Call once, right after creating it.
void mark_ui_thread();

// True on the thread marked by mark_ui_thread(); false everywhere while none is marked.
bool on_ui_thread();

}  // namespace tallyvane
