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

add_executable(held_module_test "${CMAKE_CURRENT_LIST_DIR}/held_module_test.cpp")
target_link_libraries(held_module_test PRIVATE kvdl_engine kvdl_test_support GTest::gtest_main)
target_compile_definitions(held_module_test PRIVATE DLBT_FAKE_MODULE="$<TARGET_FILE:dlbt_fake>")
add_dependencies(held_module_test dlbt_fake)
gtest_discover_tests(held_module_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)

# A Windows machine has nothing but the system's own DLLs: the program and
# the test programs may import no other.
add_test(NAME windows_imports_system_dlls_only
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/system_dlls_only.sh" "${CMAKE_OBJDUMP}"
          $<TARGET_FILE:kvdl> $<TARGET_FILE:unit_tests> $<TARGET_FILE:held_module_test> $<TARGET_FILE:dlbt_fake> $<TARGET_FILE:DLBT>
          $<TARGET_FILE:dlbt-seeder> $<TARGET_FILE:dlbt-fetch>)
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
endif()
