# `make package`: a .deb of what `cmake --install` puts in place, with its
# runtime dependencies computed from the executables (dpkg-shlibdeps) plus the
# Qt plugins they load at run time, which no linker sees.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvra")
set(CPACK_PACKAGE_VENDOR "Kelvra")
set(CPACK_PACKAGE_CONTACT "Kelvra administrators <kelvra@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registry of orders and polyclinic lists for a labour-safety office")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQL drivers and the window-system plugins are loaded by Qt at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-odbc, tdsodbc, qt6-translations-l10n, fonts-dejavu-core")
# The long description under the summary line; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orders with scanned pages and medical examination lists kept in an SQL\ndatabase (an embedded store or a server); kelvra-admin administers the\nstore and publishes updates.")
include(CPack)
