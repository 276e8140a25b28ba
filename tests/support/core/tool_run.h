#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

namespace tallyvane {

// How a run of one of the built tools (page_shots, the program itself) ended.
struct ToolRun {
  bool finished = false;     // false: killed at the timeout
  bool normal_exit = false;  // false: crashed
  int exit_code = -1;
  QString output;  // stdout and stderr, merged

  bool succeeded() const { return finished && normal_exit && exit_code == 0; }
  // The exit code, or -1 when the run was killed or crashed.
  int code() const { return finished && normal_exit ? exit_code : -1; }
};

// A port nothing listens on: a lookup sent there fails at once instead of leaving the machine.
inline const QString CLOSED_LOCAL_URL = QStringLiteral("http://127.0.0.1:9");

// The environment of an isolated run: its own home, no database path or API key from the caller,
// offscreen windows, market data from `market_url` and the OpenAI look-alike on a closed port.
QProcessEnvironment isolated_tool_environment(const QString& home, const QString& market_url = CLOSED_LOCAL_URL);

// Runs `program` to the end (killing it after `timeout_ms`).
ToolRun run_tool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 int timeout_ms);

// Path of the page_shots tool in the build tree.
QString page_shots_path();

// One page_shots run of `pages` into `out_folder` over `home`, with market data from `market_url`.
ToolRun run_page_shots(const QString& home, const QString& out_folder, const QStringList& pages,
                       const QString& market_url = CLOSED_LOCAL_URL, const QStringList& extra_arguments = {});

// `<name>.json` written by page_shots into `folder`; an empty object (and a test failure) when missing.
nlohmann::json read_page_json(const QString& folder, const QString& name);

// Runs the event loop until `done` holds; false when `timeout_ms` passed first.
bool process_until(const std::function<bool()>& done, int timeout_ms = 10000);

}  // namespace tallyvane
