# Fails the build when a file of a lower layer includes a higher one (see LayerCheck.cmake). Every
# layer library depends on tallyvane_layer_check, so nothing compiles past a wrong include.
get_target_property(_tallyvane_widgets_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
find_path(TALLYVANE_QT_WIDGETS_HEADERS QWidget PATHS ${_tallyvane_widgets_dirs} NO_DEFAULT_PATH REQUIRED)

file(GLOB_RECURSE _tallyvane_app_files CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/app/*.h ${CMAKE_SOURCE_DIR}/src/app/*.cpp)
set(TALLYVANE_LAYER_CHECK_STAMP ${CMAKE_BINARY_DIR}/layer_check.stamp)
add_custom_command(OUTPUT ${TALLYVANE_LAYER_CHECK_STAMP}
  COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${CMAKE_SOURCE_DIR}/src/app
    -DWIDGETS_HEADERS_DIR=${TALLYVANE_QT_WIDGETS_HEADERS} -DSTAMP=${TALLYVANE_LAYER_CHECK_STAMP}
    -P ${CMAKE_SOURCE_DIR}/cmake/LayerCheck.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/LayerCheck.cmake ${_tallyvane_app_files}
  COMMENT "Checking that each layer includes only the layers below it"
  VERBATIM)
add_custom_target(tallyvane_layer_check DEPENDS ${TALLYVANE_LAYER_CHECK_STAMP})
