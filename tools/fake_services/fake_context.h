#pragma once

#include <QDate>

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tallyvane::fake {

// Command-line settings shared by every service of the fake server.
struct FakeOptions {
  int port = 0;
  std::string fixtures_dir;
  std::string log_path;
  int latency_ms = 0;
  int hang_seconds = 300;
  QDate today;                                  // reference day of the generated prices
  std::map<std::string, int> status_by_target;  // --status TARGET=CODE
  std::set<std::string> malformed_targets;      // --malformed TARGET
  std::set<std::string> html_targets;           // --html TARGET
  std::set<std::string> hang_targets;           // --hang TARGET
  int crumb_status = 0;                         // --crumb-status CODE: fault on the session endpoints
  bool check_crumb = true;                      // --no-crumb-check turns the session check off
  std::string openai_fault;                     // --openai-fault KIND (see OPENAI_FAULTS)
  std::string openai_key;                       // --openai-key KEY: the only key accepted; any when empty
};

// Faults of the OpenAI look-alike: an error status, a reply without text, a reply whose text is
// not JSON, or a reply held back for --hang-seconds.
inline const std::set<std::string> OPENAI_FAULTS = {"401", "429", "500", "empty", "non-json", "slow"};

// Parses argv; on a bad argument prints the usage to stderr and returns absent.
std::optional<FakeOptions> parse_fake_options(int argc, char** argv);

// The fault a request for one target (a symbol, or a service name) should get. "*" matches all.
struct Fault {
  enum class Kind { None, Status, Malformed, Html, Hang } kind = Kind::None;
  int status = 0;
};

// State every route sees: options, faults, the stop flag and the request log.
class FakeContext {
 public:
  explicit FakeContext(FakeOptions options);

  const FakeOptions& options() const { return options_; }
  Fault fault_for(const std::string& target) const;
  // Waits out the configured latency.
  void delay() const;
  // Blocks until the server stops or the hang time runs out.
  void hang() const;
  void request_stop() { stopping_ = true; }
  bool stopping() const { return stopping_; }

  // Counts a request under its endpoint: "cookie", "getcrumb", "chart", "quoteSummary", "quote",
  // "openai" or "other".
  void count_request(const std::string& path);
  // The counts so far, with "total", as a JSON object.
  std::string request_counts_json() const;

  // One line per request: method, path, query (session tokens hidden) and status.
  void log_request(const httplib::Request& request, const httplib::Response& response);

 private:
  FakeOptions options_;
  std::atomic<bool> stopping_{false};
  std::mutex log_mutex_;
  mutable std::mutex counts_mutex_;
  std::map<std::string, long long> counts_;
  std::ofstream log_;
};

// Reason phrase of a status code ("Not Found").
const char* reason_phrase(int status);

}  // namespace tallyvane::fake
