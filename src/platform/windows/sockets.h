#pragma once
// The socket calls as the code every system shares reaches them
// (platform/system/sockets.h): Winsock's, which must be started once before
// any of its calls.
#include <winsock2.h>
#include <ws2tcpip.h>

namespace kvdl::platform::detail {

inline bool SocketsReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace kvdl::platform::detail
