#pragma once

#include <string>
#include <string_view>

namespace tallyvane {

// `text` without the spaces, tabs and line ends around it (replies, headers and environment values).
inline std::string trim_ascii_space(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n";
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(SPACE);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace tallyvane
