/*
 * Turns an insights payload, a JSON tree, into a plain-text report of six titled sections without
 * any network call. Small readers at the top map a missing member to null, "N/A", 0 or an empty
 * list, so the section builders chain lookups without checks and a sparse payload gives a vaguer
 * text. The builders share no state; the render function fixes their order. The provider class
 * wraps that text in a result and uses its mode note both as the last caveat and as the reported
 * mode.
 */
#include "app/services/local_fallback_ai_insights_provider.h"

#include "app/utils/currency_codes.h"
#include "app/utils/decimal.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace tallyvane {
namespace {

using Json = nlohmann::ordered_json;

const Json NULL_JSON;

// Member of an object, or null when the value is not an object or has no such member.
const Json& member(const Json& object, const char* key) {
  if (!object.is_object()) {
    return NULL_JSON;
  }
  // operator[] on a const object must not be given an absent key, so the lookup goes through find.
  // The result refers into the payload, or to NULL_JSON, which lives as long as the program; a
  // chain such as member(member(payload, "allocation"), "target_vs_actual") therefore just gives
  // null at the first gap.
  const auto found = object.find(key);
  return found == object.end() ? NULL_JSON : *found;
}

std::optional<double> number(const Json& value) {
  if (value.is_number()) {
    return value.get<double>();
  }
  return std::nullopt;
}

// Strings pass without quotes and null reads "N/A"; any other value appears as its JSON form, so 5
// gives "5" and true gives "true".
QString text(const Json& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  return value.is_null() ? QStringLiteral("N/A") : QString::fromStdString(value.dump());
}

// A fraction is cut towards zero, 2.9 giving 2. Missing or non-numeric values count as 0, which
// lets build_portfolio_summary_section treat an absent history as one without snapshots.
long long count(const Json& value) {
  if (value.is_number_integer()) {
    return value.get<long long>();
  }
  if (value.is_number()) {
    return static_cast<long long>(value.get<double>());
  }
  return 0;
}

// The shared empty array lets callers use empty(), size() and range loops on the result without
// checking it. A member of another type, null included, is treated as an empty list.
const Json& list(const Json& payload, const char* key) {
  static const Json empty = Json::array();
  const Json& value = member(payload, key);
  return value.is_array() ? value : empty;
}

QString currency_of(const Json& payload) { return text(member(payload, "reporting_currency")); }

QString money(const Json& value, const QString& currency) { return format_money(number(value), currency); }

QString percent(const Json& value) { return format_percent(number(value)); }

// "2,500.00" from "2500.00", minus sign kept in front.
QString group_thousands(const std::string& fixed) {
  std::string digits = fixed;
  std::string sign;
  // The sign is set aside so that only digits are counted: "-123" would otherwise be four
  // characters long and become "-,123".
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  const auto point = digits.find('.');
  std::string integer = digits.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : digits.substr(point);
  // Works from the right, so an inserted comma never shifts a position still to come: "1234567"
  // gets commas at 4 and then at 1, giving "1,234,567". The size is cast to int because 2 - 3 in
  // an unsigned type would wrap to a huge position instead of ending the loop.
  for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3) {
    integer.insert(static_cast<std::size_t>(at), ",");
  }
  return QString::fromStdString(sign + integer + fraction);
}

