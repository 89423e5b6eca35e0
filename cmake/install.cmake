# Install rules and the Debian package. `make install` / `make uninstall` and `make deb`
# drive them; the paths are relative to the prefix, so `cmake --install --prefix` works.
include(GNUInstallDirs)

option(KAPSUL_PACKAGE "Lay the install tree out as a Debian package wants it" OFF)

install(TARGETS kapsul RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/completion/kapsul
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(NOT KAPSUL_PACKAGE)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/kapsul.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

# Debian wants the man page and the changelog compressed with gzip -9n (no name, no
# time stamp, so the package is reproducible).
find_program(KAPSUL_GZIP gzip REQUIRED)
function(kapsul_gzip src out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${KAPSUL_GZIP} -9n -c ${src} > ${out}
    DEPENDS ${src} VERBATIM)
endfunction()
set(pkg ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${pkg})
kapsul_gzip(${CMAKE_SOURCE_DIR}/docs/kapsul.1 ${pkg}/kapsul.1.gz)
kapsul_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${pkg}/changelog.gz)
add_custom_target(kapsul_package_docs ALL DEPENDS ${pkg}/kapsul.1.gz ${pkg}/changelog.gz)

install(FILES ${pkg}/kapsul.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${pkg}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kapsul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KAPSUL maintainers <maintainers@kapsul.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor for WWIV network packet files")
# CPack puts the summary on the first line and indents each line of this one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KAPSUL is a full-screen text-mode program for the network packet files of a
WWIV bulletin board system. It lists the packets a page at a time, shows a
message with the board's colour codes, edits a packet's addressee and type in
place, extracts message bodies, finds packets, and removes the packets marked
deleted. It shares the files with a running board's software.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Files owned by root whatever the building user is.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
