// Starts the real program parts: fake_services on 127.0.0.1 and page_shots over a fresh home
// folder, then reads what the Positions and Transactions pages showed.
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "app/services/settings_service.h"
#include "support/core/fake_services_process.h"
#include "support/core/tool_run.h"

namespace tallyvane {
namespace {

// Runs page_shots twice over one home folder, first in US dollars and then in euros, and checks
// the written JSON of both pages. Each shoot() writes to a new output folder, while home_ keeps
// the database, so a setting saved between the runs reaches the second one. The transactions must
// look the same in both runs. The positions must keep their quantities and change their market
// values.
const QString PAGE_SHOTS = page_shots_path();

// The example portfolio's buys, most recent first.
const std::vector<std::string> EXAMPLE_SYMBOLS_NEWEST_FIRST = {"KO",  "ETH-USD", "IEF",  "NVDA", "BTC-USD",
                                                               "BND", "MSFT",    "AAPL", "VXUS", "VTI"};

// Only the money columns carry the code: "USD" gives "Average Cost (USD)", while the quantity and
// percentage headers stay the same in every currency.
std::vector<std::string> headers_for(const std::string& code) {
  return {"Symbol",
          "Asset Type",
          "Total Quantity",
          "Average Cost (" + code + ")",
          "Total Invested (" + code + ")",
          "Latest Price (" + code + ")",
          "Market Value (" + code + ")",
          "Unrealized P/L (" + code + ")",
          "Unrealized P/L %"};
}

// Keeps one home and one fake service for the whole test, so that two runs can share a database
// and the same prices.
class PagesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(PAGE_SHOTS).isExecutable()) << "build page_shots first (the default target does)";
    ASSERT_TRUE(QFileInfo(FakeServicesProcess::executable_path()).isExecutable())
        << "build fake_services first (the default target does)";
    ASSERT_TRUE(home_.isValid());
    // Started here and not as a plain member, so the checks above can first report a program that
    // has not been built.
    fake_ = std::make_unique<FakeServicesProcess>();
  }

  // One page_shots run over the shared home; returns the folder with the written files.
  QString shoot() {
    // QTemporaryDir deletes its folder when destroyed and cannot be copied, so it is held by
    // pointer and handed to outputs_ below. Without that, the returned path would name a deleted
    // folder.
    auto out = std::make_unique<QTemporaryDir>();
    EXPECT_TRUE(out->isValid());
    const ToolRun run = run_page_shots(home_.path(), out->path(), {"Positions", "Transactions"}, fake_->base_url());
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_TRUE(run.normal_exit);
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    const QString path = out->path();
    outputs_.push_back(std::move(out));
    return path;
  }

  static nlohmann::json read_page(const QString& folder, const QString& name) {
    // QFileInfo reports size 0 for a file that does not exist, so this catches both a missing and
    // an empty picture.
    EXPECT_GT(QFileInfo(QDir(folder).filePath(name + ".png")).size(), 0);
    return read_page_json(folder, name);
  }

  static std::vector<std::string> labels_with_role(const nlohmann::json& page, const std::string& role) {
    std::vector<std::string> texts;
    // A page without a "labels" entry counts as having no labels instead of throwing.
    for (const auto& label : page.value("labels", nlohmann::json::array())) {
      if (label.at("role") == role)
        texts.push_back(label.at("text"));
    }
    return texts;
  }

  static void expect_transactions_page(const nlohmann::json& page) {
    EXPECT_TRUE(page.at("message_boxes").empty()) << page.at("message_boxes").dump();
    ASSERT_EQ(page.at("tables").size(), 1u);
    const auto& table = page.at("tables")[0];
    EXPECT_EQ(table.at("headers"),
              (std::vector<std::string>{"ID", "Date", "Type", "Symbol", "Asset Type", "Quantity", "Unit Price", "Fees",
                                        "Currency", "Details", "Notes", "Created At"}));
    const auto& rows = table.at("rows");
    ASSERT_EQ(rows.size(), 10u);
    std::vector<std::string> symbols;
    // Dates in year-month-day form sort correctly as text, and this start value is above any real
    // date. The comparison is strict, so two rows with the same date would fail.
    std::string previous_date = "9999-99-99";
    for (const auto& row : rows) {
      symbols.push_back(row[3]);
      const std::string date = row[1];
      EXPECT_LT(date, previous_date);
      previous_date = date;
      EXPECT_EQ(row[2], "BUY");
      EXPECT_EQ(row[8], "USD");
      // 19 is the length of a full date and time such as "2024-06-14 12:00:00".
      EXPECT_EQ(std::string(row[11]).size(), 19u);
    }
    EXPECT_EQ(symbols, EXAMPLE_SYMBOLS_NEWEST_FIRST);
    // Row 4 is BTC-USD in the newest-first order just checked. Its amounts must appear without
    // padding zeros: "43250", not "43250.00".
    const auto& btc = rows[4];
    EXPECT_EQ(btc[5], "0.08");
    EXPECT_EQ(btc[6], "43250");
    EXPECT_EQ(btc[7], "2.5");
    EXPECT_EQ(btc[10], "Small crypto allocation starter.");
    // The form starts in create mode.
    bool has_add_button = false;
    for (const auto& button : page.at("buttons"))
      has_add_button |= button.at("text") == "Add Transaction";
    EXPECT_TRUE(has_add_button);
  }

  static std::vector<std::vector<std::string>> expect_positions_page(const nlohmann::json& page,
                                                                     const std::string& code) {
    EXPECT_TRUE(page.at("message_boxes").empty()) << page.at("message_boxes").dump();
    const auto info = labels_with_role(page, "statusInfo");
    EXPECT_NE(std::find(info.begin(), info.end(), "Reporting Currency: " + code), info.end());
    std::vector<std::vector<std::string>> rows;
    // Checked by hand because this function returns a value, and the index below needs a table to
    // exist.
    if (page.at("tables").size() != 1u) {
      ADD_FAILURE() << "expected one table";
      return rows;
    }
    const auto& table = page.at("tables")[0];
    EXPECT_EQ(table.at("headers"), headers_for(code));
    // A set, so the symbols are compared without regard to the order of the rows.
    std::set<std::string> symbols;
    for (const auto& row : table.at("rows")) {
      std::vector<std::string> cells = row;
      symbols.insert(cells[0]);
      for (const std::string& cell : cells) {
        // "N/A" in any cell means a price or a conversion is missing, so every holding must be
        // fully valued in the chosen currency.
        EXPECT_NE(cell, "N/A") << cells[0] << " in " << code;
      }
      rows.push_back(cells);
    }
    EXPECT_EQ(symbols, std::set<std::string>(EXAMPLE_SYMBOLS_NEWEST_FIRST.begin(), EXAMPLE_SYMBOLS_NEWEST_FIRST.end()));
    return rows;
  }

  QTemporaryDir home_;
  std::unique_ptr<FakeServicesProcess> fake_;
  // Keeps the output folders on disk until the test ends.
  std::vector<std::unique_ptr<QTemporaryDir>> outputs_;
};

