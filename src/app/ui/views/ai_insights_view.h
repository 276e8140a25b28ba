#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/db/records.h"
#include "app/services/ai_insights_service.h"
#include "app/services/target_allocation_service.h"
#include "app/ui/page.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextEdit;

namespace tallyvane {

struct AppContext;
class CancellationToken;
class PageLoad;

// The AI Insights page: the configured provider, and on request a six-section report written from
// the current portfolio figures. The market figures are gathered by a page load and the report,
// which may wait for OpenAI, is written on a worker thread after them; the window keeps answering
// throughout.
class AIInsightsView : public Page {
  Q_OBJECT

 public:
  explicit AIInsightsView(std::shared_ptr<const AppContext> context, QWidget* parent = nullptr);
  // A report still being written is dropped.
  ~AIInsightsView() override;

  QLabel* mode_label() const { return mode_label_; }
  QLabel* source_label() const { return source_label_; }
  QLabel* error_label() const { return error_label_; }
  // Names the stored targets and transactions the figures leave out.
  QLabel* skipped_label() const { return skipped_label_; }
  QLabel* data_used_label() const { return data_used_label_; }
  QPushButton* generate_button() const { return generate_button_; }
  QTextEdit* output_text() const { return output_text_; }
  QProgressBar* busy_indicator() const { return busy_indicator_; }
  QScrollArea* scroll_area() const { return scroll_area_; }
  PageLoad* page_load() const { return page_load_; }
  // True from the button press until the report (or the error) is shown.
  bool is_generating() const { return generating_; }

  // "Generated with: <name> | Model: <model> | <mode>" when a model wrote the report, else
  // "Generated with: <name> | <mode>".
  static QString format_generated_source(const QString& provider_name, const std::optional<QString>& model,
                                         const QString& provider_mode);

 public slots:
  // Re-reads the configured mode; resets the source line and hides the warning line.
  void refresh_data();
  // Gathers the figures, then has the report written in the background.
  void generate_insights();

 public:
  void refresh() override { refresh_data(); }

 signals:
  // The report or the error of a generation is on screen.
  void generation_finished();

 private:
  // Completes the figures on the UI thread and has the report written in the background.
  void write_report(AIInsightsContext insights_context, const QString& reporting_currency);
  void show_generation_error(const QString& message);
  void set_generating(bool generating);
  void update_mode_label();
  void apply_result(const AIInsightsResult& result);
  void apply_failure(const QString& message);
  AIInsightsServiceOptions service_options() const;
  LLMSettings llm_settings() const;

  std::shared_ptr<const AppContext> context_;
  PageLoad* page_load_ = nullptr;
  std::shared_ptr<CancellationToken> pending_;
  bool generating_ = false;

  QScrollArea* scroll_area_ = nullptr;
  QLabel* mode_label_ = nullptr;
  QLabel* source_label_ = nullptr;
  QLabel* error_label_ = nullptr;
  QLabel* skipped_label_ = nullptr;
  QLabel* data_used_label_ = nullptr;
  QPushButton* generate_button_ = nullptr;
  QProgressBar* busy_indicator_ = nullptr;
  QTextEdit* output_text_ = nullptr;
};

}  // namespace tallyvane
