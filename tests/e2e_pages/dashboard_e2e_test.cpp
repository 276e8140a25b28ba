// Starts page_shots over a fresh home with the example portfolio, against the local fake services
// (healthy, failing for one symbol, or unreachable), and checks the dashboard from its JSON.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "app/services/history_service.h"
#include "app/utils/decimal.h"
#include "support/core/fake_services_process.h"
#include "support/core/tool_run.h"

namespace tallyvane {
namespace {

// Runs page_shots as a separate process, then compares the Dashboard's JSON with the Positions
// JSON from the same run and with the snapshots in the home's database. A test calls shoot()
// first, because metrics(), status_lines(), chart() and positions_total() read the JSON it leaves
// in dashboard_ and positions_. The tests differ in how the market service behaves, which decides
// whether a seventh snapshot is stored and what the status line says.
const QString PAGE_SHOTS = page_shots_path();
// Snapshots in the example home before a live update adds its own. A complete update makes it 7; a
// partial or failed one must leave it at 6.
constexpr std::size_t EXAMPLE_SNAPSHOTS = 6;

// googletest builds a new fixture object for each test, so each one has its own home folder and no
// snapshot carries over from another test.
class DashboardEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(PAGE_SHOTS).isExecutable()) << "build page_shots first";
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(out_.isValid());
  }

  // One page_shots run of the Dashboard and Positions pages against `market_url`.
  void shoot(const QString& market_url) {
    const ToolRun run = run_page_shots(home_.path(), out_.path(), {"Dashboard", "Positions"}, market_url);
    const QString& output = run.output;
    // An ASSERT leaves only shoot(), with the page JSON still null. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, which ends the test before at() throws on that null value.
    ASSERT_TRUE(run.finished) << output.toStdString();
    ASSERT_TRUE(run.normal_exit) << output.toStdString();
    ASSERT_EQ(run.exit_code, 0) << output.toStdString();
    // Qt prints this text when a QThread object is destroyed while its thread still runs, so the
    // output is searched as well as the exit code.
    EXPECT_FALSE(output.contains("Destroyed while thread")) << output.toStdString();
    dashboard_ = read_page("Dashboard");
    positions_ = read_page("Positions");
  }

  nlohmann::json read_page(const QString& name) const { return read_page_json(out_.path(), name); }

  // Reads the database file that page_shots used. The tests take back() as the newest entry, so
  // they depend on the history being ordered oldest first.
  std::vector<PortfolioSnapshot> stored_snapshots() const {
    const DatabaseEngine database(QDir(home_.path()).filePath("data/portfolio_app.db"));
    return get_portfolio_history(database);
  }

  // Metric values by their card titles.
  std::map<std::string, std::string> metrics() const {
    std::map<std::string, std::string> values;
    // Remembers the last title seen, because a value label does not name its card. The pairing
    // needs each title to come before its value in the label list.
    std::string title;
    for (const auto& label : dashboard_.at("labels")) {
      if (label.at("role") == "metricTitle") {
        title = label.at("text");
      } else if (label.at("role") == "metricValue") {
        values[title] = label.at("text");
      }
    }
    return values;
  }

  std::vector<std::string> status_lines() const {
    std::vector<std::string> lines;
    for (const auto& label : dashboard_.at("labels")) {
      if (label.at("role") == "statusInfo")
        lines.push_back(label.at("text"));
    }
    return lines;
  }

  const nlohmann::json& chart(const std::string& name) const {
    for (const auto& chart : dashboard_.at("charts")) {
      if (chart.at("name") == name)
        return chart;
    }
    // The function returns a reference, so the fallback must outlive the call. A later at() on
    // this empty object throws, which googletest also reports as a failure.
    static const nlohmann::json none = nlohmann::json::object();
    ADD_FAILURE() << "no chart " << name;
    return none;
  }

  // Sum of one Positions column, as the Positions page shows it.
  Decimal positions_total(int column) const {
    Decimal total(0);
    for (const auto& row : positions_.at("tables").at(0).at("rows")) {
      // Adds the cell texts as Decimal, so the sum carries no binary rounding error from doubles
      // and can be compared to the cent.
      total += Decimal::from_string(row.at(column).get<std::string>());
    }
    return total;
  }

  QTemporaryDir home_;
  QTemporaryDir out_;
  nlohmann::json dashboard_;
  nlohmann::json positions_;
};

