// Runs page_shots for the Allocation and Exposure pages against fake_services on 127.0.0.1, in USD
// and in EUR, and checks that every figure shown is what the analytics give for the example
// portfolio in the same home folder, valued against the same fake services.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/config/paths.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/services/settings_service.h"
#include "app/services/target_allocation_service.h"
#include "support/core/fake_services_process.h"
#include "support/core/scoped_env.h"
#include "support/core/tool_run.h"

namespace tallyvane {
namespace {

const QString PAGE_SHOTS = page_shots_path();

using Rows = std::vector<std::vector<std::string>>;

// Two decimals as text, the form in which the pages show amounts. The comparison is between
// strings, so a value of 12.5 has to read "12.50" on both sides.
std::string money(const Decimal& value) { return value.to_fixed(2); }
std::string percent(const Decimal& value) { return value.to_fixed(2) + "%"; }

// Figures are held as finished cell text, with rows and columns in the order the tables show them.
// Comparing with a page is then plain equality, and a changed order, rounding or suffix fails as
// surely as a wrong figure.
struct Expected {
  std::string currency;
  std::string total_market_value;
  Rows allocation_rows;
  Rows sector_rows;
  Rows holding_rows;
  std::string warning;
};

// Both sides work on one home folder: `shoot` lets page_shots fill it and save the pages, then
// `compute_expected` reads the database found there. A run therefore has to come before the
// expectation it is compared with.
class AllocationExposureEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so a program that was not built gives this
    // hint instead of a failed launch later on.
    ASSERT_TRUE(QFileInfo(PAGE_SHOTS).isExecutable()) << "build page_shots first";
    ASSERT_TRUE(QFileInfo(FakeServicesProcess::executable_path()).isExecutable()) << "build fake_services first";
    ASSERT_TRUE(home_.isValid());
    fake_ = std::make_unique<FakeServicesProcess>();
  }

  // Returns the folder with the saved pages. The checks are EXPECT, since gtest's ASSERT macros
  // need a function that returns void; a failed run therefore still returns its path, and
  // `read_page` then reports what is missing.
  QString shoot(const QStringList& extra_arguments) {
    auto out = std::make_unique<QTemporaryDir>();
    EXPECT_TRUE(out->isValid());
    const ToolRun run =
        run_page_shots(home_.path(), out->path(), {"Allocation", "Exposure"}, fake_->base_url(), extra_arguments);
    EXPECT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    const QString path = out->path();
    // The fixture takes over the folder because QTemporaryDir deletes it on destruction, which
    // would otherwise happen on return, before the caller has read a page.
    outputs_.push_back(std::move(out));
    return path;
  }

