/*
 * Turns portfolio figures into a JSON payload and a text prompt, and has a language model provider
 * or the local fallback write an analysis from them. Control runs from the gathered context to the
 * payload, then the prompt, then the provider choice and its call; a provider error at that last
 * step leads to a second call on the local provider. Missing figures become JSON null instead of
 * zero, so the analysis can tell unknown from none. Apart from the logger the functions share no
 * state: all data travels in the context, the payload and the options.
 */
#include "app/services/ai_insights_service.h"

#include "app/config/logging.h"
#include "app/providers/openai_llm_provider.h"
#include "app/services/local_fallback_ai_insights_provider.h"
#include "app/services/market_inputs_gathering.h"
#include "app/utils/payload_json.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

// Rows taken into the top lists of the payload.
constexpr std::size_t TOP_LIST_SIZE = 5;

// A function-local static, so the logger is fetched on first use and not during program start-up;
// C++ makes that first call thread-safe.
std::shared_ptr<spdlog::logger> logger() {
  static const auto log = get_logger("app.services.ai_insights_service");
  return log;
}

const char* true_false(bool value) { return value ? "True" : "False"; }

std::string utf8(const QString& text) { return text.toStdString(); }

// ISO 8601 to the second, no zone, fraction dropped.
Json timestamp_text(const QDateTime& moment) {
  // An invalid moment becomes JSON null, not an empty string.
  return moment.isValid() ? Json(utf8(moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))) : Json();
}

Json rounded_or_null(const std::optional<double>& value) { return value ? Json(round_double(*value, 4)) : Json(); }

// A type whose share is unknown has no share, drift or status, rather than 0% and "Underweight".
Json allocation_row(const AllocationSummary& summary, const AllocationRowSummary& row) {
  // With an unknown share only the type and its target are filled. The other five keys are still
  // written, as null, so each row has the same keys.
  const bool known = allocation_share_known(summary, row);
  Json object;
  object["asset_type"] = utf8(row.asset_type);
  object["target_percent"] = decimal_to_float(row.target_percent);
  object["actual_percent"] = known ? decimal_to_float(row.actual_percent) : Json();
  object["drift_percent"] = known ? decimal_to_float(row.drift_percent) : Json();
  object["market_value"] = known ? decimal_to_float(row.market_value) : Json();
  object["status"] = known ? Json(utf8(row.status)) : Json();
  object["action"] = known ? Json(utf8(row.action)) : Json();
  return object;
}

// The codes are part of the payload text, so renaming an enum value need not change them. A new
// reason needs its own case here, or it comes out as "unknown".
const char* omission_reason_code(OmissionReason reason) {
  switch (reason) {
    case OmissionReason::NoPrice:
      return "no_price";
    case OmissionReason::NoPriceRate:
      return "no_price_rate";
    case OmissionReason::UnknownPriceCurrency:
      return "unknown_price_currency";
    case OmissionReason::NoTradeDateRate:
      return "no_trade_date_rate";
    case OmissionReason::NoTradeDate:
      return "no_trade_date";
    case OmissionReason::NoHoldingsData:
      return "no_holdings_data";
  }
  return "unknown";
}

// {"symbol", "reason"} and, where the reason names them, the currency and the date.
Json omissions_json(const std::vector<Omission>& omissions) {
  // Set up as an array so that no omissions give [] and not null.
  Json list = Json::array();
  for (const Omission& omission : omissions) {
    Json object;
    object["symbol"] = utf8(omission.symbol);
    object["reason"] = omission_reason_code(omission.reason);
    if (!omission.currency.isEmpty()) {
      object["currency"] = utf8(omission.currency);
    }
    if (omission.date) {
      object["date"] = utf8(omission.date->toString(Qt::ISODate));
    }
    list.push_back(object);
  }
  return list;
}

