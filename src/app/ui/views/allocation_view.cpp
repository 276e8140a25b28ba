/*
 * Builds a page that edits target percentages per asset type, compares them with the current
 * market-value split in a table and a chart, and plans a buy-only contribution. A refresh reads
 * currency, targets and transactions from the database, values them in a page load, and passes the
 * summary to apply_summary, which fills the widgets and keeps it in current_summary_. Planning
 * works from that kept summary alone, so it needs one finished refresh first. Saving writes the
 * target fields and then refreshes, which loads the stored values back into them.
 */
#include "app/ui/views/allocation_view.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <fmt/format.h>

#include "app/config/logging.h"
#include "app/db/session.h"
#include "app/db/transaction_store.h"
#include "app/services/app_context.h"
#include "app/providers/currency_conversion_service.h"
#include "app/services/market_inputs_gathering.h"
#include "app/services/settings_service.h"
#include "app/ui/formats.h"
#include "app/ui/message_box.h"
#include "app/ui/omission_texts.h"
#include "app/ui/page_kit.h"
#include "app/ui/page_load.h"
#include "app/ui/views/table_fit.h"
#include "app/ui/widgets/chart_widget.h"
#include "app/ui/widgets/number_input.h"
#include "app/ui/widgets/responsive_grid.h"
#include "app/utils/constants.h"
#include "app/db/database_error.h"
#include "app/services/target_allocation_service.h"

namespace tallyvane {

namespace allocation_view_detail {

// The amount label, amount field and both buttons: one row when the page is wide enough for it,
// otherwise label, then amount and plan button, then the save button, so that a narrow window
// clips nothing.
class ControlsRow : public QWidget {
  // Its own meta-object keeps the style sheet from painting the page background behind the row.
  Q_OBJECT

 public:
  ControlsRow(QLabel* label, QDoubleSpinBox* amount, QPushButton* plan, QPushButton* save)
      : label_(label), amount_(amount), plan_(plan), save_(save) {
    ResponsiveGridLayout::Arrangement one_row;
    one_row.cells = {{label, 0, 0}, {amount, 0, 1}, {plan, 0, 2}, {save, 0, 4}};
    one_row.columns = {{3, 1, 0}};
    ResponsiveGridLayout::Arrangement stacked;
    stacked.cells = {{label, 0, 0, 1, 3}, {amount, 1, 0}, {plan, 1, 1}, {save, 2, 0, 1, 2, Qt::AlignLeft}};
    stacked.columns = {{2, 1, 0}};
    // The order matters: arrangement 0 is the single row, and is_one_row tests for that index.
    grid_ = new ResponsiveGridLayout({one_row, stacked}, this);
    grid_->setHorizontalSpacing(SPACING);
    grid_->setVerticalSpacing(SPACING);
    // The row's minimum is its narrow arrangement (minimumSizeHint), not the grid's current one.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    // The rule ignores the index it is given and answers with the one-row width, so the choice
    // depends on whether everything fits side by side.
    grid_->set_width_rule([this](std::size_t) { return one_row_width(); });
  }

  bool is_one_row() const { return grid_->arrangement() == 0; }

  // Picks the arrangement for the current width again (the label text may have changed).
  void rearrange() { grid_->rearrange(); }

  // Gives the width of the widest stacked line, so the page may shrink below the one-row width.
  // With hints of 150 for the label, 120 for the amount, 130 for the plan button and 100 for the
  // save button, the lines need 150, 120 + 10 + 130 = 260 and 100, which makes 260. The height
  // comes from the grid as it stands.
  QSize minimumSizeHint() const override {
    const int narrow_width =
        std::max({label_->sizeHint().width(), amount_->sizeHint().width() + SPACING + plan_->sizeHint().width(),
                  save_->sizeHint().width()});
    return {narrow_width, grid_->minimumSize().height()};
  }

 private:
  static constexpr int SPACING = 10;

