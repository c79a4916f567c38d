# The Linux target's libraries, all from Debian's packages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# 7.87 brought CURLOPT_QUICK_EXIT: a request cut during name resolution ends at once.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.87)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(TORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)

# What the platform layer links, privately.
set(KVDL_PLATFORM_LIBRARIES PkgConfig::GTK PkgConfig::APPINDICATOR PkgConfig::CURL PkgConfig::OPENSSL ${CMAKE_DL_LIBS})
# libtorrent, for the engine module.
set(KVDL_TORRENT_LIBRARIES PkgConfig::TORRENT)
# The engine module the program built here accepts (app/engine_digest.h).
set(KVDL_ENGINE_MODULE_TARGET DLBT)
