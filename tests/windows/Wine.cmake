# The Windows build (make windows, in NETSPAN_WINDOWS_DIR) under Debian's wine64, beside the
# Linux programs it is compared with: its core tests, netspan-lengths.exe byte for byte against
# netspan-lengths, and netspan.exe on a private Xvfb. All share one wine prefix in the Windows
# build tree, made once, and run one at a time: wine's desktop process of a prefix keeps the
# display it started on. SKIPPED (77) without wine or without the Windows build.
set(NETSPAN_WINDOWS_DIR ${CMAKE_BINARY_DIR}-windows CACHE PATH
  "The Windows superbuild's folder (make windows), whose programs the wine tests run")
set(wine_env "WINEPREFIX=${NETSPAN_WINDOWS_DIR}/wineprefix")
set(windows_programs ${NETSPAN_WINDOWS_DIR}/netspan)

add_test(NAME wine.core_tests COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/core_tests.sh)
set_tests_properties(wine.core_tests PROPERTIES LABELS wine RESOURCE_LOCK wine SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "${wine_env};NETSPAN_CORE_TESTS_EXE=${windows_programs}/tests/netspan_core_tests.exe")

add_test(NAME wine.lengths COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/lengths_test.sh)
set_tests_properties(wine.lengths PROPERTIES LABELS wine RESOURCE_LOCK wine SKIP_RETURN_CODE 77 TIMEOUT 900
  ENVIRONMENT "${wine_env};NETSPAN_LENGTHS_EXE=${windows_programs}/netspan-lengths.exe;NETSPAN_LENGTHS=$<TARGET_FILE:netspan-lengths>;NETSPAN_BOARDS=${NETSPAN_BOARDS_DIR};NETSPAN_FIXTURES=${FIXTURES};NETSPAN_KICAD_DEMOS=${NETSPAN_KICAD_DEMOS}")

add_test(NAME wine.gui COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-xvfb bash
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/gui_test.sh)
set_tests_properties(wine.gui PROPERTIES LABELS wine RESOURCE_LOCK wine SKIP_RETURN_CODE 77 TIMEOUT 300
  ENVIRONMENT "${wine_env};NETSPAN_EXE=${windows_programs}/netspan.exe;NETSPAN_FIXTURES=${FIXTURES};NETSPAN_SHOT=${CMAKE_BINARY_DIR}/wine-gui.png")

add_test(NAME wine.subsystem COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-xvfb bash
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/subsystem_test.sh)
set_tests_properties(wine.subsystem PROPERTIES LABELS wine RESOURCE_LOCK wine SKIP_RETURN_CODE 77
  TIMEOUT 300 ENVIRONMENT "${wine_env};NETSPAN_EXE=${windows_programs}/netspan.exe;NETSPAN_LENGTHS_EXE=${windows_programs}/netspan-lengths.exe;NETSPAN_GUI_STDERR_EXE=${windows_programs}/tests/netspan_gui_stderr.exe")

add_test(NAME wine.installer COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer_test.sh)
set_tests_properties(wine.installer PROPERTIES LABELS wine RESOURCE_LOCK wine SKIP_RETURN_CODE 77
  TIMEOUT 300 ENVIRONMENT
  "${wine_env};NETSPAN_SETUP=${windows_programs}/windows/netspan-${PROJECT_VERSION}-setup.exe")
