/*
 * Injects failures through SQLite's auto-extension mechanism. A factory stores the wanted fault in
 * state shared by the process and registers an entry point; SQLite calls that for each connection
 * opened afterwards, and it attaches an authorizer or a commit hook there. The destructor
 * unregisters the entry point and clears the state.
 */
#include "support/core/sqlite_faults.h"

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <mutex>
#include <optional>

namespace tallyvane {

namespace {

struct Fault {
  std::optional<std::string> refused_table;
  int refused_insert = 0;
  bool refuse_commits = false;
};

std::mutex g_fault_mutex;
Fault g_fault;
std::atomic<int> g_inserts_seen{0};
bool g_installed = false;

int authorize(void*, int action, const char* table, const char*, const char*, const char*) {
  if (action != SQLITE_INSERT || table == nullptr) {
    return SQLITE_OK;
  }
  std::lock_guard lock(g_fault_mutex);
  // The authorizer runs while a statement is prepared, so preparations are counted, not
  // executions. The count moves only for the chosen table: with refused_insert 2 the first match
  // passes, the second is denied and the third passes again.
  if (g_fault.refused_table && *g_fault.refused_table == table && ++g_inserts_seen == g_fault.refused_insert) {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

// A result other than zero makes SQLite turn the commit into a rollback.
int refuse_commit(void*) { return 1; }

int install_on_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault.refused_table) {
    sqlite3_set_authorizer(db, authorize, nullptr);
  }
  if (g_fault.refuse_commits) {
    sqlite3_commit_hook(db, refuse_commit, nullptr);
  }
  return SQLITE_OK;
}

// SQLite takes the entry point as a function without arguments and calls it with these.
void (*entry_point())() { return reinterpret_cast<void (*)()>(install_on_connection); }

void install(Fault fault) {
  {
    std::lock_guard lock(g_fault_mutex);
    assert(!g_installed && "one ScopedSqliteFault at a time");
    g_fault = std::move(fault);
    g_inserts_seen = 0;
    g_installed = true;
  }
  // Registered only once the fault is stored, so a connection opened right away already finds it.
  sqlite3_auto_extension(entry_point());
}

}  // namespace

ScopedSqliteFault ScopedSqliteFault::refuse_insert_into(std::string table, int nth) {
  install({std::move(table), nth, false});
  return ScopedSqliteFault();
}

ScopedSqliteFault ScopedSqliteFault::refuse_commits() {
  install({std::nullopt, 0, true});
  return ScopedSqliteFault();
}

ScopedSqliteFault::ScopedSqliteFault(ScopedSqliteFault&& other) noexcept : active_(other.active_) {
  // The moved-from object must not unregister the fault when it is destroyed.
  other.active_ = false;
}

ScopedSqliteFault::~ScopedSqliteFault() {
  if (!active_) {
    return;
  }
  sqlite3_cancel_auto_extension(entry_point());
  std::lock_guard lock(g_fault_mutex);
  g_fault = {};
  g_installed = false;
}

}  // namespace tallyvane
