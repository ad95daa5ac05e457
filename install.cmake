# Where `cmake --install` and the Debian package put Quelm.
#
# The door keeps its wall (QUELM.DAT), the wall's lock and the preset log
# beside its own program file, so the program lives in a folder of its own,
# lib/quelm/, which the BBS's user must be able to write. bin/quelm is a
# link to it: the door finds that folder through its real path, however it
# was started.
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
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs)
  install(DIRECTORY docs/ DESTINATION share/doc/quelm/docs PATTERN man EXCLUDE)
endif()
# The manual pages (docs/man), with the programs' version filled in.
file(GLOB QUELM_MAN_PAGES CONFIGURE_DEPENDS docs/man/*.1)
foreach(page ${QUELM_MAN_PAGES})
  get_filename_component(page_name ${page} NAME)
  configure_file(${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page_name} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page_name} DESTINATION share/man/man1)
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
set(CPACK_STRIP_FILES ON)
include(CPack)