  int one_row_width() const {
    // Four gaps, not three: the save button sits in column 4 and the empty column 3 before it has
    // spacing on both sides. Hints of 150, 120, 130 and 100 give 500 + 40 = 540.
    return label_->sizeHint().width() + amount_->sizeHint().width() + plan_->sizeHint().width() +
           save_->sizeHint().width() + 4 * SPACING;
  }

  QLabel* label_;
  QDoubleSpinBox* amount_;
  QPushButton* plan_;
  QPushButton* save_;
  ResponsiveGridLayout* grid_ = nullptr;
};

}  // namespace allocation_view_detail

namespace {

using allocation_view_detail::ControlsRow;

// The logger is fetched on first use rather than during static initialisation, and the same
// instance is returned from then on.
std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.allocation_view");
  return instance;
}

const QColor TARGET_BAR_COLOR(0x98, 0xa2, 0xb3);
const QColor ACTUAL_BAR_COLOR(0x1f, 0x5f, 0x8b);
constexpr double BAR_WIDTH = 0.34;
// Half of BAR_WIDTH, so the two bars of a group meet at its position without overlapping. For
// centred bars in group 1, the target bar covers 0.66 to 1.00 and the actual bar 1.00 to 1.34,
// which leaves 0.32 free before group 2.
constexpr double BAR_OFFSET = 0.17;
constexpr int TABLE_MINIMUM_HEIGHT = 250;

// An empty result means that no target is in the set for the type, which differs from a stored
// zero; apply_summary shows both as 0.
std::optional<Decimal> find_target(const TargetAllocationSet& targets, const QString& asset_type) {
  for (const auto& [type, percent] : targets) {
    if (type == asset_type) {
      return percent;
    }
  }
  return std::nullopt;
}

// A figure the valuation could not give.
const QString NOT_AVAILABLE_TEXT = QStringLiteral("N/A");

// The result points into the projections passed in, so it must not be used after that container is
// gone or changed. Null means that the type has no projection.
const BuyPlanProjection* find_projection(const BuyPlanProjections& projections, const QString& asset_type) {
  for (const auto& [type, projection] : projections) {
    if (type == asset_type) {
      return &projection;
    }
  }
  return nullptr;
}

}  // namespace

