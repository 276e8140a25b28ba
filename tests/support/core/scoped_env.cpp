/*
 * Changes environment variables and later puts the old values back. set and unset both call
 * remember first, which fills saved_; restore writes those values back.
 */
#include "support/core/scoped_env.h"

#include <QtGlobal>

#include <ctime>

namespace tallyvane {

ScopedEnv::ScopedEnv(const char* name, const std::optional<QByteArray>& value) { assign(name, value); }

ScopedEnv::~ScopedEnv() { restore(); }

void ScopedEnv::restore() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      qputenv(name.c_str(), *value);
    } else {
      qunsetenv(name.c_str());
    }
  }
  // Makes a second restore, such as the destructor's, do nothing.
  saved_.clear();
}

void ScopedEnv::remember(const char* name) {
  // The first saved value wins: after two set calls, restore returns to the value before both.
  if (saved_.count(name) != 0) {
    return;
  }
  saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void ScopedEnv::set(const char* name, const QByteArray& value) {
  remember(name);
  qputenv(name, value);
}

void ScopedEnv::unset(const char* name) {
  remember(name);
  qunsetenv(name);
}

void ScopedEnv::assign(const char* name, const std::optional<QByteArray>& value) {
  if (value) {
    set(name, *value);
  } else {
    unset(name);
  }
}

ScopedTimeZone::ScopedTimeZone(const QByteArray& tz) {
  env_.set("TZ", tz);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // env_ would restore itself only after this body, too late for tzset.
  env_.restore();  // TZ back before the C library re-reads it
  tzset();
}

}  // namespace tallyvane
