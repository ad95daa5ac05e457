# Where `cmake --install` and the Debian package put Quelm.
#
# The program lives in a folder of its own, lib/quelm/, which only root may
# write: bin/quelm is a link to it (the door finds that folder through its
# real path, however it was started). The door keeps its wall (QUELM.DAT),
# the wall's lock and the preset log in its data folder: QUELM_DATA when
# set, else QUELM_DATA_FOLDER as built (the package's build sets
# /var/lib/quelm, which the package's postinst makes for the group quelm),
# else the program's own folder, for a door copied into a folder of its own.
#
# Two parts, two Debian packages: the program with the tools, manual pages
# and this README (component program, package quelm), and the framework for
# door authors (component dev, package quelm-dev): the libraries, the
# headers under include/quelm/, the CMake package (find_package(Quelm),
# target Quelm::door), quelm.pc and the guide. `cmake --install` puts both
# in place.
include(CMakePackageConfigHelpers)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)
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
# Debian's copyright file and the changelog, compressed as Debian wants it,
# in the folder of each package's documents.
function(quelm_install_package_documents folder component)
  install(FILES packaging/debian/copyright DESTINATION ${folder} COMPONENT ${component})
  install(CODE "
    set(changelog \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/changelog.gz\")
    message(STATUS \"Installing: \${changelog}\")
    execute_process(COMMAND gzip -9nc \"${PROJECT_SOURCE_DIR}/packaging/debian/changelog\"
                    OUTPUT_FILE \"\${changelog}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip could not compress the changelog into \${changelog}\")
    endif()
  " COMPONENT ${component})
endfunction()
quelm_install_package_documents(share/doc/quelm program)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs)
  # The door author's guide goes with the framework (below).
  install(DIRECTORY docs/ DESTINATION share/doc/quelm/docs PATTERN man EXCLUDE PATTERN framework.md EXCLUDE)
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


# The framework for door authors. Static libraries: a door is started for
# every caller, and a door linked statically starts without loading and
# relocating the framework's shared objects each time; the door's own
# program is linked the same way. Quelm::door is the public API; it links
# the internal libraries below it (quelm_door, quelm_platform), which are
# installed and exported with it but have no headers of their own there.
set_target_properties(quelm_api PROPERTIES EXPORT_NAME door)

# The libraries, the CMake package and quelm.pc in the folder of the
# machine's architecture where the system has one (lib/x86_64-linux-gnu),
# as Debian keeps them, so that a cross build never takes them for its own.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(QUELM_LIBRARY_FOLDER lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(QUELM_LIBRARY_FOLDER lib)
endif()
# quelm_warnings is exported because the static libraries name it among
# their link-only dependencies; it gives a door nothing.
install(TARGETS quelm_api quelm_door quelm_platform quelm_warnings EXPORT QuelmTargets
        ARCHIVE DESTINATION ${QUELM_LIBRARY_FOLDER} COMPONENT dev)
install(DIRECTORY include/quelm DESTINATION include COMPONENT dev)
set(QUELM_CMAKE_FOLDER ${QUELM_LIBRARY_FOLDER}/cmake/Quelm)
install(EXPORT QuelmTargets NAMESPACE Quelm:: DESTINATION ${QUELM_CMAKE_FOLDER} COMPONENT dev)
configure_package_config_file(cmake/QuelmConfig.cmake.in ${PROJECT_BINARY_DIR}/cmake/QuelmConfig.cmake
                              INSTALL_DESTINATION ${QUELM_CMAKE_FOLDER})
# A door built on one major version builds on every later release of it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/QuelmConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/QuelmConfig.cmake ${PROJECT_BINARY_DIR}/cmake/QuelmConfigVersion.cmake
        DESTINATION ${QUELM_CMAKE_FOLDER} COMPONENT dev)
# quelm.pc names the libraries in link order.
set(QUELM_PC_LIBS "-l$<TARGET_LINKER_FILE_BASE_NAME:quelm_api> -l$<TARGET_LINKER_FILE_BASE_NAME:quelm_door>")
string(APPEND QUELM_PC_LIBS " -l$<TARGET_LINKER_FILE_BASE_NAME:quelm_platform>")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND QUELM_PC_LIBS " -l${library}")
endforeach()
# Its paths follow the file's own place, so a prefix may be moved.
file(RELATIVE_PATH QUELM_PC_PREFIX /prefix/${QUELM_LIBRARY_FOLDER}/pkgconfig /prefix)
configure_file(cmake/quelm.pc.in ${PROJECT_BINARY_DIR}/cmake/quelm.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cmake/quelm.pc INPUT ${PROJECT_BINARY_DIR}/cmake/quelm.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/cmake/quelm.pc DESTINATION ${QUELM_LIBRARY_FOLDER}/pkgconfig COMPONENT dev)
# The guide and the example doors it builds, with the copyright file and
# changelog.
install(FILES docs/framework.md DESTINATION share/doc/quelm-dev COMPONENT dev)
install(DIRECTORY examples/ DESTINATION share/doc/quelm-dev/examples COMPONENT dev)
quelm_install_package_documents(share/doc/quelm-dev dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quelm developers <dev@quelm.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# One package per component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program dev)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quelm)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION comm)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "message-wall door for RemoteAccess-compatible BBSes
A caller logged in on one node of a BBS sees a wall of up to twelve coloured
one-line messages, adds one, and leaves with EXIT. The door reads the BBS's
drop files and configuration, drives the caller's line (serial, socket,
standard streams, telnet) and draws every screen on the sysop's terminal too.")
# addgroup, for the postinst's system group.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS adduser)
# The data folder, /var/lib/quelm: made by postinst, removed on purge.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME quelm-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "framework for BBS doors (static libraries and headers)
The framework under the Quelm door, for writing doors of one's own in C++20:
the caller's line, the drop files, the sysop's screen and keys, the session
clock, text files with colour codes and a file shared by all nodes, behind
one start call. Build with find_package(Quelm) and Quelm::door, or with
pkg-config quelm. The guide is in /usr/share/doc/quelm-dev/framework.md.")
# The guide tries doors with quelm-demo-bbs, which is in quelm.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "quelm (= ${PROJECT_VERSION})")
include(CPack)
