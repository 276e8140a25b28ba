#pragma once

#include <gmock/gmock.h>

#include <string>

namespace tallyvane {

// For EXPECT_THAT([&] { ... }, throws_with_text<SomeError>("part of the message")): the call throws
// `Error` (or a subclass) and its what() contains `text`.
template <typename Error>
auto throws_with_text(const std::string& text) {
  return ::testing::ThrowsMessage<Error>(::testing::HasSubstr(text));
}

// The call throws `Error` and its what() does not contain `text` (secrets kept out of messages).
template <typename Error>
auto throws_without_text(const std::string& text) {
  return ::testing::ThrowsMessage<Error>(::testing::Not(::testing::HasSubstr(text)));
}

}  // namespace tallyvane
