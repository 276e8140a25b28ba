/*
 * Starts the fake_services tool as a child process and finds out which port it took. The
 * constructor passes port 0 and reads the tool's standard output until a PORT= line arrives, so it
 * returns only once that line has been read. The destructor stops the child.
 */
#include "support/core/fake_services_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <stdexcept>

namespace tallyvane {

QString FakeServicesProcess::executable_path() {
  return QStringLiteral(TALLYVANE_TOOLS_BIN_DIR) + QStringLiteral("/fake_services");
}

FakeServicesProcess::FakeServicesProcess(const QStringList& extra_arguments) {
  const QString program = executable_path();
  if (!QFileInfo(program).isExecutable()) {
    throw std::runtime_error("fake_services is not built: " + program.toStdString());
  }
  // Only standard error is passed through to the test's output; standard output stays readable
  // here for the PORT= line.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra_arguments);
  if (!process_.waitForStarted(10000)) {
    throw std::runtime_error("fake_services did not start: " + process_.errorString().toStdString());
  }
  QByteArray output;
  const QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    // canReadLine comes first because waitForReadyRead waits for new data and would not report a
    // line that is already buffered.
    if (process_.canReadLine() || process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("PORT=")) {
          // Drops the five characters of "PORT=", so "PORT=40123" gives 40123.
          port_ = line.mid(5).toInt();
          return;
        }
      }
    } else if (process_.state() != QProcess::Running) {
      break;
    }
  }
  // The destructor does not run when a constructor throws, so the child has to be ended here.
  process_.kill();
  process_.waitForFinished(5000);
  throw std::runtime_error("fake_services reported no port");
}

FakeServicesProcess::~FakeServicesProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
}

QString FakeServicesProcess::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

}  // namespace tallyvane
