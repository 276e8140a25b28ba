# Desktop integration, `cmake --install` layout and the Debian package (CPack).
include(GNUInstallDirs)

set(TALLYVANE_APP_ID "com.brenmoor.Tallyvane")
set(TALLYVANE_PROJECT_URL "https://tallyvane.example.org" CACHE STRING
  "Home page named in the AppStream metainfo; its screenshots are expected under <url>/screenshots/")
set(TALLYVANE_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence of the program")
set(TALLYVANE_RELEASE_DATE "2026-12-15" CACHE STRING "Date of this version's release (YYYY-MM-DD)")
set(TALLYVANE_MAINTAINER "BRENMOOR <tallyvane@brenmoor.invalid>" CACHE STRING "Package maintainer")

configure_file(${CMAKE_SOURCE_DIR}/data/${TALLYVANE_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/${TALLYVANE_APP_ID}.metainfo.xml @ONLY)

# Debian wants the changelog and the man page compressed with the name and time left out.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TALLYVANE_GZIPPED ${CMAKE_BINARY_DIR}/data/changelog.gz ${CMAKE_BINARY_DIR}/data/tallyvane.1.gz)
add_custom_command(OUTPUT ${TALLYVANE_GZIPPED}
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/data/debian/changelog > ${CMAKE_BINARY_DIR}/data/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/data/tallyvane.1 > ${CMAKE_BINARY_DIR}/data/tallyvane.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/data/debian/changelog ${CMAKE_SOURCE_DIR}/data/tallyvane.1
  VERBATIM)
add_custom_target(tallyvane_data ALL DEPENDS ${TALLYVANE_GZIPPED})
add_dependencies(tallyvane tallyvane_data)

install(TARGETS tallyvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A private library of the program, found from its own folder as ../lib/tallyvane/modules (one
# level below lib/tallyvane, so that CPack adds no ldconfig calls, which lintian flags).
install(TARGETS tallyvane_pages LIBRARY DESTINATION lib/tallyvane/modules)
install(FILES data/${TALLYVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/${TALLYVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/${TALLYVANE_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 32 64 128 256)
  install(FILES data/icons/png/${TALLYVANE_APP_ID}-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${TALLYVANE_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/data/tallyvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/debian/copyright ${CMAKE_BINARY_DIR}/data/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack` (make package) must not rebuild the whole tree with its tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR BRENMOOR)
set(CPACK_PACKAGE_CONTACT ${TALLYVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local-first desktop portfolio tracker")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tallyvane keeps buy transactions in one local SQLite file, values the positions\nwith the latest market prices and exchange rates in one reporting currency\n(USD, EUR or BTC), compares the allocation with targets and looks through\nETFs into sectors and issuers. No account and no server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TALLYVANE_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The keyring is reached through the secret service, which qtkeychain does not depend on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
include(CPack)

# Checked by the tests (after include(CTest)): the validators, the install layout, dpkg-deb, lintian.
function(tallyvane_add_package_test)
  add_test(NAME package_deb COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/check_package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 600 LABELS package)
endfunction()
