#pragma once

#include "app/providers/llm_provider.h"

#include <optional>

namespace tallyvane {

inline const QString LOCAL_FALLBACK_PROVIDER_NAME = QStringLiteral("Local Fallback Insights");
inline const QString LOCAL_FALLBACK_CONNECTION_MESSAGE =
    QStringLiteral("Local fallback insights are available without an external API key.");

// Writes the six-section report from sentence templates filled with payload figures only; no
// outside service, never fails on a payload of the insights service.
class LocalFallbackAIInsightsProvider : public LLMProvider {
 public:
  // `mode_note` says why the local report is used; it ends the report.
  explicit LocalFallbackAIInsightsProvider(QString mode_note);

  QString provider_name() const override { return LOCAL_FALLBACK_PROVIDER_NAME; }
  QString provider_mode() const override { return mode_note_; }

  // The prompt is not used. No structured output.
  LLMCompletionResult generate_analysis(const InsightsPayload& payload, const QString& prompt) override;
  // Always succeeds.
  LLMConnectionTestResult test_connection() override;

 private:
  QString mode_note_;
};

QString render_local_fallback_analysis(const InsightsPayload& payload, const QString& mode_note);

QString build_portfolio_summary_section(const InsightsPayload& payload);
QString build_concentration_section(const InsightsPayload& payload);
QString build_allocation_section(const InsightsPayload& payload);
QString build_exposure_section(const InsightsPayload& payload);
QString build_rebalancing_section(const InsightsPayload& payload);
QString build_limitations_section(const InsightsPayload& payload, const QString& mode_note);

// "12,345.68 USD", "1,235 JPY": grouped, the currency's decimals correctly rounded from the double;
// "N/A" when absent.
QString format_money(std::optional<double> value, const QString& currency);
// "1,250.00%"; "N/A" when absent.
QString format_percent(std::optional<double> value);

}  // namespace tallyvane
