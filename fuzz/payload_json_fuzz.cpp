// The insights payload's text form: a payload (JSON input, or a tree built from the bytes with
// any numbers and any byte strings) is written, read back with the JSON library and compared.
#include "app/utils/payload_json.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>

using namespace tallyvane;
using Json = nlohmann::ordered_json;

namespace {

// The first draw picks the kind of value. From depth 8 on the range shrinks to 0..5, the scalar
// kinds, so containers sit at depths 0 to 7 and the recursion ends. Once the bytes run out each
// draw gives its minimum, which here is 0 and yields null.
Json make_value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth >= 8 ? 5 : 7)) {
    case 0:
      return nullptr;
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<std::int64_t>();
    case 3:
      return in.ConsumeIntegral<std::uint64_t>();
    case 4:
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());  // NaNs, infinities, subnormals
    case 5:
      return in.ConsumeRandomLengthString(64);  // any bytes, not always UTF-8
    case 6: {
      Json array = Json::array();
      for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        array.push_back(make_value(in, depth + 1));
      }
      return array;
    }
    default: {
      Json object = Json::object();
      for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        std::string key = in.ConsumeRandomLengthString(16);
        for (char& c : key) {
          // Maps any byte into 0x20..0x7E: 0xFF is 255, 255 % 95 is 65, and 0x20 + 65 is 'a'. The
          // cast to unsigned char comes first because a negative char would give a negative
          // remainder and a control character. Quotes and backslashes stay possible, so escaping
          // of names is tried too.
          c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5F);  // member names are ASCII
        }
        // A repeated key replaces the earlier value, so the object can end up with fewer members
        // than were drawn.
        object[key] = make_value(in, depth + 1);
      }
      return object;
    }
  }
}

// Uses the library's strict dump as the test: it throws type_error when a string is not valid
// UTF-8. The dumped text itself is not needed.
bool is_utf8(const std::string& text) {
  try {
    Json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

// Drops every byte from 0x80 up, so "a\xFFb" becomes "ab". Comparing two texts this way ignores
// whatever non-ASCII characters replaced the malformed bytes.
std::string ascii_of(const std::string& text) {
  std::string ascii;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      ascii += c;
    }
  }
  return ascii;
}

// `read` is what came back from the text written for `written`.
void expect_same(const Json& written, const Json& read) {
  // The written kind decides how much may change on the way: only malformed text and non-finite
  // numbers may come back different.
  switch (written.type()) {
    case Json::value_t::object:
      fuzz::check(read.is_object() && read.size() == written.size(), "object keeps its members");
      for (auto it = written.begin(); it != written.end(); ++it) {
        // Checked before at(), which would throw on a missing name. Together with the equal sizes,
        // finding every written name also proves that no extra one appeared.
        fuzz::check(read.contains(it.key()), "member name kept");
        expect_same(it.value(), read.at(it.key()));
      }
      return;
    case Json::value_t::array:
      fuzz::check(read.is_array() && read.size() == written.size(), "array keeps its items");
      for (std::size_t i = 0; i < written.size(); ++i) {
        expect_same(written[i], read[i]);
      }
      return;
    case Json::value_t::string: {
      fuzz::check(read.is_string(), "text stays text");
      const auto& original = written.get_ref<const std::string&>();
      const auto& back = read.get_ref<const std::string&>();
      if (is_utf8(original)) {
        fuzz::check(back == original, "UTF-8 text round-trips exactly");
      } else {
        fuzz::check(ascii_of(back) == ascii_of(original), "malformed text keeps its ASCII");
      }
      return;
    }
    case Json::value_t::boolean:
      fuzz::check(read.is_boolean() && read.get<bool>() == written.get<bool>(), "boolean kept");
      return;
    case Json::value_t::number_integer: {
      const auto value = written.get<std::int64_t>();
      fuzz::check(read.is_number_integer(), "integer stays an integer");
      // The parser reads a number without a minus sign as unsigned, so a signed 5 comes back as
      // unsigned 5, while -5 stays signed.
      fuzz::check(value < 0
                      ? read.get<std::int64_t>() == value
                      : read.is_number_unsigned() && read.get<std::uint64_t>() == static_cast<std::uint64_t>(value),
                  "integer kept");
      return;
    }
    case Json::value_t::number_unsigned:
      fuzz::check(read.is_number_unsigned() && read.get<std::uint64_t>() == written.get<std::uint64_t>(),
                  "unsigned integer kept");
      return;
    case Json::value_t::number_float: {
      const double value = written.get<double>();
      // Handled before the comparison below, since NaN never equals itself.
      if (!std::isfinite(value)) {
        fuzz::check(read.is_null(), "non-finite number written as null");
        return;
      }
      // Fails if 1.0 were written as "1", which would read back as an integer.
      fuzz::check(read.is_number_float(), "double stays a double");
      const double back = read.get<double>();
      // The sign bit is compared as well because -0.0 == 0.0.
      fuzz::check(back == value && std::signbit(back) == std::signbit(value), "double round-trips exactly");
      return;
    }
    default:
      fuzz::check(read.is_null(), "null kept");
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // With exceptions off, bad JSON gives a discarded value, and the same bytes then drive
  // make_value. Malformed UTF-8 can only come from that second route, as the parser rejects it.
  Json payload = Json::parse(fuzz::text_of(data, size), nullptr, false);
  if (payload.is_discarded()) {
    FuzzedDataProvider in(data, size);
    payload = make_value(in, 0);
  }
  const std::string text = to_payload_json_text(payload);
  for (const char c : text) {
    fuzz::check(c == '\n' || (c >= 0x20 && c <= 0x7E), "text is printable ASCII");
  }
  const Json read = Json::parse(text, nullptr, false);
  fuzz::check(!read.is_discarded(), "text is JSON");
  expect_same(payload, read);
  // The losses happen in the first writing: a NaN is already null in `read`, so a second writing
  // has to match byte for byte.
  fuzz::check(to_payload_json_text(read) == text, "writing what was read gives the same text");
  return 0;
}
