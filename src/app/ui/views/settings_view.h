#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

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
// the AI provider (provider, OpenAI key, model). A save writes only what changed, the settings rows
// first, then a typed key to the credential store on a worker thread (a keyring may take seconds or
// never answer); its box names what was saved and what was not. The page reaches the credential
// store only to save or remove a key or to test a connection without a typed key: opening it shows
// no stored key and starts no keyring. Tests the form as it stands, saved or not, on a worker
// thread. The form is filled once; coming back to the page keeps unsaved edits.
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
  // Under the key field: whether a saved or the environment's key is in use and how to keep it.
  QLabel* key_note_label() const { return key_note_label_; }
  QLineEdit* openai_model_input() const { return openai_model_input_; }
  QLabel* llm_status_label() const { return llm_status_label_; }
  QPushButton* test_connection_button() const { return test_connection_button_; }
  QPushButton* remove_key_button() const { return remove_key_button_; }
  QPushButton* save_button() const { return save_button_; }
  QProgressBar* busy_indicator() const { return busy_indicator_; }
  // True from the Test Connection press until its result is shown.
  bool is_testing() const { return testing_; }
  // True while a key is being written to or removed from the credential store.
  bool is_saving() const { return saving_; }
  // A setting differs from the one last loaded or saved, or a key is typed.
  bool has_unsaved_edits() const override;

 signals:
  // The result of a connection test is on screen (its message box answered).
  void connection_test_finished();
  // A save or a key removal has ended and its message box has been answered.
  void save_finished();

 private slots:
  void save_settings();
  void remove_saved_key();
  void test_connection();
  void update_llm_field_state();

 private:
  // What the store holds, as far as this page wrote or read it.
  struct SavedSettings {
    QString currency;
    QString llm_provider;
    QString openai_model;
  };

  void load_settings();
  void connect_signals();
  void apply_test_result(const LLMConnectionTestResult& result);
  void end_test();
  void select_text(QComboBox* combo, const QString& text);
  void set_saving(bool saving);
  void update_busy_state();
  void update_key_placeholder();
  // The box of a save: what was saved, and what was not with why (absent: all saved).
  void report_save(const QStringList& saved, const QStringList& not_saved, const std::optional<QString>& error);
  void finish_key_save(QStringList saved, const QString& key_part, const std::optional<QString>& error);
  void finish_key_removal(const std::optional<QString>& error);

  std::shared_ptr<const AppContext> context_;
  DatabaseInitStatus db_status_;
  std::shared_ptr<CancellationToken> pending_;
  std::shared_ptr<CancellationToken> pending_save_;
  bool testing_ = false;
  bool saving_ = false;
  SavedSettings saved_;
  // A key was saved from this page (the page never reads one to know).
  bool key_saved_ = false;

  QScrollArea* scroll_area_ = nullptr;
  QLabel* database_path_label_ = nullptr;
  QLabel* database_status_label_ = nullptr;
  QComboBox* reporting_currency_input_ = nullptr;
  QComboBox* llm_provider_input_ = nullptr;
  QLineEdit* openai_api_key_input_ = nullptr;
  QLabel* key_note_label_ = nullptr;
  QLineEdit* openai_model_input_ = nullptr;
  QLabel* llm_status_label_ = nullptr;
  QPushButton* test_connection_button_ = nullptr;
  QPushButton* remove_key_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QProgressBar* busy_indicator_ = nullptr;
};

}  // namespace tallyvane
