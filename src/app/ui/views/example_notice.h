#pragma once

#include <QFrame>
#include <memory>
#include <optional>

#include "app/db/example_portfolio.h"

class QLabel;
class QPushButton;

namespace tallyvane {

struct AppContext;

// The Dashboard's line that names the example portfolio of a first start as such, with a button
// that deletes the example's transactions and value history in one step. Shown only while the
// example is untouched.
class ExampleNotice : public QFrame {
  Q_OBJECT

 public:
  explicit ExampleNotice(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);

  // Shown for an untouched example, hidden otherwise.
  void show_example(const std::optional<ExamplePortfolio>& example);
  const std::optional<ExamplePortfolio>& example() const { return example_; }

  QLabel* text_label() const { return text_label_; }
  QPushButton* clear_button() const { return clear_button_; }

  // Asks first; then deletes the example in one unit of work.
  void clear_example();

 signals:
  // The example's rows are gone from the file.
  void cleared();

 private:
  std::shared_ptr<const AppContext> context_;
  std::optional<ExamplePortfolio> example_;
  QLabel* text_label_ = nullptr;
  QPushButton* clear_button_ = nullptr;
};

}  // namespace tallyvane
