// Start-up: time from exec to the first painted frame of the program, next to a bare Qt Widgets
// window of the same size, run alternately under a private Xvfb and session bus. Both report the
// frame through the same probe (TALLYVANE_FIRST_FRAME_PROBE=exit prints the steady-clock time of
// the first flushed paint and quits). The program runs on a home folder whose database already
// exists, as on every start but the first; nothing reaches the network.
// Goal: program / bare (medians) at 1.2 or less. Counters: bare_ms, program_ms, ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

// Starts `argv` with `env`, standard output on a pipe, standard error to /dev/null.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd = -1) {
  int pipe_fds[2];
  // Close-on-exec: only the duplicate made for the child survives into it.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], keep_fd >= 0 ? keep_fd : STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (keep_fd >= 0) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child child;
  const int rc = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  child.out = pipe_fds[0];
  return child;
}

// Reads one line (without the newline) from `fd`; empty at end of file.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line.push_back(c);
  return line;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

void stop(Child& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
  }
  if (child.out >= 0) {
    close(child.out);
    child.out = -1;
  }
}

// Xvfb and a session bus of our own, and the environment the measured programs run in.
class Desktop {
 public:
  Desktop() {
    char pattern[] = "/tmp/tallyvane-startup.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    std::vector<std::string> base_env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
          name.rfind("TALLYVANE_", 0) == 0 || name == "QT_QPA_PLATFORM" || name == "XDG_RUNTIME_DIR" ||
          name == "OPENAI_API_KEY") {
        continue;
      }
      base_env.push_back(entry);
    }

    // Xvfb picks a free display and writes its number to the given descriptor.
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, base_env, 3);
    const std::string display = read_line(xvfb_.out);
    if (display.empty())
      throw std::runtime_error("Xvfb did not start (is xvfb installed?)");
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, base_env);
    const std::string bus = read_line(bus_.out);
    if (bus.empty())
      throw std::runtime_error("dbus-daemon did not start");

    env_ = base_env;
    env_.push_back("DISPLAY=:" + display);
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    env_.push_back("QT_QPA_PLATFORM=xcb");
    env_.push_back("XDG_RUNTIME_DIR=" + (folder_ / "runtime").string());
    env_.push_back("TALLYVANE_HOME=" + (folder_ / "home").string());
    // A closed local port: a lookup that slipped in would fail at once instead of going out.
    env_.push_back("TALLYVANE_YAHOO_BASE_URL=http://127.0.0.1:9");
    env_.push_back("OPENAI_BASE_URL=http://127.0.0.1:9");
    env_.push_back("TALLYVANE_FIRST_FRAME_PROBE=exit");
  }

  ~Desktop() {
    stop(bus_);
    stop(xvfb_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Milliseconds from exec to the first painted frame of `program`.
  double first_frame_ms(const std::string& program) const {
    const long long start = steady_now_ns();
    Child child = spawn({program}, env_);
    const std::string output = read_all(child.out);
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    const auto at = output.find("first-frame ");
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error(program + " reported no first frame");
    }
    const long long frame = std::stoll(output.substr(at + 12));
    return static_cast<double>(frame - start) / 1e6;
  }

 private:
  fs::path folder_;
  Child xvfb_;
  Child bus_;
  std::vector<std::string> env_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_FirstFrame(benchmark::State& state) {
  std::optional<Desktop> desktop;
  try {
    desktop.emplace();
    // First runs: the program creates and seeds its database; both warm the file cache.
    desktop->first_frame_ms(TALLYVANE_PROGRAM);
    desktop->first_frame_ms(TALLYVANE_BARE_WINDOW);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  std::vector<double> bare;
  std::vector<double> program;
  bool program_first = false;
  for (auto _ : state) {
    // Alternate which one goes first, so that neither always follows the other.
    program_first = !program_first;
    try {
      if (program_first) {
        program.push_back(desktop->first_frame_ms(TALLYVANE_PROGRAM));
        bare.push_back(desktop->first_frame_ms(TALLYVANE_BARE_WINDOW));
      } else {
        bare.push_back(desktop->first_frame_ms(TALLYVANE_BARE_WINDOW));
        program.push_back(desktop->first_frame_ms(TALLYVANE_PROGRAM));
      }
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    state.SetIterationTime(program.back() / 1000.0);
  }
  state.counters["bare_ms"] = median(bare);
  state.counters["program_ms"] = median(program);
  state.counters["ratio"] = median(program) / median(bare);
}

BENCHMARK(BM_FirstFrame)->Name("FirstFrame")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
