#pragma once

// What the fuzz targets share: the reply as the network would hand it over, and a check that
// stops the run (libFuzzer records it as a crash) when an invariant breaks.

#include "app/platform/yahoo_reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tallyvane::fuzz {

inline std::string text_of(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

// A 200 reply with a JSON body, read as the Yahoo client reads every data reply; the parsed root
// when the reply would reach a parser, null otherwise.
inline bool yahoo_root_of(const std::string& body, YahooJson& root) {
  HttpResponse response;
  response.status = 200;
  response.body = body;
  response.content_type = "application/json;charset=utf-8";
  const YahooReplyFacts facts = yahoo_reply_facts(response, root);
  return !classify_yahoo_reply(facts).has_value();
}

}  // namespace tallyvane::fuzz
