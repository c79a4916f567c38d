# The Windows program carries its icon as a resource (res/kvdl.rc), compiled
# by windres; the icon file is made from the bitmap the window uses.
if(WIN32 AND NOT CMAKE_SCRIPT_MODE_FILE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(KVDL_PROGRAM_ICON "${CMAKE_CURRENT_BINARY_DIR}/generated/app.ico")
  add_custom_command(
    OUTPUT "${KVDL_PROGRAM_ICON}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/res/bmp_to_ico.py"
            "${PROJECT_SOURCE_DIR}/res/icon/128_app.bmp" "${KVDL_PROGRAM_ICON}"
    DEPENDS "${PROJECT_SOURCE_DIR}/res/bmp_to_ico.py" "${PROJECT_SOURCE_DIR}/res/icon/128_app.bmp"
    COMMENT "Making the program icon"
    VERBATIM)
  set(KVDL_PROGRAM_RESOURCES "${PROJECT_SOURCE_DIR}/res/kvdl.rc")
  set_source_files_properties("${KVDL_PROGRAM_RESOURCES}" PROPERTIES OBJECT_DEPENDS "${KVDL_PROGRAM_ICON}")
endif()
