// The whole program with an OpenAI key in the keyring and another in the environment: every page
// is opened, the insights are generated through the OpenAI look-alike (accepted once, refused with
// a 401 once), and neither key may turn up in anything the program leaves behind or shows.
// Runs in run_with_keyring.sh's private keyring, like the other keyring tests.
#include "app/platform/credential_store.h"
#include "support/core/fake_services_process.h"
#include "support/core/tool_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tallyvane {
namespace {

const QString KEYRING_CANARY = QStringLiteral("sk-canary-keyring-5Rf8Lq2Wz9Xc");
const QString ENVIRONMENT_CANARY = QStringLiteral("sk-canary-env-7Tb3Mv6Hn1Yd");
const QStringList EVERY_PAGE = {QStringLiteral("Dashboard"),    QStringLiteral("AI Insights"),
                                QStringLiteral("Transactions"), QStringLiteral("Positions"),
                                QStringLiteral("Exposure"),     QStringLiteral("Allocation"),
                                QStringLiteral("Settings")};

// Every file under the folder (database with its WAL, logs, caches, page JSON and pictures) that
// contains the text, raw or as it would be written in JSON.
QStringList files_containing(const QString& folder, const QString& text) {
  QStringList found;
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) {
      found << path;
    }
  }
  return found;
}

class CanaryScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("TALLYVANE_KEYRING_TEST") != QLatin1String("private")) {
      GTEST_SKIP() << "needs run_with_keyring.sh (TALLYVANE_KEYRING_TEST=private)";
    }
    ASSERT_TRUE(home_.isValid() && out_.isValid());
  }

  ToolRun run_every_page(const QString& out_name, const QString& environment_key) {
    QProcessEnvironment env = isolated_tool_environment(home_.path(), fake_.base_url());
    env.insert(QStringLiteral("OPENAI_BASE_URL"), fake_.base_url() + QStringLiteral("/v1"));
    if (!environment_key.isEmpty()) {
      env.insert(QStringLiteral("OPENAI_API_KEY"), environment_key);
    }
    QStringList arguments{QStringLiteral("--out"),   QDir(out_.path()).filePath(out_name), QStringLiteral("--timeout"),
                          QStringLiteral("120"),     QStringLiteral("--llm-provider"),     QStringLiteral("openai"),
                          QStringLiteral("--click"), QStringLiteral("Generate Insights")};
    for (const QString& page : EVERY_PAGE) {
      arguments << QStringLiteral("--page") << page;
    }
    return run_tool(page_shots_path(), arguments, env, 300000);
  }

  QString page_text(const QString& out_name, const QString& page) const {
    QFile file(QDir(QDir(out_.path()).filePath(out_name)).filePath(page + QStringLiteral(".json")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QTemporaryDir home_;
  QTemporaryDir out_;
  // The look-alike accepts only the keyring's key: the environment's gets its 401.
  FakeServicesProcess fake_{{QStringLiteral("--openai-key"), KEYRING_CANARY}};
};

TEST_F(CanaryScanTest, NeitherKeyLeavesTheKeyringOrTheEnvironment) {
  KeychainCredentialStore store;
  store.write_api_key(KEYRING_CANARY);

  const ToolRun from_keyring = run_every_page(QStringLiteral("keyring"), QString());
  ASSERT_TRUE(from_keyring.finished && from_keyring.exit_code == 0) << from_keyring.output.toStdString();
  // The key really went out: the insights came from the look-alike.
  EXPECT_TRUE(page_text(QStringLiteral("keyring"), QStringLiteral("AI Insights")).contains(QStringLiteral("OpenAI")))
      << page_text(QStringLiteral("keyring"), QStringLiteral("AI Insights")).toStdString();

  const ToolRun from_environment = run_every_page(QStringLiteral("environment"), ENVIRONMENT_CANARY);
  ASSERT_TRUE(from_environment.finished && from_environment.exit_code == 0) << from_environment.output.toStdString();
  EXPECT_TRUE(page_text(QStringLiteral("environment"), QStringLiteral("AI Insights")).contains(QStringLiteral("401")))
      << page_text(QStringLiteral("environment"), QStringLiteral("AI Insights")).toStdString();

  store.delete_api_key();
  for (const QString& canary : {KEYRING_CANARY, ENVIRONMENT_CANARY}) {
    EXPECT_EQ(files_containing(home_.path(), canary), QStringList()) << canary.toStdString();
    EXPECT_EQ(files_containing(out_.path(), canary), QStringList()) << canary.toStdString();
    EXPECT_FALSE(from_keyring.output.contains(canary)) << canary.toStdString();
    EXPECT_FALSE(from_environment.output.contains(canary)) << canary.toStdString();
  }
}

}  // namespace
}  // namespace tallyvane
