/*
 * Pins the wording and layout of the report written without an external service, from single
 * amounts to the complete text. Most tests build a context or a bare JSON payload, pass it to a
 * section function or to the provider, and compare the text exactly. Contexts first go through the
 * payload builder, while hand-written JSON reaches cases that are easier to state directly.
 * Portfolios with unpriced positions run through the gathering too, so the report's notes are
 * checked from transactions onwards.
 */
#include "ai_insights/insights_test_support.h"
#include "app/services/local_fallback_ai_insights_provider.h"
#include "fakes/fake_conversion_service.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/transaction_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

InsightsPayload example_payload() { return build_ai_insights_payload(load_context_fixture("example")); }

TEST(LocalFallbackProviderTest, ExamplePortfolioReportMatchesTheGoldenText) {
  // The constructor's text is the mode note. It comes back as the provider mode and also ends the
  // report.
  LocalFallbackAIInsightsProvider provider(LOCAL_INSIGHTS_SELECTED_MODE_NOTE);
  // The second argument has no effect on the report: the text must still match the stored one.
  const LLMCompletionResult result = provider.generate_analysis(example_payload(), QStringLiteral("ignored"));
  // TALLYVANE_WRITE_REPORT=1 prints the report, to review and store after an intended change.
  if (std::getenv("TALLYVANE_WRITE_REPORT")) {
    // Printed before the comparison, so the new text is available even when it no longer matches
    // the stored one.
    std::fputs(result.analysis_text.toStdString().c_str(), stdout);
  }
  EXPECT_EQ(result.analysis_text.toStdString(), insights_fixture("local_report_example.txt"));
  EXPECT_EQ(result.provider_name, QStringLiteral("Local Fallback Insights"));
  EXPECT_EQ(result.provider_mode, LOCAL_INSIGHTS_SELECTED_MODE_NOTE);
  // This provider returns text only.
  EXPECT_FALSE(result.structured_output.has_value());
}

TEST(LocalFallbackProviderTest, SixSectionsInOrderJoinedByOneEmptyLine) {
  LocalFallbackAIInsightsProvider provider(QStringLiteral("note"));
  const QString text = provider.generate_analysis(example_payload(), QString()).analysis_text;
  const QStringList sections = text.split(QStringLiteral("\n\n"));
  // Stops the test here because the loop reads six entries. It also means no section may contain
  // an empty line, which would split it in two.
  ASSERT_EQ(sections.size(), 6);
  const QStringList headings = {"Portfolio Summary",     "Key Concentration Risks", "Allocation Drift Insights",
                                "Exposure Observations", "Rebalancing Notes",       "Data Limitations / Caveats"};
  for (int i = 0; i < 6; ++i) {
    // Only the first line of each section is compared, so this test fixes the headings and their
    // order and leaves the contents to others.
    EXPECT_EQ(sections[i].section(QLatin1Char('\n'), 0, 0), headings[i]);
  }
  EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
  // The mode note is the last bullet of the last section, with no line break after it.
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n- note")));
}

TEST(LocalFallbackProviderTest, MoneyAndPercentFormats) {
  struct Case {
    std::optional<double> value;
    const char* money;
    const char* percent;
  };
  // Both formats share one rounding and grouping, so each value is checked in both. A negative
  // amount that rounds to zero keeps its sign, as -0.001 shows, and the sign does not count as a
  // digit: -123.456 gets no comma.
  const Case cases[] = {
      {12345.678, "12,345.68 USD", "12,345.68%"},
      {-1234.5, "-1,234.50 USD", "-1,234.50%"},
      {1250, "1,250.00 USD", "1,250.00%"},
      {12.3456, "12.35 USD", "12.35%"},
      {0.125, "0.12 USD", "0.12%"},  // an exact tie goes to the even digit
      {2.675, "2.67 USD", "2.67%"},  // the double is below the half
      {-0.001, "-0.00 USD", "-0.00%"},
      {0, "0.00 USD", "0.00%"},
      {1234567.891, "1,234,567.89 USD", "1,234,567.89%"},
      {std::nullopt, "N/A", "N/A"},
      // Integer parts at the edges of a group of three, the sign in front of a full group.
      {0.5, "0.50 USD", "0.50%"},
      {123.456, "123.46 USD", "123.46%"},
      {-123.456, "-123.46 USD", "-123.46%"},
      {999.994, "999.99 USD", "999.99%"},
      {999.995, "1,000.00 USD", "1,000.00%"},  // the double is above the half: rounding opens a group
      {-999.999, "-1,000.00 USD", "-1,000.00%"},
      {1000, "1,000.00 USD", "1,000.00%"},
      {99999.999, "100,000.00 USD", "100,000.00%"},
      {100000, "100,000.00 USD", "100,000.00%"},
      {999999.5, "999,999.50 USD", "999,999.50%"},
      {-999999.5, "-999,999.50 USD", "-999,999.50%"},
      {999999.995, "999,999.99 USD", "999,999.99%"},  // the double is below the half
      {1000000, "1,000,000.00 USD", "1,000,000.00%"},
  };
  for (const auto& c : cases) {
    // An absent value is a bare N/A, without the currency code.
    EXPECT_EQ(format_money(c.value, QStringLiteral("USD")).toStdString(), c.money);
    EXPECT_EQ(format_percent(c.value).toStdString(), c.percent);
  }
}

