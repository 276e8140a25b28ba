#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ai_insights/responses_server.h"
#include "app/platform/openai_client.h"
#include "app/services/settings_service.h"
#include "app/ui/background_task.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_market_data_provider.h"
#include "support/core/scoped_env.h"
#include "support/core/temp_database.h"
#include "support/core/test_context.h"
#include "support/core/tool_run.h"
#include "ui_pages/page_test_support.h"

namespace tallyvane {

// A reply of the Responses API look-alike with all six sections.
inline const char* const SIX_SECTIONS =
    R"({"portfolio_summary":"S.","key_concentration_risks":"K.","allocation_drift_insights":"A.",)"
    R"("exposure_observations":"E.","rebalancing_notes":"R.","data_limitations_caveats":"D."})";

using ::tallyvane::process_until;

// Every visible or hidden label text under `root`, joined (to look for a leaked key).
inline QString all_label_texts(const QWidget& root) {
  QString texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    texts += label->text() + QLatin1Char('\n');
  }
  return texts;
}

// A temporary database, a local Responses API look-alike that OPENAI_BASE_URL points at, no key
// in the environment, a fake credential store and recorded message boxes.
class PageFixture : public ::testing::Test {
 protected:
  PageFixture() {
    env.unset(OPENAI_API_KEY_ENV_VAR);
    env.set(OPENAI_BASE_URL_ENV_VAR, QByteArray::fromStdString(server.base_url()));
  }
  ~PageFixture() override {
    // Nothing of one test may land in the next.
    finish_background_tasks();
  }

  std::shared_ptr<AppContext> context() { return make_test_context(database.path(), provider, nullptr, credentials); }

  void store_llm_settings(const char* provider_name, const char* key, const char* model = "gpt-5-mini") {
    save_llm_settings(test_database(), QString::fromUtf8(provider_name), QString::fromUtf8(key),
                      QString::fromUtf8(model), credentials.get());
  }

  ScopedEnv env;
  TempDatabase database;
  ResponsesServer server;
  std::shared_ptr<FakeMarketDataProvider> provider = std::make_shared<FakeMarketDataProvider>();
  std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
  RecordingBoxes boxes;
};

}  // namespace tallyvane
