# Instrumented builds for the test suite (scripts/test builds both):
#   address  AddressSanitizer and UndefinedBehaviorSanitizer; the first
#            error ends the process, so a test cannot pass over it
#   thread   ThreadSanitizer, for the engine module's threads
# Each goes into a build folder of its own; the program built so is for
# tests only.
set(KVDL_SANITIZE "" CACHE STRING "Instrument the build: address (ASan and UBSan) or thread (TSan)")
set_property(CACHE KVDL_SANITIZE PROPERTY STRINGS "" address thread)
if(KVDL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KVDL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KVDL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KVDL_SANITIZE: address, thread or empty, not '${KVDL_SANITIZE}'")
endif()
