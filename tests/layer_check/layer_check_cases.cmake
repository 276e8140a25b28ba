# Runs cmake/LayerCheck.cmake on small trees, one per case, and compares pass/fail:
#   cmake -DCHECK_SCRIPT=<LayerCheck.cmake> -DWORK_DIR=<dir> -DWIDGETS_HEADERS_DIR=<dir> -P layer_check_cases.cmake
# Each case is "<name>|<file under app/>|<include line>|<pass or fail>".
set(cases
  "db_includes_services|db/store.cpp|#include \"app/services/app_context.h\"|fail"
  "platform_includes_db|platform/client.cpp|#include \"app/db/session.h\"|fail"
  "providers_include_services|providers/provider.h|#include \"app/services/history_service.h\"|fail"
  "services_include_ui|services/service.cpp|#include \"app/ui/page.h\"|fail"
  "domain_includes_db|domain/positions.cpp|#include \"app/db/records.h\"|fail"
  "domain_includes_config|domain/positions.cpp|#include \"app/config/logging.h\"|fail"
  "domain_includes_a_widget|domain/positions.h|#include <QWidget>|fail"
  "domain_includes_the_widgets_module|domain/positions.h|#  include <QtWidgets/QLabel>|fail"
  "relative_include_leaves_the_layer|db/store.cpp|#include \"../services/history_service.h\"|fail"
  "unknown_layer|extras/thing.cpp|#include \"app/utils/decimal.h\"|fail"
  "page_includes_qthread|ui/views/page.cpp|#include <QThread>|fail"
  "page_includes_std_thread|ui/views/page.h|#include <thread>|fail"
  "page_kit_includes_qthread_by_module|ui/page_kit.cpp|#include <QtCore/QThread>|fail"
  "db_includes_qthread|db/session.cpp|#include <QThread>|fail"
  "platform_includes_qthread_by_module|platform/credential_store.cpp|#include <QtCore/QThread>|fail"
  "platform_includes_std_thread|platform/client.cpp|#include <thread>|pass"
  "provider_includes_platform_internals|providers/provider.cpp|#include \"app/platform/yahoo_parsers.h\"|fail"
  "ui_includes_platform_transfer|ui/page.cpp|#include \"app/platform/http_transfer.h\"|fail"
  "provider_includes_yahoo_client_face|providers/provider.cpp|#include \"app/platform/yahoo_client.h\"|pass"
  "platform_includes_its_internals|platform/client.cpp|#include \"app/platform/yahoo_parsers.h\"|pass"
  "provider_includes_qvariant|providers/provider.cpp|#include <QVariant>|fail"
  "service_includes_qvariantmap_by_module|services/service.h|#include <QtCore/QVariantMap>|fail"
  "domain_includes_qvariantlist|domain/positions.h|#include <QVariantList>|fail"
  "platform_includes_qvariant|platform/client.h|#include <QVariant>|pass"
  "ui_model_includes_qvariant|ui/model.cpp|#include <QVariantMap>|pass"
  "background_task_includes_threads|ui/background_task.cpp|#include <thread>\n#include <QThread>|pass"
  "domain_includes_utils|domain/positions.cpp|#include \"app/utils/decimal.h\"|pass"
  "domain_includes_qt_core|domain/positions.h|#include <QString>|pass"
  "db_includes_domain|db/records.h|#include \"app/domain/transaction.h\"|pass"
  "services_include_everything_below|services/service.cpp|#include \"app/providers/market_data_provider.h\"|pass"
  "ui_includes_widgets_and_services|ui/page.cpp|#include <QWidget>\n#include \"app/services/app_context.h\"|pass"
  "layer_includes_itself|platform/client.cpp|#include \"app/platform/http_client.h\"|pass"
  "include_in_a_comment_line_is_ignored|db/store.cpp|// see #include \"app/ui/page.h\"|pass")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 include)
  list(GET fields 3 expected)
  string(REPLACE "\\n" "\n" include "${include}")
  set(root "${WORK_DIR}/${name}/app")
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  # Every layer present, so that only the case's file can offend.
  foreach(layer utils config domain db platform providers services ui)
    file(WRITE "${root}/${layer}/plain.h" "#pragma once\n#include <string>\n")
  endforeach()
  file(WRITE "${root}/${file}" "#pragma once\n${include}\nint f();\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${root} -DWIDGETS_HEADERS_DIR=${WIDGETS_HEADERS_DIR}
    -P ${CHECK_SCRIPT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(actual pass)
  else()
    set(actual fail)
  endif()
  if(NOT actual STREQUAL expected)
    list(APPEND failures "${name}: expected ${expected}, got ${actual}\n${out}")
  elseif(actual STREQUAL "fail" AND NOT out MATCHES "${file}")
    # A refusal must name the offending file, not fail for some other reason.
    list(APPEND failures "${name}: failed without naming ${file}:\n${out}")
  endif()
endforeach()

# Source lists: each case is "<name>|<file left out of the lists, or ->|<trees checked>|<pass or fail>", over
# a tree of a layer's source and header, a test source and a test header.
set(list_cases
  "everything_listed|-|app tests|pass"
  "layer_source_in_no_list|app/utils/sum.cpp|app tests|fail"
  "layer_header_in_no_list|app/utils/sum.h|app tests|fail"
  "test_source_in_no_list|tests/area/sum_test.cpp|app tests|fail"
  "test_header_needs_no_list|tests/area/area_support.h|app tests|pass"
  "tests_unchecked_when_not_built|tests/area/sum_test.cpp|app|pass")
foreach(case IN LISTS list_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 left_out)
  list(GET fields 2 trees)
  list(GET fields 3 expected)
  set(base "${WORK_DIR}/lists_${name}")
  file(REMOVE_RECURSE "${base}")
  set(listed "")
  foreach(file app/utils/sum.cpp app/utils/sum.h tests/area/sum_test.cpp tests/area/area_support.h)
    file(WRITE "${base}/${file}" "int f();\n")
    if(NOT file STREQUAL left_out)
      list(APPEND listed "${base}/${file}")
    endif()
  endforeach()
  string(REPLACE " " ";" trees "${trees}")
  list(TRANSFORM trees PREPEND "${base}/")
  file(WRITE "${base}/listed.cmake" "set(LISTED_TREES \"${trees}\")\nset(LISTED_SOURCES \"${listed}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${base}/app -DLISTED_FILE=${base}/listed.cmake
    -P ${CHECK_SCRIPT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(actual pass)
  else()
    set(actual fail)
  endif()
  if(NOT actual STREQUAL expected)
    list(APPEND failures "${name}: expected ${expected}, got ${actual}\n${out}")
  elseif(actual STREQUAL "fail" AND NOT out MATCHES "${left_out}")
    list(APPEND failures "${name}: failed without naming ${left_out}:\n${out}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" listed)
  message(FATAL_ERROR "${listed}")
endif()
