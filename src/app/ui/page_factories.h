#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/db/records.h"

namespace tallyvane {

// Builds the view of one navigation entry when first needed; the window owns what it returns.
// A view that can reload offers refresh_data() as a public slot or Q_INVOKABLE, so the window
// finds it through the meta-object when the user comes back to the page.
using ViewFactory = std::function<QWidget*()>;

struct PageEntry {
  QString label;
  ViewFactory factory;
};

// The seven pages of the main window, in navigation order. Only the settings page sees db_status.
std::vector<PageEntry> make_page_entries(const DatabaseInitStatus& db_status);

}  // namespace tallyvane
