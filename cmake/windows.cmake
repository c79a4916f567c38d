# The Windows target (cmake/toolchain-mingw64.cmake): the system's own
# libraries, and third-party ones built from Debian's source packages by
# scripts/windows-deps.
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY NAMES libsodium.a REQUIRED)
add_library(kvdl_sodium STATIC IMPORTED)
set_target_properties(kvdl_sodium PROPERTIES
  IMPORTED_LOCATION "${SODIUM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# The window, its painting and dialogs (gdi32, user32), the folder
# chooser, shell links and known folders (ole32, shell32, uuid),
# accessibility (oleacc, oleaut32), HTTP (winhttp).
set(KVDL_PLATFORM_LIBRARIES kvdl_sodium bcrypt ws2_32 gdi32 user32 ole32 oleaut32 oleacc shell32 uuid winhttp)
# The program's resources (its icon, manifest and version).
enable_language(RC)

# A Windows machine has none of the compiler's runtime DLLs: every program
# carries its runtime inside.
add_link_options(-static)
# Wide-character Win32 calls throughout; no min/max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# libtorrent for the engine module, static; its Boost headers are the link in
# its prefix (scripts/windows-deps). It brings OpenSSL, also static, which
# then needs the system's sockets and certificate store after it.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(LibtorrentRasterbar REQUIRED CONFIG)
set(KVDL_TORRENT_LIBRARIES LibtorrentRasterbar::torrent-rasterbar)
# The engine module the program built here accepts (app/engine_digest.h).
set(KVDL_ENGINE_MODULE_TARGET DLBT)
