/*
 * Drives the AI insights page, alone or inside a MainWindow, against a scripted HTTP server, a
 * credential store and a test database, and checks its labels, report text and button state. A
 * typical test stores the settings and scripts the replies, builds the page, then calls
 * generate(), which presses the button and runs the event loop until generation_finished arrives.
 * The tests about slow replies press the button themselves and poll with process_until(), so that
 * they can look at the page, or destroy it, while a request is open. The last test checks the
 * format of the source line without a page.
 */
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/db/records.h"
#include "support/core/temp_database.h"
#include "app/services/history_service.h"
#include "app/services/local_fallback_ai_insights_provider.h"
#include "app/ui/main_window.h"
#include "app/ui/views/ai_insights_view.h"
#include "support/core/hostile_rows.h"
#include "ui_ai_support.h"

namespace tallyvane {
namespace {

// Expected behind the provider's name in the mode line and in the source line alike, so a change
// of the page's wording shows up in both checks.
const QString LOCAL_NOTE = QStringLiteral("Fallback mode active because local insights are selected in Settings.");
const QString NO_KEY_NOTE =
    QStringLiteral("Fallback mode active because the OpenAI provider is selected but no API key is configured.");
// Stands in the output box after a failed load. A report that merely is not empty could still be
// this text, so tests compare against it.
const QString FAILURE_OUTPUT = QStringLiteral(
    "Insights could not be generated from the current data. Please review the message above and try again.");

// Stores a snapshot of which only the currency and the market value are set. The value passes
// through QString::number(), which keeps six significant digits: 110.0 becomes "110", but
// 1234567.0 would become "1.23457e+06", so use short figures.
void store_snapshot(double value, const QString& currency, const QDateTime& at) {
  DashboardSummary summary;
  summary.reporting_currency = currency;
  summary.current_market_value = Decimal::from_string(QString::number(value).toStdString());
  save_portfolio_snapshot_summary(test_database(), summary, at, 0);
}

// Owns the page through a pointer, so that a test decides when it is built and can destroy it
// while work is still running.
class AIInsightsViewTest : public PageFixture {
 protected:
  // Builds the page from the fixture's context as it is now, so settings stored before the call
  // appear in its first texts. On a second call the new page is built before the old one is
  // destroyed.
  AIInsightsView& open_view() {
    view = std::make_unique<AIInsightsView>(context());
    return *view;
  }

  // Presses the button and waits until the report or the error is on screen.
  void generate() {
    // Connected before the click, so a signal sent from within click() is counted. wait() notices
    // only signals that come after it starts, hence the look at count() first. A failed ASSERT
    // leaves just this helper; the calling test goes on.
    QSignalSpy finished(view.get(), &AIInsightsView::generation_finished);
    view->generate_button()->click();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(15000)) << "no result";
  }

