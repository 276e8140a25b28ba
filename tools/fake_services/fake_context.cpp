/*
 * Turns the command line into settings and gives the routes their shared behaviour: which fault a
 * target gets, how long a reply waits, and what is counted and logged. parse_fake_options runs
 * first, and its result is moved into one FakeContext that the request threads share. The settings
 * stay fixed from then on, so they are read without a lock. The counters and the log file change
 * with requests and have a mutex each, while an atomic flag ends hanging requests at shutdown.
 */
#include "fake_context.h"

#include <QDateTime>

#include <chrono>
#include <iostream>
#include <thread>

namespace tallyvane::fake {
namespace {

void print_usage() {
  std::cerr << "usage: fake_services [--port N] [--fixtures DIR] [--log FILE] [--latency MS]\n"
               "                     [--status TARGET=CODE]... [--malformed TARGET]... [--html TARGET]...\n"
               "                     [--hang TARGET]... [--hang-seconds S] [--crumb-status CODE]\n"
               "                     [--no-crumb-check] [--today YYYY-MM-DD]\n"
               "                     [--openai-fault 401|429|500|empty|non-json|slow] [--openai-key KEY]\n"
               "TARGET is a symbol such as AAPL, or * for every request of that kind.\n"
               "The OpenAI look-alike answers POST /v1/responses; --openai-fault applies to all its replies.\n"
               "--port 0 picks a free port; the port is printed as PORT=<n>.\n"
               "--latency MS delays every reply. GET /__fake/requests answers the number of requests so far\n"
               "per endpoint (cookie, getcrumb, chart, quoteSummary, quote, openai, other, total).\n"
               "Symbols SYN<n> are synthetic stocks, for runs over many symbols.\n";
}

// Accepts the text only when stoi consumed all of it: "80x" stores 80 in value but returns false.
// Empty or out-of-range text makes stoi throw, which also ends as false. Callers must therefore
// ignore value after a failure.
bool parse_int(const std::string& text, int& value) {
  try {
    std::size_t used = 0;
    value = std::stoi(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Walks the arguments once, each flag taking its value through next. A repeated single-value flag
// keeps its last value, while the target flags add up. The first bad argument ends parsing, and
// what was gathered so far is dropped. Help also returns absent, so a caller cannot tell it from
// an error.
std::optional<FakeOptions> parse_fake_options(int argc, char** argv) {
  FakeOptions options;
#ifdef TALLYVANE_FAKE_FIXTURES_DIR
  options.fixtures_dir = TALLYVANE_FAKE_FIXTURES_DIR;
#endif
  options.today = QDate::currentDate();
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Advances the loop's own index, so the value is not read again as a flag. At the end of argv
    // it leaves the output as it was.
    const auto next = [&](std::string& value) {
      if (i + 1 >= argc) {
        return false;
      }
      value = argv[++i];
      return true;
    };
    std::string value;
    bool ok = true;
    if (flag == "--port") {
      // Parsing comes before the range tests, which would otherwise look at the previous port.
      // Zero is allowed and means a free port.
      ok = next(value) && parse_int(value, options.port) && options.port >= 0 && options.port < 65536;
    } else if (flag == "--fixtures") {
      ok = next(options.fixtures_dir);
    } else if (flag == "--log") {
      ok = next(options.log_path);
    } else if (flag == "--latency") {
      ok = next(value) && parse_int(value, options.latency_ms) && options.latency_ms >= 0;
    } else if (flag == "--hang-seconds") {
      ok = next(value) && parse_int(value, options.hang_seconds) && options.hang_seconds >= 0;
    } else if (flag == "--crumb-status") {
      ok = next(value) && parse_int(value, options.crumb_status) && options.crumb_status >= 100 &&
           options.crumb_status < 600;
    } else if (flag == "--status") {
      ok = next(value);
      // Splits at the last equals sign because a symbol may contain one: "EURUSD=X=503" gives
      // target "EURUSD=X" and code 503. A missing value leaves the text empty, so no sign is found
      // and the argument is refused.
      const auto equals = value.rfind('=');
      int code = 0;
      ok = ok && equals != std::string::npos && equals > 0 && parse_int(value.substr(equals + 1), code) &&
           code >= 100 && code < 600;
      // Stored only after both halves passed, since the substring needs a valid position.
      if (ok) {
        options.status_by_target[value.substr(0, equals)] = code;
      }
    } else if (flag == "--malformed") {
      ok = next(value);
      options.malformed_targets.insert(value);
    } else if (flag == "--html") {
      ok = next(value);
      options.html_targets.insert(value);
    } else if (flag == "--hang") {
      ok = next(value);
      options.hang_targets.insert(value);
    } else if (flag == "--openai-fault") {
      ok = next(options.openai_fault) && OPENAI_FAULTS.count(options.openai_fault) > 0;
    } else if (flag == "--openai-key") {
      ok = next(options.openai_key) && !options.openai_key.empty();
    } else if (flag == "--no-crumb-check") {
      options.check_crumb = false;
    } else if (flag == "--today") {
      ok = next(value);
      options.today = QDate::fromString(QString::fromStdString(value), Qt::ISODate);
      ok = ok && options.today.isValid();
    } else if (flag == "--help" || flag == "-h") {
      print_usage();
      return std::nullopt;
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "fake_services: bad argument near " << flag << "\n";
      print_usage();
      return std::nullopt;
    }
  }
  return options;
}

FakeContext::FakeContext(FakeOptions options) : options_(std::move(options)) {
  // Reads the member because the parameter has already been moved from. Append mode keeps the
  // lines of earlier runs.
  if (!options_.log_path.empty()) {
    log_.open(options_.log_path, std::ios::app);
  }
}

// When a target matches several settings, hang wins over status, status over malformed, and
// malformed over HTML. A wildcard hang thus hides a status set for one symbol.
Fault FakeContext::fault_for(const std::string& target) const {
  const auto matches = [&](const auto& set) { return set.count(target) > 0 || set.count("*") > 0; };
  if (matches(options_.hang_targets)) {
    return {Fault::Kind::Hang, 0};
  }
  // The exact target is tried before the wildcard: with *=503 and AAPL=404, AAPL gets 404 and
  // other symbols get 503.
  for (const std::string& key : {target, std::string("*")}) {
    const auto found = options_.status_by_target.find(key);
    if (found != options_.status_by_target.end()) {
      return {Fault::Kind::Status, found->second};
    }
  }
  if (matches(options_.malformed_targets)) {
    return {Fault::Kind::Malformed, 200};
  }
  if (matches(options_.html_targets)) {
    return {Fault::Kind::Html, 200};
  }
  return {};
}

void FakeContext::delay() const {
  if (options_.latency_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.latency_ms));
  }
}

// Sleeps in 50 ms steps rather than once, so a stop request frees the thread soon instead of after
// the full hang time. The steady clock keeps the wait unaffected by changes to the system time.
void FakeContext::hang() const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options_.hang_seconds);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Paths that carry a symbol are matched by prefix, fixed ones in full. An unknown path still
// counts, under "other".
void FakeContext::count_request(const std::string& path) {
  std::string endpoint = "other";
  if (path == "/") {
    endpoint = "cookie";
  } else if (path == "/v1/test/getcrumb") {
    endpoint = "getcrumb";
  } else if (path.rfind("/v8/finance/chart/", 0) == 0) {
    endpoint = "chart";
  } else if (path.rfind("/v10/finance/quoteSummary/", 0) == 0) {
    endpoint = "quoteSummary";
  } else if (path == "/v7/finance/quote") {
    endpoint = "quote";
  } else if (path.rfind("/v1/responses", 0) == 0) {
    endpoint = "openai";
  }
  // Both increments share one lock, so a reader never sees a total that differs from the sum of
  // the endpoints.
  std::lock_guard lock(counts_mutex_);
  ++counts_[endpoint];
  ++counts_["total"];
}

std::string FakeContext::request_counts_json() const {
  std::lock_guard lock(counts_mutex_);
  std::string text = "{";
  // The fixed list sets the order and reports endpoints without requests as 0, so a reader finds
  // every key from the start.
  for (const char* endpoint : {"cookie", "getcrumb", "chart", "quoteSummary", "quote", "openai", "other", "total"}) {
    const auto found = counts_.find(endpoint);
    // The text holds just the opening brace before the first entry, so a size above 1 means a
    // comma is due.
    text += std::string(text.size() > 1 ? "," : "") + "\"" + endpoint +
            "\":" + std::to_string(found == counts_.end() ? 0 : found->second);
  }
  return text + "}";
}

// Does nothing when no log was asked for or the file could not be opened. The query is rebuilt
// from the parsed parameters, so its order and escaping can differ from what the client sent.
void FakeContext::log_request(const httplib::Request& request, const httplib::Response& response) {
  if (!log_.is_open()) {
    return;
  }
  std::string query;
  for (const auto& [key, value] : request.params) {
    query += query.empty() ? "?" : "&";
    query += key + "=" + (key == "crumb" ? std::string("<crumb>") : value);
  }
  const std::string stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
  // The line is put together before locking; the lock keeps lines of parallel requests from
  // mixing. The flush lets another process read the line while the server still runs.
  std::lock_guard lock(log_mutex_);
  log_ << stamp << " " << request.method << " " << request.path << query << " -> " << response.status << "\n";
  log_.flush();
}

// Returns string literals, so the pointer stays valid and is never null. Codes without an entry
// give "Error".
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

}  // namespace tallyvane::fake
