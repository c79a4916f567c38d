# The program's version as a header (app/version.h), generated from
# project(VERSION) so no second copy of the number exists in the sources.
set(KVDL_VERSION_ROOT "${PROJECT_BINARY_DIR}/generated/version")
configure_file("${CMAKE_CURRENT_LIST_DIR}/templates/version.h.in" "${KVDL_VERSION_ROOT}/app/version.h" @ONLY)
target_include_directories(kvdl_app PRIVATE "${KVDL_VERSION_ROOT}")
target_include_directories(kvdl PRIVATE "${KVDL_VERSION_ROOT}")
