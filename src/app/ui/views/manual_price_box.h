#pragma once

#include <QWidget>
#include <QString>
#include <QStringList>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace tallyvane {

struct AppContext;
class DateInput;

// The Positions page's entry of a price by hand, for a holding the market has no price for (a
// private fund, a bond without a ticker): the symbol, the day, the price and its currency. "Save
// Price" checks them like the form does its fields and stores the price (replacing one of that
// symbol and day) in one unit of work; what is wrong is said in a box and nothing is stored.
class ManualPriceBox : public QWidget {
  Q_OBJECT

 public:
  explicit ManualPriceBox(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);

  // The symbols offered, first those without a price; the one typed or picked stays when it is
  // among them.
  void set_symbols(const QStringList& symbols);

  QComboBox* symbol_input() const { return symbol_input_; }
  DateInput* date_input() const { return date_input_; }
  QDoubleSpinBox* price_input() const { return price_input_; }
  QComboBox* currency_input() const { return currency_input_; }
  QPushButton* save_button() const { return save_button_; }
  QLabel* saved_label() const { return saved_label_; }

  void save_price();

 signals:
  // A price was stored: the positions are to be valued again.
  void price_saved();

 private:
  std::shared_ptr<const AppContext> context_;
  QComboBox* symbol_input_ = nullptr;
  DateInput* date_input_ = nullptr;
  QDoubleSpinBox* price_input_ = nullptr;
  QComboBox* currency_input_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QLabel* saved_label_ = nullptr;
};

}  // namespace tallyvane
