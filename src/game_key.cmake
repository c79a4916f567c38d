# The operator's public key for signed games: KVDL_GAME_PUBLIC_KEY names a
# PEM file (an Ed25519 public key), read now and built into the program,
# which then takes only torrents signed with the key's private half. Empty:
# no key, every torrent is taken. The environment variable of the same name
# (a PEM file's path) overrides it at run time.
set(KVDL_GAME_PUBLIC_KEY "" CACHE FILEPATH "PEM file of the operator's Ed25519 public key that games must be signed with (empty: none)")

set(kvdl_game_key_text "")
if(KVDL_GAME_PUBLIC_KEY)
  if(NOT EXISTS "${KVDL_GAME_PUBLIC_KEY}" OR IS_DIRECTORY "${KVDL_GAME_PUBLIC_KEY}")
    message(FATAL_ERROR "KVDL_GAME_PUBLIC_KEY: no file ${KVDL_GAME_PUBLIC_KEY}")
  endif()
  file(READ "${KVDL_GAME_PUBLIC_KEY}" kvdl_game_key_text)
  # The private half must never end up in a program handed to players.
  if(kvdl_game_key_text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "KVDL_GAME_PUBLIC_KEY: ${KVDL_GAME_PUBLIC_KEY} holds a private key; "
                        "build with the public half (openssl pkey -in PRIVATE.pem -pubout)")
  endif()
  if(NOT kvdl_game_key_text MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "KVDL_GAME_PUBLIC_KEY: ${KVDL_GAME_PUBLIC_KEY} is not a PEM public key")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KVDL_GAME_PUBLIC_KEY}")
  string(REPLACE "\r" "" kvdl_game_key_text "${kvdl_game_key_text}")
  # The header takes the text as a raw string literal, as it is.
  if(kvdl_game_key_text MATCHES "\\)pem\"")
    message(FATAL_ERROR "KVDL_GAME_PUBLIC_KEY: ${KVDL_GAME_PUBLIC_KEY} is not a PEM public key")
  endif()
endif()
# Written only when it changed, so that a new configure rebuilds nothing else.
configure_file(app/game_key.h.in "${CMAKE_CURRENT_BINARY_DIR}/generated/app/game_key.h" @ONLY)
target_include_directories(kvdl_app PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
