# The tests of the Windows build, run under Wine (scripts/wine-run as the
# CTest emulator). The unit tests leave out, for now, what tests a piece the
# Win32 platform layer does not have yet, and what is Linux's alone.
set(KVDL_UNIT_TESTS_NOT_ON_WINDOWS
  # The XDG user folders and their permission bits: Linux's own.
  user_folders_test.cpp
  # The signing tool's library is built on OpenSSL, for Linux only; the
  # checks run on the samples it signed.
  torrent_signer_test.cpp)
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
target_link_libraries(unit_tests PRIVATE kvdl_app dlbt_seeding_policy kvdl_test_support GTest::gtest_main GTest::gmock)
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

add_executable(held_module_test "${CMAKE_CURRENT_LIST_DIR}/held_module_test.cpp")
target_link_libraries(held_module_test PRIVATE kvdl_engine kvdl_test_support GTest::gtest_main)
target_compile_definitions(held_module_test PRIVATE DLBT_FAKE_MODULE="$<TARGET_FILE:dlbt_fake>")
add_dependencies(held_module_test dlbt_fake)
gtest_discover_tests(held_module_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)

# The Win32 window, dialogs and accessibility on a real display: Wine on a
# private Xvfb.
add_executable(win32_platform_tests windows/win32_window_test.cpp windows/win32_dialogs_test.cpp
                                    windows/win32_banner_test.cpp)
