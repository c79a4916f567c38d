# Debian packages: kvdl (the player's) and kvdl-operator (the tools and the
# engine module for the server), built with `cpack -G DEB`. Their
# dependencies come from the shared libraries the binaries link.
set(KVDL_PACKAGE_MAINTAINER "KV downloader operator <operator@localhost>"
  CACHE STRING "Maintainer field of the Debian packages")

# Packaging installs what the build made; it does not rebuild the tree
# (scripts/package builds what the packages hold first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvdl)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${KVDL_PRODUCT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Downloader for ${KVDL_PRODUCT_NAME}")
set(CPACK_PACKAGE_CONTACT "${KVDL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kvdl operator)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_KVDL_PACKAGE_NAME kvdl)
# First line: the synopsis; the rest: the long description.
set(CPACK_DEBIAN_KVDL_DESCRIPTION
  "Downloader for ${KVDL_PRODUCT_NAME}\nFetches its configuration from ${KVDL_CONFIG_HOST}, downloads the game from\nBitTorrent peers and HTTP mirrors and starts its installer.")
set(CPACK_DEBIAN_OPERATOR_PACKAGE_NAME kvdl-operator)
set(CPACK_DEBIAN_OPERATOR_PACKAGE_SECTION net)
set(CPACK_DEBIAN_OPERATOR_DESCRIPTION
  "Server tools for the ${KVDL_PRODUCT_NAME} downloader\ndlbt-maketorrent, dlbt-seeder, kvdl-config, kvdl-reports and the engine module\n(lib/kvdl/DLBT.so) the downloader fetches from the operator's server.")
# kvdl-reports is Python: its dependencies are not found from linked libraries.
set(CPACK_DEBIAN_OPERATOR_PACKAGE_DEPENDS "python3, python3-matplotlib")
set(CPACK_DEBIAN_OPERATOR_PACKAGE_SUGGESTS "python3-psycopg2, nginx")

include(CPack)
