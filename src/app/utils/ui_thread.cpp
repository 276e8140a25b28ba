#include "app/utils/ui_thread.h"

#include <atomic>
#include <thread>

namespace tallyvane {

namespace {

// A default id belongs to no thread, so nothing counts as the UI thread until one is marked.
std::atomic<std::thread::id> ui_thread_id;

}  // namespace

void mark_ui_thread() { ui_thread_id.store(std::this_thread::get_id()); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

}  // namespace tallyvane