# The banner's page comes from the scripted server of the HTTP tests.
target_include_directories(win32_platform_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/integration/http")
target_link_libraries(win32_platform_tests PRIVATE kvdl_platform ws2_32 GTest::gtest_main)
gtest_discover_tests(win32_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES ENVIRONMENT "KVDL_WINE_DISPLAY=1" LABELS unit TIMEOUT 120)

# The HTTP integration tests: WinHTTP against servers on 127.0.0.1 inside the
# test program (cpp-httplib's single header from scripts/windows-deps, and
# the scripted Winsock server of raw_http_server.h). The same sources and
# case tables as on Linux, less what needs a piece Windows has not.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
file(GLOB KVDL_HTTP_TESTS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/integration/http/*_test.cpp")
set(KVDL_HTTP_TESTS_NOT_ON_WINDOWS
  # Runs the operator tool, which is built for Linux only.
  kvdl_config_fetch_test.cpp)
foreach(excluded IN LISTS KVDL_HTTP_TESTS_NOT_ON_WINDOWS)
  list(REMOVE_ITEM KVDL_HTTP_TESTS "${CMAKE_CURRENT_SOURCE_DIR}/integration/http/${excluded}")
endforeach()
add_executable(http_integration_tests ${KVDL_HTTP_TESTS})
target_include_directories(http_integration_tests PRIVATE "${HTTPLIB_INCLUDE_DIR}")
target_link_libraries(http_integration_tests PRIVATE kvdl_net kvdl_test_support ws2_32 GTest::gtest_main)
# Left out:
# - the proxy case. Windows takes the system's proxy settings
#   (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY), which Wine's WinHTTP accepts and
#   then uses no proxy at all; and a proxy set in the prefix's registry would
#   catch the other tests' traffic, which share the prefix.
gtest_discover_tests(http_integration_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  TEST_FILTER "-HttpSession.UserProxyVariableCarriesTheRequest"
  PROPERTIES ENVIRONMENT "DLBT_LOOPBACK_ONLY=1" TIMEOUT 300 LABELS integration)

# The engine module's https mirror and tracker: the Linux test's sources,
# the test's certificate authority added to the prefix's ROOT store for the
# test alone (https_test_system_windows.cpp). Its server is cpp-httplib on
# the static OpenSSL of scripts/windows-deps.
add_library(kvdl_httplib_tls INTERFACE)
target_include_directories(kvdl_httplib_tls INTERFACE "${HTTPLIB_INCLUDE_DIR}")
target_compile_definitions(kvdl_httplib_tls INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(kvdl_httplib_tls INTERFACE OpenSSL::SSL ws2_32)
include("${CMAKE_CURRENT_SOURCE_DIR}/integration/engine/https_sources.cmake")
kvdl_add_engine_https_test(kvdl_httplib_tls)

# A Windows machine has nothing but the system's own DLLs: the program and
# the test programs may import no other.
add_test(NAME windows_imports_system_dlls_only
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/system_dlls_only.sh" "${CMAKE_OBJDUMP}"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:unit_tests> $<TARGET_FILE:win32_platform_tests>
          $<TARGET_FILE:http_integration_tests> $<TARGET_FILE:dlbt_fake> $<TARGET_FILE:kvdl_test_recorder>
          $<TARGET_FILE:held_module_test> $<TARGET_FILE:engine_https_test> $<TARGET_FILE:DLBT> $<TARGET_FILE:dlbt-seeder> $<TARGET_FILE:dlbt-fetch>
          $<TARGET_FILE:sample_setup>)
set_tests_properties(windows_imports_system_dlls_only PROPERTIES LABELS unit)

# The engine module exports its entry points under their plain names.
add_test(NAME windows_engine_module_exports
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/module_exports.sh" "${CMAKE_OBJDUMP}" $<TARGET_FILE:DLBT>
          "${PROJECT_SOURCE_DIR}/engine/dlbt_api.h")
set_tests_properties(windows_engine_module_exports PROPERTIES LABELS unit)

# The Windows engine module in one swarm with the Linux one: needs the Linux
# build's tools (scripts/test builds it first; KVDL_LINUX_BUILD names it).
set(KVDL_LINUX_BUILD "" CACHE PATH "The Linux build whose engine tools meet the Windows module in a swarm")
if(KVDL_LINUX_BUILD)
  add_test(NAME windows_engine_interoperation
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/engine_interop.sh" ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:DLBT> $<TARGET_FILE:dlbt-fetch> $<TARGET_FILE:dlbt-seeder> "${KVDL_LINUX_BUILD}")
  set_tests_properties(windows_engine_interoperation PROPERTIES LABELS integration TIMEOUT 600)
  add_test(NAME windows_engine_interoperation_hybrid
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/engine_interop.sh" ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:DLBT> $<TARGET_FILE:dlbt-fetch> $<TARGET_FILE:dlbt-seeder> "${KVDL_LINUX_BUILD}" --hybrid)
  set_tests_properties(windows_engine_interoperation_hybrid PROPERTIES LABELS integration TIMEOUT 600)
  # A torrent of device names, stored under plain names.
  add_test(NAME windows_engine_device_names
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/device_names.sh" ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:DLBT> $<TARGET_FILE:dlbt-fetch> "${KVDL_LINUX_BUILD}")
  set_tests_properties(windows_engine_device_names PROPERTIES LABELS integration TIMEOUT 300)
endif()

# The installer of the local deployment's sample game for the Windows
# player (tools/deploy): it leaves a marker beside itself.
add_executable(sample_setup WIN32 "${PROJECT_SOURCE_DIR}/tools/deploy/sample-installer.cpp")
set_target_properties(sample_setup PROPERTIES OUTPUT_NAME Setup)
target_link_options(sample_setup PRIVATE -municode)

# A player's whole run under Wine against the local deployment kit, which
# runs on the Linux build's tools and serves this build's engine module and
# Setup.exe: from Next to the started installer, and a run left for later
# and resumed through its shell link.
if(KVDL_LINUX_BUILD)
  foreach(case complete leave-resume)
    add_test(NAME WholeRun.windows.${case}
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/whole_run_wine_test.py"
              "${PROJECT_SOURCE_DIR}" "${KVDL_LINUX_BUILD}" $<TARGET_FILE:kvdl> $<TARGET_FILE:DLBT>
              $<TARGET_FILE:sample_setup> ${case})
    set_tests_properties(WholeRun.windows.${case} PROPERTIES LABELS e2e TIMEOUT 600
      ENVIRONMENT "DLBT_LOOPBACK_ONLY=1;no_proxy=*")
  endforeach()
endif()

# The skin viewer under Wine on a private Xvfb: what the Win32 window shows.
add_test(NAME WineSkinViewer.PagesShowAsComposed
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/skin_viewer_wine_test.py"
          $<TARGET_FILE:skin-viewer> "${PROJECT_SOURCE_DIR}/scripts/wine-run" "${PROJECT_BINARY_DIR}/wine-prefix"
          "${PROJECT_SOURCE_DIR}")
set_tests_properties(WineSkinViewer.PagesShowAsComposed PROPERTIES ENVIRONMENT "KVDL_WINE_DISPLAY=1" LABELS e2e TIMEOUT 300)

# The Windows player's zip and installer: signed with a certificate of the
# test's own, installed (the installed program shows its first page) and
# uninstalled under Wine in a prefix of its own.
add_test(NAME Package.Windows
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/package_test.py" "${PROJECT_SOURCE_DIR}"
          $<TARGET_FILE:kvdl> "${PROJECT_VERSION}")
set_tests_properties(Package.Windows PROPERTIES LABELS e2e TIMEOUT 600)

# The program end to end under Wine on a private Xvfb, its engine the
# scripted fake module built as a DLL, its page and reports on 127.0.0.1:
# pages, controls, the notification area, the stop prompt's launcher and a
# second copy, in a prefix of the test's own.
add_test(NAME WineProgram.Controls
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/program_wine_test.py"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:dlbt_fake> "${PROJECT_SOURCE_DIR}")
set_tests_properties(WineProgram.Controls PROPERTIES ENVIRONMENT "DLBT_LOOPBACK_ONLY=1;no_proxy=*" LABELS e2e TIMEOUT 600)

# The program at 96 and 192 DPI under Wine, a prefix of its own for each, on
# a screen as large as a 200 % one: the window, its pixels, a click on Next
# and the floating window in whole-pixel steps.
add_test(NAME WineProgram.ScreenDpi
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/dpi_wine_test.py"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:dlbt_fake> "${PROJECT_SOURCE_DIR}")
set_tests_properties(WineProgram.ScreenDpi PROPERTIES
  ENVIRONMENT "DLBT_LOOPBACK_ONLY=1;no_proxy=*;KVDL_XVFB_SCREEN=2560x1600x24" LABELS e2e TIMEOUT 300)

# The banner's address a local file: refused before the web browser control
# sees it, under Wine in a prefix of the test's own.
add_test(NAME WineProgram.BannerLocalAddress
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/run-in-xvfb" python3 "${CMAKE_CURRENT_LIST_DIR}/banner_wine_test.py"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:dlbt_fake> "${PROJECT_SOURCE_DIR}")
set_tests_properties(WineProgram.BannerLocalAddress PROPERTIES ENVIRONMENT "DLBT_LOOPBACK_ONLY=1;no_proxy=*" LABELS e2e
  TIMEOUT 300)