TEST_F(DashboardEndToEnd, LiveTotalsMatchThePositionsAndAreStoredOnce) {
  FakeServicesProcess fake;
  ASSERT_NO_FATAL_FAILURE(shoot(fake.base_url()));
  EXPECT_TRUE(dashboard_.at("message_boxes").empty()) << dashboard_.at("message_boxes").dump();
  EXPECT_EQ(dashboard_.at("settled"), true);

  const auto values = metrics();
  // Column 4 is the invested amount, 6 the market value and 7 the unrealized profit or loss.
  EXPECT_EQ(values.at("Total Invested Capital"), positions_total(4).to_fixed(2));
  EXPECT_EQ(values.at("Current Market Value"), positions_total(6).to_fixed(2));
  EXPECT_EQ(values.at("Total Unrealized P/L"), positions_total(7).to_fixed(2));
  // The percentage comes from the two totals, not from averaging the rows: 30 gained on 200
  // invested is 30 / 200 * 100, shown as "15.00%".
  const Decimal percent = positions_total(7) / positions_total(4) * Decimal(100);
  EXPECT_EQ(values.at("Total Unrealized P/L %"), percent.to_fixed(2) + "%");
  EXPECT_EQ(values.at("Total Transactions"), "10");
  EXPECT_EQ(values.at("Total Positions"), "10");
  EXPECT_EQ(values.at("Distinct Symbols"), "10");

  const auto lines = status_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Reporting Currency: USD");
  // rfind with position 0 can match only at the start, so a result of 0 means the line begins with
  // this text.
  EXPECT_EQ(lines[1].rfind("Live market data updated at ", 0), 0u) << lines[1];

  const auto snapshots = stored_snapshots();
  ASSERT_EQ(snapshots.size(), EXAMPLE_SNAPSHOTS + 1);
  const PortfolioSnapshot& newest = snapshots.back();
  // The snapshot keeps its total as a double, so both sides are compared as text with two
  // decimals.
  EXPECT_EQ(Decimal::from_double(newest.total_value).to_fixed(2), values.at("Current Market Value"));
  // The time in the status line must be the stored snapshot's own timestamp, not a second reading
  // of the clock.
  EXPECT_EQ(lines[1],
            "Live market data updated at " + newest.timestamp.toString("yyyy-MM-dd HH:mm:ss").toStdString() + ".");

  const auto& history = chart("portfolio_history_chart");
  ASSERT_EQ(history.at("state"), "drawn");
  const auto& line = history.at("series").at(0);
  EXPECT_EQ(line.at("kind"), "line");
  EXPECT_EQ(line.at("count"), EXAMPLE_SNAPSHOTS + 1);
  // Each point is a pair with the time first, so the last point's element 0 must be the snapshot
  // just stored.
  EXPECT_EQ(line.at("points").back().at(0), newest.timestamp.toString("yyyy-MM-dd HH:mm:ss").toStdString());
  EXPECT_EQ(history.at("texts").size(), EXAMPLE_SNAPSHOTS + 1) << "seven points carry value labels";
  EXPECT_EQ(history.at("y_label"), "Portfolio Value (USD)");

  const auto& top = chart("top_positions_chart");
  ASSERT_EQ(top.at("state"), "drawn");
  EXPECT_EQ(top.at("x_ticks").size(), 5u);
  EXPECT_EQ(top.at("series").at(0).at("count"), 5);
  // The bars are the five largest market values of the Positions page, largest first.
  std::vector<std::pair<double, std::string>> values_by_symbol;
  for (const auto& row : positions_.at("tables").at(0).at("rows")) {
    values_by_symbol.emplace_back(std::stod(row.at(6).get<std::string>()), row.at(0).get<std::string>());
  }
  // A stable sort keeps the table's order for equal market values, so ties have one expected
  // order.
  std::stable_sort(values_by_symbol.begin(), values_by_symbol.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(top.at("x_ticks").at(i), values_by_symbol[i].second) << i;
  }
}

TEST_F(DashboardEndToEnd, OneFailingSymbolShowsPartialTotalsAndStoresNothing) {
  // KO is the only symbol made to fail, with status 500; the other nine still get prices.
  FakeServicesProcess fake({"--status", "KO=500"});
  ASSERT_NO_FATAL_FAILURE(shoot(fake.base_url()));
  EXPECT_TRUE(dashboard_.at("message_boxes").empty());
  const auto lines = status_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Live update incomplete: KO (no price). Updated at ", 0), 0u) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" without it, so no snapshot was stored.")) << lines[1];
  // A total without KO would look like a drop in the history, so the count must stay at six.
  EXPECT_EQ(stored_snapshots().size(), EXAMPLE_SNAPSHOTS);
  // The shown total covers the nine priced positions.
  const auto values = metrics();
  // Checks only that the placeholder was replaced by a figure, not which figure it is.
  EXPECT_NE(values.at("Current Market Value"), "Updating...");
  EXPECT_EQ(chart("top_positions_chart").at("state"), "drawn");
  EXPECT_EQ(chart("portfolio_history_chart").at("series").at(0).at("count"), EXAMPLE_SNAPSHOTS);
}

TEST_F(DashboardEndToEnd, UnreachableMarketServiceStoresNothing) {
  // A loopback port where no service is expected to listen, so price requests fail without leaving
  // the machine.
  ASSERT_NO_FATAL_FAILURE(shoot("http://127.0.0.1:9"));
  EXPECT_TRUE(dashboard_.at("message_boxes").empty());
  const auto lines = status_lines();
  ASSERT_EQ(lines.size(), 2u);
  // No price at all: the figures of the newest stored snapshot stay, and the line says so.
  const PortfolioSnapshot newest = stored_snapshots().back();
  const std::string newest_at = newest.timestamp.toString("yyyy-MM-dd HH:mm:ss").toStdString();
  EXPECT_EQ(lines[1].rfind("Live update failed: no price arrived for ", 0), 0u) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(". Showing the figures from " + newest_at + "; no snapshot was stored.")) << lines[1];
  const auto values = metrics();
  EXPECT_EQ(values.at("Current Market Value"), Decimal::from_double(newest.total_value).to_fixed(2));
  EXPECT_NE(values.at("Total Unrealized P/L"), "Updating...");
  EXPECT_NE(values.at("Total Invested Capital"), "Updating...");
  EXPECT_EQ(stored_snapshots().size(), EXAMPLE_SNAPSHOTS);
  // When no chart is drawn, "state" holds the message shown in its place.
  EXPECT_EQ(chart("top_positions_chart").at("state"), "Live position chart could not be updated yet");
  // The history chart needs only stored snapshots, so it still has its six points without any
  // price.
  EXPECT_EQ(chart("portfolio_history_chart").at("series").at(0).at("count"), EXAMPLE_SNAPSHOTS);
}

}  // namespace
}  // namespace tallyvane
