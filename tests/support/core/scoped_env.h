#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>

namespace tallyvane {

// Remembers environment variables and puts them back (set or unset) when destroyed.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  // One variable set (a value) or cleared (nullopt) for the object's lifetime.
  ScopedEnv(const char* name, const std::optional<QByteArray>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const char* name, const QByteArray& value);
  void unset(const char* name);
  // set() for a value, unset() for nullopt.
  void assign(const char* name, const std::optional<QByteArray>& value);
  // Puts every remembered variable back now (the destructor then has nothing left to do).
  void restore();

 private:
  void remember(const char* name);
  std::map<std::string, std::optional<QByteArray>> saved_;
};

// Puts the process in the time zone `tz` (a TZ value such as "Europe/Berlin") for the object's
// lifetime; the C library re-reads TZ both ways, and Qt's local time follows it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const QByteArray& tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  ScopedEnv env_;
};

}  // namespace tallyvane
