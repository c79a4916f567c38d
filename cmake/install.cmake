# What an installation holds. Component "kvdl" is the player's: the program,
# its web view's module, its icon and its menu entry. Component "operator" is
# the server side: the tools and the engine module the program fetches from
# the operator's server.
include(GNUInstallDirs)

# The module lives in a folder of its own: it is served to players, not
# linked by anything on the operator's machine.
set(KVDL_MODULE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/kvdl")

install(TARGETS kvdl RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT kvdl)
# The web view's module is the player's too, in the same folder; the program
# finds it relative to its own file.
install(TARGETS kvdl-webview LIBRARY DESTINATION "${KVDL_MODULE_INSTALL_DIR}" COMPONENT kvdl)
file(RELATIVE_PATH KVDL_WEBVIEW_FROM_BINDIR "/${CMAKE_INSTALL_BINDIR}" "/${KVDL_MODULE_INSTALL_DIR}")
target_compile_definitions(kvdl_platform PRIVATE
  KVDL_WEBVIEW_MODULE_INSTALLED="${KVDL_WEBVIEW_FROM_BINDIR}/$<TARGET_FILE_NAME:kvdl-webview>")

# Icon themes take PNG; the program's icon is a BMP resource.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KVDL_ICON_BMP "${PROJECT_SOURCE_DIR}/res/icon/128_app.bmp")
set(KVDL_ICON_PNG "${PROJECT_BINARY_DIR}/generated/kvdl.png")
add_custom_command(
  OUTPUT "${KVDL_ICON_PNG}"
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/bmp_to_png.py" "${KVDL_ICON_BMP}" "${KVDL_ICON_PNG}"
  DEPENDS "${KVDL_ICON_BMP}" "${CMAKE_CURRENT_LIST_DIR}/bmp_to_png.py"
  COMMENT "Converting the program's icon for the icon theme"
  VERBATIM)
add_custom_target(kvdl_icon ALL DEPENDS "${KVDL_ICON_PNG}")
install(FILES "${KVDL_ICON_PNG}"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps" COMPONENT kvdl)

configure_file("${CMAKE_CURRENT_LIST_DIR}/templates/kvdl.desktop.in"
  "${PROJECT_BINARY_DIR}/generated/kvdl.desktop" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/generated/kvdl.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT kvdl)

install(TARGETS dlbt-maketorrent dlbt-sign dlbt-seeder kvdl-config
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT operator)
# Installed as a plain file: the package's stripping must not touch it, or its
# digest would no longer be the one the program accepts.
install(FILES "$<TARGET_FILE:DLBT>" DESTINATION "${KVDL_MODULE_INSTALL_DIR}" COMPONENT operator
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The installed seeder finds the installed module without --module.
target_compile_definitions(dlbt-seeder PRIVATE
  DLBT_INSTALLED_MODULE="../${KVDL_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:DLBT>")
