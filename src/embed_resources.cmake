# Compiles the images under res/ into the program. Included by the build, this
# file adds a step that runs it again in script mode to write the table.
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files RELATIVE "${RES_DIR}" "${RES_DIR}/*/*.bmp")
  list(SORT files)
  set(arrays "")
  set(entries "")
  set(n 0)
  foreach(f IN LISTS files)
    get_filename_component(folder "${f}" DIRECTORY)
    get_filename_component(name "${f}" NAME_WE)
    string(REGEX MATCH "^[0-9]+" id "${name}")
    if(id STREQUAL "")
      continue()
    endif()
    file(READ "${RES_DIR}/${f}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "// ${f}\nconst std::uint8_t kResource${n}[] = {${bytes}};\n")
    string(APPEND entries "    {\"${folder}\", ${id}, kResource${n}, ${size}},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  file(WRITE "${OUT}.tmp"
    "// Generated from res/ at build time.\n"
    "#include <cstddef>\n#include <cstdint>\n\n"
    "namespace kvdl::platform {\nnamespace {\n\n"
    "struct EmbeddedResource {\n  const char* folder;\n  int id;\n"
    "  const std::uint8_t* data;\n  std::size_t size;\n};\n\n"
    "${arrays}\n"
    "const EmbeddedResource kEmbeddedResources[] = {\n${entries}};\n\n"
    "}  // namespace\n}  // namespace kvdl::platform\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

file(GLOB_RECURSE KVDL_RESOURCE_FILES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/res/*/*.bmp")
set(KVDL_EMBEDDED_RESOURCES "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_resources.inc")
add_custom_command(
  OUTPUT "${KVDL_EMBEDDED_RESOURCES}"
  COMMAND "${CMAKE_COMMAND}" "-DRES_DIR=${PROJECT_SOURCE_DIR}/res" "-DOUT=${KVDL_EMBEDDED_RESOURCES}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${KVDL_RESOURCE_FILES} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Embedding skin images"
  VERBATIM)
set_source_files_properties("${KVDL_EMBEDDED_RESOURCES}" PROPERTIES HEADER_FILE_ONLY TRUE GENERATED TRUE)
target_sources(kvdl_platform PRIVATE "${KVDL_EMBEDDED_RESOURCES}")
target_include_directories(kvdl_platform PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
