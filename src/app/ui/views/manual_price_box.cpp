/*
 * Takes a price typed by hand, checks it and stores it for a symbol and a day. The owner feeds the
 * symbol list through set_symbols(); the button runs save_price(), which gathers the four fields
 * into one record, tests it against the shared rules, writes it in one session and then signals.
 * Nothing is written before the check has passed, and the signal follows a completed write only.
 */
#include "app/ui/views/manual_price_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/config/logging.h"
#include "app/db/database_error.h"
#include "app/db/market_store.h"
#include "app/db/session.h"
#include "app/domain/transaction_rules.h"
#include "app/services/app_context.h"
#include "app/ui/message_box.h"
#include "app/ui/page_kit.h"
#include "app/ui/widgets/date_input.h"
#include "app/ui/widgets/number_input.h"
#include "app/utils/currency_codes.h"
#include "app/utils/market_codes.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.ui.views.manual_price_box");
  return instance;
}

// As many decimals as a transaction's prices take.
constexpr int PRICE_DECIMALS = 8;

QLabel* field_label(const QString& text) {
  auto* label = new QLabel(text);
  set_widget_role(label, QStringLiteral("metricTitle"));
  return label;
}

}  // namespace

ManualPriceBox::ManualPriceBox(std::shared_ptr<const AppContext> context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  symbol_input_ = new QComboBox();
  // Editable, so a symbol that is not on the list can be typed; NoInsert keeps typed text from
  // being added to the list when Enter is pressed.
  symbol_input_->setEditable(true);
  symbol_input_->setInsertPolicy(QComboBox::NoInsert);
  // The width follows a minimum of ten characters and not the longest entry, so one long stored
  // symbol cannot stretch the form.
  symbol_input_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  symbol_input_->setMinimumContentsLength(10);
  date_input_ = new DateInput();
  date_input_->setCalendarPopup(true);
  date_input_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // Read through context_, since the constructor's parameter has already been moved from.
  date_input_->setDate(context_->clock->today());
  auto* price = new NumberInput();
  price->set_trailing_zeros_dropped(true);
  // Set before the range and before any value, because a spin box rounds both to its current
  // number of decimals.
  price->setDecimals(PRICE_DECIMALS);
  price->setRange(0.0, 1'000'000'000.0);
  price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  price_input_ = price;
  currency_input_ = new QComboBox();
  currency_input_->setEditable(true);
  currency_input_->setInsertPolicy(QComboBox::NoInsert);
  currency_input_->addItems(COMMON_TRANSACTION_CURRENCIES);
  currency_input_->setMaxVisibleItems(static_cast<int>(COMMON_TRANSACTION_CURRENCIES.size()));  // none scrolled away
  currency_input_->setCurrentText(DEFAULT_REPORTING_CURRENCY);
  save_button_ = new QPushButton(QStringLiteral("Save Price"));
  set_widget_role(save_button_, QStringLiteral("primaryButton"));
  connect(save_button_, &QPushButton::clicked, this, &ManualPriceBox::save_price);

  // Two fields a row, so the card fits the smallest window beside the navigation.
  auto* fields = new QGridLayout();
  fields->setHorizontalSpacing(12);
  const QList<std::pair<QString, QWidget*>> cells = {{QStringLiteral("Symbol"), symbol_input_},
                                                     {QStringLiteral("Price Date"), date_input_},
                                                     {QStringLiteral("Price"), price_input_},
                                                     {QStringLiteral("Currency"), currency_input_}};
  for (int index = 0; index < cells.size(); ++index) {
    // Each pair of fields takes two grid rows, labels above inputs. Index 3 (Currency) gives row
    // (3 / 2) * 2 = 2 and column 1: its label is in row 2 and its input in row 3. Four fields thus
    // fill rows 0 to 3 and leave row 4 for the button.
    const int row = (index / 2) * 2;
    const int column = index % 2;
    fields->addWidget(field_label(cells[index].first), row, column);
    fields->addWidget(cells[index].second, row + 1, column);
  }
  fields->setColumnStretch(0, 1);
  fields->setColumnStretch(1, 1);
  fields->addWidget(save_button_, 4, 1, Qt::AlignRight);
  layout->addLayout(fields);

  saved_label_ = new QLabel();
  set_widget_role(saved_label_, QStringLiteral("statusInfo"));
  saved_label_->hide();
  layout->addWidget(saved_label_);
}

void ManualPriceBox::set_symbols(const QStringList& symbols) {
  // Read before clear(), which also empties the edit field; adding items to the empty box then
  // selects the first one, so the text has to be put back afterwards.
  const QString current = symbol_input_->currentText();
  symbol_input_->clear();
  symbol_input_->addItems(symbols);
  // What was typed or picked stays; with nothing yet, the first one (a holding without a price).
  symbol_input_->setCurrentText(current.isEmpty() && !symbols.isEmpty() ? symbols.first() : current);
}

// The steps depend on their order: normalise, check, write, then announce. Each failure returns
// before the confirmation and the signal.
void ManualPriceBox::save_price() {
  ManualPrice price;
  price.symbol = normalize_symbol(symbol_input_->currentText());
  price.day = date_input_->date();
  price.price = Decimal::from_double(price_input_->value());
  price.currency = normalize_currency_code(currency_input_->currentText());
  // The rule check returns the text to show when a rule is broken and nothing when the price is
  // acceptable. It sees the normalised values, the same ones that are stored.
  if (const std::optional<QString> refusal = broken_manual_price_rule(price, context_->clock->today())) {
    show_warning(this, QStringLiteral("Price Not Saved"), *refusal);
    return;
  }
  try {
    if (!run_retrying_while_busy(this, [&] {
          auto session = context_->open_session();
          save_manual_price(*session, price.symbol, price.day, price.price, price.currency);
          session->commit();
        })) {
      // The write did not go through; the form keeps its entries and no confirmation is shown.
      return;
    }
  } catch (const std::exception& error) {
    logger()->error("Could not save the price of {} on {}: {}", price.symbol.toStdString(),
                    price.day.toString(Qt::ISODate).toStdString(), error.what());
    show_critical(this, QStringLiteral("Database Error"),
                  failure_text(QStringLiteral("Could not save the price."), error));
    return;
  }
  logger()->info("Saved a manual price of {} on {}", price.symbol.toStdString(),
                 price.day.toString(Qt::ISODate).toStdString());
  // Both values go into one arg() call, which replaces the markers in a single pass: a symbol that
  // itself contains "%2" is left as it is.
  saved_label_->setText(QStringLiteral("Saved the price of %1 on %2; it is used while the market has no price for it.")
                            .arg(price.symbol, price.day.toString(Qt::ISODate)));
  saved_label_->show();
  emit price_saved();
}

}  // namespace tallyvane