QString joined_lines(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// The overweight and underweight rows of the allocation member.
std::pair<const Json*, const Json*> drift_rows(const Json& payload) {
  // The pointers refer into the payload and must not outlive it. Null means that side has no row,
  // and callers have to test for it before reading.
  const Json& allocation = member(payload, "allocation");
  const Json& over = member(allocation, "largest_positive_drift");
  const Json& under = member(allocation, "largest_negative_drift");
  return {over.is_object() ? &over : nullptr, under.is_object() ? &under : nullptr};
}

// "Tech (12.00%), Health (8.00%)" from the first three rows.
QString first_three(const Json& rows, const char* name_key) {
  QStringList parts;
  // Takes the rows as they come, without sorting, so the payload's order decides which three are
  // named.
  for (std::size_t i = 0; i < rows.size() && i < 3; ++i) {
    parts << text(member(rows[i], name_key)) + QStringLiteral(" (") + percent(member(rows[i], "exposure_percent")) +
                 QLatin1Char(')');
  }
  return parts.join(QStringLiteral(", "));
}

// "no price", "no USD rate for its EUR price", ... for one entry of an omission list.
QString omission_reason(const Json& entry, const QString& currency) {
  const QString reason = text(member(entry, "reason"));
  if (reason == QStringLiteral("no_price_rate")) {
    return QStringLiteral("no %1 rate for its %2 price").arg(currency, text(member(entry, "currency")));
  }
  if (reason == QStringLiteral("unknown_price_currency")) {
    return QStringLiteral("price in an unknown currency");
  }
  if (reason == QStringLiteral("no_trade_date_rate")) {
    return QStringLiteral("no %1 rate for %2").arg(currency, text(member(entry, "date")));
  }
  if (reason == QStringLiteral("no_trade_date")) {
    return QStringLiteral("a purchase without a trade date");
  }
  if (reason == QStringLiteral("no_holdings_data")) {
    return QStringLiteral("no holdings data");
  }
  // Also the answer for a missing or unfamiliar reason: text() makes a missing one "N/A", which
  // matches none of the codes above.
  return QStringLiteral("no price");
}

// "AAPL, VTI (no price); SAP.DE (no USD rate for its EUR price)": symbols grouped by reason.
QString omission_list(const Json& entries, const QString& currency) {
  // A vector instead of a map keeps the reasons in the order of their first appearance. The
  // finished wording is the grouping key, so lacking rates for EUR and for GBP make two groups
  // although both have the reason no_price_rate.
  std::vector<std::pair<QString, QStringList>> groups;
  for (const Json& entry : entries) {
    const QString reason = omission_reason(entry, currency);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == reason; });
    if (group == groups.end()) {
      groups.emplace_back(reason, QStringList{});
      // emplace_back may move the vector's storage and invalidate the old iterator, so the new
      // group is taken again as the last element.
      group = std::prev(groups.end());
    }
    group->second << text(member(entry, "symbol"));
  }
  QStringList parts;
  for (const auto& [reason, symbols] : groups) {
    parts << symbols.join(QStringLiteral(", ")) + QStringLiteral(" (") + reason + QLatin1Char(')');
  }
  return parts.join(QStringLiteral("; "));
}

// No row of the allocation has a known share: nothing was priced.
bool no_share_known(const Json& payload) {
  const Json& rows = list(member(payload, "allocation"), "target_vs_actual");
  // none_of is true for an empty range, so without the first test a payload with no rows would
  // count as one with unknown shares. A single numeric actual_percent, 0 included, makes this
  // false.
  return !rows.empty() && std::none_of(rows.begin(), rows.end(),
                                       [](const Json& row) { return member(row, "actual_percent").is_number(); });
}

}  // namespace

QString format_money(std::optional<double> value, const QString& currency) {
  if (!value || !std::isfinite(*value)) {
    return QStringLiteral("N/A");
  }
  return group_thousands(Decimal::from_double_exact(*value).to_fixed(currency_display_decimals(currency))) +
         QLatin1Char(' ') + currency;
}

QString format_percent(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) {
    return QStringLiteral("N/A");
  }
  return group_thousands(Decimal::from_double_exact(*value).to_fixed(2)) + QLatin1Char('%');
}

