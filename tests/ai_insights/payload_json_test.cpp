// The payload's text form; expected texts come from Python's repr() and json.dumps(indent=2,
// sort_keys=True), the reference of the rules.
#include "app/utils/payload_json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace tallyvane {
namespace {

// One number and the exact text expected for it. The text is compared character by character, so a
// missing ".0" or an exponent written without its two digits fails even when the number reads back
// the same.
struct DoubleCase {
  double value;
  const char* text;
};

// The table brackets both switches between plain and exponent form: 1e15 is still written out
// while 1e16 becomes "1e+16", and 0.0001 stays plain while 1e-05 does not. The smallest subnormal
// and the largest finite double stand at the ends of the range.
TEST(PayloadJsonTest, DoublesUseTheShortestRoundTripFormKeepingPointZero) {
  const DoubleCase cases[] = {
      {35.0, "35.0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},  // the library's own writer uses exponent form here
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {123456789012345.67, "123456789012345.67"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-05, "1e-05"},
      {1.5e-05, "1.5e-05"},
      {2.5e-07, "2.5e-07"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {100.0, "100.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1234.5678, "-1234.5678"},
      {1e22, "1e+22"},
      {123456.0, "123456.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_shortest_double(c.value), c.text) << c.text;
    const std::string text = format_shortest_double(c.value);
    // Reading the text back shows that the short form loses no bits. This step can't tell -0.0
    // from 0.0, which compare equal, so only the text comparison above guards the sign.
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, c.value) << c.text;
  }
}

// JSON has no literal for infinity or NaN, so both must come out as a bare null, without quotes,
// for the payload to stay parseable.
TEST(PayloadJsonTest, NonFiniteDoublesBecomeNull) {
  EXPECT_EQ(to_payload_json_text(nlohmann::ordered_json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_payload_json_text(nlohmann::ordered_json(std::nan(""))), "null");
}

TEST(PayloadJsonTest, SortsKeysByCodePointEscapesOutsideAsciiAndIndentsByTwo) {
  // ordered_json keeps insertion order, so b, é, a, Z would come out in that order if the writer
  // didn't sort. By code point, capital Z (0x5A) goes before a (0x61).
  nlohmann::ordered_json value;
  value["b"] = nlohmann::ordered_json::array();
  value["\xc3\xa9"] = 1;  // é sorts after every ASCII key
  value["a"] = nlohmann::ordered_json::object();
  // DEL is ASCII yet still escaped, and the slash is not. U+1F600 lies above the 16-bit range and
  // needs a surrogate pair: 0xF600 remains after subtracting 0x10000, giving D800 + 3D and DC00 +
  // 200.
  value["Z"] = "\x7f\x01\xe2\x80\xa8\xf0\x9f\x98\x80/\"\\\n";
  EXPECT_EQ(to_payload_json_text(value),
            "{\n"
            "  \"Z\": \"\\u007f\\u0001\\u2028\\ud83d\\ude00/\\\"\\\\\\n\",\n"
            "  \"a\": {},\n"
            "  \"b\": [],\n"
            "  \"\\u00e9\": 1\n"
            "}");
}

TEST(PayloadJsonTest, NestedContainersIntegersAndNull) {
  // The parser keeps 1 an integer and 2.0 a double, and the output must preserve that difference.
  // The inner object lists y before x to show that sorting also applies below the top level.
  const auto value = nlohmann::ordered_json::parse(R"({"list":[1,2.0,null,{"y":true,"x":[]}],"n":-7})");
  EXPECT_EQ(to_payload_json_text(value),
            "{\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.0,\n"
            "    null,\n"
            "    {\n"
            "      \"x\": [],\n"
            "      \"y\": true\n"
            "    }\n"
            "  ],\n"
            "  \"n\": -7\n"
            "}");
}

// Expected texts: Python's json.dumps of the bytes decoded with errors="replace", which puts one
// U+FFFD for each longest start of a well-formed sequence (else for each byte).
TEST(PayloadJsonTest, StringsEscapeAsPythonAndRefuseWhatIsNotUtf8) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    // A view made with the sv suffix carries its length, so the case that starts with a NUL byte
    // isn't cut to nothing.
    std::string_view text;
    const char* json;
  };
  // ED A0 can't begin a valid sequence, so ED A0 80 yields three replacements, one per byte; E2 82
  // can, so E2 82 41 yields one and then A. That A is spelled \x41 because a hex escape takes in
  // every hex digit after it.
  const Case cases[] = {
      {"backspace and form feed", "\x08\x0c"sv, "\"\\b\\f\""},
      {"other control characters", "\x00\x01\x0b\x1b\x1f\x7f"sv, "\"\\u0000\\u0001\\u000b\\u001b\\u001f\\u007f\""},
      {"escapes that keep their letter", "\x22\x5c\x0a\x0d\x09\x2f"sv, "\"\\\"\\\\\\n\\r\\t/\""},
      {"surrogate D800", "\xed\xa0\x80"sv, "\"\\ufffd\\ufffd\\ufffd\""},
      {"surrogate DFFF", "\xed\xbf\xbf"sv, "\"\\ufffd\\ufffd\\ufffd\""},
      {"last before the surrogates", "\xed\x9f\xbf"sv, "\"\\ud7ff\""},
      {"overlong two bytes C0", "\xc0\x80"sv, "\"\\ufffd\\ufffd\""},
      {"overlong two bytes C1", "\xc1\xbf"sv, "\"\\ufffd\\ufffd\""},
      {"overlong three bytes", "\xe0\x80\x80"sv, "\"\\ufffd\\ufffd\\ufffd\""},
      {"overlong three bytes 9F", "\xe0\x9f\xbf"sv, "\"\\ufffd\\ufffd\\ufffd\""},
      {"first three-byte value", "\xe0\xa0\x80"sv, "\"\\u0800\""},
      {"overlong four bytes", "\xf0\x80\x80\x80"sv, "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"overlong four bytes 8F", "\xf0\x8f\xbf\xbf"sv, "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"first four-byte value", "\xf0\x90\x80\x80"sv, "\"\\ud800\\udc00\""},
      {"last code point", "\xf4\x8f\xbf\xbf"sv, "\"\\udbff\\udfff\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80"sv, "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"lead F5", "\xf5\x80\x80\x80"sv, "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"lead FF", "\xff"sv, "\"\\ufffd\""},
      {"cut three-byte sequence", "\xe2\x82\x41"sv, "\"\\ufffdA\""},
      {"cut four-byte sequence at the end", "\xf0\x9f\x98"sv, "\"\\ufffd\""},
      {"lone continuation byte", "\x80\x41"sv, "\"\\ufffdA\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_payload_json_text(nlohmann::ordered_json(std::string(c.text))), c.json) << c.name;
  }
}

// Damage stays local: the valid letters around a bad byte survive.
TEST(PayloadJsonTest, InvalidUtf8BecomesTheReplacementCharacter) {
  // "a", a lone continuation byte, a truncated two-byte sequence at the end.
  EXPECT_EQ(to_payload_json_text(nlohmann::ordered_json(std::string("a\x80z\xc3"))), "\"a\\ufffdz\\ufffd\"");
}

}  // namespace
}  // namespace tallyvane
