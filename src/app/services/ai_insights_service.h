#pragma once

#include "app/db/records.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/positions.h"
#include "app/platform/openai_client.h"
#include "app/providers/llm_provider.h"
#include "app/services/settings_service.h"
#include "app/utils/decimal.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tallyvane {

class CredentialStore;
class CurrencyConversionService;
class DatabaseEngine;
class MarketDataProvider;

inline const QString LOCAL_INSIGHTS_SELECTED_MODE_NOTE =
    QStringLiteral("Fallback mode active because local insights are selected in Settings.");
inline const QString OPENAI_KEY_MISSING_MODE_NOTE =
    QStringLiteral("Fallback mode active because the OpenAI provider is selected but no API key is configured.");
// Followed by the provider's error message.
inline const QString PROVIDER_FAILED_MODE_NOTE_PREFIX =
    QStringLiteral("Fallback mode active because the external provider failed: ");

// The figures of one generation, already computed by the analytics and the history store.
struct AIInsightsContext {
  QDateTime generated_at;  // local wall-clock time of gathering
  DashboardSummary dashboard_summary;
  std::vector<ReportingPositionSummary> positions;  // in the analytics' order
  AllocationSummary allocation_summary;
  PortfolioExposureSummary exposure_summary;
  std::vector<PortfolioSnapshot> history_snapshots;
};

// How much of the figures went into a report, as its payload holds them.
struct AIInsightsDataUsed {
  int positions = 0;  // of the dashboard summary
  int allocation_rows = 0;
  int top_sector_rows = 0;  // the sector rows the payload lists
  int history_snapshots = 0;
};

struct AIInsightsResult {
  QDateTime generated_at;  // copied from the context
  QString provider_name;   // of the provider that wrote the text (the fallback after a failure)
  QString provider_mode;
  std::optional<QString> model;  // the model that wrote the text; absent for the local provider
  AIInsightsDataUsed data_used;
  InsightsPayload payload;
  QString prompt;
  QString analysis;
  std::optional<nlohmann::ordered_json> structured_output;  // the parsed OpenAI reply; absent locally
};

// Where the service's outside dependencies come from; the defaults are the production ones.
struct AIInsightsServiceOptions {
  const DatabaseEngine* database = nullptr;     // for loading settings when none are given
  CredentialStore* credential_store = nullptr;  // for loading settings; nullptr: the process-wide one
  OpenAIClientOptions openai_client;            // time-outs, retries, address of the OpenAI provider
};

// The market figures of one report: the inputs gathered once (under one time limit) and the
// positions valued once, with summary, allocation and exposure computed from them. Generation
// time and history are not filled in. Errors of the gathering reach the caller.
AIInsightsContext gather_ai_insights_figures(const std::vector<Transaction>& transactions,
                                             const QString& reporting_currency,
                                             const AssetTypeAmounts& target_allocations,
                                             MarketDataProvider& market_data_provider,
                                             CurrencyConversionService& conversion_service);

AIInsightsDataUsed count_ai_insights_data_used(const AIInsightsContext& context);

// The condensed figures the providers read (member names and layout are the model's contract).
InsightsPayload build_ai_insights_payload(const AIInsightsContext& context);
// The instructions for the model, ending with the payload's JSON text and one line feed.
QString build_ai_insights_prompt(const InsightsPayload& payload);

// OpenAI when selected with a key, else the local provider with the note saying why. Loads the
// stored settings when none are given (database errors reach the caller).
std::unique_ptr<LLMProvider> select_ai_insights_provider(const std::optional<LLMSettings>& llm_settings = std::nullopt,
                                                         const AIInsightsServiceOptions& options = {});

// A report always comes back: a provider failure hands the same payload to the local provider.
// Errors other than LLMProviderError (e.g. DatabaseError while loading settings) reach the caller.
AIInsightsResult generate_ai_insights(const AIInsightsContext& context,
                                      const std::optional<LLMSettings>& llm_settings = std::nullopt,
                                      const AIInsightsServiceOptions& options = {});

// The selected provider's connection test; a provider failure becomes a failed result.
LLMConnectionTestResult test_ai_provider_connection(const std::optional<LLMSettings>& llm_settings = std::nullopt,
                                                    const AIInsightsServiceOptions& options = {});

// The exact value of a double rounded to `places` decimals, ties to even, read back as a double.
double round_double(double value, int places);
// Figure rule: null when absent, else the nearest double rounded to 4 places.
nlohmann::ordered_json decimal_to_float(const std::optional<Decimal>& value);
// Share rule: value ÷ total × 100 in Decimal, rounded to 4 places; null unless both are present
// and the total is greater than zero.
nlohmann::ordered_json to_percentage_of_total(const std::optional<Decimal>& value, const std::optional<Decimal>& total);
nlohmann::ordered_json build_history_summary(const std::vector<PortfolioSnapshot>& snapshots);

}  // namespace tallyvane