QString build_portfolio_summary_section(const InsightsPayload& payload) {
  const QString currency = currency_of(payload);
  const Json& summary = member(payload, "portfolio_summary");
  QStringList lines{QStringLiteral("Portfolio Summary")};
  // The multi-argument arg() fills all markers in one pass, so a percent sign or digits inside one
  // figure cannot be taken for another marker. It accepts strings only, which is why the counts go
  // through QString::number.
  lines << QStringLiteral(
               "The portfolio is currently valued at %1 against invested capital of %2. Current unrealized "
               "profit and loss is %3 (%4). The snapshot covers %5 positions across %6 symbols.")
               .arg(money(member(summary, "current_market_value"), currency),
                    money(member(summary, "total_invested_capital"), currency),
                    money(member(summary, "total_unrealized_pl"), currency),
                    percent(member(summary, "total_unrealized_pl_percent")),
                    QString::number(count(member(summary, "total_positions"))),
                    QString::number(count(member(summary, "distinct_symbols"))));
  const Json& uninvested = list(payload, "positions_without_invested_amount");
  if (!uninvested.empty()) {
    lines << QStringLiteral("The invested capital leaves out ") + omission_list(uninvested, currency) +
                 QLatin1Char('.');
  }
  const Json& unvalued = list(payload, "positions_without_market_value");
  if (!unvalued.empty()) {
    lines << QStringLiteral("The current market value leaves out ") + omission_list(unvalued, currency) +
                 QLatin1Char('.');
  }
  // Present only for a portfolio with a sell, or a dividend.
  if (summary.is_object() && summary.contains("total_realized_pl")) {
    // Presence is tested, not value: a total that is there but null still gets its sentence and
    // reads "N/A". The gaps are reported inside this block, so they never appear without the total
    // they qualify.
    lines << QStringLiteral("Realized P/L from sales: ") + money(member(summary, "total_realized_pl"), currency) +
                 QLatin1Char('.');
    const Json& realized_gaps = list(payload, "positions_without_realized_pl");
    if (!realized_gaps.empty()) {
      lines << QStringLiteral("The realized P/L leaves out ") + omission_list(realized_gaps, currency) +
                   QLatin1Char('.');
    }
  }
  if (summary.is_object() && summary.contains("total_income")) {
    lines << QStringLiteral("Dividend income after tax: ") + money(member(summary, "total_income"), currency) +
                 QLatin1Char('.');
    const Json& income_gaps = list(payload, "positions_without_income");
    if (!income_gaps.empty()) {
      lines << QStringLiteral("The dividend income leaves out ") + omission_list(income_gaps, currency) +
                   QLatin1Char('.');
    }
  }
  const Json& history = member(payload, "portfolio_history_summary");
  const long long snapshots = count(member(history, "snapshot_count"));
  // A change needs a first and a latest snapshot, so a single one, or none, takes the other
  // branch.
  if (snapshots >= 2) {
    lines << QStringLiteral(
                 "Stored history spans %1 snapshots from %2 to %3. Over that stored period, portfolio "
                 "value changed by %4 (%5).")
                 .arg(QString::number(snapshots), text(member(history, "first_snapshot_at")),
                      text(member(history, "latest_snapshot_at")), money(member(history, "absolute_change"), currency),
                      percent(member(history, "percent_change")));
  } else {
    lines << QStringLiteral(
        "Stored portfolio history is still limited, so trend observations are based on a small snapshot set.");
  }
  return joined_lines(lines);
}

// Takes the first element of each list as the largest without comparing, so the payload must list
// positions, sectors and holdings in descending order.
QString build_concentration_section(const InsightsPayload& payload) {
  const QString currency = currency_of(payload);
  QStringList lines{QStringLiteral("Key Concentration Risks")};
  const Json& positions = list(payload, "top_positions_by_market_value");
  if (!positions.empty()) {
    const Json& largest = positions[0];
    lines << QStringLiteral(
                 "The largest position is %1 at %2 of portfolio market value (%3). The top three "
                 "positions account for about %4, which may indicate a meaningful concentration in a "
                 "small number of holdings.")
                 .arg(text(member(largest, "symbol")), percent(member(largest, "portfolio_weight_percent")),
                      money(member(largest, "market_value"), currency),
                      percent(member(member(payload, "concentration_indicators"), "top_3_positions_weight_percent")));
  } else {
    lines << QStringLiteral("No position-level market value data is currently available for concentration review.");
  }
  const Json& sectors = list(payload, "top_sector_exposure");
  if (!sectors.empty()) {
    lines << QStringLiteral("Sector exposure appears led by %1 at %2 of portfolio value.")
                 .arg(text(member(sectors[0], "sector")), percent(member(sectors[0], "exposure_percent")));
  }
  const Json& holdings = list(payload, "top_holdings_exposure");
  if (!holdings.empty()) {
    lines << QStringLiteral("Holding-level exposure is topped by %1 at %2.")
                 .arg(text(member(holdings[0], "label")), percent(member(holdings[0], "exposure_percent")));
  }
  return joined_lines(lines);
}