AllocationView::AllocationView(std::shared_ptr<const AppContext> context, QWidget* parent)
    : Page(parent), context_(std::move(context)) {
  // Created before the other widgets because the chart placeholder and the controls card below
  // both use it.
  page_load_ = new PageLoad(this, context_);
  // Shown once a load has given it a text; until then the loading line stands in its place.
  reporting_currency_label_ = create_status_line(QStringLiteral("statusInfo"));

  status_label_ = create_status_line(QStringLiteral("statusWarning"));
  skipped_label_ = create_status_line(QStringLiteral("statusWarning"));
  unreadable_targets_label_ = create_status_line(QStringLiteral("statusWarning"));

  new_investment_label_ = new QLabel(QStringLiteral("New Investment Amount"));
  // A field label, styled like the other form labels.
  set_widget_role(new_investment_label_, QStringLiteral("metricTitle"));
  auto* amount_input = new NumberInput();
  // As many decimals as a transaction's amounts take: a BTC amount is often below 0.01.
  amount_input->set_trailing_zeros_dropped(true);
  new_investment_amount_input_ = amount_input;
  new_investment_amount_input_->setRange(0.0, 1'000'000'000.0);
  new_investment_amount_input_->setDecimals(8);
  new_investment_amount_input_->setSingleStep(100.0);
  new_investment_amount_input_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  new_investment_amount_input_->setValue(0.0);
  // A spin box normally takes wheel events under the pointer, so scrolling the page across it
  // could change the amount unnoticed.
  leave_wheel_to_page_until_focused(new_investment_amount_input_);

  plan_button_ = new QPushButton(QStringLiteral("Plan Buy Allocation"));
  set_widget_role(plan_button_, QStringLiteral("primaryButton"));
  save_button_ = new QPushButton(QStringLiteral("Save Targets"));
  set_widget_role(save_button_, QStringLiteral("primaryButton"));
  connect(plan_button_, &QPushButton::clicked, this, &AllocationView::plan_buy_allocation);
  connect(save_button_, &QPushButton::clicked, this, &AllocationView::save_targets);
  controls_row_ = new ControlsRow(new_investment_label_, new_investment_amount_input_, plan_button_, save_button_);

  allocation_chart_ = new ChartWidget(240);
  allocation_chart_->setMaximumHeight(300);
  allocation_chart_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  page_load_->show_loading_in(allocation_chart_->placeholder_label());

  // One fixed row per asset type, in the order of ALLOCATION_ASSET_TYPES. apply_summary and
  // plan_buy_allocation write the figures by row index, so the summary rows must come in this same
  // order or they would land beside the wrong name.
  table_widget_ = new QTableWidget(static_cast<int>(ALLOCATION_ASSET_TYPES.size()), COLUMN_COUNT);
  style_table(table_widget_);
  table_widget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
  // Readable headers also before the first successful refresh.
  apply_table_headers(QString());
  for (int row = 0; row < ALLOCATION_ASSET_TYPES.size(); ++row) {
    const QString& asset_type = ALLOCATION_ASSET_TYPES[row];
    set_item(row, ASSET_TYPE_COLUMN, asset_type);
    auto* input = new NumberInput();
    input->setRange(0.0, 100.0);
    input->setDecimals(2);
    input->setSingleStep(1.0);
    input->setSuffix(QStringLiteral(" %"));
    input->setAlignment(Qt::AlignCenter);
    leave_wheel_to_page_until_focused(input);
    table_widget_->setCellWidget(row, TARGET_COLUMN, input);
    target_inputs_.insert(asset_type, input);
    // Starts from the field's own initial value, so has_unsaved_edits is false before the first
    // refresh has filled the targets.
    shown_targets_.insert(asset_type, input->value());
    // The styled spin box is taller than a plain text row; give its row room so it is not clipped.
    input->ensurePolished();
    table_widget_->setRowHeight(row, std::max(table_widget_->rowHeight(row), input->sizeHint().height() + 4));
    connect(input, &QDoubleSpinBox::valueChanged, this, &AllocationView::update_targets_total);
  }
  fit_table_height(table_widget_, TABLE_MINIMUM_HEIGHT);
  // Otherwise Tab would walk through the table cells instead of following the tab order set at the
  // end of this constructor.
  table_widget_->setTabKeyNavigation(false);
  targets_total_label_ = create_status_line(QStringLiteral("statusInfo"));
  plan_note_label_ = create_status_line(QStringLiteral("statusWarning"));

  auto [controls_card, controls_layout] = create_section_card(
      QStringLiteral("Allocation Controls"),
      QStringLiteral("Edit target percentages, review the reporting currency context, and run a buy-only planning "
                     "scenario without writing any plan to the database."));
  controls_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  controls_layout->addWidget(reporting_currency_label_);
  controls_layout->addWidget(page_load_->loading_label());
  controls_layout->addWidget(status_label_);
  controls_layout->addWidget(unreadable_targets_label_);
  controls_layout->addWidget(skipped_label_);
  controls_layout->addWidget(controls_row_);
  controls_layout->addWidget(plan_note_label_);

  auto [breakdown_card, breakdown_layout] = create_section_card(
      QStringLiteral("Allocation Breakdown"),
      QStringLiteral("Compare target allocation, current market-value allocation, rebalance gap, and post-buy "
                     "planning results side by side."));
  breakdown_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  breakdown_layout->addWidget(allocation_chart_, 0);
  breakdown_layout->addWidget(table_widget_, 1);
  breakdown_layout->addWidget(targets_total_label_);
  update_targets_total();  // once in its card: shown without a parent it would be a window of its own

  scroll_area_ = create_page_content(
      this, QStringLiteral("Allocation"),
      QStringLiteral("Manage target allocation by asset class, review drift against current market values, and plan "
                     "new contributions in reporting currency."),
      {controls_card, breakdown_card});

  // Tab goes from the amount to planning, then from target to target down the table, then on to
  // saving them (set once every control is in the page: an order holds only within one window).
  QWidget* previous = plan_button_;
  setTabOrder(new_investment_amount_input_, plan_button_);
  for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
    setTabOrder(previous, target_inputs_.value(asset_type));
    previous = target_inputs_.value(asset_type);
  }
  setTabOrder(previous, save_button_);

  // Last, because the refresh works on the widgets and the page load set up above.
  refresh_data();
}

