# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler, POSIX
# thread model (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KVDL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVDL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVDL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KVDL_MINGW_PREFIX}-windres)

# Libraries and headers come from the compiler's own root and from the
# roots given with -DCMAKE_FIND_ROOT_PATH (the Windows dependency cache,
# scripts/windows-deps), never from the build machine's system folders.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KVDL_MINGW_PREFIX})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