  // As a member of the derived class it is destroyed before the members of PageFixture, so the
  // page goes before the fixture's server and stores do.
  std::unique_ptr<AIInsightsView> view;
};

// Rows another tool wrote: the report is written from the rows that can be valued, and the page
// names the ones it left out.
TEST_F(AIInsightsViewTest, HostileRowsStillGiveAReportAndAreNamed) {
  const HostileRows rows = write_hostile_rows();
  provider->set_price("AAPL", 120.0);
  provider->set_price("MSFT", 250.0);
  open_view();
  generate();
  EXPECT_TRUE(view->error_label()->isHidden()) << view->error_label()->text().toStdString();
  EXPECT_FALSE(view->output_text()->toPlainText().isEmpty());
  // The failure text is not empty either, so the check above alone would not tell a report from a
  // failed load.
  EXPECT_NE(view->output_text()->toPlainText(), FAILURE_OUTPUT);
  EXPECT_EQ(view->skipped_label()->objectName(), QStringLiteral("statusWarning"));
  const QStringList lines = view->skipped_label()->text().split('\n');
  // The label holds one line for each unreadable row. The sizes must agree before the first line
  // is compared with the first row; of that line only the start is fixed.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.unreadable.size()));
  EXPECT_TRUE(lines[0].startsWith(rows.unreadable[0].warning_start)) << lines[0].toStdString();
  EXPECT_FALSE(view->skipped_label()->isHidden());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AIInsightsViewTest, StartsWithTheInitialTextsAndTheConfiguredMode) {
  open_view();
  EXPECT_EQ(view->mode_label()->text(), QStringLiteral("Configured mode: Local Fallback Insights. ") + LOCAL_NOTE);
  EXPECT_EQ(view->source_label()->text(),
            QStringLiteral("Generated source will appear here after insights are created."));
  EXPECT_EQ(view->data_used_label()->text(),
            QStringLiteral("Data used for insights will appear here after generation."));
  EXPECT_EQ(view->output_text()->toPlainText(),
            QStringLiteral("Click 'Generate Insights' to create a grounded portfolio analysis based on the current "
                           "deterministic app data."));
  EXPECT_TRUE(view->error_label()->isHidden());
  EXPECT_TRUE(view->busy_indicator()->isHidden());
  EXPECT_EQ(view->mode_label()->objectName(), QStringLiteral("statusInfo"));
  EXPECT_EQ(view->source_label()->objectName(), QStringLiteral("statusInfo"));
  EXPECT_EQ(view->error_label()->objectName(), QStringLiteral("statusWarning"));
  EXPECT_EQ(view->data_used_label()->objectName(), QStringLiteral("sectionSubtitle"));
  EXPECT_EQ(view->generate_button()->text(), QStringLiteral("Generate Insights"));
  EXPECT_EQ(view->generate_button()->objectName(), QStringLiteral("primaryButton"));
  EXPECT_TRUE(view->output_text()->isReadOnly());
  EXPECT_EQ(view->scroll_area()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // The style sheet's smaller minimum for text boxes must not win over the report's.
  view->resize(900, 700);
  view->show();
  // Read after show(), when the style sheet has been applied and the layout has run: the minimum
  // is what the box demands, the height is what it really got.
  EXPECT_GE(view->output_text()->minimumHeight(), 420);
  EXPECT_GE(view->output_text()->height(), 420);
  // Showing the page never starts a generation.
  EXPECT_EQ(background_task_count(), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AIInsightsViewTest, LocalReportWithoutTransactionsCountsOnlyTheSnapshotsOfTheReportingCurrency) {
  // Two USD snapshots and a later EUR one. The report must count 2, so the newest row has to be
  // left out because of its currency.
  const QDateTime day(QDate(2024, 6, 1), QTime(10, 0));
  store_snapshot(100.0, QStringLiteral("USD"), day);
  store_snapshot(110.0, QStringLiteral("USD"), day.addDays(1));
  store_snapshot(90.0, QStringLiteral("EUR"), day.addDays(2));
  open_view();
  generate();

  EXPECT_EQ(view->source_label()->text(), QStringLiteral("Generated with: Local Fallback Insights | ") + LOCAL_NOTE);
  // Without transactions there are no positions or sectors, but the 4 allocation rows are still
  // counted. The time is compared to the second, so this check needs a page clock that stands at
  // 2024-06-14 12:00:00; the wall clock would break it.
  EXPECT_EQ(view->data_used_label()->text(),
            QStringLiteral("Data used for insights: 0 positions, 4 allocation rows, 0 top sector rows, 2 history "
                           "snapshots. Generated 2024-06-14 12:00:00."));
  const QString report = view->output_text()->toPlainText();
  for (const char* heading : {"Portfolio Summary", "Key Concentration Risks", "Allocation Drift Insights",
                              "Exposure Observations", "Rebalancing Notes", "Data Limitations / Caveats"}) {
    // Checks that each heading is present, not the order they come in.
    EXPECT_TRUE(report.contains(QString::fromUtf8(heading))) << heading;
  }
  EXPECT_TRUE(view->generate_button()->isEnabled());
  EXPECT_TRUE(view->busy_indicator()->isHidden());
  EXPECT_FALSE(view->property("busy").toBool());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(boxes.boxes.empty());
}

// With local insights chosen the key is never needed, so neither opening the page nor a report
// reaches the keyring (which may be slow or ask for a password); with OpenAI chosen both read it.
TEST_F(AIInsightsViewTest, OnlyTheOpenAIProviderReadsTheKeyring) {
  struct Case {
    const char* provider;
    bool reads;
  };
  // The second case needs no scripted reply: OpenAI is selected but there is no key, so the report
  // is written locally after the keyring has been asked.
  for (const Case c : {Case{"local", false}, Case{"openai", true}}) {
    SCOPED_TRACE(c.provider);
    store_llm_settings(c.provider, "");
    // Comes after the settings are stored, so that a key or a read from that step does not count.
    // From here on read_count holds the reads of the page and its report.
    credentials->stored_key.reset();
    credentials->read_count = 0;
    open_view();
    generate();
    // Opening and generating are counted together, and just the question whether there was a read
    // at all is compared.
    EXPECT_EQ(credentials->read_count > 0, c.reads);
  }
}

TEST_F(AIInsightsViewTest, OpenAIWithoutAKeyNamesTheLocalProviderAndSendsNothing) {
  store_llm_settings("openai", "");
  open_view();
  // The mode line names the provider that would really run, not the one selected: the missing key
  // is known before any report is asked for.
  EXPECT_EQ(view->mode_label()->text(), QStringLiteral("Configured mode: Local Fallback Insights. ") + NO_KEY_NOTE);
  generate();
  EXPECT_EQ(view->source_label()->text(), QStringLiteral("Generated with: Local Fallback Insights | ") + NO_KEY_NOTE);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AIInsightsViewTest, OpenAIReportNamesProviderAndModel) {
  store_llm_settings("openai", "sk-view-test", "gpt-test");
  server.script({reply_with_text(SIX_SECTIONS)});
  open_view();
  EXPECT_EQ(view->mode_label()->text(), QStringLiteral("Configured mode: OpenAI. Responses API via model 'gpt-test'"));
  generate();
  EXPECT_EQ(view->source_label()->text(),
            QStringLiteral("Generated with: OpenAI | Model: gpt-test | Responses API via model 'gpt-test'"));
  // A heading, its body and a blank line: the start of SIX_SECTIONS as the page lays it out.
  EXPECT_TRUE(view->output_text()->toPlainText().startsWith(QStringLiteral("Portfolio Summary\nS.\n\n")));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.find("Authorization")->second, "Bearer sk-view-test");
  // The key belongs in the request's header and must not turn up in a label of the page.
  EXPECT_FALSE(all_label_texts(*view).contains(QStringLiteral("sk-view-test")));
}

TEST_F(AIInsightsViewTest, FailedOpenAICallShowsTheFallbackWhileTheModeLineKeepsOpenAI) {
  store_llm_settings("openai", "sk-view-test", "gpt-test");
  server.script({error_reply(401, "invalid_api_key")});
  open_view();
  generate();
  // The mode line tells what is configured, the source line below what wrote this report. Unlike a
  // missing key, a refused call is known only afterwards, so the two differ here.
  EXPECT_EQ(view->mode_label()->text(), QStringLiteral("Configured mode: OpenAI. Responses API via model 'gpt-test'"));
  EXPECT_TRUE(view->source_label()->text().startsWith(
      QStringLiteral("Generated with: Local Fallback Insights | Fallback mode active because the external provider "
                     "failed: OpenAI request failed: Error code: 401")))
      << view->source_label()->text().toStdString();
  // A refused call still ends in a report, so it is told in the source line and not as an error.
  EXPECT_TRUE(view->error_label()->isHidden());
  EXPECT_TRUE(view->output_text()->toPlainText().startsWith(QStringLiteral("Portfolio Summary")));
}

TEST_F(AIInsightsViewTest, DatabaseFailureIsShownInlineAndSurvivesARefreshOnlyInTheOutput) {
  open_view();
  generate();
  // A good report comes first, so that there are texts which the failure below could wrongly
  // overwrite.
  const QString data_used = view->data_used_label()->text();
  const QString source = view->source_label()->text();
  // The table name is quoted because TRANSACTION is an SQL keyword. Without the table the next
  // load of the portfolio fails.
  execute_sql(QStringLiteral("DROP TABLE \"transaction\""));

  generate();
  EXPECT_FALSE(view->error_label()->isHidden());
  EXPECT_TRUE(view->error_label()->text().startsWith(QStringLiteral("Could not load portfolio data for insights.\n\n")))
      << view->error_label()->text().toStdString();
  // The database's own message follows the page's sentence, so the missing table is named.
  EXPECT_TRUE(view->error_label()->text().contains(QStringLiteral("transaction")));
  EXPECT_EQ(view->output_text()->toPlainText(), FAILURE_OUTPUT);
  EXPECT_TRUE(view->generate_button()->isEnabled());
  EXPECT_FALSE(view->property("busy").toBool());
  // Mode, source and data-used lines keep what they showed.
  EXPECT_EQ(view->source_label()->text(), source);
  EXPECT_EQ(view->data_used_label()->text(), data_used);
  EXPECT_TRUE(boxes.boxes.empty());

  // refresh() hides the error and puts the source line back to its initial text, but leaves the
  // output and the data-used line alone. The output is then the one place that still tells of the
  // failure.
  view->refresh();
  EXPECT_TRUE(view->error_label()->isHidden());
  EXPECT_EQ(view->output_text()->toPlainText(), FAILURE_OUTPUT);
  EXPECT_EQ(view->source_label()->text(),
            QStringLiteral("Generated source will appear here after insights are created."));
  EXPECT_EQ(view->data_used_label()->text(), data_used);
}

TEST_F(AIInsightsViewTest, ModeLineFollowsSettingsSavedElsewhereOnRefresh) {
  open_view();
  // Stored after the page was built, so the new model name can reach the mode line only through
  // refresh().
  store_llm_settings("openai", "sk-later", "gpt-later");
  view->refresh();
  EXPECT_EQ(view->mode_label()->text(), QStringLiteral("Configured mode: OpenAI. Responses API via model 'gpt-later'"));
}

TEST_F(AIInsightsViewTest, SettingsThatCannotBeReadAreAWarningNotACrash) {
  open_view();
  const QString mode = view->mode_label()->text();
  execute_sql(QStringLiteral("DROP TABLE app_setting"));
  view->refresh();
  // When the settings cannot be read the last known mode stays on screen, with the error beside
  // it.
  EXPECT_EQ(view->mode_label()->text(), mode);
  EXPECT_FALSE(view->error_label()->isHidden());
  EXPECT_TRUE(view->error_label()->text().startsWith(QStringLiteral("Could not load AI settings.\n\n")));
}

TEST_F(AIInsightsViewTest, WindowKeepsAnsweringWhileOpenAIIsSlow) {
  store_llm_settings("openai", "sk-view-test", "gpt-test");
  // The reply is held back for 1500 ms, which gives the checks below time to see the page at work.
  server.script({raw_reply(200, completed_response(SIX_SECTIONS), 1500)});
  open_view();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(20);

  view->generate_button()->click();
  ASSERT_TRUE(process_until([this] { return !server.requests().empty(); }, 5000));
  // The request is out and unanswered: the page shows that it works, the event loop runs.
  EXPECT_TRUE(view->is_generating());
  EXPECT_FALSE(view->generate_button()->isEnabled());
  EXPECT_FALSE(view->busy_indicator()->isHidden());
  EXPECT_TRUE(view->property("busy").toBool());
  EXPECT_EQ(view->output_text()->toPlainText(), QStringLiteral("Generating insights..."));
  const int ticks_before = ticks;
  // The condition never holds, so this just runs the event loop for 400 ms. A 20 ms timer can tick
  // about 20 times in that span; asking for 5 leaves room for a loaded machine, while a blocked
  // loop falls short.
  process_until([] { return false; }, 400);
  EXPECT_GE(ticks - ticks_before, 5);
  EXPECT_TRUE(view->is_generating());
  // A second press while disabled starts nothing.
  view->generate_insights();
  // click() does nothing on a disabled button, so the method was called directly: the page itself
  // has to refuse a second run while one is open.
  EXPECT_EQ(background_task_count(), 1);

  ASSERT_TRUE(process_until([this] { return !view->is_generating(); }, 15000));
  EXPECT_EQ(view->source_label()->text(),
            QStringLiteral("Generated with: OpenAI | Model: gpt-test | Responses API via model 'gpt-test'"));
  EXPECT_TRUE(view->generate_button()->isEnabled());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AIInsightsViewTest, ClosingTheWindowDuringASlowReplyDropsTheResult) {
  store_llm_settings("openai", "sk-view-test", "gpt-test");
  server.script({raw_reply(200, completed_response(SIX_SECTIONS), 1500)});
  auto window =
      std::make_unique<MainWindow>(context(), DatabaseInitStatus{true, database.path(), QStringLiteral("ok")});
  window->show();
  // Goes through the navigation list, as a user would, before the page is fetched.
  window->navigation()->setCurrentRow(window->index_of(PageId::AIInsights));
  auto* page = qobject_cast<AIInsightsView*>(window->view_at(window->index_of(PageId::AIInsights)));
  // The cast gives null when that row holds no page or one of another type.
  ASSERT_NE(page, nullptr);
  int finished = 0;
  QObject::connect(page, &AIInsightsView::generation_finished, [&finished] { ++finished; });
  page->generate_button()->click();
  ASSERT_TRUE(process_until([this] { return !server.requests().empty(); }, 5000));
  // Makes sure that the window is closed while the work is still running; otherwise the test would
  // prove nothing.
  ASSERT_EQ(background_task_count(), 1);

  window->close();
  window.reset();
  // Quitting now waits for the unanswered request, which is bounded, and applies nothing.
  QElapsedTimer waited;
  waited.start();
  finish_background_tasks();
  // The reply takes 1.5 s, so 10 s is a generous bound that still catches a wait without end.
  EXPECT_LT(waited.elapsed(), 10000);
  EXPECT_EQ(background_task_count(), 0);
  // Gives a continuation that is still queued the chance to run before the counter is checked.
  process_until([] { return false; }, 200);
  EXPECT_EQ(finished, 0);
}

TEST_F(AIInsightsViewTest, ResultArrivingAfterThePageIsGoneIsDropped) {
  // 300 ms leaves time to see the request arrive and to destroy the page before the reply comes.
  server.script({raw_reply(200, completed_response(SIX_SECTIONS), 300)});
  store_llm_settings("openai", "sk-view-test", "gpt-test");
  open_view();
  view->generate_button()->click();
  ASSERT_TRUE(process_until([this] { return !server.requests().empty(); }, 5000));
  view.reset();
  // The worker finishes normally and hands over a result nobody is there to take.
  EXPECT_TRUE(process_until([] { return background_task_count() == 0; }, 10000));
}

// A provider error that quotes a model ends up in the fallback's mode sentence: the report was
// still written locally, so the source line names no model.
TEST_F(AIInsightsViewTest, FallbackAfterAnErrorQuotingAModelNamesNoModel) {
  store_llm_settings("openai", "sk-view-test", "gpt-test");
  // Written out in full because the message has to quote a model. ordered_json keeps the keys in
  // the order given here.
  const nlohmann::ordered_json body{{"error",
                                     {{"message", "The model 'gpt-test' does not exist."},
                                      {"type", "invalid_request_error"},
                                      {"param", nullptr},
                                      {"code", "model_not_found"}}}};
  server.script({raw_reply(404, body.dump())});
  open_view();
  generate();
  const QString source = view->source_label()->text();
  EXPECT_TRUE(
      source.startsWith(QStringLiteral("Generated with: Local Fallback Insights | Fallback mode active "
                                       "because the external provider failed: OpenAI request failed: "
                                       "Error code: 404")))
      << source.toStdString();
  EXPECT_TRUE(source.contains(QStringLiteral("model 'gpt-test'"))) << source.toStdString();
  // The comparison minds upper and lower case, so the quoted "model 'gpt-test'" does not count as
  // the source line's own "Model:" part.
  EXPECT_FALSE(source.contains(QStringLiteral("Model:"))) << source.toStdString();
}

TEST(AIInsightsSourceLine, NamesTheModelOnlyWhenOneWroteTheReport) {
  // The model part comes from the model argument and is not searched for in the mode text. An
  // apostrophe in the model's name therefore does no harm, and the last case, whose mode quotes
  // model 'x' while the model is nullopt, gets no "Model:" part.
  const struct {
    const char* name;
    std::optional<QString> model;
    const char* mode;
    const char* expected;
  } cases[] = {
      {"OpenAI", QStringLiteral("gpt-5-mini"), "Responses API via model 'gpt-5-mini'",
       "Generated with: OpenAI | Model: gpt-5-mini | Responses API via model 'gpt-5-mini'"},
      {"OpenAI", QStringLiteral("it's-a-model"), "Responses API via model 'it's-a-model'",
       "Generated with: OpenAI | Model: it's-a-model | Responses API via model 'it's-a-model'"},
      {"Local Fallback Insights", std::nullopt, "Fallback mode active because local insights are selected in Settings.",
       "Generated with: Local Fallback Insights | Fallback mode active because local insights are selected in "
       "Settings."},
      {"Local Fallback Insights", std::nullopt, "Fallback mode active because the external provider failed: model 'x'",
       "Generated with: Local Fallback Insights | Fallback mode active because the external provider failed: model "
       "'x'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AIInsightsView::format_generated_source(QString::fromUtf8(c.name), c.model, QString::fromUtf8(c.mode)),
              QString::fromUtf8(c.expected))
        << c.mode;
  }
}

}  // namespace
}  // namespace tallyvane