AllocationView::~AllocationView() = default;

// Called from the computing step of refresh_data, away from the UI thread. Everything it needs
// arrives as an argument, and it must stay free of widget access.
AllocationSummary AllocationView::compute_figures(const std::vector<Transaction>& transactions,
                                                  const QString& reporting_currency, const TargetAllocationSet& targets,
                                                  MarketDataProvider& market_data_provider,
                                                  CurrencyConversionService& conversion_service) {
  return value_allocation_summary(transactions, reporting_currency, targets, market_data_provider, conversion_service);
}

// Works in two stages: the database is read first, then the valuation runs in the page load. If
// either read fails, the method returns before the load starts, so apply_summary does not run and
// current_summary_ keeps the figures of the last successful refresh. The second read is not tried
// once the first has failed.
void AllocationView::refresh_data() {
  QString reporting_currency;
  CheckedTargetAllocations checked;
  std::vector<Transaction> transactions;
  if (!page_load_->read_before_load(*logger(), QStringLiteral("Could not load allocation settings."),
                                    [&] {
                                      reporting_currency = load_reporting_currency(*context_->database);
                                      checked = load_checked_target_allocations(*context_->database);
                                    }) ||
      !page_load_->read_before_load(*logger(), QStringLiteral("Could not load allocation transactions."), [&] {
        auto session = context_->open_session();
        transactions = list_transactions(*session);
      })) {
    return;
  }

  // Prices and rates are fetched on a worker thread; the window keeps answering.
  page_load_->start_computing(
      logger(), QStringLiteral("Could not compute allocation summary."),
      [this, transactions = std::move(transactions), reporting_currency, targets = std::move(checked.targets),
       unreadable = unreadable_target_warnings(checked.unreadable)](PageLoadInputs& inputs) -> UiContinuation {
        auto summary = compute_figures(transactions, reporting_currency, targets, inputs.market_data_provider,
                                       inputs.conversion_service);
        QStringList skipped = skipped_transaction_warnings(transactions);
        // Widgets may be touched on the UI thread only, so all display work sits in this returned
        // continuation. It captures by value because the locals of the computing step are gone by
        // the time it runs. The targets travel with the summary, so the fields show the same set
        // the figures were computed from.
        return [this, summary = std::move(summary), targets, unreadable, skipped = std::move(skipped)] {
          apply_summary(summary, targets);
          show_status_lines(unreadable_targets_label_, unreadable);
          show_status_lines(skipped_label_, skipped);
        };
      });
}

