/*
 * Writes a JSON value as text in one recursive walk that appends to a single string. Strings pass
 * through a UTF-8 decoder and then an escaper, so the output is plain ASCII whatever bytes come
 * in. Floating-point numbers pass through a formatter that takes the digits of std::to_chars apart
 * and places the point itself. No state is kept between calls, and the recursion goes as deep as
 * the value nests.
 */
#include "app/utils/payload_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

namespace tallyvane {
namespace {

constexpr const char* HEX_DIGITS = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += HEX_DIGITS[(unit >> shift) & 0xF];
  }
}

// Decodes one UTF-8 sequence at `pos`. Malformed input yields U+FFFD for each maximal subpart (the
// longest start of a well-formed sequence, else one byte), as Python's "replace" decoding does, so
// surrogates, overlong forms and values above U+10FFFF never pass.
std::uint32_t next_code_point(std::string_view text, std::size_t& pos) {
  // Plain char may be signed; read as unsigned, a byte such as 0xC3 is 195 and fits the range
  // tests below.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  // The caller must pass a `pos` inside the text. Each path below moves it forward by at least one
  // byte, which is what ends the caller's loop.
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  std::uint32_t code = 0;
  // The second byte's range excludes overlong forms (E0, F0), surrogates (ED) and values above
  // U+10FFFF (F4); the later bytes are plain continuation bytes.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;
    second_high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    second_low = lead == 0xF0 ? 0x90 : 0x80;
    second_high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = pos + i < text.size() ? byte(pos + i) : 0;  // 0: the text ended
    const bool fits = i == 1 ? next >= second_low && next <= second_high : (next & 0xC0) == 0x80;
    if (!fits) {
      // Skips only the bytes that fitted and leaves the failing one to be read as a new lead: E2
      // 82 41 gives one U+FFFD, then "A".
      pos += i;
      return 0xFFFD;
    }
    // Each later byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (next & 0x3Fu);
  }
  pos += length;
  return code;
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::uint32_t code = next_code_point(text, pos);
    switch (code) {
      // Each `continue` goes on with the while loop, past the general rule below.
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    if (code >= 0x20 && code <= 0x7E) {
      out += static_cast<char>(code);
    } else if (code < 0x10000) {
      append_u_escape(out, code);
    } else {
      // U+1F600 has offset 0xF600: the upper ten bits (0x3D) give D83D, the lower ten (0x200) give
      // DE00.
      const std::uint32_t offset = code - 0x10000;
      append_u_escape(out, 0xD800 + (offset >> 10));
      append_u_escape(out, 0xDC00 + (offset & 0x3FF));
    }
  }
  out += '"';
}

// The caller has already written the indentation or key before the value, so only the lines that
// follow are indented here: `inner` for members, `outer` for the closing bracket.
void append_value(std::string& out, const nlohmann::ordered_json& value, int depth) {
  const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string outer(static_cast<std::size_t>(depth) * 2, ' ');
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      // An ordered_json object keeps insertion order, hence the sort. The pointers refer to keys
      // inside `value`, which stays unchanged during the call.
      std::vector<const std::string*> keys;
      for (auto it = value.begin(); it != value.end(); ++it) {
        keys.push_back(&it.key());
      }
      // UTF-8 byte order is code-point order; std::string compares bytes as unsigned.
      std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      out += "{\n";
      for (std::size_t i = 0; i < keys.size(); ++i) {
        out += inner;
        append_string(out, *keys[i]);
        out += ": ";
        append_value(out, value.at(*keys[i]), depth + 1);
        out += i + 1 < keys.size() ? ",\n" : "\n";
      }
      out += outer + "}";
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < value.size(); ++i) {
        out += inner;
        append_value(out, value[i], depth + 1);
        out += i + 1 < value.size() ? ",\n" : "\n";
      }
      out += outer + "]";
      return;
    }
    case nlohmann::ordered_json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::ordered_json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::ordered_json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    // Kept apart from signed integers because values above the int64_t maximum would not survive
    // being read as signed.
    case nlohmann::ordered_json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case nlohmann::ordered_json::value_t::number_float:
      out += format_shortest_double(value.get<double>());
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::string format_shortest_double(double value) {
  if (!std::isfinite(value)) {
    return "null";
  }
  // Negative zero compares equal to 0.0, so its sign has to be asked for separately.
  if (value == 0.0) {
    return std::signbit(value) ? "-0.0" : "0.0";
  }
  // Shortest round-trip digits and the decimal exponent, as d.ddd e±x.
  char buffer[64];
  // The longest such form has 24 characters ("-2.2250738585072014e-308"), so the buffer is large
  // enough and the error code needs no check.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const auto e_pos = scientific.find('e');
  std::string mantissa = scientific.substr(0, e_pos);
  const int exponent = std::stoi(scientific.substr(e_pos + 1));
  std::string sign;
  if (mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') {
      digits += c;
    }
  }
  if (exponent < -4 || exponent >= 16) {
    std::string text = sign + digits.substr(0, 1);
    if (digits.size() > 1) {
      text += "." + digits.substr(1);
    }
    const int magnitude = std::abs(exponent);
    text += exponent < 0 ? "e-" : "e+";
    // The exponent has at least two digits: 1e-5 ends in "e-05", 1e100 in "e+100".
    text += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    return text;
  }
  // 0.0012 has digits "12" and exponent -3, so two zeros go between the point and the digits.
  if (exponent < 0) {
    return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  // 1234.5 has exponent 3, so four digits stand before the point. 1500 has only the digits "15"
  // and is padded with two zeros to "1500.0".
  const auto integer_digits = static_cast<std::size_t>(exponent + 1);
  if (digits.size() <= integer_digits) {
    return sign + digits + std::string(integer_digits - digits.size(), '0') + ".0";
  }
  return sign + digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
}

std::string to_payload_json_text(const nlohmann::ordered_json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

}  // namespace tallyvane
