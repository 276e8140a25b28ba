#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/ui/message_box.h"

class QWidget;

namespace tallyvane {

// What a page shows, as JSON: visible labels, buttons, combo boxes, text fields, spin boxes,
// tables, charts, and the message boxes it raised.
nlohmann::ordered_json describe_page(QWidget* page, const std::vector<MessageBoxRequest>& boxes);

QString message_box_kind_name(MessageBoxKind kind);

}  // namespace tallyvane