// Replaces what the page shows with one summary, including any plan still in the table. The target
// fields are overwritten too, so edits not saved are lost here.
void AllocationView::apply_summary(const AllocationSummary& summary, const TargetAllocationSet& targets) {
  current_summary_ = summary;
  const QString& currency = summary.reporting_currency;
  new_investment_label_->setText(QStringLiteral("New Investment Amount (") + currency + QStringLiteral(")"));
  reporting_currency_label_->setText(
      QStringLiteral("Reporting Currency: ") + currency + QStringLiteral(" | Total Market Value: ") +
      (!allocation_total_known(summary) ? NOT_AVAILABLE_TEXT : money_text(summary.total_market_value, currency)));
  reporting_currency_label_->show();
  // The currency has just been added to the amount label, which widens it, so a row that fitted on
  // one line before may now need stacking.
  controls_row_->rearrange();

  apply_table_headers(currency);
  plan_note_label_->hide();  // the plan columns start again from no plan
  const QString excluded = omission_line(QStringLiteral("Allocation excludes"), summary.omissions, currency);
  QStringList lines = price_sources_lines(summary.price_sources);
  if (!excluded.isEmpty()) {
    lines << excluded;
  }
  show_status_lines(status_label_, lines);

  for (int row = 0; row < static_cast<int>(summary.rows.size()) && row < table_widget_->rowCount(); ++row) {
    const AllocationRowSummary& figures = summary.rows[static_cast<std::size_t>(row)];
    if (QDoubleSpinBox* input = target_inputs_.value(figures.asset_type)) {
      // The stored value wins over anything typed and not saved.
      input->setValue(find_target(targets, figures.asset_type).value_or(Decimal()).to_double());
      // Reads the value back from the field instead of keeping the stored one, because the spin
      // box rounds to two decimals. A stored 33.333 shows as 33.33; remembering 33.333 would make
      // has_unsaved_edits report an edit nobody made.
      shown_targets_.insert(figures.asset_type, input->value());
    }
    // Only the figures are withheld. The target field was filled above, so targets can still be
    // edited and saved while a market value is unavailable.
    if (!allocation_share_known(summary, figures)) {
      // Starts at 2 because the first two columns hold the asset type and the target field.
      for (int column = 2; column < COLUMN_COUNT; ++column) {
        set_item(row, column, NOT_AVAILABLE_TEXT);
      }
      continue;
    }
    set_item(row, 2, percent_text(figures.actual_percent));
    set_item(row, 3, percent_text(figures.drift_percent));
    set_item(row, 4, money_text(figures.market_value, currency));
    set_item(row, 5, money_text(figures.target_value, currency));
    set_item(row, 6, money_text(figures.rebalance_gap, currency));
    set_item(row, 7, figures.status);
    set_item(row, 8, figures.action);
    set_item(row, 9, money_text(figures.adjustment_needed, currency));
    // Without a plan nothing is bought, so the planned buy is zero and the two post-buy columns
    // repeat the current value and share. This also clears the results of an earlier plan.
    set_item(row, PLANNED_BUY_COLUMN, money_text(Decimal(0), currency));
    set_item(row, POST_BUY_VALUE_COLUMN, money_text(figures.market_value, currency));
    set_item(row, POST_BUY_PERCENT_COLUMN, percent_text(figures.actual_percent));
  }

  refresh_chart(summary);
}

// Compares each field with the value the last refresh left in it. Exact comparison of doubles
// works here because both sides were read from the same spin box.
bool AllocationView::has_unsaved_edits() const {
  for (auto input = target_inputs_.cbegin(); input != target_inputs_.cend(); ++input) {
    if (input.value()->value() != shown_targets_.value(input.key())) {
      return true;
    }
  }
  return false;
}

