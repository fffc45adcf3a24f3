# The installed layout (GNUInstallDirs), the program's icon and the Debian package.
include(GNUInstallDirs)

set(TOLVANE_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../data)
cmake_path(NORMAL_PATH TOLVANE_DATA_DIR)
set(TOLVANE_DATA_BINARY_DIR ${CMAKE_BINARY_DIR}/data)
set(TOLVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvane)

# The icon's bitmaps are drawn from its SVG at build time; the window uses them too, so the
# program needs no SVG support from Qt.
find_program(TOLVANE_RSVG_CONVERT rsvg-convert REQUIRED)
set(TOLVANE_ICON_SIZES 48 128)
set(TOLVANE_ICON_BITMAPS)
foreach(size ${TOLVANE_ICON_SIZES})
  set(bitmap ${TOLVANE_DATA_BINARY_DIR}/icons/${size}/tolvane.png)
  add_custom_command(OUTPUT ${bitmap}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVANE_DATA_BINARY_DIR}/icons/${size}
    COMMAND ${TOLVANE_RSVG_CONVERT} --width ${size} --height ${size} --output ${bitmap}
            ${TOLVANE_DATA_DIR}/tolvane.svg
    DEPENDS ${TOLVANE_DATA_DIR}/tolvane.svg
    COMMENT "Drawing the ${size} pixel icon"
    VERBATIM)
  list(APPEND TOLVANE_ICON_BITMAPS ${bitmap})
  install(FILES ${bitmap} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
qt_add_resources(tolvane_core "icons" PREFIX "/icons" BASE ${TOLVANE_DATA_BINARY_DIR}/icons
                 FILES ${TOLVANE_ICON_BITMAPS})

# The version in the manual page is the project's.
configure_file(${TOLVANE_DATA_DIR}/tolvane.1.in ${TOLVANE_DATA_BINARY_DIR}/tolvane.1 @ONLY)

# The manual page and the changelog go out compressed, as Debian's policy has them: gzip -9n,
# with neither the file's name nor a time stamp, so that every build makes the same bytes.
find_program(TOLVANE_GZIP gzip REQUIRED)
set(TOLVANE_GZIP_DIR ${TOLVANE_DATA_BINARY_DIR}/gz)
function(tolvane_gzip var source name)
  set(compressed ${TOLVANE_GZIP_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVANE_GZIP_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${TOLVANE_GZIP_DIR}/${name}
    COMMAND ${TOLVANE_GZIP} -9nf ${TOLVANE_GZIP_DIR}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${var} ${compressed} PARENT_SCOPE)
endfunction()
tolvane_gzip(TOLVANE_MANUAL_GZ ${TOLVANE_DATA_BINARY_DIR}/tolvane.1 tolvane.1)
tolvane_gzip(TOLVANE_CHANGELOG_GZ ${TOLVANE_DATA_DIR}/changelog changelog)
add_custom_target(tolvane_docs ALL DEPENDS ${TOLVANE_MANUAL_GZ} ${TOLVANE_CHANGELOG_GZ})

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TOLVANE_DATA_DIR}/tolvane.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${TOLVANE_DATA_DIR}/tolvane.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${TOLVANE_DATA_DIR}/io.github.tolvane.Tolvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${TOLVANE_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The copyright file in Debian's machine-readable format, and the changelog in Debian's, as a
# native package has them.
install(FILES ${TOLVANE_DATA_DIR}/copyright ${TOLVANE_CHANGELOG_GZ} DESTINATION ${TOLVANE_DOC_DIR})
# The README's screenshots go with it, where its links expect them.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${TOLVANE_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots DESTINATION ${TOLVANE_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.png")

# cpack -G DEB in a Release build: tolvane_<version>_<arch>.deb, its Depends worked out by
# dpkg-shlibdeps from the libraries the program links.
set(TOLVANE_MAINTAINER "Tolvane maintainers <maintainers@tolvane.invalid>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOLVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller for an external automatic antenna switch")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tolvane tells an external automatic antenna switch which of up to eight\n"
    "antennas to connect. A tiny borderless window shows eight LED indicators;\n"
    "click one, or press a digit from 1 to 8, and the antenna's code goes out:\n"
    "one byte on a serial port (9600 8N1, USB-serial adapters included), a data\n"
    "byte on a PC parallel port through ppdev, or nowhere.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(TOLVANE_TESTS)
  # A fresh install into a staging directory and the package built from this tree, both checked.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME install_package
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/check_install.py
                   --build-dir ${CMAKE_BINARY_DIR} --source-dir ${CMAKE_SOURCE_DIR}
                   --version ${PROJECT_VERSION} --cmake ${CMAKE_COMMAND} --cpack ${CMAKE_CPACK_COMMAND})
  set_tests_properties(install_package PROPERTIES TIMEOUT 300)
endif()