QString build_allocation_section(const InsightsPayload& payload) {
  QStringList lines{QStringLiteral("Allocation Drift Insights")};
  const auto [over, under] = drift_rows(payload);
  const auto type_of = [](const Json* row) { return text(member(*row, "asset_type")); };
  const auto drift_of = [](const Json* row) { return percent(member(*row, "drift_percent")); };
  // Tested before the drift rows: when no share is known, no drift is reported even if the payload
  // has such a row.
  if (no_share_known(payload)) {
    lines << QStringLiteral("No allocation drift can be read without market values.");
  } else if (over != nullptr && under != nullptr) {
    lines << QStringLiteral(
                 "The largest overweight appears to be %1 at %2 versus target, while the largest "
                 "underweight appears to be %3 at %4.")
                 .arg(type_of(over), drift_of(over), type_of(under), drift_of(under));
  } else if (over != nullptr) {
    lines << QStringLiteral("The clearest drift is an overweight in %1 at %2.").arg(type_of(over), drift_of(over));
  } else if (under != nullptr) {
    lines << QStringLiteral("The clearest drift is an underweight in %1 at %2.").arg(type_of(under), drift_of(under));
  } else {
    lines << QStringLiteral("Allocation appears close to target across the tracked asset classes.");
  }
  QStringList drifts;
  for (const Json& row : list(member(payload, "allocation"), "target_vs_actual")) {
    const Json& status = member(row, "status");
    // A type without a known share has no status to report.
    if (!status.is_string() || status.get<std::string>() == "On Target") {
      continue;
    }
    // Keeps the first three in payload order, which need not be the three widest. For a type
    // "Stocks" with status "Overweight" and shares of 45 and 40 the text is "Stocks is overweight
    // (45.00% actual vs 40.00% target)".
    if (drifts.size() < 3) {
      drifts << text(member(row, "asset_type")) + QStringLiteral(" is ") + text(status).toLower() +
                    QStringLiteral(" (") + percent(member(row, "actual_percent")) + QStringLiteral(" actual vs ") +
                    percent(member(row, "target_percent")) + QStringLiteral(" target)");
    }
  }
  if (!drifts.isEmpty()) {
    lines << QStringLiteral("Notable drifts: ") + drifts.join(QStringLiteral("; ")) + QLatin1Char('.');
  }
  const Json& excluded = list(member(payload, "allocation"), "excluded_positions");
  if (!excluded.empty()) {
    lines << QStringLiteral("Allocation excludes ") + omission_list(excluded, currency_of(payload)) + QLatin1Char('.');
  }
  return joined_lines(lines);
}

QString build_exposure_section(const InsightsPayload& payload) {
  QStringList lines{QStringLiteral("Exposure Observations")};
  const Json& sectors = list(payload, "top_sector_exposure");
  if (!sectors.empty()) {
    lines << QStringLiteral("Based on available sector data, the portfolio appears most exposed to %1.")
                 .arg(first_three(sectors, "sector"));
  } else {
    lines << QStringLiteral("Sector exposure data is limited, so sector-level observations are constrained.");
  }
  const Json& holdings = list(payload, "top_holdings_exposure");
  if (!holdings.empty()) {
    lines << QStringLiteral(
                 "At the holding level, the strongest exposure appears in %1. Some rows may reflect ETF "
                 "look-through estimates rather than direct holdings.")
                 .arg(first_three(holdings, "label"));
  }
  for (const Json& entry : list(payload, "data_limitations")) {
    const QString limitation = text(entry);
    // "ETF" is matched in capitals only, "look-through" in any case. The loop stops at the first
    // match, so at most one note is repeated here; build_limitations_section lists them all.
    if (limitation.contains(QStringLiteral("ETF")) || limitation.toLower().contains(QStringLiteral("look-through"))) {
      lines << QStringLiteral("Data note: ") + limitation;
      break;
    }
  }
  return joined_lines(lines);
}

