// Local look-alike of the outside services, for tests, the demo, screenshots and benchmarks.
// Every service registers its routes on one server; faults and latency come from the command line.
#include "fake_context.h"
#include "market_model.h"
#include "openai_routes.h"
#include "yahoo_routes.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace tallyvane::fake;

int main(int argc, char** argv) {
  const auto options = parse_fake_options(argc, argv);
  if (!options) {
    return 2;
  }
#ifdef __linux__
  // Never outlive the test or script that started us.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  // Signals are taken by one thread with sigwait, so a stop request can safely stop the server.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  FakeContext context(*options);
  std::unique_ptr<MarketModel> model;
  try {
    model = std::make_unique<MarketModel>(MarketModel::load(options->fixtures_dir, options->today));
  } catch (const std::exception& error) {
    std::cerr << "fake_services: " << error.what() << "\n";
    return 1;
  }

  httplib::Server server;
  // Hanging requests hold a worker each; keep enough for the rest.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Counted before routing, so a count read right after a reply already includes it.
  server.set_pre_routing_handler([&context](const httplib::Request& request, httplib::Response&) {
    if (request.path.rfind("/__fake/", 0) != 0) {
      context.count_request(request.path);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/__fake/requests", [&context](const httplib::Request&, httplib::Response& response) {
    response.set_content(context.request_counts_json(), "application/json");
  });
  // A client opening many connections at once must not meet the library's short listen queue
  // (dropped connection attempts are retried only after a second).
  int listening_socket = -1;
  server.set_socket_options([&listening_socket](socket_t sock) {
    httplib::default_socket_options(sock);
    listening_socket = sock;
  });
  register_yahoo_routes(server, context, *model);
  register_openai_routes(server, context);
  server.set_logger([&context](const httplib::Request& request, const httplib::Response& response) {
    context.log_request(request, response);
  });

  int port = options->port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "fake_services: cannot listen on 127.0.0.1:" << options->port << "\n";
    return 1;
  }
  if (listening_socket >= 0) {
    ::listen(listening_socket, 128);
  }
  std::printf("PORT=%d\n", port);
  std::fflush(stdout);

  std::thread([&server, &context, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    context.request_stop();
    server.stop();
  }).detach();

  const bool clean = server.listen_after_bind();
  return clean || context.stopping() ? 0 : 1;
}
