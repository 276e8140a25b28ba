/*
 * Checks that a database file has one holder at a time, marked by a lock file beside it, and that
 * a later start can ask the holder to show its window. The fixture supplies a temporary folder, a
 * database path inside it and a recorder for message boxes. Most steps play both starts in this
 * one process: one guard claims, another is refused and asks, and the request surfaces as
 * show_requested once events run. The last test uses the real program instead, since a crash needs
 * a process that can be killed.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include <sys/stat.h>

#include "app/ui/instance_guard.h"
#include "support/core/tool_run.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {
namespace {

using Claim = InstanceGuard::Claim;

// The macro is a string literal set at build time, so the pieces join into one path: the program
// sits one folder above the tools.
const QString PROGRAM = QStringLiteral(TALLYVANE_TOOLS_BIN_DIR "/../tallyvane");

// Every entry of a folder with its size and modification time: what a write would change.
QStringList folder_state(const QString& folder) {
  QStringList state;
  // Hidden entries count too, and sorting by name lets two states be compared as plain lists.
  for (const QFileInfo& entry :
       QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    state << entry.fileName() + QLatin1Char(' ') + QString::number(entry.size()) + QLatin1Char(' ') +
                 QString::number(entry.lastModified().toMSecsSinceEpoch());
  }
  return state;
}

class InstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Only the path is composed; no database file is made, which lets the first test check that
    // claiming makes none either.
    database_path = QDir(folder.path()).filePath(QStringLiteral("portfolio_app.db"));
  }

  QTemporaryDir folder;
  QString database_path;
  RecordingBoxes boxes;
};

TEST_F(InstanceGuardTest, ASecondStartFindsTheFirstWritesNothingAndBringsItToTheFront) {
  InstanceGuard first(database_path);
  ASSERT_EQ(first.claim(), Claim::Acquired);
  QSignalSpy shown(&first, &InstanceGuard::show_requested);
  // Taken after the first claim, so the holder's own lock file is already part of the state and
  // only the second start can change it.
  const QStringList before = folder_state(folder.path());

  InstanceGuard second(database_path);
  EXPECT_EQ(second.claim(), Claim::HeldElsewhere);
  EXPECT_TRUE(second.ask_holder_to_show());
  // The holder lives in this process too, so its signal can need the event loop to run before the
  // spy counts it.
  EXPECT_TRUE(process_until([&] { return shown.count() == 1; }));
  EXPECT_EQ(folder_state(folder.path()), before);
  EXPECT_FALSE(QFileInfo::exists(database_path));
}

TEST_F(InstanceGuardTest, TheSameFileUnderAnotherNameIsHeldToo) {
  const QString link = QDir(folder.path()).filePath(QStringLiteral("through-link"));
  // The link points at the folder that contains it, so through-link/portfolio_app.db leads back to
  // the same database path.
  ASSERT_TRUE(QFile::link(folder.path(), link));
  InstanceGuard first(database_path);
  ASSERT_EQ(first.claim(), Claim::Acquired);
  for (const QString& name :
       {link + QStringLiteral("/portfolio_app.db"), folder.path() + QStringLiteral("/./portfolio_app.db"),
        QDir::current().relativeFilePath(database_path)}) {
    InstanceGuard second(name);
    EXPECT_EQ(second.claim(), Claim::HeldElsewhere) << name.toStdString();
  }
  // Another file is another database.
  InstanceGuard other(QDir(folder.path()).filePath(QStringLiteral("other.db")));
  EXPECT_EQ(other.claim(), Claim::Acquired);
}

TEST_F(InstanceGuardTest, ALockHeldForLongStaysHeldAndAReleasedOneIsFree) {
  // Held by pointer so the test can destroy the first guard while the second lives on.
  auto first = std::make_unique<InstanceGuard>(database_path);
  ASSERT_EQ(first->claim(), Claim::Acquired);
  {
    // A window open since yesterday: its lock is old, its process alive.
    QFile lock(first->lock_path());
    // ReadWrite does not truncate, so the holder's details stay in the lock file and only its time
    // changes.
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
  }
  InstanceGuard second(database_path);
  EXPECT_EQ(second.claim(), Claim::HeldElsewhere);

  first.reset();
  EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("portfolio_app.db.instance.lock"))));
  // A refused guard is not spent: the same object can claim again once the holder is gone.
  EXPECT_EQ(second.claim(), Claim::Acquired);
}

TEST_F(InstanceGuardTest, TheLockIsTheUsersAlone) {
  InstanceGuard first(database_path);
  ASSERT_EQ(first.claim(), Claim::Acquired);
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(first.lock_path()).constData(), &status), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner and nothing to
  // others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(InstanceGuardTest, TheNoticeNamesTheDatabaseAndOffersTheOpenWindow) {
  InstanceGuard first(database_path);
  ASSERT_EQ(first.claim(), Claim::Acquired);
  QWidget window;
  // Starting minimized makes being brought to the front visible as a change of state.
  window.showMinimized();
  QObject::connect(&first, &InstanceGuard::show_requested, &window, [&window] { bring_to_front(window); });

  struct Case {
    QMessageBox::StandardButton answer;
    bool brought_to_front;
  };
  // No comes first: after Yes the window is no longer minimized, and the check for No would fail.
  for (const Case& c : {Case{QMessageBox::No, false}, Case{QMessageBox::Yes, true}}) {
    SCOPED_TRACE(c.brought_to_front);
    boxes.boxes.clear();
    boxes.answers = {c.answer};
    InstanceGuard second(database_path);
    ASSERT_EQ(second.claim(), Claim::HeldElsewhere);
    EXPECT_EQ(answer_second_start(second), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, MessageBoxKind::Question);
    EXPECT_EQ(boxes.boxes[0].title, "Already Running");
    EXPECT_TRUE(boxes.boxes[0].text.contains(database_path)) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].default_button, QMessageBox::Yes);
    if (c.brought_to_front) {
      EXPECT_TRUE(process_until([&] { return !window.isMinimized(); }));
    } else {
      // Gives a request sent by mistake the chance to arrive before the window is checked.
      QCoreApplication::processEvents();
      EXPECT_TRUE(window.isMinimized());
    }
  }
}

TEST_F(InstanceGuardTest, AHolderThatDoesNotAnswerIsReportedAsSuch) {
  // A holder without its socket (one whose listening failed): the second start says the window
  // could not be reached instead of claiming to have raised it.
  QLockFile holder(database_path + QStringLiteral(".instance.lock"));
  // Zero turns off expiry by age, so this lock does not become stale merely by getting old.
  holder.setStaleLockTime(0);
  ASSERT_TRUE(holder.tryLock(0));
  InstanceGuard second(database_path);
  ASSERT_EQ(second.claim(), Claim::HeldElsewhere);
  EXPECT_FALSE(second.ask_holder_to_show());

  boxes.answers = {QMessageBox::Yes};
  EXPECT_EQ(answer_second_start(second), 0);
  // The question and then the warning. The direct call to ask_holder_to_show above added no box,
  // or there would be more than two.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].kind, MessageBoxKind::Warning);
  EXPECT_EQ(boxes.boxes[1].text, "The open window did not answer. Close it, then start Tallyvane again.");
}

// The program takes the lock before its window opens; killed, it leaves none that holds.
TEST(InstanceGuardProgram, TheProgramHoldsItsDatabaseAndACrashFreesIt) {
  ASSERT_TRUE(QFileInfo(PROGRAM).isExecutable()) << "build the tallyvane target first";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString database = home.path() + QStringLiteral("/data/portfolio_app.db");
  QProcess program;
  program.setProcessEnvironment(isolated_tool_environment(home.path()));
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(process_until([&] { return QFileInfo::exists(database + QStringLiteral(".instance.lock")); }, 60000));

  InstanceGuard second(database);
  EXPECT_EQ(second.claim(), Claim::HeldElsewhere);
  // Listening right after it took the lock: it answers once it is there.
  EXPECT_TRUE(process_until([&] { return second.ask_holder_to_show(); }, 60000));

  program.kill();  // SIGKILL: no clean-up runs
  ASSERT_TRUE(program.waitForFinished());
  // The kill leaves the lock file behind, so the next claim has to succeed by finding its process
  // dead, not by finding the file gone.
  EXPECT_TRUE(QFileInfo::exists(database + QStringLiteral(".instance.lock")));
  EXPECT_EQ(second.claim(), Claim::Acquired);
  // The crashed holder's socket is gone too: a later start reaches this one.
  QSignalSpy shown(&second, &InstanceGuard::show_requested);
  InstanceGuard third(database);
  ASSERT_EQ(third.claim(), Claim::HeldElsewhere);
  EXPECT_TRUE(third.ask_holder_to_show());
  EXPECT_TRUE(process_until([&] { return shown.count() == 1; }));
}

}  // namespace
}  // namespace tallyvane
