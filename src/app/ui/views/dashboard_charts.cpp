// The dashboard's two charts: portfolio value over time and the largest live positions.
#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/config/logging.h"
#include "app/services/app_context.h"
#include "app/services/history_service.h"
#include "app/ui/views/dashboard_view.h"
#include "app/ui/views/long_text.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/plot_area.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.dashboard_view");
  return instance;
}

const QColor SERIES_COLOR(0x1f, 0x5f, 0x8b);
const QColor VALUE_LABEL_COLOR(0x1f, 0x29, 0x37);
const QString HISTORY_PLACEHOLDER_TEXT = QStringLiteral("Not enough data to display portfolio history for this period");
// Counts the stored snapshots, not the thinned points: 8 snapshots are labelled with their values,
// 9 are drawn without labels.
constexpr std::size_t MAX_LABELLED_POINTS = 8;
constexpr int TOP_POSITION_COUNT = 5;
// The plot is never thinned below this many columns, so a chart that is still small when drawn
// keeps its detail once the window grows.
constexpr int MIN_THINNING_COLUMNS = 1600;

// Stored times are wall-clock times without a zone: spans are taken on the calendar fields.
qint64 naive_seconds_between(const QDateTime& from, const QDateTime& to) {
  // Reading both times as UTC keeps daylight-saving changes out of the difference: midnight to the
  // next midnight gives 86400 seconds even on a day whose local clock skips an hour.
  return QDateTime(from.date(), from.time(), Qt::UTC).secsTo(QDateTime(to.date(), to.time(), Qt::UTC));
}

}  // namespace

// The index is ignored because the redraw reads the range key from the combo box itself.
void DashboardView::on_history_range_changed(int /*index*/) { refresh_portfolio_history_chart(); }

// Redraws the history from the currency and first-transaction time that load_initial_state() left
// in the members, so that has to run first. No currency, no window, a failed read or fewer than
// two snapshots each end in the placeholder.
void DashboardView::refresh_portfolio_history_chart() {
  if (!current_reporting_currency_) {
    history_interval_label_->setText(QStringLiteral("No portfolio history is available yet."));
    portfolio_history_chart_->show_placeholder(HISTORY_PLACEHOLDER_TEXT);
    return;
  }
  QString range_key = history_range_combo_->currentData().toString();
  // A combo box with no current item gives an empty key; the chart then falls back to the
  // since-first-transaction range.
  if (range_key.isEmpty()) {
    range_key = HISTORY_RANGE_SINCE_FIRST_TRANSACTION;
  }
  const auto window = calculate_effective_history_window(range_key, first_transaction_at_, context_->clock->now());
  if (!window) {
    history_interval_label_->setText(
        QStringLiteral("No portfolio history is available until the first transaction is recorded."));
    portfolio_history_chart_->show_placeholder(HISTORY_PLACEHOLDER_TEXT);
    return;
  }
  const auto& [start, end] = *window;
  // Set before the snapshots are read, so the interval stays on screen even when the read fails or
  // finds too little.
  history_interval_label_->setText(QStringLiteral("Showing from ") + format_history_boundary(start) +
                                   QStringLiteral(" to ") + format_history_boundary(end));

  std::vector<PortfolioSnapshot> snapshots;
  try {
    snapshots = get_portfolio_history(*context_->database, std::nullopt, *current_reporting_currency_, start, end);
  } catch (const std::exception& error) {
    logger()->warn("Could not read the portfolio history: {}", error.what());
    portfolio_history_chart_->show_placeholder(HISTORY_PLACEHOLDER_TEXT);
    return;
  }
  if (snapshots.size() < 2) {
    portfolio_history_chart_->show_placeholder(HISTORY_PLACEHOLDER_TEXT);
    return;
  }
  const QString currency = *current_reporting_currency_;
  // A 900-pixel chart is thinned for 1600 columns, a 2400-pixel one for 2400.
  const int width = std::max(portfolio_history_chart_->width(), MIN_THINNING_COLUMNS);
  portfolio_history_chart_->render(
      [&](PlotArea& plot_area) { draw_portfolio_history_chart(plot_area, snapshots, currency, start, end, width); });
}

