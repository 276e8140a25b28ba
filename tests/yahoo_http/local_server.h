#pragma once

#include <httplib.h>

#include <QFile>
#include <QString>

#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tallyvane {

// What the server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;    // decoded
  std::string target;  // as sent, still percent-encoded
  httplib::Params params;
  httplib::Headers headers;
  int remote_port = 0;
};

// An in-process HTTP server on 127.0.0.1 with scripted routes; records every request.
class LocalServer {
 public:
  LocalServer() {
    // Recorded before routing: a logger runs only after the reply went out, too late for the test.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back(
          {request.method, request.path, request.target, request.params, request.headers, request.remote_port});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalServer() { stop(); }

  httplib::Server& server() { return server_; }

  void start() {
    // A client opening many connections at once must not meet the library's short listen queue
    // (dropped connection attempts are retried only after a second).
    int listening_socket = -1;
    server_.set_socket_options([&listening_socket](socket_t sock) {
      httplib::default_socket_options(sock);
      listening_socket = sock;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      throw std::runtime_error("cannot bind a local port");
    }
    if (listening_socket >= 0) {
      ::listen(listening_socket, 128);
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Requests whose decoded path starts with the prefix.
  std::size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& request : seen_) {
      total += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return total;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

// Text of a file under tests/fixtures/yahoo.
inline std::string yahoo_fixture(const std::string& name) {
  QFile file(QStringLiteral(TALLYVANE_TEST_FIXTURES_DIR "/yahoo/") + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("missing fixture " + name);
  }
  return file.readAll().toStdString();
}

}  // namespace tallyvane