// Computes a plan from the kept summary and writes it into the three plan columns only; nothing
// goes to the database. Without a summary it postpones itself until the page load is idle.
void AllocationView::plan_buy_allocation() {
  if (!current_summary_) {
    // Plans once the figures are in; a refresh that fails has said why.
    if (!page_load_->is_loading()) {
      refresh_data();
    }
    page_load_->when_idle([this] {
      // This check ends the retry. Calling the method again after a failed refresh would start
      // another refresh, and so on for as long as loading fails.
      if (current_summary_) {
        plan_buy_allocation();
      }
    });
    return;
  }

  // Turns text still being typed into the field's value, so the plan uses what the user sees.
  new_investment_amount_input_->interpretText();
  const Decimal amount = Decimal::from_double(new_investment_amount_input_->value());
  // The field cannot go below zero but starts at zero, so this catches a press without any amount
  // entered.
  if (amount <= Decimal(0)) {
    show_warning(this, QStringLiteral("Invalid Amount"),
                 QStringLiteral("New investment amount must be greater than 0."));
    return;
  }

  // From the last refresh only: unsaved target edits take no part, and nothing is fetched.
  const AllocationSummary& summary = *current_summary_;
  if (!allocation_total_known(summary)) {
    show_warning(
        this, QStringLiteral("Plan Unavailable"),
        QStringLiteral("No position has a market value right now, so there is nothing to plan against. ") +
            omission_line(QStringLiteral("Allocation excludes"), summary.omissions, summary.reporting_currency) +
            QStringLiteral("."));
    return;
  }
  const AssetTypeAmounts planned_buys = compute_buy_only_plan(summary, amount);
  const BuyPlanProjections projections = compute_post_buy_projection(summary, planned_buys);

  for (int row = 0; row < static_cast<int>(summary.rows.size()) && row < table_widget_->rowCount(); ++row) {
    const BuyPlanProjection* projection =
        find_projection(projections, summary.rows[static_cast<std::size_t>(row)].asset_type);
    // Rows whose share is unknown keep the N/A texts that apply_summary put there, since a
    // post-buy figure would have no known base.
    if (projection == nullptr || !allocation_share_known(summary, summary.rows[static_cast<std::size_t>(row)])) {
      continue;
    }
    set_item(row, PLANNED_BUY_COLUMN, money_text(projection->planned_buy, summary.reporting_currency));
    set_item(row, POST_BUY_VALUE_COLUMN, money_text(projection->post_buy_market_value, summary.reporting_currency));
    set_item(row, POST_BUY_PERCENT_COLUMN, percent_text(projection->post_buy_allocation_percent));
  }

  show_plan_note(summary);

  // The plan columns are the last three of thirteen and often lie outside the visible part, so the
  // first of them is selected and scrolled into view.
  if (QTableWidgetItem* first_buy = table_widget_->item(0, PLANNED_BUY_COLUMN)) {
    table_widget_->setCurrentItem(first_buy);
    table_widget_->scrollToItem(first_buy, QAbstractItemView::PositionAtCenter);
  }
}

// Saves one entry for each asset type, zeros included, so a target can be cleared by setting it to
// 0. The sum is not checked here before saving.
void AllocationView::save_targets() {
  TargetAllocationSet targets;
  Decimal total;
  for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
    QDoubleSpinBox* input = target_inputs_.value(asset_type);
    input->interpretText();
    const Decimal percent = Decimal::from_double(input->value());
    targets.emplace_back(asset_type, percent);
    total += percent;
  }

  // Each failure path returns before the refresh below, because a refresh would replace the typed
  // values with the stored ones. Rejected input is shown as a warning without a log entry, while a
  // database error is logged and shown as critical.
  try {
    // On false the method ends with no log entry and no refresh, so the edits stay in the fields.
    if (!run_retrying_while_busy(this, [&] { save_target_allocations(*context_->database, targets); })) {
      return;
    }
  } catch (const TargetAllocationValidationError& error) {
    show_warning(this, QStringLiteral("Validation Error"), QString::fromUtf8(error.what()));
    return;
  } catch (const DatabaseError& error) {
    logger()->error("Could not save target allocations: {}", error.what());
    show_critical(this, QStringLiteral("Save Error"),
                  QStringLiteral("Could not save target allocations.\n\n") + QString::fromUtf8(error.what()));
    return;
  }
  logger()->info("Saved target allocations with a total of {}%", total.to_fixed(2));

  // Recomputes drift, gaps and chart for the new targets, and current_summary_ with them, so that
  // the next plan uses what was just saved.
  refresh_data();

  // After the refresh, as a box of its own.
  page_load_->when_idle([this, total] {
    // The comparison is exact, with no tolerance: three targets of 33.33 add up to 99.99 and bring
    // the warning. The targets are already stored at this point.
    if (total != Decimal(100)) {
      show_warning(this, QStringLiteral("Targets Saved With Warning"),
                   QStringLiteral("Target allocations were saved, but the total is ") + percent_text(total) +
                       QStringLiteral(" instead of 100.00%."));
    } else {
      show_information(this, QStringLiteral("Targets Saved"), QStringLiteral("Target allocations saved successfully."));
    }
  });
}

