# Fails the build when a file of a lower layer includes a higher one (see LayerCheck.cmake). Every
# layer library depends on tallyvane_layer_check, so nothing compiles past a wrong include.
get_target_property(_tallyvane_widgets_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
find_path(TALLYVANE_QT_WIDGETS_HEADERS QWidget PATHS ${_tallyvane_widgets_dirs} NO_DEFAULT_PATH REQUIRED)

# The check also compares the tree with the source lists: a file under src/app or tests that no
# list names would silently go unbuilt. The glob only tells the check when to run again; nothing is
# built from it.
file(GLOB_RECURSE _tallyvane_app_files CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/app/*.h ${CMAKE_SOURCE_DIR}/src/app/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.cpp)
set(TALLYVANE_LAYER_CHECK_STAMP ${CMAKE_BINARY_DIR}/layer_check.stamp)
set(TALLYVANE_LISTED_SOURCES_FILE ${CMAKE_BINARY_DIR}/listed_sources.cmake)
add_custom_command(OUTPUT ${TALLYVANE_LAYER_CHECK_STAMP}
  COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${CMAKE_SOURCE_DIR}/src/app
    -DWIDGETS_HEADERS_DIR=${TALLYVANE_QT_WIDGETS_HEADERS} -DLISTED_FILE=${TALLYVANE_LISTED_SOURCES_FILE}
    -DSTAMP=${TALLYVANE_LAYER_CHECK_STAMP} -P ${CMAKE_SOURCE_DIR}/cmake/LayerCheck.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/LayerCheck.cmake ${TALLYVANE_LISTED_SOURCES_FILE} ${_tallyvane_app_files}
  COMMENT "Checking that each layer includes only the layers below it"
  VERBATIM)
add_custom_target(tallyvane_layer_check DEPENDS ${TALLYVANE_LAYER_CHECK_STAMP})

# Notes files a source list names (absolute paths), for the check.
function(tallyvane_listed_sources)
  set_property(GLOBAL APPEND PROPERTY TALLYVANE_LISTED_SOURCES ${ARGN})
endfunction()

# Writes what the lists named, and which trees must be covered by them (tests only when built);
# rewritten only when it changes, so the check runs again only then.
function(tallyvane_write_listed_sources)
  get_property(listed GLOBAL PROPERTY TALLYVANE_LISTED_SOURCES)
  list(SORT listed)
  set(trees ${CMAKE_SOURCE_DIR}/src/app)
  if(BUILD_TESTING)
    list(APPEND trees ${CMAKE_SOURCE_DIR}/tests)
  endif()
  string(REPLACE ";" "\n  " listed_text "${listed}")
  string(REPLACE ";" " " trees_text "${trees}")
  file(CONFIGURE OUTPUT ${TALLYVANE_LISTED_SOURCES_FILE} CONTENT
    "set(LISTED_TREES ${trees_text})\nset(LISTED_SOURCES\n  ${listed_text})\n" @ONLY)
endfunction()
