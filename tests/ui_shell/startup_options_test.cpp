/*
 * Runs the built program as a child process, once per print-and-exit option, and judges it from
 * outside. Each run gets a copied environment stripped of both display variables and a home path
 * that does not exist yet, then must exit normally with code 0, print the expected start, leave
 * standard error empty and create no home folder.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallyvane {
namespace {

const QString PROGRAM = QStringLiteral(TALLYVANE_TOOLS_BIN_DIR "/../tallyvane");

// --version and --help must answer without a display and without starting anything: with no X
// server to reach, any attempt to open a window would fail the run.
TEST(StartupOptions, PrintAndExitWithoutDisplayOrFolders) {
  ASSERT_TRUE(QFileInfo(PROGRAM).isExecutable()) << "build the tallyvane target first";
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  // Only the parent is created, so the path is absent until a run makes it. The cases share it: a
  // folder made by one would fail the later ones too.
  const QString home = QDir(parent.path()).filePath(QStringLiteral("home"));

  struct Case {
    QString argument;
    QString expected_start;
  };
  const Case cases[] = {
      {QStringLiteral("--version"), QStringLiteral("Tallyvane " TALLYVANE_PROJECT_VERSION "\n")},
      {QStringLiteral("-v"), QStringLiteral("Tallyvane " TALLYVANE_PROJECT_VERSION "\n")},
      {QStringLiteral("--help"), QStringLiteral("Usage: tallyvane")},
      {QStringLiteral("-h"), QStringLiteral("Usage: tallyvane")},
  };
  for (const Case& c : cases) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Overrides an inherited value such as offscreen, under which a window could open without a
    // display and go unnoticed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TALLYVANE_HOME"), home);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(PROGRAM, {c.argument});
    ASSERT_TRUE(process.waitForFinished(30000)) << c.argument.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.argument.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << c.argument.toStdString();
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.startsWith(c.expected_start)) << c.argument.toStdString() << ": " << output.toStdString();
    EXPECT_TRUE(process.readAllStandardError().isEmpty()) << c.argument.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home)) << c.argument.toStdString() << " created the home folder";
  }
}

}  // namespace
}  // namespace tallyvane
