# Packaging checks, as shell scripts: the man page, the install rules, the Debian
# package, the bash completion and the README's pictures.
set(kapsul_pkgtests ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME packaging.manpage
         COMMAND ${kapsul_pkgtests}/manpage_test.sh ${CMAKE_SOURCE_DIR}/docs/kapsul.1 $<TARGET_FILE:kapsul>)
add_test(NAME packaging.install
         COMMAND ${kapsul_pkgtests}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
add_test(NAME packaging.deb
         COMMAND ${kapsul_pkgtests}/deb_test.sh ${CMAKE_BINARY_DIR}/deb-test ${CMAKE_SOURCE_DIR})
add_test(NAME packaging.completion
         COMMAND ${kapsul_pkgtests}/completion_test.sh ${CMAKE_SOURCE_DIR}/completion/kapsul $<TARGET_FILE:mkpkt>
                 $<TARGET_FILE:kapsul>)
add_test(NAME packaging.screenshots
         COMMAND ${kapsul_pkgtests}/screenshots_test.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(packaging.manpage packaging.install packaging.completion packaging.screenshots
                     PROPERTIES TIMEOUT 120)
# The package test builds a release tree of its own.
set_tests_properties(packaging.deb PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