// Returns the points to draw as parallel x and y lists. Snapshots must be in ascending time order,
// because a column is recognised as an unbroken run of neighbours. With 1600 columns, up to 3200
// snapshots are copied unchanged; beyond that at most 4 x 1600 = 6400 points remain.
std::pair<std::vector<QDateTime>, std::vector<double>> DashboardView::thin_history_points(
    const std::vector<PortfolioSnapshot>& snapshots, const QDateTime& start, const QDateTime& end, int columns) {
  std::vector<QDateTime> x;
  std::vector<double> y;
  // At least one column, otherwise the clamp in column_of would get an upper bound below its lower
  // one.
  columns = std::max(columns, 1);
  if (snapshots.size() <= static_cast<std::size_t>(columns) * 2) {
    x.reserve(snapshots.size());
    y.reserve(snapshots.size());
    for (const PortfolioSnapshot& snapshot : snapshots) {
      x.push_back(snapshot.timestamp);
      y.push_back(snapshot.total_value);
    }
    return {std::move(x), std::move(y)};
  }

  // Each pixel column keeps its first, lowest, highest and last point, so the drawn outline
  // (spikes included) is the same as with every point.
  const double span = std::max<double>(1.0, static_cast<double>(start.msecsTo(end)));
  // Maps a time to its column. With a span of 1000 ms and 10 columns, 250 ms gives 2.5 and so
  // column 2; the end itself gives 10 and is clamped to 9. Times outside the window fall into the
  // first or last column.
  auto column_of = [&](const QDateTime& at) {
    const double offset = static_cast<double>(start.msecsTo(at)) / span;
    return std::clamp(static_cast<int>(std::floor(offset * columns)), 0, columns - 1);
  };
  std::size_t begin = 0;
  while (begin < snapshots.size()) {
    const int column = column_of(snapshots[begin].timestamp);
    std::size_t stop = begin + 1;
    std::size_t lowest = begin;
    std::size_t highest = begin;
    while (stop < snapshots.size() && column_of(snapshots[stop].timestamp) == column) {
      if (snapshots[stop].total_value < snapshots[lowest].total_value)
        lowest = stop;
      if (snapshots[stop].total_value > snapshots[highest].total_value)
        highest = stop;
      ++stop;
    }
    // The four indices are in ascending order, which keeps time order and puts equal ones side by
    // side. A run 10 to 14 with its lowest at 13 and highest at 11 gives 10, 11, 13, 14; a run of
    // one gives its index four times and is drawn once.
    std::size_t picks[] = {begin, std::min(lowest, highest), std::max(lowest, highest), stop - 1};
    std::size_t previous = snapshots.size();
    for (std::size_t pick : picks) {
      if (pick != previous) {
        x.push_back(snapshots[pick].timestamp);
        y.push_back(snapshots[pick].total_value);
        previous = pick;
      }
    }
    begin = stop;
  }
  return {std::move(x), std::move(y)};
}

void DashboardView::draw_portfolio_history_chart(PlotArea& plot_area, const std::vector<PortfolioSnapshot>& snapshots,
                                                 const QString& currency, const QDateTime& start, const QDateTime& end,
                                                 int plot_width_pixels) {
  const auto [x, y] = thin_history_points(snapshots, start, end, plot_width_pixels);

  LineStyle line;
  line.color = SERIES_COLOR;
  line.line_width = 2.2;
  line.markers = true;
  line.marker_size = 5.0;
  plot_area.plot_line(x, y, line);
  FillStyle fill;
  fill.color = SERIES_COLOR;
  fill.opacity = 0.1;
  plot_area.fill_to_zero(x, y, fill);

  style_chart_axes(plot_area, QStringLiteral("y"));
  plot_area.set_ylabel(QStringLiteral("Portfolio Value (") + currency + QStringLiteral(")"));
  plot_area.set_tick_formatter(PlotAxis::Y, [currency](double value) { return format_compact_money(value, currency); });
  // The window, not the data, sets the x range: gaps at either end stay visible.
  plot_area.set_xlim(start, end);
  plot_area.set_date_ticks(build_history_date_locator(start, end));
  plot_area.set_margins(0.04, 0.18);

  if (snapshots.size() <= MAX_LABELLED_POINTS) {
    TextStyle label;
    label.font_size = 8.0;
    label.color = VALUE_LABEL_COLOR;
    for (const PortfolioSnapshot& snapshot : snapshots) {
      plot_area.annotate(format_compact_money(snapshot.total_value, currency), snapshot.timestamp, snapshot.total_value,
                         8.0, label);
    }
    // Snapshots minutes apart would write their values over each other; the newer one is shown.
    plot_area.keep_annotations_apart();
  }
}