// Money has its currency's decimals (none for the yen, a satoshi for BTC), grouped as in dollars;
// an unknown code keeps two.
TEST(LocalFallbackProviderTest, MoneyHasTheCurrencysDecimals) {
  struct Case {
    const char* currency;
    std::optional<double> value;
    const char* money;
  };
  // Ties go to the even neighbour at whatever decimals the currency has: 2.5 yen becomes 2, while
  // -999.5 becomes -1,000, which also opens a new group. The last row passes N/A as the code
  // itself; it is treated like an unknown code and printed after the amount.
  const Case cases[] = {
      {"JPY", 1234567.5, "1,234,568 JPY"},  // an exact tie goes to the even digit
      {"JPY", 2.5, "2 JPY"},
      {"JPY", -999.5, "-1,000 JPY"},
      {"JPY", 0, "0 JPY"},
      {"KWD", 1234.5665, "1,234.566 KWD"},  // the double is below the half
      {"BTC", 0.0338, "0.03380000 BTC"},
      {"BTC", 0.000000015, "0.00000001 BTC"},  // so is this one
      {"BTC", -1234.123456789, "-1,234.12345679 BTC"},
      {"BTC", 0, "0.00000000 BTC"},
      {"BTC", std::nullopt, "N/A"},
      {"XYZ", 1234.565, "1,234.57 XYZ"},
      {"N/A", 0.125, "0.12 N/A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_money(c.value, QString::fromUtf8(c.currency)).toStdString(), c.money) << c.currency;
  }
}

TEST(LocalFallbackProviderTest, BtcPortfolioSummaryShowsSatoshis) {
  AIInsightsContext context;
  context.generated_at = QDateTime(QDate(2026, 1, 5), QTime(8, 0));
  context.dashboard_summary.reporting_currency = QStringLiteral("BTC");
  context.dashboard_summary.total_invested_capital = Decimal::from_string("0.0374");
  // The amounts fit together: 0.0338 − 0.0374 = −0.0036, which is −9.6257% of the invested
  // capital. The money shows eight decimals, but the percentage keeps two and reads -9.63%.
  context.dashboard_summary.current_market_value = Decimal::from_string("0.0338");
  context.dashboard_summary.total_unrealized_pl = Decimal::from_string("-0.0036");
  context.dashboard_summary.total_unrealized_pl_percent = Decimal::from_string("-9.6257");
  EXPECT_EQ(build_portfolio_summary_section(build_ai_insights_payload(context)),
            "Portfolio Summary\n"
            "The portfolio is currently valued at 0.03380000 BTC against invested capital of 0.03740000 BTC. Current "
            "unrealized profit and loss is -0.00360000 BTC (-9.63%). The snapshot covers 0 positions across 0 "
            "symbols.\n"
            "Stored portfolio history is still limited, so trend observations are based on a small snapshot set.");
}

TEST(LocalFallbackProviderTest, EmptyPortfolioSummaryShowsZerosAndLimitedHistory) {
  AIInsightsContext context;
  context.generated_at = QDateTime(QDate(2026, 1, 5), QTime(8, 0));
  context.dashboard_summary.reporting_currency = QStringLiteral("EUR");
  // The totals are set to zero explicitly, since an empty optional would mean unknown. The
  // percentage stays unset and therefore reads N/A, not 0.00%.
  context.dashboard_summary.total_invested_capital = Decimal(0);
  context.dashboard_summary.current_market_value = Decimal(0);
  context.dashboard_summary.total_unrealized_pl = Decimal(0);
  const InsightsPayload payload = build_ai_insights_payload(context);
  EXPECT_EQ(build_portfolio_summary_section(payload),
            "Portfolio Summary\n"
            "The portfolio is currently valued at 0.00 EUR against invested capital of 0.00 EUR. Current unrealized "
            "profit and loss is 0.00 EUR (N/A). The snapshot covers 0 positions across 0 symbols.\n"
            "Stored portfolio history is still limited, so trend observations are based on a small snapshot set.");
  EXPECT_EQ(build_concentration_section(payload),
            "Key Concentration Risks\n"
            "No position-level market value data is currently available for concentration review.");
  // With no rows and nothing left out, the report may call the allocation close to target. When
  // positions exist but have no prices, it must not say so; a later test covers that.
  EXPECT_EQ(build_allocation_section(payload),
            "Allocation Drift Insights\nAllocation appears close to target across the tracked asset classes.");
  EXPECT_EQ(build_exposure_section(payload),
            "Exposure Observations\nSector exposure data is limited, so sector-level observations are constrained.");
  // The closing reminder is part of the section even when there is no drift to discuss.
  EXPECT_EQ(build_rebalancing_section(payload),
            "Rebalancing Notes\n"
            "No major drift stands out, so rebalancing pressure appears limited in the current snapshot.\n"
            "These notes are interpretive only and do not replace your own allocation rules, tax considerations, or "
            "risk preferences.");
}

// One stored snapshot is no trend: the history sentence and the caveat of the payload both turn
// over at two snapshots.
TEST(LocalFallbackProviderTest, HistorySentenceAndCaveatTurnOverAtTwoSnapshots) {
  const QString limited = QStringLiteral(
      "Stored portfolio history is still limited, so trend observations are based on a small snapshot set.");
  // The leading dash belongs to the text, because the caveat is looked up as a complete line of
  // the report.
  const QString caveat = QStringLiteral("- Portfolio history currently contains fewer than two snapshots.");
  struct Case {
    int snapshots;
    QString history_line;
    bool caveat;
  };
  // The change runs from the first snapshot to the last, whatever lies between. With three
  // snapshots it is 1234.5 − 1000 = 234.5, or 23.45%, although the second one stood at 2100.
  const Case cases[] = {
      {0, limited, true},
      {1, limited, true},
      {2,
       "Stored history spans 2 snapshots from 2026-01-01T09:00:00 to 2026-01-02T09:00:00. Over that stored period, "
       "portfolio value changed by 1,100.00 EUR (110.00%).",
       false},
      {3,
       "Stored history spans 3 snapshots from 2026-01-01T09:00:00 to 2026-01-03T09:00:00. Over that stored period, "
       "portfolio value changed by 234.50 EUR (23.45%).",
       false},
  };
  const double values[] = {1000.0, 2100.0, 1234.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshots);
    AIInsightsContext context;
    context.generated_at = QDateTime(QDate(2026, 1, 5), QTime(8, 0));
    context.dashboard_summary.reporting_currency = QStringLiteral("EUR");
    // Snapshots are added oldest first, one a day, in the report's own currency.
    for (int i = 0; i < c.snapshots; ++i) {
      PortfolioSnapshot snapshot;
      snapshot.timestamp = QDateTime(QDate(2026, 1, 1 + i), QTime(9, 0));
      snapshot.total_value = values[i];
      snapshot.reporting_currency = QStringLiteral("EUR");
      context.history_snapshots.push_back(snapshot);
    }
    LocalFallbackAIInsightsProvider provider(QStringLiteral("note"));
    const QStringList lines =
        provider.generate_analysis(build_ai_insights_payload(context), QString()).analysis_text.split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[2].toStdString(), c.history_line.toStdString());
    // On a list of lines, contains looks for an equal line, so the caveat must stand alone with
    // exactly this wording.
    EXPECT_EQ(lines.contains(caveat), c.caveat);
  }
}