  // The analytics over the home's database, valued against the same fake services.
  Expected compute_expected() {
    // The environment must be in place before the paths are reset, and the reset must come before
    // `app_paths()`, so that the context is built on this test's home and not on paths worked out
    // earlier. The database path variable is unset so that a value inherited from the developer's
    // shell plays no part.
    ScopedEnv env;
    env.set("TALLYVANE_HOME", home_.path().toUtf8());
    env.unset("TALLYVANE_DB_PATH");
    env.set("TALLYVANE_YAHOO_BASE_URL", fake_->base_url().toUtf8());
    reset_app_paths_for_tests();
    const auto context = make_production_context(app_paths());
    const auto provider = context->make_market_data_provider();
    const auto conversion = context->make_conversion_service();
    // Taken from the database and not passed in: this is how a currency chosen on the page_shots
    // command line reaches the expectation.
    const QString currency = load_reporting_currency(*context->database);
    const TargetAllocationSet targets = load_target_allocations(*context->database);
    std::vector<Transaction> transactions;
    {
      // The session ends with this block; the valuation below, which needs the provider, works on
      // the list already read.
      auto session = context->open_session();
      transactions = list_transactions(*session);
    }
    const AllocationSummary allocation =
        value_allocation_summary(transactions, currency, targets, *provider, *conversion);
    const PortfolioExposureSummary exposure =
        value_portfolio_exposure_summary(transactions, currency, *provider, *conversion);

    Expected expected;
    expected.currency = currency.toStdString();
    expected.total_market_value = money(allocation.total_market_value);
    // Thirteen cells, in the order of the page's headers. Only the target percent has a space
    // before its sign. No new investment is entered, so the planned buy is "0.00" and the last two
    // cells repeat the current state: a row worth 1000.00 at 25.00% ends in "0.00", "1000.00",
    // "25.00%".
    for (const AllocationRowSummary& row : allocation.rows) {
      expected.allocation_rows.push_back(
          {row.asset_type.toStdString(), row.target_percent.to_fixed(2) + " %", percent(row.actual_percent),
           percent(row.drift_percent), money(row.market_value), money(row.target_value), money(row.rebalance_gap),
           row.status.toStdString(), row.action.toStdString(), money(row.adjustment_needed), "0.00",
           money(row.market_value), percent(row.actual_percent)});
    }
    for (const SectorExposureRow& row : exposure.sector_rows) {
      expected.sector_rows.push_back(
          {row.sector.toStdString(), money(row.exposure_value), percent(row.exposure_percent)});
    }
    for (const HoldingExposureRow& row : exposure.holding_rows) {
      expected.holding_rows.push_back({row.label.toStdString(), money(row.exposure_value),
                                       percent(row.exposure_percent), row.source.toStdString()});
    }
    // An empty string stands for no warning, and `expect_exposure_page` then wants no warning
    // label at all.
    expected.warning = exposure.warning_message.value_or(QString()).toStdString();
    return expected;
  }

  static nlohmann::json read_page(const QString& folder, const QString& name) {
    QFile file(QDir(folder).filePath(name + ".json"));
    if (!file.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "missing " << name.toStdString() << ".json";
      // With this empty object the caller's first `at()` throws, which gtest reports as a further
      // failure of the test.
      return nlohmann::json::object();
    }
    // QFileInfo gives size 0 for a file that does not exist, so this catches a missing picture as
    // well as an empty one.
    EXPECT_GT(QFileInfo(QDir(folder).filePath(name + ".png")).size(), 0);
    return nlohmann::json::parse(file.readAll().toStdString());
  }

  // Keeps the order of the page's labels, so comparing the result with a list also checks that
  // there is no extra label of that role.
  static std::vector<std::string> labels_with_role(const nlohmann::json& page, const std::string& role) {
    std::vector<std::string> texts;
    for (const auto& label : page.at("labels")) {
      if (label.at("role") == role)
        texts.push_back(label.at("text"));
    }
    return texts;
  }

  static void expect_allocation_page(const nlohmann::json& page, const Expected& expected) {
    const std::string& code = expected.currency;
    EXPECT_TRUE(page.at("message_boxes").empty()) << page.at("message_boxes").dump();
    EXPECT_EQ(labels_with_role(page, "statusInfo"),
              (std::vector<std::string>{
                  "Reporting Currency: " + code + " | Total Market Value: " + expected.total_market_value,
                  "Targets total 100.00%."}));
    EXPECT_TRUE(labels_with_role(page, "statusWarning").empty());
    EXPECT_EQ(labels_with_role(page, "metricTitle"), std::vector<std::string>{"New Investment Amount (" + code + ")"});
    // Fatal because the next line indexes the array; it leaves only this helper, and the test goes
    // on with the other page.
    ASSERT_EQ(page.at("tables").size(), 1u);
    const auto& table = page.at("tables")[0];
    const std::string s = " (" + code + ")";
    EXPECT_EQ(
        table.at("headers"),
        (std::vector<std::string>{"Asset Type", "Target %", "Actual %", "Drift %", "Market Value" + s,
                                  "Target Value" + s, "Rebalance Gap" + s, "Status", "Action", "Adjustment Needed" + s,
                                  "Planned Buy" + s, "Post-Buy Market Value" + s, "Post-Buy Allocation %"}));
    EXPECT_EQ(table.at("rows").get<Rows>(), expected.allocation_rows);
    ASSERT_EQ(page.at("charts").size(), 1u);
    const auto& chart = page.at("charts")[0];
    EXPECT_EQ(chart.at("state"), "drawn");
    EXPECT_EQ(chart.at("plot").at("x_ticks"), (std::vector<std::string>{"Stock", "ETF", "Bond", "Crypto"}));
    EXPECT_EQ(chart.at("plot").at("legend"), (std::vector<std::string>{"Target %", "Actual %"}));
    // One text for each bar: four asset types times two series.
    EXPECT_EQ(chart.at("plot").at("texts").size(), 8u);
  }