// Picks the tick spacing from the length of the window: 10 hours gives a tick every 2 hours, 30
// hours every 12. 80 hours is 3 whole days, where 3 / 6 rounds down to 0 and is raised to 1 day;
// 30 days gives every 5 days, and 32 days leaves the choice to the automatic rule. An empty or
// reversed window counts as one hour.
DateTickRule DashboardView::build_history_date_locator(const QDateTime& start, const QDateTime& end) {
  const qint64 seconds = naive_seconds_between(start, end);
  const double span_hours = std::max(1.0, static_cast<double>(seconds) / 3600.0);
  if (span_hours <= 12.0) {
    return DateTickRule::every_hours(2);
  }
  if (span_hours <= 24.0) {
    return DateTickRule::every_hours(4);
  }
  if (span_hours <= 72.0) {
    return DateTickRule::every_hours(12);
  }
  const qint64 whole_days = seconds / 86400;
  if (whole_days <= 31) {
    return DateTickRule::every_days(std::max<int>(1, static_cast<int>(whole_days / 6)));
  }
  return DateTickRule::automatic_ticks(3, 6);
}

// Midnight exactly is shown as a bare date; 00:00:30 is not midnight and is shown with 00:00.
QString DashboardView::format_history_boundary(const QDateTime& value) {
  if (value.time() == QTime(0, 0)) {
    return value.toString(QStringLiteral("yyyy-MM-dd"));
  }
  return value.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void DashboardView::refresh_top_positions_chart_from_positions(const std::vector<ReportingPositionSummary>& positions,
                                                               const QString& currency) {
  std::vector<ReportingPositionSummary> top;
  // What is held now: a closed position is worth nothing and has no bar.
  for (const ReportingPositionSummary& position : positions) {
    if (!position.closed && position.market_value && *position.market_value > Decimal(0)) {
      top.push_back(position);
    }
  }
  // Largest first. The sort is stable, so positions of equal value keep their incoming order.
  // Dereferencing is valid because the filter above let through only positions with a market
  // value.
  std::stable_sort(top.begin(), top.end(), [](const ReportingPositionSummary& a, const ReportingPositionSummary& b) {
    return *a.market_value > *b.market_value;
  });
  if (top.size() > static_cast<std::size_t>(TOP_POSITION_COUNT)) {
    top.resize(TOP_POSITION_COUNT);
  }
  if (top.empty()) {
    top_positions_chart_->show_placeholder(QStringLiteral("Not enough live position data to display chart"));
    return;
  }
  top_positions_chart_->render([&](PlotArea& plot_area) { draw_top_positions_chart(plot_area, top, currency); });
}

// Draws the bars in the order given. The caller must pass positions that have a market value,
// since it is dereferenced here. Symbols, values and texts are filled in step, so index i is the
// same position in all three.
void DashboardView::draw_top_positions_chart(PlotArea& plot_area,
                                             const std::vector<ReportingPositionSummary>& top_positions,
                                             const QString& currency) {
  QStringList symbols;
  std::vector<double> values;
  QStringList texts;
  for (const ReportingPositionSummary& position : top_positions) {
    symbols.append(elide_cell_text(position.symbol));  // a stored symbol may be of any length
    values.push_back(position.market_value->to_double());
    texts.append(format_compact_money(values.back(), currency));
  }
  BarStyle bars;
  bars.color = SERIES_COLOR;
  bars.width = 0.6;
  const BarSeries series = plot_area.bar(symbols, values, bars);

  style_chart_axes(plot_area, QStringLiteral("y"));
  plot_area.set_ylabel(QStringLiteral("Market Value (") + currency + QStringLiteral(")"));
  plot_area.set_tick_formatter(PlotAxis::Y, [currency](double value) { return format_compact_money(value, currency); });
  plot_area.set_tick_label_rotation(PlotAxis::X, 0.0);

  TextStyle label;
  label.font_size = 8.0;
  label.color = VALUE_LABEL_COLOR;
  plot_area.bar_labels(series, texts, 3.0, label);
}

}  // namespace tallyvane
