// The offline demo's home: the example portfolio with a London share bought in pounds and quoted in
// pence, and a Copenhagen one in kroner, shown on the Positions page in pounds against fake_services.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/core/fake_services_process.h"
#include "support/core/sql.h"
#include "support/core/tool_run.h"

namespace tallyvane {
namespace {

QString demo_home_path() { return QDir(QStringLiteral(TALLYVANE_TOOLS_BIN_DIR)).filePath(QStringLiteral("demo_home")); }

// The Positions table's rows by symbol, each a map from column header to cell text.
std::map<std::string, std::map<std::string, std::string>> position_rows(const nlohmann::json& page) {
  std::map<std::string, std::map<std::string, std::string>> rows;
  for (const auto& table : page.at("tables")) {
    const auto& headers = table.at("headers");
    for (const auto& row : table.at("rows")) {
      std::map<std::string, std::string> cells;
      for (std::size_t column = 0; column < headers.size() && column < row.size(); ++column) {
        cells[headers[column].get<std::string>()] = row[column].get<std::string>();
      }
      rows[row.at(0).get<std::string>()] = cells;
    }
    break;  // the open positions
  }
  return rows;
}

TEST(DemoHome, LondonAndCopenhagenHoldingsAreValuedInPounds) {
  ASSERT_TRUE(QFileInfo(demo_home_path()).isExecutable()) << "build demo_home first";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  FakeServicesProcess fake;
  const QProcessEnvironment environment = isolated_tool_environment(home.path(), fake.base_url());

  const ToolRun seeded = run_tool(demo_home_path(), {}, environment, 60'000);
  ASSERT_TRUE(seeded.succeeded()) << seeded.output.toStdString();
  const QString database = QDir(home.path()).filePath(QStringLiteral("data/portfolio_app.db"));
  const auto count = [&] { return count_rows("transaction", database); };
  const int rows = count();
  EXPECT_EQ(rows, 12) << "the ten example buys and the two demo ones";
  // A second run leaves an existing database alone.
  const ToolRun again = run_tool(demo_home_path(), {}, environment, 60'000);
  ASSERT_TRUE(again.succeeded()) << again.output.toStdString();
  EXPECT_EQ(count(), rows);

  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const ToolRun shots = run_page_shots(home.path(), out.path(), {QStringLiteral("Positions")}, fake.base_url(),
                                       {QStringLiteral("--reporting-currency"), QStringLiteral("GBP")});
  ASSERT_TRUE(shots.succeeded()) << shots.output.toStdString();
  QFile file(QDir(out.path()).filePath(QStringLiteral("Positions.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto positions = position_rows(nlohmann::json::parse(file.readAll().toStdString()));

  // fake_services: VOD.L 72.50 pence, NOVO-B.CO 640 kroner, GBPUSD=X 1.28, USDDKK=X 6.4, and no
  // krone-pound pair, so a krone is 1 / 6.4 / 1.28 = 0.1220703125 pounds.
  ASSERT_TRUE(positions.count("VOD.L") && positions.count("NOVO-B.CO"));
  const auto& london = positions.at("VOD.L");
  EXPECT_EQ(london.at("Total Invested (GBP)"), "109.95");  // 150 x 0.70 + 4.95, in pounds already
  EXPECT_EQ(london.at("Latest Price (GBP)"), "0.72");      // 0.725, half to even
  EXPECT_EQ(london.at("Market Value (GBP)"), "108.75");
  EXPECT_EQ(london.at("Unrealized P/L (GBP)"), "-1.20");
  const auto& copenhagen = positions.at("NOVO-B.CO");
  EXPECT_EQ(copenhagen.at("Total Invested (GBP)"), "897.09");  // (12 x 610 + 29) x 0.1220703125
  EXPECT_EQ(copenhagen.at("Latest Price (GBP)"), "78.12");     // 640 x 0.1220703125 = 78.125, half to even
  EXPECT_EQ(copenhagen.at("Market Value (GBP)"), "937.50");
}

}  // namespace
}  // namespace tallyvane