  static void expect_exposure_page(const nlohmann::json& page, const Expected& expected) {
    const std::string& code = expected.currency;
    EXPECT_TRUE(page.at("message_boxes").empty()) << page.at("message_boxes").dump();
    EXPECT_EQ(labels_with_role(page, "statusInfo"), std::vector<std::string>{"Reporting Currency: " + code});
    if (expected.warning.empty()) {
      EXPECT_TRUE(labels_with_role(page, "statusWarning").empty());
    } else {
      EXPECT_EQ(labels_with_role(page, "statusWarning"), std::vector<std::string>{expected.warning});
    }
    ASSERT_EQ(page.at("tables").size(), 2u);
    const std::string value_header = "Exposure Value (" + code + ")";
    EXPECT_EQ(page.at("tables")[0].at("headers"), (std::vector<std::string>{"Sector", value_header, "Exposure %"}));
    EXPECT_EQ(page.at("tables")[1].at("headers"),
              (std::vector<std::string>{"Holding / Symbol", value_header, "Exposure %", "Source"}));
    EXPECT_EQ(page.at("tables")[0].at("rows").get<Rows>(), expected.sector_rows);
    EXPECT_EQ(page.at("tables")[1].at("rows").get<Rows>(), expected.holding_rows);
    ASSERT_EQ(page.at("charts").size(), 1u);
    const auto& chart = page.at("charts")[0];
    EXPECT_EQ(chart.at("state"), "drawn");
    EXPECT_EQ(chart.at("plot").at("x_label"), value_header);
    std::vector<std::string> largest_sectors;
    // The chart names at most the first eight sectors of the table, in the same order: twelve rows
    // give eight ticks, three rows give three.
    for (std::size_t i = 0; i < expected.sector_rows.size() && i < 8; ++i) {
      largest_sectors.push_back(expected.sector_rows[i][0]);
    }
    EXPECT_EQ(chart.at("plot").at("y_ticks"), largest_sectors);
  }

  QTemporaryDir home_;
  std::unique_ptr<FakeServicesProcess> fake_;
  std::vector<std::unique_ptr<QTemporaryDir>> outputs_;
};

TEST_F(AllocationExposureEndToEnd, ExamplePortfolioFiguresMatchTheAnalyticsInUsdAndEur) {
  const QString usd_run = shoot({});
  // Has to be computed before the EUR run, which changes the reporting currency stored in the
  // shared home.
  const Expected usd = compute_expected();
  ASSERT_EQ(usd.currency, "USD");
  // The example portfolio has every kind of row: all four asset types and look-through remainders.
  ASSERT_EQ(usd.allocation_rows.size(), 4u);
  // Two empty tables would compare equal, so the match below proves something only if there are
  // rows.
  ASSERT_FALSE(usd.sector_rows.empty());
  ASSERT_FALSE(usd.holding_rows.empty());
  expect_allocation_page(read_page(usd_run, "Allocation"), usd);
  expect_exposure_page(read_page(usd_run, "Exposure"), usd);

  // Also at another window size, which the files record.
  const QString eur_run = shoot({"--reporting-currency", "EUR", "--size", "1400x900"});
  const Expected eur = compute_expected();
  ASSERT_EQ(eur.currency, "EUR");
  // Guards against a run that changes the currency code but leaves the amounts unconverted.
  EXPECT_NE(eur.total_market_value, usd.total_market_value);
  EXPECT_EQ(read_page(eur_run, "Allocation").at("window_size"), "1400x900");
  expect_allocation_page(read_page(eur_run, "Allocation"), eur);
  expect_exposure_page(read_page(eur_run, "Exposure"), eur);
}

}  // namespace
}  // namespace tallyvane