// Open positions with a market value above zero, largest first (stable), at most five.
std::vector<const ReportingPositionSummary*> top_positions(const std::vector<ReportingPositionSummary>& positions) {
  std::vector<const ReportingPositionSummary*> top;
  for (const auto& position : positions) {
    // The value is tested for presence before it is compared. The sort below and the top-three sum
    // in the payload dereference it without a test of their own and rely on this filter.
    if (!position.closed && position.market_value && *position.market_value > Decimal(0)) {
      top.push_back(&position);
    }
  }
  // The list holds pointers into the caller's vector, which must outlive it and must not be
  // resized meanwhile.
  std::stable_sort(top.begin(), top.end(),
                   [](const auto* a, const auto* b) { return *a->market_value > *b->market_value; });
  if (top.size() > TOP_LIST_SIZE) {
    top.resize(TOP_LIST_SIZE);
  }
  return top;
}

// Finds the row furthest from its target in one direction: sign 1 looks above target, -1 below.
// Drifts of 3, -2, 7 and 7 give the first 7 for sign 1 and -2 for sign -1. The result is null when
// no row with a known share lies on that side.
Json largest_drift(const AllocationSummary& summary, int sign) {
  const AllocationRowSummary* chosen = nullptr;
  for (const auto& row : summary.rows) {
    if (row.drift_percent.sign() != sign || !allocation_share_known(summary, row)) {
      continue;
    }
    // Strict comparison: the earlier row wins a tie.
    if (chosen == nullptr ||
        (sign > 0 ? row.drift_percent > chosen->drift_percent : row.drift_percent < chosen->drift_percent)) {
      chosen = &row;
    }
  }
  return chosen != nullptr ? allocation_row(summary, *chosen) : Json();
}

std::unique_ptr<LLMProvider> make_local_provider(const QString& mode_note) {
  return std::make_unique<LocalFallbackAIInsightsProvider>(mode_note);
}

// The fixed part of the prompt, one entry per line. The payload heading has to stay last, because
// the JSON is appended straight after it.
const char* const PROMPT_LINES[] = {
    "You are generating a cautious portfolio analysis for Tallyvane.",
    "",
    "Use only the structured portfolio data provided below.",
    "Do not recalculate prices, allocations, exposure, or history values.",
    "Do not invent facts that are not present in the payload.",
    "Do not give strong prescriptive advice such as telling the user to definitely buy or sell.",
    "Prefer grounded language such as:",
    "- appears concentrated in",
    "- is above target / below target",
    "- may indicate",
    "- based on available ETF look-through data",
    "- if the current targets remain appropriate",
    "",
    "Write the analysis in these exact sections:",
    "1. Portfolio Summary",
    "2. Key Concentration Risks",
    "3. Allocation Drift Insights",
    "4. Exposure Observations",
    "5. Rebalancing Notes",
    "6. Data Limitations / Caveats",
    "",
    "Keep the tone clear, professional, and readable for a desktop portfolio app.",
    "If some data is limited, say so plainly.",
    "",
    "Structured data payload:",
};

}  // namespace

// Rounds in decimal on the exact value the double holds, not on its printed form: 2.675 is stored
// slightly below that figure, so two places give 2.67. NaN and infinity come back unchanged, ahead
// of the decimal conversion.
double round_double(double value, int places) {
  if (!std::isfinite(value)) {
    return value;
  }
  return Decimal::from_double_exact(value).round_places(places).to_double();
}

// Gives a payload number with at most four decimal places, or null when there is no value:
// 12.345678 becomes 12.3457.
Json decimal_to_float(const std::optional<Decimal>& value) {
  return value ? Json(round_double(value->to_double(), 4)) : Json();
}

Json to_percentage_of_total(const std::optional<Decimal>& value, const std::optional<Decimal>& total) {
  // A zero or negative total has no meaningful share, and zero would also be a division by zero,
  // so both give null.
  if (!value || !total || !(*total > Decimal(0))) {
    return Json();
  }
  // Divided and scaled in decimal and rounded once at the end: 250 of 1000 gives 25.
  const Decimal share = *value / *total * Decimal(100);
  return Json(round_double(share.to_double(), 4));
}

