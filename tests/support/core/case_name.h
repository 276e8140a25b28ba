#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace tallyvane {

// Names of parameterised cases, so that CTest names are short, readable and the same on every run.
// A case is named after the `name` field (or `name()` member) of its parameter, or after the
// parameter itself when it is text; anything else, or a name without a letter or digit, gets the
// case's index. Characters other than [A-Za-z0-9_] become '_' and the index is appended then, so
// two names that differ only in such characters (" eur" and "eur ") stay apart.
inline std::string sanitised_case_name(std::string_view name, std::size_t index) {
  std::string out;
  out.reserve(name.size() + 4);
  bool changed = false;
  bool has_alnum = false;
  for (const char c : name) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    has_alnum = has_alnum || alnum;
    out.push_back(alnum || c == '_' ? c : '_');
    changed = changed || !(alnum || c == '_');
  }
  if (!has_alnum) {
    return std::to_string(index);
  }
  if (changed) {
    out += '_' + std::to_string(index);
  }
  return out;
}

inline std::string_view case_text(const char* text) { return text == nullptr ? std::string_view() : text; }
inline std::string_view case_text(std::string_view text) { return text; }

struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    const Param& param = info.param;
    if constexpr (requires { param.name(); }) {
      return sanitised_case_name(param.name(), info.index);
    } else if constexpr (requires { param.name; }) {
      return sanitised_case_name(case_text(param.name), info.index);
    } else if constexpr (std::is_convertible_v<const Param&, std::string_view>) {
      return sanitised_case_name(case_text(param), info.index);
    } else {
      return std::to_string(info.index);
    }
  }
};

}  // namespace tallyvane
