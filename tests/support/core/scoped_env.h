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
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const char* name, const QByteArray& value);
  void unset(const char* name);

 private:
  void remember(const char* name);
  std::map<std::string, std::optional<QByteArray>> saved_;
};

}  // namespace tallyvane
