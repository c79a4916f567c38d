# The Windows program's manifest (run as the invoking user, per-monitor DPI
# awareness, common controls 6, the supported systems) and its version
# resource with the product and the operator's name.
if(NOT WIN32)
  return()
endif()

set(KVDL_OPERATOR_NAME "KV downloader operator"
  CACHE STRING "The operator's name, in the Windows program's version resource")

# Resource strings double their quotes.
function(kvdl_rc_string out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
kvdl_rc_string(KVDL_RC_OPERATOR "${KVDL_OPERATOR_NAME}")
kvdl_rc_string(KVDL_RC_PRODUCT "${KVDL_PRODUCT_NAME}")
kvdl_rc_string(KVDL_RC_DESCRIPTION "Downloader for ${KVDL_PRODUCT_NAME}")
string(REPLACE "." "," KVDL_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(KVDL_MANIFEST "${PROJECT_SOURCE_DIR}/res/windows/kvdl.manifest")
configure_file("${PROJECT_SOURCE_DIR}/res/windows/program.rc.in"
  "${CMAKE_CURRENT_BINARY_DIR}/generated/program.rc" @ONLY)
set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/program.rc"
  APPEND PROPERTY OBJECT_DEPENDS "${KVDL_MANIFEST}")
list(APPEND KVDL_PROGRAM_RESOURCES "${CMAKE_CURRENT_BINARY_DIR}/generated/program.rc")
