#pragma once

#include <QString>
#include <memory>

#include "app/db/records.h"
#include "app/providers/llm_provider.h"
#include "app/ui/page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace tallyvane {

struct AppContext;
class CancellationToken;

// The Settings page: where the database lives and how its start went, the reporting currency and
// the AI provider (provider, OpenAI key, model). Saves through the settings store, the key going
// to the credential store; tests the form as it stands, saved or not, on a worker thread.
// The form is filled once; coming back to the page keeps unsaved edits.
class SettingsView : public Page {
  Q_OBJECT

 public:
  SettingsView(std::shared_ptr<const AppContext> context, const DatabaseInitStatus& db_status,
               QWidget* parent = nullptr);
  // A connection test still running is dropped.
  ~SettingsView() override;

  QLabel* database_path_label() const { return database_path_label_; }
  QLabel* database_status_label() const { return database_status_label_; }
  QComboBox* reporting_currency_input() const { return reporting_currency_input_; }
  QComboBox* llm_provider_input() const { return llm_provider_input_; }
  QLineEdit* openai_api_key_input() const { return openai_api_key_input_; }
  QLineEdit* openai_model_input() const { return openai_model_input_; }
  QLabel* llm_status_label() const { return llm_status_label_; }
  QPushButton* test_connection_button() const { return test_connection_button_; }
  QPushButton* save_button() const { return save_button_; }
  QProgressBar* busy_indicator() const { return busy_indicator_; }
  // True from the Test Connection press until its result is shown.
  bool is_testing() const { return testing_; }

 signals:
  // The result of a connection test is on screen (its message box answered).
  void connection_test_finished();

 private slots:
  void save_settings();
  void test_connection();
  void update_llm_field_state();

 private:
  void load_settings();
  void connect_signals();
  void apply_test_result(const LLMConnectionTestResult& result);
  void end_test();
  void select_text(QComboBox* combo, const QString& text);

  std::shared_ptr<const AppContext> context_;
  DatabaseInitStatus db_status_;
  std::shared_ptr<CancellationToken> pending_;
  bool testing_ = false;

  QScrollArea* scroll_area_ = nullptr;
  QLabel* database_path_label_ = nullptr;
  QLabel* database_status_label_ = nullptr;
  QComboBox* reporting_currency_input_ = nullptr;
  QComboBox* llm_provider_input_ = nullptr;
  QLineEdit* openai_api_key_input_ = nullptr;
  QLineEdit* openai_model_input_ = nullptr;
  QLabel* llm_status_label_ = nullptr;
  QPushButton* test_connection_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QProgressBar* busy_indicator_ = nullptr;
};

}  // namespace tallyvane
