#pragma once

#include <cstddef>
#include <string_view>

namespace tallyvane {

// Replies of outside services are read by recursive code (conversion, copying, writing back), so
// a reply nested deeper than any real one is refused before it is parsed: a few hundred kilobytes
// of brackets would otherwise overflow the stack.
inline constexpr std::size_t JSON_MAX_NESTING = 256;

// Whether the arrays and objects of JSON text nest at most `limit` deep (brackets inside strings
// do not count). Text that is no JSON at all may pass; the parser refuses it.
inline bool json_nesting_within(std::string_view text, std::size_t limit = JSON_MAX_NESTING) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) {
        return false;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace tallyvane
