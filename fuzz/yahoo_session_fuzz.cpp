// What the market-data session reads: the crumb reply's body, the cookie lines of the jar (as the
// cookie engine hands back what Set-Cookie replies stored) and the session file kept between runs.
// The first byte picks the reader; the rest is its text.
#include "app/platform/yahoo_handshake.h"
#include "app/utils/text.h"
#include "fuzz_support.h"

#include <sstream>

using namespace tallyvane;

namespace {

constexpr qint64 NOW = 1'767'225'600;  // 2026-01-01

void read_crumb_reply(const std::string& body) {
  HttpResponse reply;
  reply.status = 200;
  reply.body = body;
  reply.content_type = "text/plain;charset=utf-8";
  YahooReplyFacts facts;
  facts.status = reply.status;
  facts.body_kind = yahoo_body_kind(reply);
  facts.json_parsed = true;
  if (classify_yahoo_reply(facts)) {
    return;
  }
  const std::string crumb = trim_ascii_space(reply.body);
  if (is_plausible_yahoo_crumb(crumb)) {
    // It goes into every data request's query string as it is.
    for (const char c : crumb) {
      fuzz::check(c > ' ' && c < 0x7F && c != '&' && c != '=' && c != '#' && c != '?' && c != '%',
                  "a plausible crumb needs no escaping in a query");
    }
  }
}

void read_cookie_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    parse_cookie_line(line);
    lines.push_back(line);
  }
  const std::string header = yahoo_cookie_header(lines, NOW);
  fuzz::check(header.find('\n') == std::string::npos, "one header line");
}

void read_session_file(const std::string& text) {
  const std::string origin = "http://127.0.0.1:8080";
  if (const auto session = parse_yahoo_handshake_file(text, origin, NOW)) {
    fuzz::check(is_plausible_yahoo_crumb(session->crumb), "stored crumb is plausible");
    fuzz::check(!session->cookies.empty(), "stored session has cookies");
    yahoo_cookie_header(session->cookies, NOW);
  }
  parse_yahoo_handshake_file(text, "yahoo", NOW);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string text = fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      read_crumb_reply(text);
      break;
    case 1:
      read_cookie_lines(text);
      break;
    default:
      read_session_file(text);
      break;
  }
  return 0;
}