// Builds one allocation row as the payload holds it. The drift is worked out, for example 14.5 −
// 20 = −5.5, but the status is taken as given, so callers must choose one that fits the numbers.
// Market value and action are the same filler in each row.
Json row(const char* type, double target, double actual, const char* status) {
  return Json{
      {"asset_type", type},  {"target_percent", target}, {"actual_percent", actual}, {"drift_percent", actual - target},
      {"market_value", 0.0}, {"status", status},         {"action", "Hold"}};
}

TEST(LocalFallbackProviderTest, AllocationAndRebalancingSentencesFollowTheDriftRows) {
  struct Case {
    const char* name;
    bool over;
    bool under;
    const char* allocation_line;
    const char* rebalancing_line;
  };
  const Case cases[] = {
      {"both", true, true,
       "The largest overweight appears to be Stock at 10.00% versus target, while the largest underweight appears to "
       "be Bond at -5.50%.",
       "If the current allocation targets remain appropriate, new contributions may have more visible effect in Bond "
       "than in Stock, because the current drift suggests one is below target while the other is already above "
       "target."},
      {"over only", true, false, "The clearest drift is an overweight in Stock at 10.00%.",
       "Stock appears above target, so additional exposure there may widen the current drift if targets are "
       "unchanged."},
      {"under only", false, true, "The clearest drift is an underweight in Bond at -5.50%.",
       "If targets remain appropriate, fresh contributions may have the most immediate effect in Bond, which is "
       "currently below target."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload holds nothing but the allocation, which is enough for the two section functions
    // called below.
    Json payload;
    // With no rows there is no line of notable drifts, so the section is just the heading and one
    // sentence and can be compared whole.
    payload["allocation"]["target_vs_actual"] = Json::array();
    // A null stands for no drift in that direction. An empty Json() is null, and it gives both
    // branches of the conditional the same type.
    payload["allocation"]["largest_positive_drift"] = c.over ? row("Stock", 35, 45, "Overweight") : Json();
    payload["allocation"]["largest_negative_drift"] = c.under ? row("Bond", 20, 14.5, "Underweight") : Json();
    EXPECT_EQ(build_allocation_section(payload), QStringLiteral("Allocation Drift Insights\n") + c.allocation_line);
    // Takes only the second line, after the heading and before the closing reminder.
    EXPECT_EQ(build_rebalancing_section(payload).section(QLatin1Char('\n'), 1, 1),
              QString::fromUtf8(c.rebalancing_line));
  }
}

TEST(LocalFallbackProviderTest, NotableDriftsListAtMostTheFirstThreeOffTargetRows) {
  Json payload;
  // Bond is on target and sits before Crypto. Crypto must still be listed, so the limit of three
  // applies after the rows on target are skipped, not to the first three rows.
  payload["allocation"]["target_vs_actual"] =
      Json::array({row("Stock", 35, 45, "Overweight"), row("ETF", 35, 30, "Underweight"),
                   row("Bond", 20, 20.2, "On Target"), row("Crypto", 10, 4.8, "Underweight")});
  payload["allocation"]["largest_positive_drift"] = nullptr;
  payload["allocation"]["largest_negative_drift"] = nullptr;
  const QString three_of_four = build_allocation_section(payload).section(QLatin1Char('\n'), 2, 2);
  EXPECT_EQ(
      three_of_four,
      "Notable drifts: Stock is overweight (45.00% actual vs 35.00% target); ETF is underweight (30.00% actual vs "
      "35.00% target); Crypto is underweight (4.80% actual vs 10.00% target).");
  // Now all four rows are off target and the last one is dropped. Crypto's drift of −5.2 is larger
  // in size than Bond's 5, so it is the order of the rows that decides, not the size of the drift.
  payload["allocation"]["target_vs_actual"][2] = row("Bond", 20, 25, "Overweight");
  const QString all_four = build_allocation_section(payload).section(QLatin1Char('\n'), 2, 2);
  EXPECT_TRUE(all_four.contains(QStringLiteral("Bond is overweight")));
  EXPECT_FALSE(all_four.contains(QStringLiteral("Crypto")));
}

TEST(LocalFallbackProviderTest, EtfWarningAppearsAsDataNoteAndAsCaveat) {
  // This fixture carries an ETF warning, which the payload passes on to two places in the report.
  InsightsPayload payload = build_ai_insights_payload(load_context_fixture("mixed"));
  LocalFallbackAIInsightsProvider provider(
      QStringLiteral("Fallback mode active because local insights are selected in Settings."));
  const QString text = provider.generate_analysis(payload, QString()).analysis_text;
  // Exactly two: the note on exposure and the bullet among the caveats. The checks below include
  // the line breaks, so each must fill a line of its own.
  EXPECT_EQ(text.count(QStringLiteral("Some ETF sector weight data was unavailable.")), 2);
  EXPECT_TRUE(text.contains(QStringLiteral("\nData note: Some ETF sector weight data was unavailable.\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n- Some ETF sector weight data was unavailable.\n")));
  // The warning does not displace the mode note, which still comes last.
  EXPECT_TRUE(
      text.endsWith(QStringLiteral("\n- Fallback mode active because local insights are selected in Settings.")));
  // Names go in as they stand, non-ASCII included.
  EXPECT_TRUE(text.contains(QStringLiteral("Nestlé \"Classic\" SA (10.83%)")));
}

TEST(LocalFallbackProviderTest, ConnectionTestAlwaysSucceeds) {
  // Even with the note that a key is absent the test succeeds, because this provider needs none.
  // The note is passed through as the mode.
  LocalFallbackAIInsightsProvider provider(OPENAI_KEY_MISSING_MODE_NOTE);
  const LLMConnectionTestResult result = provider.test_connection();
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, QStringLiteral("Local fallback insights are available without an external API key."));
  EXPECT_EQ(result.provider_name, QStringLiteral("Local Fallback Insights"));
  EXPECT_EQ(result.provider_mode, OPENAI_KEY_MISSING_MODE_NOTE);
}

