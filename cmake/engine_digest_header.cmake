# Writes a header holding the engine module's SHA-256: DIGEST as given, or
# that of the file MODULE. Rewritten only when the digest changed.
if(NOT DIGEST)
  file(SHA256 "${MODULE}" DIGEST)
endif()
string(TOLOWER "${DIGEST}" DIGEST)
set(text "#pragma once\n// Generated at build time: the engine module this program loads.\n#define KVDL_BUILT_ENGINE_SHA256 \"${DIGEST}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