QString build_rebalancing_section(const InsightsPayload& payload) {
  QStringList lines{QStringLiteral("Rebalancing Notes")};
  const auto [over, under] = drift_rows(payload);
  const auto type_of = [](const Json* row) { return text(member(*row, "asset_type")); };
  if (over != nullptr && under != nullptr) {
    lines << QStringLiteral(
                 "If the current allocation targets remain appropriate, new contributions may have more "
                 "visible effect in %1 than in %2, because the current drift suggests one is below target "
                 "while the other is already above target.")
                 .arg(type_of(under), type_of(over));
  } else if (under != nullptr) {
    lines << QStringLiteral(
                 "If targets remain appropriate, fresh contributions may have the most immediate effect in "
                 "%1, which is currently below target.")
                 .arg(type_of(under));
  } else if (over != nullptr) {
    lines << QStringLiteral(
                 "%1 appears above target, so additional exposure there may widen the current drift if "
                 "targets are unchanged.")
                 .arg(type_of(over));
  } else if (no_share_known(payload)) {
    // Reached only when neither drift row exists; without this test, unknown shares would fall
    // through to the claim that no major drift stands out.
    lines << QStringLiteral("Rebalancing cannot be judged without market values.");
  } else {
    lines << QStringLiteral(
        "No major drift stands out, so rebalancing pressure appears limited in the current "
        "snapshot.");
  }
  lines << QStringLiteral(
      "These notes are interpretive only and do not replace your own allocation rules, tax "
      "considerations, or risk preferences.");
  return joined_lines(lines);
}

// Repeats the payload's limitations in their order, one dash line each, and puts the mode note
// last, so the section has a caveat even when the list is empty.
QString build_limitations_section(const InsightsPayload& payload, const QString& mode_note) {
  QStringList lines{QStringLiteral("Data Limitations / Caveats")};
  for (const Json& entry : list(payload, "data_limitations")) {
    lines << QStringLiteral("- ") + text(entry);
  }
  lines << QStringLiteral("- ") + mode_note;
  return joined_lines(lines);
}

QString render_local_fallback_analysis(const InsightsPayload& payload, const QString& mode_note) {
  return QStringList{build_portfolio_summary_section(payload), build_concentration_section(payload),
                     build_allocation_section(payload),        build_exposure_section(payload),
                     build_rebalancing_section(payload),       build_limitations_section(payload, mode_note)}
      .join(QStringLiteral("\n\n"));
}

LocalFallbackAIInsightsProvider::LocalFallbackAIInsightsProvider(QString mode_note)
    : mode_note_(std::move(mode_note)) {}

// The prompt has no effect, so the same payload and mode note give the same text. Fields not set
// here keep their defaults.
LLMCompletionResult LocalFallbackAIInsightsProvider::generate_analysis(const InsightsPayload& payload,
                                                                       const QString& /*prompt*/) {
  LLMCompletionResult result;
  result.provider_name = LOCAL_FALLBACK_PROVIDER_NAME;
  result.provider_mode = mode_note_;
  result.analysis_text = render_local_fallback_analysis(payload, mode_note_);
  return result;
}

LLMConnectionTestResult LocalFallbackAIInsightsProvider::test_connection() {
  return {true, LOCAL_FALLBACK_CONNECTION_MESSAGE, LOCAL_FALLBACK_PROVIDER_NAME, mode_note_};
}

}  // namespace tallyvane