TEST(LocalFallbackProviderTest, OddPayloadValuesNeverBreakTheReport) {
  // Not what the service builds, but the provider must still write something.
  for (const char* text : {"null", "[]", "{\"portfolio_summary\":7,\"top_sector_exposure\":{\"a\":1}}",
                           "{\"top_positions_by_market_value\":[{}],\"data_limitations\":[3,null]}"}) {
    LocalFallbackAIInsightsProvider provider(QStringLiteral("note"));
    // The inputs are a null, an array, members of the wrong type, a position without fields and
    // limitations that are not text. Each must give six sections; the count is checked and the
    // wording left open. A payload that made a section throw would fail the test.
    EXPECT_EQ(provider.generate_analysis(Json::parse(text), QString()).analysis_text.split("\n\n").size(), 6) << text;
  }
}

// A load whose prices did not arrive is no portfolio worth 0.00 with every type at 0.00%: the
// report names what it leaves out instead.
TEST(LocalFallbackProviderTest, PositionsWithoutAPriceAreNamedNotReportedAtZero) {
  struct Case {
    const char* name;
    bool stock_priced;
    bool fund_bought_in_gbp;  // a currency without rates
    // Texts the report must contain, and below them texts it must not. Each is searched for in the
    // full report, so it may stand in any section.
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // In the first case no percentage of 0.00% may occur anywhere in the report. In the second, AAPL
  // is priced, so the allocation can be read and the sentence saying it cannot must not appear,
  // while VTI is left out of both totals for different reasons.
  const Case cases[] = {
      {"nothing priced",
       false,
       false,
       {"The current market value leaves out VTI, AAPL (no price).",
        "No allocation drift can be read without market values.", "Allocation excludes VTI, AAPL (no price).",
        "Rebalancing cannot be judged without market values."},
       {"0.00%", "underweight", "close to target", "No major drift"}},
      {"the fund unpriced and without a rate for its trade date",
       true,
       true,
       {"The invested capital leaves out VTI (no USD rate for 2024-03-15).",
        "The current market value leaves out VTI (no price).", "Allocation excludes VTI (no price)."},
       {"ETF is underweight (0.00%", "No allocation drift can be read"}},
  };
  // Half of the target is in funds, so an unpriced VTI counted as zero would show up as a large
  // underweight. That is the sentence the second case rules out.
  const AssetTypeAmounts targets = {{QStringLiteral("Stock"), Decimal(50)}, {QStringLiteral("ETF"), Decimal(50)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // VTI never gets a price and no rates are scripted. Rows in USD need none, as the report is in
    // USD too; the GBP row is the one that cannot be converted.
    FakeMarketDataProvider provider;
    FakeConversionService rates;
    if (c.stock_priced) {
      provider.set_price(QStringLiteral("AAPL"), 190.0);
    }
    const std::vector<Transaction> transactions = {
        TransactionBuilder(QStringLiteral("AAPL")).quantity(3).unit_price(150),
        TransactionBuilder(QStringLiteral("VTI"))
            .asset_type(QStringLiteral("ETF"))
            .quantity(10)
            .unit_price(200)
            .currency(c.fund_bought_in_gbp ? QStringLiteral("GBP") : QStringLiteral("USD"))};
    const AIInsightsContext figures =
        gather_ai_insights_figures(transactions, QStringLiteral("USD"), targets, provider, rates);
    LocalFallbackAIInsightsProvider local(QStringLiteral("note"));
    const std::string report =
        local.generate_analysis(build_ai_insights_payload(figures), QString()).analysis_text.toStdString();
    for (const char* text : c.present) {
      // On failure the message shows the text looked for and the whole report, since the search
      // result alone would only be a position.
      EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
    }
    for (const char* text : c.absent) {
      EXPECT_EQ(report.find(text), std::string::npos) << text << "\n" << report;
    }
  }
}

}  // namespace
}  // namespace tallyvane
