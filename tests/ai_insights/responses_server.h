#pragma once

#include "yahoo_http/local_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tallyvane {

// One scripted reply of the Responses API look-alike.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;
  // Echo the request's Authorization header into the body (a service that repeats the key).
  bool echo_authorization = false;
  // Answer only once the server goes away: a service that never answers.
  bool hold = false;
};

struct RecordedRequest {
  std::string path;
  std::string body;
  httplib::Headers headers;
};

// A completed Responses API reply: a reasoning item, then one message holding `output_text`
// (no message at all when absent).
inline std::string completed_response(const std::optional<std::string>& output_text) {
  nlohmann::ordered_json output = nlohmann::ordered_json::array();
  output.push_back({{"id", "rs_1"}, {"type", "reasoning"}, {"summary", nlohmann::ordered_json::array()}});
  if (output_text) {
    output.push_back(
        {{"id", "msg_1"},
         {"type", "message"},
         {"status", "completed"},
         {"role", "assistant"},
         {"content",
          {{{"type", "output_text"}, {"annotations", nlohmann::ordered_json::array()}, {"text", *output_text}}}}});
  }
  return nlohmann::ordered_json{{"id", "resp_1"}, {"object", "response"}, {"status", "completed"}, {"output", output}}
      .dump();
}

inline ScriptedReply raw_reply(int status, std::string body, int delay_ms = 0) {
  return {status, std::move(body), {}, delay_ms, false};
}

inline ScriptedReply reply_with_text(const std::optional<std::string>& output_text) {
  return {200, completed_response(output_text), {}, 0, false};
}

inline ScriptedReply held_reply() {
  ScriptedReply reply = reply_with_text("late");
  reply.hold = true;
  return reply;
}

inline ScriptedReply error_reply(int status, const std::string& code,
                                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  const nlohmann::ordered_json body{{"error",
                                     {{"message", "Scripted failure " + std::to_string(status) + "."},
                                      {"type", "test_error"},
                                      {"param", nullptr},
                                      {"code", code}}}};
  return {status, body.dump(), std::move(headers), 0, false};
}

// POST /v1/responses on 127.0.0.1, answering from a script (the last reply repeats).
class ResponsesServer {
 public:
  ResponsesServer() {
    // A proxy from the environment must not capture requests to the local server.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    server_.server().Post("/v1/responses", [this](const httplib::Request& request, httplib::Response& response) {
      ScriptedReply reply;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.path, request.body, request.headers});
        if (script_.size() > 1) {
          reply = script_.front();
          script_.pop_front();
        } else if (!script_.empty()) {
          reply = script_.front();
        }
      }
      if (reply.delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
      }
      if (reply.hold) {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
      }
      response.status = reply.status;
      for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
      }
      std::string body = reply.body;
      if (reply.echo_authorization) {
        body = nlohmann::json{{"error", {{"message", "Rejected " + request.get_header_value("Authorization")}}}}.dump();
      }
      response.set_content(body, "application/json");
    });
    server_.start();
  }
  // Handlers use the members below: stop serving (held replies end first) before they go.
  ~ResponsesServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

  // Blocks until this many requests are being held in all.
  void wait_until_held(int requests) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= requests; });
  }

  void script(std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    script_.assign(replies.begin(), replies.end());
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The value for OPENAI_BASE_URL.
  std::string base_url() const { return server_.base_url() + "/v1"; }
  LocalServer& local() { return server_; }

 private:
  LocalServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
  std::deque<ScriptedReply> script_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tallyvane
