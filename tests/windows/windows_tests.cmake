# The tests of the Windows build, run under Wine (scripts/wine-run as the
# CTest emulator). The unit tests leave out, for now, what tests a piece the
# Win32 platform layer does not have yet, and what is Linux's alone.
set(KVDL_UNIT_TESTS_NOT_ON_WINDOWS
  # The XDG user folders and their permission bits: Linux's own.
  user_folders_test.cpp
  # The signing tool's library is built on OpenSSL, for Linux only.
  game_signature_test.cpp
  # Need the Win32 window, text drawing, web view or instance lock.
  banner_test.cpp
  float_wnd_test.cpp
  instance_lock_test.cpp
  raster_test.cpp
  skin_composition_test.cpp
  skin_setup_test.cpp
  window_test.cpp)
foreach(excluded IN LISTS KVDL_UNIT_TESTS_NOT_ON_WINDOWS)
  list(REMOVE_ITEM KVDL_UNIT_TESTS "${CMAKE_CURRENT_SOURCE_DIR}/unit/${excluded}")
endforeach()

add_executable(unit_tests ${KVDL_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE kvdl_app kvdl_test_support GTest::gtest_main GTest::gmock)
target_compile_definitions(unit_tests PRIVATE KVDL_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)

kvdl_add_child_dirs(fake_engine)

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
# - the installed module held open as checked: the held file is the engine
#   module's loading from an open file, not built for Windows yet (its
#   handle still carries the writer's sharing, so the test cannot read or
#   replace the file beside it).
gtest_discover_tests(http_integration_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  TEST_FILTER "-HttpSession.UserProxyVariableCarriesTheRequest:FetchCoreFileTest.AnAcceptedBodyLandsAtThePathAndStaysOpenAsChecked"
  PROPERTIES ENVIRONMENT "DLBT_LOOPBACK_ONLY=1" TIMEOUT 120 LABELS integration)

# A Windows machine has nothing but the system's own DLLs: the program and
# the test programs may import no other.
add_test(NAME windows_imports_system_dlls_only
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/system_dlls_only.sh" "${CMAKE_OBJDUMP}"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:unit_tests> $<TARGET_FILE:http_integration_tests>
          $<TARGET_FILE:dlbt_fake>)
set_tests_properties(windows_imports_system_dlls_only PROPERTIES LABELS unit)