// Compares the oldest snapshot with the newest and ignores the values in between. The input may be
// in any order, since pointers to the snapshots are sorted here and the caller's vector is left
// alone.
Json build_history_summary(const std::vector<PortfolioSnapshot>& snapshots) {
  std::vector<const PortfolioSnapshot*> ordered;
  for (const auto& snapshot : snapshots) {
    ordered.push_back(&snapshot);
  }
  // Stable, so among equal timestamps the input order decides: the earliest listed can be the
  // first snapshot and the last listed the latest.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });
  Json summary;
  summary["snapshot_count"] = static_cast<std::int64_t>(ordered.size());
  // An empty history keeps the same keys with null values, so readers need no separate shape.
  // Returning here also protects front() and back() below, which need at least one element.
  if (ordered.empty()) {
    for (const char* key : {"first_snapshot_at", "latest_snapshot_at", "first_value", "latest_value", "absolute_change",
                            "percent_change"}) {
      summary[key] = nullptr;
    }
    return summary;
  }
  const PortfolioSnapshot& first = *ordered.front();
  const PortfolioSnapshot& latest = *ordered.back();
  // Taken from the unrounded values; rounding happens only on output. A rise from 1000 to 1100
  // gives a change of 100 and 10 percent.
  const double absolute_change = latest.total_value - first.total_value;
  std::optional<double> percent_change;
  // With a first value of zero or less the percentage stays null, while the absolute change is
  // still reported.
  if (first.total_value > 0.0) {
    percent_change = absolute_change / first.total_value * 100.0;
  }
  summary["first_snapshot_at"] = timestamp_text(first.timestamp);
  summary["latest_snapshot_at"] = timestamp_text(latest.timestamp);
  summary["first_value"] = round_double(first.total_value, 4);
  summary["latest_value"] = round_double(latest.total_value, 4);
  summary["absolute_change"] = round_double(absolute_change, 4);
  summary["percent_change"] = rounded_or_null(percent_change);
  return summary;
}

// Gathers the market inputs once and derives all the figures from them, so the positions and the
// exposure rest on the same prices and rates. The history snapshots and the generation time are
// not set here; the caller adds them before building the payload.
AIInsightsContext gather_ai_insights_figures(const std::vector<Transaction>& transactions,
                                             const QString& reporting_currency,
                                             const AssetTypeAmounts& target_allocations,
                                             MarketDataProvider& market_data_provider,
                                             CurrencyConversionService& conversion_service) {
  // The exposure inputs hold everything the other figures read.
  const MarketInputs inputs =
      gather_exposure_inputs(transactions, reporting_currency, market_data_provider, conversion_service);
  AIInsightsContext context;
  // Must come first, because the three summaries below all read these positions.
  context.positions = compute_reporting_positions(transactions, reporting_currency, inputs);
  context.dashboard_summary = summarize_reporting_positions(transactions, context.positions, reporting_currency);
  context.allocation_summary = summarize_allocation(context.positions, reporting_currency, target_allocations);
  context.exposure_summary = summarize_exposure(context.positions, reporting_currency, inputs);
  return context;
}

// Counts what the analysis rests on. Sector rows are capped at five as in the payload, so nine
// sectors count as five, while positions and allocation rows are counted in full.
AIInsightsDataUsed count_ai_insights_data_used(const AIInsightsContext& context) {
  AIInsightsDataUsed used;
  used.positions = context.dashboard_summary.total_positions;
  used.allocation_rows = static_cast<int>(context.allocation_summary.rows.size());
  used.top_sector_rows = static_cast<int>(std::min(context.exposure_summary.sector_rows.size(), TOP_LIST_SIZE));
  used.history_snapshots = static_cast<int>(context.history_snapshots.size());
  return used;
}

