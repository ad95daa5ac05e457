# Where `cmake --install` and the Debian package put Quelm.
#
# The program lives in a folder of its own, lib/quelm/, which only root may
# write: bin/quelm is a link to it (the door finds that folder through its
# real path, however it was started). The door keeps its wall (QUELM.DAT),
# the wall's lock and the preset log in its data folder: QUELM_DATA when
# set, else QUELM_DATA_FOLDER as built (the package's build sets
# /var/lib/quelm, which the package's postinst makes for the group quelm),
# else the program's own folder, for a door copied into a folder of its own.
set(QUELM_PROGRAM_FOLDER lib/quelm)

install(TARGETS quelm RUNTIME DESTINATION ${QUELM_PROGRAM_FOLDER})
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quelm\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  message(STATUS \"Installing: \${link} -> ../${QUELM_PROGRAM_FOLDER}/quelm\")
  file(CREATE_LINK ../${QUELM_PROGRAM_FOLDER}/quelm \"\${link}\" SYMBOLIC)
")
# The tools for sysops (quelm-demo-bbs and the others of tools/).
if(QUELM_TOOL_PROGRAMS)
  install(TARGETS ${QUELM_TOOL_PROGRAMS} RUNTIME DESTINATION bin)
endif()
install(FILES README.md DESTINATION share/doc/quelm)
# Debian's copyright file and the changelog, compressed as Debian wants it.
install(FILES packaging/debian/copyright DESTINATION share/doc/quelm)
install(CODE "
  set(changelog \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/quelm/changelog.gz\")
  message(STATUS \"Installing: \${changelog}\")
  execute_process(COMMAND gzip -9nc \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog\"
                  OUTPUT_FILE \"\${changelog}\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"gzip could not compress the changelog into \${changelog}\")
  endif()
")
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs)
  install(DIRECTORY docs/ DESTINATION share/doc/quelm/docs PATTERN man EXCLUDE)
endif()
# The manual pages (docs/man), with the programs' version filled in, and
# compressed as Debian wants them.
file(GLOB QUELM_MAN_PAGES CONFIGURE_DEPENDS docs/man/*.1)
foreach(page ${QUELM_MAN_PAGES})
  get_filename_component(page_name ${page} NAME)
  configure_file(${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page_name} @ONLY)
  install(CODE "
    set(page \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1/${page_name}.gz\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1\")
    message(STATUS \"Installing: \${page}\")
    execute_process(COMMAND gzip -9nc \"${CMAKE_CURRENT_BINARY_DIR}/man/${page_name}\"
                    OUTPUT_FILE \"\${page}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip could not compress ${page_name} into \${page}\")
    endif()
  ")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quelm developers <dev@quelm.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "message-wall door for RemoteAccess-compatible BBSes")
set(CPACK_PACKAGE_DESCRIPTION "A caller logged in on one node of a BBS sees a wall of up to twelve coloured
one-line messages, adds one, and leaves with EXIT. The door reads the BBS's
drop files and configuration, drives the caller's line (serial, socket,
standard streams, telnet) and draws every screen on the sysop's terminal too.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# addgroup, for the postinst's system group.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# The data folder, /var/lib/quelm: made by postinst, removed on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
