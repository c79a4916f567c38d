#pragma once
// The socket calls as the code every system shares reaches them
// (platform/system/sockets.h): POSIX's, ready from the start.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace kvdl::platform::detail {

inline bool SocketsReady() { return true; }

}  // namespace kvdl::platform::detail