// Builds the whole document the provider sees. The JSON type keeps keys in insertion order, so the
// order of the assignments here is the order in the prompt text. Some keys are written only when
// they have something to say, so readers must accept their absence.
InsightsPayload build_ai_insights_payload(const AIInsightsContext& context) {
  const DashboardSummary& dashboard = context.dashboard_summary;
  // An unknown market value becomes zero, which to_percentage_of_total turns into null weights.
  // The portfolio block below still reads the original optional and shows null, not 0.
  const std::optional<Decimal> total = dashboard.current_market_value.value_or(Decimal(0));

  Json portfolio;
  portfolio["total_invested_capital"] = decimal_to_float(dashboard.total_invested_capital);
  portfolio["current_market_value"] = decimal_to_float(dashboard.current_market_value);
  portfolio["total_unrealized_pl"] = decimal_to_float(dashboard.total_unrealized_pl);
  portfolio["total_unrealized_pl_percent"] = decimal_to_float(dashboard.total_unrealized_pl_percent);
  portfolio["total_transactions"] = dashboard.total_transactions;
  portfolio["total_positions"] = dashboard.total_positions;
  portfolio["distinct_symbols"] = dashboard.distinct_symbols;
  // Only when there is such a row, so the payload of a portfolio of buys reads as it always did.
  if (dashboard.has_sells) {
    portfolio["total_realized_pl"] = decimal_to_float(dashboard.total_realized_pl);
  }
  if (dashboard.has_dividends) {
    portfolio["total_income"] = decimal_to_float(dashboard.total_income);
  }

  // Kept beyond this list: the concentration figures below reuse it and depend on its order,
  // largest first.
  const auto top = top_positions(context.positions);
  Json positions = Json::array();
  for (const auto* position : top) {
    Json object;
    object["symbol"] = utf8(position->symbol);
    object["asset_type"] = utf8(position->asset_type);
    object["market_value"] = decimal_to_float(position->market_value);
    object["total_invested"] = decimal_to_float(position->total_invested);
    object["unrealized_pl"] = decimal_to_float(position->unrealized_pl);
    object["unrealized_pl_percent"] = decimal_to_float(position->unrealized_pl_percent);
    // Measured against the whole portfolio, not the five rows listed, so these weights need not
    // add up to 100.
    object["portfolio_weight_percent"] = to_percentage_of_total(position->market_value, total);
    positions.push_back(object);
  }

  Json allocation;
  Json rows = Json::array();
  for (const auto& row : context.allocation_summary.rows) {
    rows.push_back(allocation_row(context.allocation_summary, row));
  }
  allocation["target_vs_actual"] = rows;
  allocation["largest_positive_drift"] = largest_drift(context.allocation_summary, 1);
  allocation["largest_negative_drift"] = largest_drift(context.allocation_summary, -1);
  // Only when the shares leave positions out, so a whole valuation reads as before.
  if (!context.allocation_summary.omissions.empty()) {
    allocation["excluded_positions"] = omissions_json(context.allocation_summary.omissions);
  }

  // Nothing is sorted here. The first five rows are taken as they come, and the concentration
  // block treats the first as the largest, so the exposure summary has to deliver both lists
  // largest first.
  const auto& sector_rows = context.exposure_summary.sector_rows;
  const auto& holding_rows = context.exposure_summary.holding_rows;
  Json sectors = Json::array();
  for (std::size_t i = 0; i < sector_rows.size() && i < TOP_LIST_SIZE; ++i) {
    Json object;
    object["sector"] = utf8(sector_rows[i].sector);
    object["exposure_value"] = decimal_to_float(sector_rows[i].exposure_value);
    object["exposure_percent"] = decimal_to_float(sector_rows[i].exposure_percent);
    sectors.push_back(object);
  }
  Json holdings = Json::array();
  for (std::size_t i = 0; i < holding_rows.size() && i < TOP_LIST_SIZE; ++i) {
    Json object;
    object["label"] = utf8(holding_rows[i].label);
    object["source"] = utf8(holding_rows[i].source);
    object["exposure_value"] = decimal_to_float(holding_rows[i].exposure_value);
    object["exposure_percent"] = decimal_to_float(holding_rows[i].exposure_percent);
    holdings.push_back(object);
  }

  // Adds what there is when fewer than three positions are listed. Values of 500, 300 and 100 in a
  // total of 1000 give 900, and so a weight of 90 percent.
  Decimal top_three_value(0);
  for (std::size_t i = 0; i < top.size() && i < 3; ++i) {
    top_three_value += *top[i]->market_value;
  }
  Json concentration;
  concentration["top_position_weight_percent"] =
      top.empty() ? Json() : to_percentage_of_total(top.front()->market_value, total);
  concentration["top_3_positions_weight_percent"] = to_percentage_of_total(top_three_value, total);
  // The exposure rows already carry percentages, so these are copied and not worked out again from
  // the total.
  concentration["top_sector_weight_percent"] =
      sector_rows.empty() ? Json() : decimal_to_float(sector_rows.front().exposure_percent);
  concentration["top_holding_weight_percent"] =
      holding_rows.empty() ? Json() : decimal_to_float(holding_rows.front().exposure_percent);

  const Json history = build_history_summary(context.history_snapshots);

  // Starts with two caveats that hold for any portfolio; the ones after them depend on the data.
  Json limitations = Json::array();
  limitations.push_back(
      "Insights are grounded in the app's deterministic calculations and are not individualized financial advice.");
  limitations.push_back(
      "Portfolio history is shown only in the reporting currency of each stored snapshot, without cross-currency "
      "normalization.");
  if (context.exposure_summary.warning_message && !context.exposure_summary.warning_message->isEmpty()) {
    limitations.push_back(utf8(*context.exposure_summary.warning_message));
  }
  // Looks through all positions and not just the top five, which by their filter have a value.
  const auto unpriced = std::count_if(context.positions.begin(), context.positions.end(),
                                      [](const auto& position) { return !position.market_value.has_value(); });
  if (unpriced > 0) {
    limitations.push_back(std::to_string(unpriced) +
                          " position(s) had unavailable market values in the current snapshot.");
  }
  // A change over time needs two points. The count is read back in the integer type in which
  // build_history_summary stored it.
  if (history["snapshot_count"].get<std::int64_t>() < 2) {
    limitations.push_back("Portfolio history currently contains fewer than two snapshots.");
  }

  Json payload;
  payload["generated_at"] = timestamp_text(context.generated_at);
  payload["reporting_currency"] = utf8(dashboard.reporting_currency);
  payload["portfolio_summary"] = portfolio;
  payload["top_positions_by_market_value"] = positions;
  payload["allocation"] = allocation;
  payload["top_sector_exposure"] = sectors;
  payload["top_holdings_exposure"] = holdings;
  payload["concentration_indicators"] = concentration;
  payload["portfolio_history_summary"] = history;
  payload["data_limitations"] = limitations;
  // Each of the four lists below covers its own figure, so a position may appear in several of
  // them. A missing key means that no position was left out of that figure.
  const std::vector<Omission> unvalued = value_omissions(context.positions);
  if (!unvalued.empty()) {
    payload["positions_without_market_value"] = omissions_json(unvalued);
  }
  const std::vector<Omission> uninvested = invested_omissions(context.positions);
  if (!uninvested.empty()) {
    payload["positions_without_invested_amount"] = omissions_json(uninvested);
  }
  const std::vector<Omission> realized_gaps = realized_omissions(context.positions);
  const std::vector<Omission> income_gaps = income_omissions(context.positions);
  if (!realized_gaps.empty()) {
    payload["positions_without_realized_pl"] = omissions_json(realized_gaps);
  }
  if (!income_gaps.empty()) {
    payload["positions_without_income"] = omissions_json(income_gaps);
  }
  return payload;
}