// Adds decimals rather than doubles because the caller tests for exactly 100, and sums of doubles
// drift: 0.1 + 0.2 is not equal to 0.3.
Decimal AllocationView::targets_on_screen_total() const {
  Decimal total;
  for (const QString& asset_type : ALLOCATION_ASSET_TYPES) {
    total += Decimal::from_double(target_inputs_.value(asset_type)->value());
  }
  return total;
}

void AllocationView::update_targets_total() {
  // The label is created after the loop that makes the target fields, so this check also keeps the
  // sum from reaching for a field that does not exist yet.
  if (targets_total_label_ == nullptr) {
    return;  // still being built
  }
  const Decimal total = targets_on_screen_total();
  const bool whole = total == Decimal(100);
  targets_total_label_->setText(whole ? QStringLiteral("Targets total 100.00%.")
                                      : QStringLiteral("Targets total ") + percent_text(total) +
                                            QStringLiteral(" instead of 100.00%."));
  const QString role = whole ? QStringLiteral("statusInfo") : QStringLiteral("statusWarning");
  // Runs on every value change, so the style is set again only when the line switches between
  // information and warning.
  if (targets_total_label_->objectName() != role) {
    set_widget_role(targets_total_label_, role);
  }
  targets_total_label_->show();
}

// Explains why a plan may differ from what the fields suggest. With saved targets of 90 and one
// changed field it reads "The plan is computed on the saved targets, which total 90.00% instead of
// 100.00%; the target edits not saved yet take no part." With a total of 100 and no edits the line
// is hidden.
void AllocationView::show_plan_note(const AllocationSummary& summary) {
  // The plan reads the targets of the last refresh, that is the saved ones.
  Decimal saved_total;
  bool unsaved_edits = false;
  // Goes through all rows even after finding an edit, because the saved total needs every one of
  // them.
  for (const AllocationRowSummary& row : summary.rows) {
    saved_total += row.target_percent;
    if (const QDoubleSpinBox* input = target_inputs_.value(row.asset_type)) {
      unsaved_edits |= Decimal::from_double(input->value()) != row.target_percent;
    }
  }
  if (saved_total == Decimal(100) && !unsaved_edits) {
    plan_note_label_->hide();
    return;
  }
  QString note = QStringLiteral("The plan is computed on the saved targets");
  if (saved_total != Decimal(100)) {
    note += QStringLiteral(", which total ") + percent_text(saved_total) + QStringLiteral(" instead of 100.00%");
  }
  if (unsaved_edits) {
    note += QStringLiteral("; the target edits not saved yet take no part");
  }
  plan_note_label_->setText(note + QStringLiteral("."));
  plan_note_label_->show();
}

// The order of the texts is the column numbering that the set_item calls rely on: 2 is Actual %, 9
// is Adjustment Needed. With EUR the money columns read like "Market Value (EUR)"; an empty
// currency leaves the suffix out.
void AllocationView::apply_table_headers(const QString& reporting_currency) {
  const QString suffix =
      reporting_currency.isEmpty() ? QString() : QStringLiteral(" (") + reporting_currency + QStringLiteral(")");
  const QStringList headers = {
      QStringLiteral("Asset Type"),
      QStringLiteral("Target %"),
      QStringLiteral("Actual %"),
      QStringLiteral("Drift %"),
      QStringLiteral("Market Value") + suffix,
      QStringLiteral("Target Value") + suffix,
      QStringLiteral("Rebalance Gap") + suffix,
      QStringLiteral("Status"),
      QStringLiteral("Action"),
      QStringLiteral("Adjustment Needed") + suffix,
      QStringLiteral("Planned Buy") + suffix,
      QStringLiteral("Post-Buy Market Value") + suffix,
      QStringLiteral("Post-Buy Allocation %"),
  };
  table_widget_->setColumnCount(COLUMN_COUNT);
  table_widget_->setHorizontalHeaderLabels(headers);
}

