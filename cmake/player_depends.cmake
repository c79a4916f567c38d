# Read by cpack (CPACK_PROJECT_CONFIG_FILE, through the generated
# kvdl-cpack-project.cmake that names the files). The player's program
# loads two modules at run time: its web view's, which the player's package
# holds, and the engine module, which it fetches from the operator's server
# and which links libtorrent-rasterbar. dpkg-shlibdeps sees only what a
# package holds, so the player's Depends are found here from all three,
# in one run (one merged, versioned list).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(KVDL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT KVDL_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to find the player package's dependencies")
endif()
# dpkg-shlibdeps wants a source package's control file; an empty one will do.
file(MAKE_DIRECTORY "${KVDL_SHLIBDEPS_DIR}/debian")
file(TOUCH "${KVDL_SHLIBDEPS_DIR}/debian/control")
execute_process(
  COMMAND "${KVDL_DPKG_SHLIBDEPS}" -O -e ${KVDL_PLAYER_LOADS}
  WORKING_DIRECTORY "${KVDL_SHLIBDEPS_DIR}"
  OUTPUT_VARIABLE found ERROR_VARIABLE complaints RESULT_VARIABLE failed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${found}")
if(failed OR depends STREQUAL found OR depends STREQUAL "")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies for ${KVDL_PLAYER_LOADS}: ${complaints}")
endif()
set(CPACK_DEBIAN_KVDL_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_KVDL_PACKAGE_DEPENDS "${depends}")