// Joins the fixed lines, the payload as JSON text and a closing newline. The same payload also
// goes to the provider as data, so build the prompt from that very object to keep the two in step.
QString build_ai_insights_prompt(const InsightsPayload& payload) {
  QStringList lines;
  for (const char* line : PROMPT_LINES) {
    lines << QString::fromUtf8(line);
  }
  lines << QString::fromStdString(to_payload_json_text(payload));
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Settings passed in win; the stored ones are loaded only when none are given. The result is never
// null: "openai" with a key gives the remote provider, and any other case the local one, with a
// note that says why.
std::unique_ptr<LLMProvider> select_ai_insights_provider(const std::optional<LLMSettings>& llm_settings,
                                                         const AIInsightsServiceOptions& options) {
  // Checked first because the database pointer is dereferenced below when no settings were passed.
  if (!llm_settings && options.database == nullptr) {
    throw std::invalid_argument("No settings given and no database to load them from");
  }
  const LLMSettings settings =
      llm_settings ? *llm_settings : load_llm_settings(*options.database, options.credential_store);
  std::unique_ptr<LLMProvider> provider;
  // An exact match, case included. An unrecognised provider name is not an error and ends in the
  // local branch.
  if (settings.llm_provider == QStringLiteral("openai")) {
    if (settings.openai_api_key.isEmpty()) {
      provider = make_local_provider(OPENAI_KEY_MISSING_MODE_NOTE);
    } else {
      provider =
          std::make_unique<OpenAILLMProvider>(settings.openai_api_key, settings.openai_model, options.openai_client);
    }
  } else {
    provider = make_local_provider(LOCAL_INSIGHTS_SELECTED_MODE_NOTE);
  }
  // Logs the choice next to the configured value, so a fall back to local shows up. Of the key
  // only its presence is logged, never its text.
  logger()->debug(
      "Selected AI insights provider provider={} mode={} configured_provider={} api_key_present={} model={}",
      utf8(provider->provider_name()), utf8(provider->provider_mode()), utf8(settings.llm_provider),
      true_false(!settings.openai_api_key.isEmpty()), utf8(settings.openai_model));
  return provider;
}

// Runs one complete analysis. The payload and prompt are built once and serve both the chosen
// provider and the fallback, so the two see identical figures.
AIInsightsResult generate_ai_insights(const AIInsightsContext& context, const std::optional<LLMSettings>& llm_settings,
                                      const AIInsightsServiceOptions& options) {
  InsightsPayload payload = build_ai_insights_payload(context);
  const QString prompt = build_ai_insights_prompt(payload);
  const AIInsightsDataUsed data_used = count_ai_insights_data_used(context);
  std::unique_ptr<LLMProvider> provider = select_ai_insights_provider(llm_settings, options);
  logger()->info("AI insights generation started provider={} mode={} positions={} sectors={} history_snapshots={}",
                 utf8(provider->provider_name()), utf8(provider->provider_mode()), data_used.positions,
                 data_used.top_sector_rows, data_used.history_snapshots);

  LLMCompletionResult completion;
  // Only LLMProviderError leads to the fallback; any other exception goes to the caller.
  try {
    completion = provider->generate_analysis(payload, prompt);
  } catch (const LLMProviderError& error) {
    logger()->warn("AI insights provider failed provider={} mode={} error={}", utf8(provider->provider_name()),
                   utf8(provider->provider_mode()), error.what());
    // The error text goes into the local provider's mode note, so the result can tell the user why
    // the chosen provider was not used. The second call stands outside the try block, and a
    // failure in it reaches the caller.
    provider = make_local_provider(PROVIDER_FAILED_MODE_NOTE_PREFIX + QString::fromUtf8(error.what()));
    completion = provider->generate_analysis(payload, prompt);
  }
  logger()->info("AI insights generation completed provider={} mode={} structured_output={}",
                 utf8(completion.provider_name), utf8(completion.provider_mode),
                 true_false(completion.structured_output.has_value()));

  AIInsightsResult result;
  result.generated_at = context.generated_at;
  // Read from the completion and not from the settings, so that after a fallback the result
  // describes the call that succeeded.
  result.provider_name = completion.provider_name;
  result.provider_mode = completion.provider_mode;
  result.model = completion.model;
  result.data_used = data_used;
  // Moved only now, since both provider calls above read the payload.
  result.payload = std::move(payload);
  result.prompt = prompt;
  result.analysis = completion.analysis_text;
  result.structured_output = std::move(completion.structured_output);
  return result;
}

// Tests the provider that a real run would select, so with no key set it is the local one that is
// tested. There is no fallback: a provider error becomes a result with success false and the error
// text. Errors while selecting the provider are raised before the try block and pass to the
// caller.
LLMConnectionTestResult test_ai_provider_connection(const std::optional<LLMSettings>& llm_settings,
                                                    const AIInsightsServiceOptions& options) {
  const std::unique_ptr<LLMProvider> provider = select_ai_insights_provider(llm_settings, options);
  const std::string name = utf8(provider->provider_name());
  const std::string mode = utf8(provider->provider_mode());
  logger()->info("AI provider connection test started provider={} mode={}", name, mode);
  try {
    LLMConnectionTestResult result = provider->test_connection();
    logger()->info("AI provider connection test completed provider={} mode={} success={}", name, mode,
                   true_false(result.success));
    return result;
  } catch (const LLMProviderError& error) {
    logger()->warn("AI provider connection test failed provider={} mode={} error={}", name, mode, error.what());
    return {false, QString::fromUtf8(error.what()), provider->provider_name(), provider->provider_mode()};
  }
}

}  // namespace tallyvane
