# The SHA-256 of the engine module the program may load. By default it is
# the digest of the DLBT module built in this tree, recomputed whenever the
# module is rebuilt; KVDL_ENGINE_SHA256 names another (a module shipped
# separately). The environment variable of the same name overrides both at
# run time.
set(KVDL_ENGINE_SHA256 "" CACHE STRING "SHA-256 of the engine module the program accepts (empty: the module built here)")

set(KVDL_ENGINE_DIGEST_HEADER "${CMAKE_CURRENT_BINARY_DIR}/generated/app/engine_digest.h")
if(KVDL_ENGINE_SHA256)
  add_custom_command(OUTPUT "${KVDL_ENGINE_DIGEST_HEADER}"
    COMMAND "${CMAKE_COMMAND}" -DDIGEST=${KVDL_ENGINE_SHA256} -DOUT=${KVDL_ENGINE_DIGEST_HEADER}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/../cmake/engine_digest_header.cmake"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/../cmake/engine_digest_header.cmake"
    COMMENT "Engine module digest (set by KVDL_ENGINE_SHA256)")
else()
  add_custom_command(OUTPUT "${KVDL_ENGINE_DIGEST_HEADER}"
    COMMAND "${CMAKE_COMMAND}" -DMODULE=$<TARGET_FILE:${KVDL_ENGINE_MODULE_TARGET}> -DOUT=${KVDL_ENGINE_DIGEST_HEADER}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/../cmake/engine_digest_header.cmake"
    DEPENDS ${KVDL_ENGINE_MODULE_TARGET} "$<TARGET_FILE:${KVDL_ENGINE_MODULE_TARGET}>" "${CMAKE_CURRENT_SOURCE_DIR}/../cmake/engine_digest_header.cmake"
    COMMENT "Engine module digest of the ${KVDL_ENGINE_MODULE_TARGET} module built here")
endif()
add_custom_target(kvdl_engine_digest DEPENDS "${KVDL_ENGINE_DIGEST_HEADER}")
add_dependencies(kvdl_app kvdl_engine_digest)
target_include_directories(kvdl_app PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
