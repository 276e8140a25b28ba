#include "support/core/sql.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace tallyvane {
namespace {

const QString WRITER = QStringLiteral(TALLYVANE_TOOLS_BIN_DIR "/durability_writer");

// Two copies of the program starting at the same moment on a new home: both start (neither
// reports a failed initialisation) and the example goes in once. A new file every round.
TEST(StartRace, TwoProcessesOnANewFileBothStartAndSeedOnce) {
  constexpr int ROUNDS = 24;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const QString path = folder.filePath(QStringLiteral("race%1.db").arg(round));
    std::array<std::unique_ptr<QProcess>, 2> starts;
    for (auto& start : starts) {
      start = std::make_unique<QProcess>();
      start->setProcessChannelMode(QProcess::MergedChannels);
      // No rounds: the start-up alone, then the writer exits.
      start->start(WRITER, {path, QStringLiteral("R"), QStringLiteral("0")});
    }
    int seeded = 0;
    for (auto& start : starts) {
      ASSERT_TRUE(start->waitForFinished(60000));
      const QString output = QString::fromUtf8(start->readAll());
      EXPECT_EQ(start->exitCode(), 0) << output.toStdString();
      EXPECT_TRUE(output.startsWith(QStringLiteral("initialized Initialized successfully"))) << output.toStdString();
      seeded += output.contains(QStringLiteral("with example data")) ? 1 : 0;
    }
    EXPECT_EQ(seeded, 1);
    EXPECT_EQ(count_rows("transaction", path), 10);
    EXPECT_EQ(count_rows("portfolio_snapshot", path), 6);
    if (HasFailure()) {
      return;
    }
  }
}

}  // namespace
}  // namespace tallyvane
