# `make package`: a .deb of what `cmake --install` puts in place, with its
# runtime dependencies computed from the executables (dpkg-shlibdeps) plus the
# Qt plugins they load at run time, which no linker sees.
include(GNUInstallDirs)

# The address Debian's tools and the package show for questions about it: the
# office sets its own (cmake -DKELVRA_MAINTAINER="Отдел ИТ <it@example.org>").
set(KELVRA_MAINTAINER "Kelvra administrators <kelvra@office.example>" CACHE STRING
    "The package's maintainer: name <address>")

set(KELVRA_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${KELVRA_PACKAGE_FILES})

# The desktop entry and the AppStream file are named by the application id.
configure_file(${PROJECT_SOURCE_DIR}/resources/kelvra.desktop.in
               ${KELVRA_PACKAGE_FILES}/${KELVRA_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/kelvra.metainfo.xml.in
               ${KELVRA_PACKAGE_FILES}/${KELVRA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${KELVRA_PACKAGE_FILES}/${KELVRA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KELVRA_PACKAGE_FILES}/${KELVRA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(UNIX AND NOT APPLE)
  # The release date as the changelog writes it, and as the moment generated
  # files carry, so that a rebuild of the same version gives the same files.
  execute_process(COMMAND env LC_ALL=C date -u -d "${KELVRA_RELEASE_DATE} 12:00" -R
                  OUTPUT_VARIABLE KELVRA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND date -u -d "${KELVRA_RELEASE_DATE} 12:00" +%s
                  OUTPUT_VARIABLE KELVRA_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  # Debian's documents of a package: the copyright in the machine-readable
  # format, and the changelog (one entry for this version), compressed as
  # Debian compresses it (-9n: no name or time in the file).
  set(KELVRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kelvra)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${KELVRA_PACKAGE_FILES}/changelog @ONLY)
  add_custom_command(OUTPUT ${KELVRA_PACKAGE_FILES}/changelog.gz
                     COMMAND gzip -9nkf changelog
                     DEPENDS ${KELVRA_PACKAGE_FILES}/changelog
                     WORKING_DIRECTORY ${KELVRA_PACKAGE_FILES})
  set(KELVRA_PACKAGE_DOCS ${KELVRA_PACKAGE_FILES}/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${KELVRA_PACKAGE_FILES}/changelog.gz DESTINATION ${KELVRA_DOC_DIR})

  # Manual pages of the two commands a person runs, made from their own
  # --help and --version (help2man) with the sections kept in packaging/*.h2m
  # (the name line there too: help2man takes only the include file as UTF-8).
  find_program(KELVRA_HELP2MAN help2man)
  if(KELVRA_HELP2MAN)
    foreach(program Kelvra kelvra-admin)
      set(page ${KELVRA_PACKAGE_FILES}/${program}.1)
      add_custom_command(OUTPUT ${page}.gz
                         COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=${KELVRA_RELEASE_EPOCH}
                                 ${KELVRA_HELP2MAN} --no-info --section=1 --locale=C.UTF-8
                                 --include=${PROJECT_SOURCE_DIR}/packaging/${program}.h2m --output=${page}
                                 $<TARGET_FILE:${program}>
                         COMMAND gzip -9nf ${page}
                         DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
                         VERBATIM)
      list(APPEND KELVRA_PACKAGE_DOCS ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
  else()
    message(WARNING "help2man not found: no manual pages (scripts/bootstrap installs it)")
  endif()
  add_custom_target(kelvra_package_docs ALL DEPENDS ${KELVRA_PACKAGE_DOCS})

  # Daily backups: the timer and its service, not enabled by the package, and
  # the one settings file naming where the copies go (kept on upgrades).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/kelvra-backup.service ${PROJECT_SOURCE_DIR}/packaging/systemd/kelvra-backup.timer
          DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/backup.conf DESTINATION /etc/kelvra)
  file(WRITE ${KELVRA_PACKAGE_FILES}/conffiles "/etc/kelvra/backup.conf\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELVRA_PACKAGE_FILES}/conffiles)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvra")
set(CPACK_PACKAGE_VENDOR "Kelvra")
set(CPACK_PACKAGE_CONTACT "${KELVRA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registry of orders and polyclinic lists for a labour-safety office")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQLite driver and the window-system plugins are loaded by Qt at run time,
# and libsecret by QtKeychain, the way to the desktop's keyring.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, libsecret-1-0")
# What a default `apt install` brings and a minimal one may leave out, each
# named by the program when missing: SQL Server's drivers (Qt's ODBC driver and
# FreeTDS; PostgreSQL needs none of Qt's: the program's own driver links libpq),
# pg_dump and pg_restore for a PostgreSQL store's backups, text recognition with
# its Russian and English data, Qt's own texts in Russian, the fonts of the demo
# pages, and a keyring that keeps the clerk's password (a desktop without one
# asks each time).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "postgresql-client, libqt6sql6-odbc, tdsodbc, tesseract-ocr, tesseract-ocr-rus, tesseract-ocr-eng, qt6-translations-l10n, fonts-dejavu-core, gnome-keyring | kwalletmanager")
# The long description under the summary line; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orders with scanned pages and medical examination lists kept in an SQL\ndatabase (an embedded store or a server); kelvra-admin administers the\nstore and publishes updates.")
include(CPack)
