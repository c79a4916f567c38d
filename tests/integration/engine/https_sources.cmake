# The engine module's https mirror and tracker (https_sources_test.cpp): one
# program from the same sources on Linux and, under Wine, on Windows. The
# arguments name the system's OpenSSL and cpp-httplib (with its TLS).
set(KVDL_HTTPS_TEST_DIR "${CMAKE_CURRENT_LIST_DIR}")
function(kvdl_add_engine_https_test)
  add_executable(engine_https_test
    "${KVDL_HTTPS_TEST_DIR}/https_sources_test.cpp"
    "${KVDL_HTTPS_TEST_DIR}/https_test_server.cpp"
    "${KVDL_HTTPS_TEST_DIR}/https_test_system_${KVDL_SYSTEM}.cpp")
  target_link_libraries(engine_https_test PRIVATE kvdl_engine kvdl_test_support ${ARGN} GTest::gtest_main)
  target_compile_definitions(engine_https_test PRIVATE DLBT_MODULE_PATH="$<TARGET_FILE:DLBT>")
  add_dependencies(engine_https_test DLBT)
  gtest_discover_tests(engine_https_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "DLBT_LOOPBACK_ONLY=1" TIMEOUT 240 LABELS integration)
endfunction()
