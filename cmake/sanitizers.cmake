# Instrumented builds for the test suite (scripts/test builds both):
#   address  AddressSanitizer and UndefinedBehaviorSanitizer; the first
#            error ends the process, so a test cannot pass over it
#   thread   ThreadSanitizer, for the engine module's threads
# Each goes into a build folder of its own; the program built so is for
# tests only.
set(KVDL_SANITIZE "" CACHE STRING "Instrument the build: address (ASan and UBSan) or thread (TSan)")
set_property(CACHE KVDL_SANITIZE PROPERTY STRINGS "" address thread)
if(KVDL_SANITIZE STREQUAL "address")
  # vptr checks need the type information of every polymorphic class they
  # meet, and Debian's libtorrent does not export all of it (the module would
  # not link). GCC also warns of uninitialised values inside std::regex and
  # std::function once instrumented, where none are read.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
elseif(KVDL_SANITIZE STREQUAL "thread")
  # Boost.Asio's headers use std::atomic_thread_fence, which TSan does not
  # model; GCC says so at every use.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT KVDL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KVDL_SANITIZE: address, thread or empty, not '${KVDL_SANITIZE}'")
endif()
