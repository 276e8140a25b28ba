# Checks that every layer under <APP_DIR> (src/app) includes only itself and the layers below it:
#
#   cmake -DAPP_DIR=<dir> [-DWIDGETS_HEADERS_DIR=<dir of QWidget>] [-DLISTED_FILE=<file>] [-DSTAMP=<file>]
#     -P LayerCheck.cmake
#
# Reads the `#include "app/<layer>/..."` lines of each layer's files; outside the ui layer, a Qt
# Widgets header (one found in WIDGETS_HEADERS_DIR, or any <QtWidgets/...>) counts as the ui layer.
# Relative includes that leave the folder ("../") are refused too, so that nothing slips past.
# In the ui layer only ui/background_task.* may include <QThread> or <thread>; no other layer
# includes <QThread>.
# The domain, providers and services layers include no <QVariant...> header: values reach them typed.
# Above the platform layer only its client headers are seen (PLATFORM_FACES), not its internals.
# With LISTED_FILE (written by the build: LISTED_TREES and LISTED_SOURCES, absolute paths), every
# .cpp and .h under APP_DIR and every .cpp of the other trees must be in a source list, so that no
# file goes silently unbuilt.
# Fails with every offending line listed; on success touches STAMP, if given.
cmake_minimum_required(VERSION 3.25)

if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "layer check: APP_DIR '${APP_DIR}' is not a folder")
endif()

# What each layer may include besides itself; unknown folders under APP_DIR are refused.
set(allowed_utils "")
set(allowed_config "")
set(allowed_domain utils)
set(allowed_db utils config domain)
set(allowed_platform utils config)
set(allowed_providers utils config domain platform)
set(allowed_services utils config domain db platform providers)
set(allowed_ui utils config domain db platform providers services)
set(layers utils config domain db platform providers services ui)
# The platform headers the layers above may include: the clients and what they hand over.
set(PLATFORM_FACES credential_store.h http_client.h openai_client.h yahoo_client.h yahoo_http_client.h)

set(violations "")
file(GLOB layer_dirs LIST_DIRECTORIES true RELATIVE "${APP_DIR}" "${APP_DIR}/*")
foreach(layer IN LISTS layer_dirs)
  if(NOT IS_DIRECTORY "${APP_DIR}/${layer}")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${APP_DIR}" "${APP_DIR}/${layer}/*.h" "${APP_DIR}/${layer}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    if(NOT layer IN_LIST layers)
      list(JOIN layers " " known)
      list(APPEND violations "${file}: in no known layer (${known})")
      continue()
    endif()
    file(STRINGS "${APP_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
      set(reached "")
      if(target MATCHES "^app/([^/]+)/")
        set(reached "${CMAKE_MATCH_1}")
      elseif(target MATCHES "(^|/)\\.\\./")
        set(reached "../")
      elseif(NOT layer STREQUAL "ui")
        if(target MATCHES "^QtWidgets/")
          set(reached ui)
        elseif(WIDGETS_HEADERS_DIR AND target MATCHES "^Q[A-Za-z0-9]+$" AND EXISTS "${WIDGETS_HEADERS_DIR}/${target}")
          set(reached ui)
        endif()
      endif()
      # Threads of the ui layer start in one place, which also hands their results back.
      if(layer STREQUAL "ui" AND target MATCHES "^(QThread|QtCore/QThread|thread)$"
         AND NOT file MATCHES "^ui/background_task\\.")
        string(STRIP "${line}" shown)
        list(APPEND violations "${file}: ${shown} (threads of the ui layer start in ui/background_task only)")
        continue()
      endif()
      # Elsewhere no layer asks Qt which thread it is on: utils/ui_thread.h tells the UI thread apart.
      if(NOT layer STREQUAL "ui" AND target MATCHES "^(QtCore/)?QThread$")
        string(STRIP "${line}" shown)
        list(APPEND violations "${file}: ${shown} (QThread only in ui/background_task; on_ui_thread() tells the UI thread)")
        continue()
      endif()
      # Loosely typed values stop at the platform seam and in the ui's Qt models.
      if(layer MATCHES "^(domain|providers|services)$" AND target MATCHES "^(QtCore/)?QVariant")
        string(STRIP "${line}" shown)
        list(APPEND violations "${file}: ${shown} (${layer} takes typed values, no QVariant)")
        continue()
      endif()
      # The clients' inner parts (transfers, parsers, the cache, the handshake) stay behind them.
      if(reached STREQUAL "platform" AND layer MATCHES "^(providers|services|ui)$")
        string(REGEX REPLACE "^app/platform/" "" face "${target}")
        if(NOT face IN_LIST PLATFORM_FACES)
          string(STRIP "${line}" shown)
          list(JOIN PLATFORM_FACES " " faces)
          list(APPEND violations "${file}: ${shown} (above platform only its client headers: ${faces})")
          continue()
        endif()
      endif()
      if(reached STREQUAL "" OR reached STREQUAL layer OR reached IN_LIST allowed_${layer})
        continue()
      endif()
      string(STRIP "${line}" shown)
      list(JOIN allowed_${layer} " " below)
      list(APPEND violations "${file}: ${shown} (${layer} may include: ${layer} ${below})")
    endforeach()
  endforeach()
endforeach()

set(unlisted "")
if(LISTED_FILE)
  include("${LISTED_FILE}")
  foreach(tree IN LISTS LISTED_TREES)
    get_filename_component(parent "${tree}" DIRECTORY)
    set(patterns "${tree}/*.cpp")
    if(tree STREQUAL APP_DIR)
      list(APPEND patterns "${tree}/*.h")
    endif()
    file(GLOB_RECURSE present ${patterns})
    list(SORT present)
    foreach(file IN LISTS present)
      if(NOT file IN_LIST LISTED_SOURCES)
        file(RELATIVE_PATH shown "${parent}" "${file}")
        list(APPEND unlisted "${shown}")
      endif()
    endforeach()
  endforeach()
endif()

set(messages "")
if(violations)
  list(JOIN violations "\n  " listed)
  list(APPEND messages "a layer includes what it may not:\n  ${listed}")
endif()
if(unlisted)
  list(JOIN unlisted "\n  " listed)
  list(APPEND messages "in no source list (add each to its folder's list):\n  ${listed}")
endif()
if(messages)
  list(JOIN messages "\n" shown)
  message(FATAL_ERROR "layer check: ${shown}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
