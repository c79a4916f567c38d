# The tests of the Windows build, run under Wine (scripts/wine-run as the
# CTest emulator). The unit tests leave out, for now, what tests a piece the
# Win32 platform layer does not have yet, and what is Linux's alone.
set(KVDL_UNIT_TESTS_NOT_ON_WINDOWS
  # The XDG user folders and their permission bits: Linux's own.
  user_folders_test.cpp
  # The signing tool's library is built on OpenSSL, for Linux only.
  game_signature_test.cpp)
foreach(excluded IN LISTS KVDL_UNIT_TESTS_NOT_ON_WINDOWS)
  list(REMOVE_ITEM KVDL_UNIT_TESTS "${CMAKE_CURRENT_SOURCE_DIR}/unit/${excluded}")
endforeach()

# The Win32 platform layer's own tests that need no display, and the
# program they start.
set(KVDL_WINDOWS_TESTS "${CMAKE_CURRENT_LIST_DIR}/win32_platform_test.cpp")
add_executable(kvdl_test_recorder "${CMAKE_CURRENT_LIST_DIR}/recorder.cpp")
target_link_libraries(kvdl_test_recorder PRIVATE kvdl_text)
target_link_options(kvdl_test_recorder PRIVATE -municode)

add_executable(unit_tests ${KVDL_UNIT_TESTS} ${KVDL_WINDOWS_TESTS})
target_link_libraries(unit_tests PRIVATE kvdl_app kvdl_test_support GTest::gtest_main GTest::gmock)
target_compile_definitions(unit_tests PRIVATE KVDL_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
                                              KVDL_TEST_RECORDER="$<TARGET_FILE:kvdl_test_recorder>")
add_dependencies(unit_tests kvdl_test_recorder)
gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)

# The notification area's and the session's windows are top-level ones,
# which need a display; one test program each, as the session's end is set
# once per process.
foreach(test IN ITEMS SessionEndRunsTheClosePath TrayIconAddsOnceAndPassesClicksOn)
  add_test(NAME win32_top_level_${test} COMMAND unit_tests --gtest_filter=Win32TopLevel.${test})
  set_tests_properties(win32_top_level_${test} PROPERTIES ENVIRONMENT "KVDL_WINE_DISPLAY=1" LABELS unit)
endforeach()

kvdl_add_child_dirs(fake_engine)

# The Win32 window, dialogs and accessibility on a real display: Wine on a
# private Xvfb.
add_executable(win32_platform_tests windows/win32_window_test.cpp windows/win32_dialogs_test.cpp)
target_link_libraries(win32_platform_tests PRIVATE kvdl_platform GTest::gtest_main)
gtest_discover_tests(win32_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES ENVIRONMENT "KVDL_WINE_DISPLAY=1" LABELS unit TIMEOUT 120)

# A Windows machine has nothing but the system's own DLLs: the program and
# the test programs may import no other.
add_test(NAME windows_imports_system_dlls_only
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/system_dlls_only.sh" "${CMAKE_OBJDUMP}"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:unit_tests> $<TARGET_FILE:win32_platform_tests>
          $<TARGET_FILE:dlbt_fake> $<TARGET_FILE:kvdl_test_recorder>)
set_tests_properties(windows_imports_system_dlls_only PROPERTIES LABELS unit)

# The skin viewer under Wine on a private Xvfb: what the Win32 window shows.
add_test(NAME WineSkinViewer.PagesShowAsComposed
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/skin_viewer_wine_test.py"
          $<TARGET_FILE:skin-viewer> "${PROJECT_SOURCE_DIR}/scripts/wine-run" "${PROJECT_BINARY_DIR}/wine-prefix"
          "${PROJECT_SOURCE_DIR}")
set_tests_properties(WineSkinViewer.PagesShowAsComposed PROPERTIES LABELS e2e TIMEOUT 300)

# The Windows player's zip and installer: signed with a certificate of the
# test's own, installed and uninstalled under Wine in a prefix of its own.
add_test(NAME Package.Windows
  COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/package_test.py" "${PROJECT_SOURCE_DIR}"
          $<TARGET_FILE:kvdl> "${PROJECT_VERSION}")
set_tests_properties(Package.Windows PROPERTIES LABELS e2e TIMEOUT 600)
