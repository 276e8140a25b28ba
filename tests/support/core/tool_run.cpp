/*
 * Runs built tools as child processes and collects how they ended and what they printed.
 * run_page_shots puts together the arguments and the isolated environment and leaves the run
 * itself to run_tool; read_page_json then picks up the result. process_until is separate: it
 * drives the event loop of the test's own process.
 */
#include "support/core/tool_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace tallyvane {

// Starts from the caller's environment, so whatever is not replaced or removed here still reaches
// the tool.
QProcessEnvironment isolated_tool_environment(const QString& home, const QString& market_url) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TALLYVANE_HOME"), home);
  env.remove(QStringLiteral("TALLYVANE_DB_PATH"));
  env.remove(QStringLiteral("OPENAI_API_KEY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TALLYVANE_YAHOO_BASE_URL"), market_url);
  env.insert(QStringLiteral("OPENAI_BASE_URL"), CLOSED_LOCAL_URL);
  return env;
}

ToolRun run_tool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 int timeout_ms) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  ToolRun run;
  // Also false when the program could not be started, not only at the timeout.
  run.finished = process.waitForFinished(timeout_ms);
  if (!run.finished) {
    process.kill();
    // Waits for the killed process to be gone, so that its exit status and remaining output can be
    // read.
    process.waitForFinished();
  }
  run.normal_exit = process.exitStatus() == QProcess::NormalExit;
  run.exit_code = process.exitCode();
  run.output = QString::fromUtf8(process.readAll());
  return run;
}

QString page_shots_path() { return QStringLiteral(TALLYVANE_TOOLS_BIN_DIR) + QStringLiteral("/page_shots"); }

ToolRun run_page_shots(const QString& home, const QString& out_folder, const QStringList& pages,
                       const QString& market_url, const QStringList& extra_arguments) {
  QStringList arguments{QStringLiteral("--out"), out_folder};
  for (const QString& page : pages) {
    // The option is repeated for each page: two pages a and b give --page a --page b.
    arguments << QStringLiteral("--page") << page;
  }
  arguments << QStringLiteral("--timeout") << QStringLiteral("120");
  return run_tool(page_shots_path(), arguments + extra_arguments, isolated_tool_environment(home, market_url), 240000);
}

nlohmann::json read_page_json(const QString& folder, const QString& name) {
  QFile file(QDir(folder).filePath(name + QStringLiteral(".json")));
  // A missing file is a non-fatal failure and the test goes on; a file with malformed JSON throws
  // from parse() instead.
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "missing " << name.toStdString() << ".json";
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(file.readAll().toStdString());
}

bool process_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds succeeds without running
  // any events.
  while (!done()) {
    if (timer.elapsed() > timeout_ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace tallyvane
