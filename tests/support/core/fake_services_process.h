#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tallyvane {

// Runs the fake_services tool on a free 127.0.0.1 port for the lifetime of the object.
// The constructor throws std::runtime_error when the tool does not start or reports no port.
class FakeServicesProcess {
 public:
  explicit FakeServicesProcess(const QStringList& extra_arguments = {});
  ~FakeServicesProcess();
  FakeServicesProcess(const FakeServicesProcess&) = delete;
  FakeServicesProcess& operator=(const FakeServicesProcess&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", the value for TALLYVANE_YAHOO_BASE_URL.
  QString base_url() const;

  // Path of the tool in the build tree.
  static QString executable_path();

 private:
  QProcess process_;
  int port_ = 0;
};

}  // namespace tallyvane