void AllocationView::set_item(int row, int column, const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  // The table takes ownership of the new item and deletes the one it replaces, so a pointer from
  // an earlier item() call for this cell must not be used afterwards.
  table_widget_->setItem(row, column, item);
}

void AllocationView::refresh_chart(const AllocationSummary& summary) {
  // The summary is copied into the callback, so the drawing does not depend on current_summary_,
  // which the next refresh replaces.
  allocation_chart_->render([summary](PlotArea& plot_area) { draw_allocation_chart(plot_area, summary); });
}

// Draws two bars per asset type around the whole-number positions 0, 1, 2 and so on. Positions,
// values and texts are parallel lists filled in one pass, so each label belongs to the bar at the
// same index.
void draw_allocation_chart(PlotArea& plot_area, const AllocationSummary& summary) {
  std::vector<double> group_positions;
  std::vector<double> target_positions;
  std::vector<double> actual_positions;
  std::vector<double> target_values;
  std::vector<double> actual_values;
  QStringList target_texts;
  QStringList actual_texts;
  QStringList asset_types;
  double largest = 0.0;
  for (std::size_t i = 0; i < summary.rows.size(); ++i) {
    const AllocationRowSummary& row = summary.rows[i];
    const double position = static_cast<double>(i);
    group_positions.push_back(position);
    target_positions.push_back(position - BAR_OFFSET);
    actual_positions.push_back(position + BAR_OFFSET);
    target_values.push_back(row.target_percent.to_double());
    actual_values.push_back(row.actual_percent.to_double());
    target_texts << percent_text(row.target_percent, 1);
    // Only the label tells an unknown share from a real zero; the bar is drawn from actual_percent
    // either way.
    actual_texts << (!allocation_share_known(summary, row) ? NOT_AVAILABLE_TEXT : percent_text(row.actual_percent, 1));
    asset_types << row.asset_type;
    largest = std::max({largest, target_values.back(), actual_values.back()});
  }

  const BarSeries target_bars =
      plot_area.bar(target_positions, target_values, BarStyle{TARGET_BAR_COLOR, BAR_WIDTH, QStringLiteral("Target %")});
  const BarSeries actual_bars =
      plot_area.bar(actual_positions, actual_values, BarStyle{ACTUAL_BAR_COLOR, BAR_WIDTH, QStringLiteral("Actual %")});
  style_chart_axes(plot_area);
  plot_area.set_ticks(PlotAxis::X, group_positions, asset_types);
  plot_area.set_ylabel(QStringLiteral("Allocation %"));
  plot_area.set_tick_formatter(PlotAxis::Y,
                               [](double value) { return QString::fromStdString(fmt::format("{:.0f}%", value)); });
  // Leaves a fifth above the tallest bar as room for its label, and never ends below 10, so that
  // all-zero values still give a usable axis. A largest value of 60 ends the axis at 72; a largest
  // value of 5 would give 6 and is raised to 10.
  plot_area.set_ylim(0.0, std::max(10.0, 1.2 * largest));
  plot_area.show_legend(2, LegendPosition::AboveRight);
  const TextStyle label_style{8.0};
  plot_area.bar_labels(target_bars, target_texts, 3.0, label_style);
  plot_area.bar_labels(actual_bars, actual_texts, 3.0, label_style);
}

}  // namespace tallyvane

#include "allocation_view.moc"