TEST_F(PagesEndToEnd, ExamplePortfolioIsListedAndPricedInUsdThenEur) {
  const QString usd_run = shoot();
  expect_transactions_page(read_page(usd_run, "Transactions"));
  const auto usd_rows = expect_positions_page(read_page(usd_run, "Positions"), "USD");

  // Switch the stored reporting currency in the program's own database.
  const QString database = QDir(home_.path()).filePath("data/portfolio_app.db");
  ASSERT_TRUE(QFileInfo::exists(database));
  // Written between the two runs, when no page_shots process is using the database. The temporary
  // engine is destroyed at the end of this statement, before the second run starts.
  save_reporting_currency(DatabaseEngine(database), "EUR");

  const QString eur_run = shoot();
  expect_transactions_page(read_page(eur_run, "Transactions"));
  const auto eur_rows = expect_positions_page(read_page(eur_run, "Positions"), "EUR");

  // Same holdings, other money: quantities agree, amounts differ.
  ASSERT_EQ(usd_rows.size(), eur_rows.size());
  for (const auto& usd : usd_rows) {
    // Rows are matched by symbol, so the two runs may list them in different orders.
    const auto eur = std::find_if(eur_rows.begin(), eur_rows.end(), [&](const auto& r) { return r[0] == usd[0]; });
    // Must be fatal, since the lines below dereference the iterator.
    ASSERT_NE(eur, eur_rows.end());
    // Column 2 is the quantity, which no currency affects; column 6 is the market value, which
    // must change. Both are compared as shown text.
    EXPECT_EQ((*eur)[2], usd[2]) << usd[0];
    EXPECT_NE((*eur)[6], usd[6]) << usd[0];
  }
}

}  // namespace
}  // namespace tallyvane
