/*
 * Checks how a stored Yahoo session is read back from text: which crumb and cookies are kept, and
 * when the whole text is refused. Each test builds a small JSON file, mostly through session_file,
 * and parses it against a fixed server origin and a fixed time, so the results do not depend on
 * the clock.
 */
#include "app/platform/yahoo_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyvane {
namespace {

constexpr qint64 NOW = 1'767'225'600;  // 2026-01-01
const std::string ORIGIN = "http://127.0.0.1:8080";
// Tab-separated cookie line whose fifth field is the expiry in Unix seconds: 4102444800 lies after
// NOW, while the 1700000000 of EXPIRED lies before it.
const std::string LIVE = "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tA3\tc1";
const std::string EXPIRED = "127.0.0.1\tFALSE\t/\tFALSE\t1700000000\tA1\told";

// Takes JSON values, not strings, so that a case can put the wrong type in one field. {LIVE} makes
// a list of one cookie, bare LIVE plain text.
YahooJson session_file(YahooJson origin, YahooJson crumb, YahooJson cookies) {
  return YahooJson{{"origin", std::move(origin)}, {"crumb", std::move(crumb)}, {"cookies", std::move(cookies)}};
}

TEST(YahooSessionFile, KeepsTheCrumbAndTheUnexpiredCookiesOfItsServer) {
  // A bad cookie costs only itself: the expired line and the 5 are dropped, and LIVE is kept
  // unchanged.
  const auto session =
      parse_yahoo_handshake_file(session_file(ORIGIN, "crumbA1", {EXPIRED, 5, LIVE}).dump(), ORIGIN, NOW);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->crumb, "crumbA1");
  EXPECT_EQ(session->cookies, std::vector<std::string>{LIVE});
}

// The file lies in the user's cache folder and may hold anything: none of it is used, and
// nothing is thrown.
TEST(YahooSessionFile, RefusesFilesItCannotTrust) {
  struct Case {
    const char* label;
    std::string text;
  };
  // A file whose cookies have all expired is refused as a whole. In the last case origin, crumb
  // and cookie are valid, so only the nesting can cause the refusal.
  const std::vector<Case> cases = {
      {"not JSON", "{\"origin\":"},
      {"a list", "[1]"},
      {"another server", session_file("yahoo", "crumbA1", {LIVE}).dump()},
      {"origin not text", session_file(5, "crumbA1", {LIVE}).dump()},
      {"crumb not text", session_file(ORIGIN, {{"a", 1}}, {LIVE}).dump()},
      {"crumb not plausible", session_file(ORIGIN, "<html>", {LIVE}).dump()},
      {"cookies not a list", session_file(ORIGIN, "crumbA1", LIVE).dump()},
      {"only expired cookies", session_file(ORIGIN, "crumbA1", {EXPIRED}).dump()},
      {"nested beyond any file", R"({"origin":"http://127.0.0.1:8080","crumb":"crumbA1","cookies":[)" +
                                     YahooJson(LIVE).dump() + R"(],"x":)" + std::string(100'000, '[') +
                                     std::string(100'000, ']') + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<YahooHandshakePool::StoredHandshake> session;
    // Needed beside the check below: after a throw session would still be empty, and that check
    // alone would pass.
    EXPECT_NO_THROW(session = parse_yahoo_handshake_file(c.text, ORIGIN, NOW));
    EXPECT_FALSE(session.has_value());
  }
}

}  // namespace
}  // namespace tallyvane
