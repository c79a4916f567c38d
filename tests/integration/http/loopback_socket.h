#pragma once
// The few socket calls the scripted test servers make, on POSIX sockets or
// on Winsock: TCP and UDP on 127.0.0.1 only.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace loopback {

#ifdef _WIN32
using Socket = SOCKET;
inline const Socket kNoSocket = INVALID_SOCKET;
inline void Close(Socket s) { closesocket(s); }
inline int Poll(pollfd* fds, unsigned count) { return WSAPoll(fds, count, -1); }
constexpr int kNoSignal = 0;  // Winsock raises no SIGPIPE
inline Socket Accept(Socket s) { return accept(s, nullptr, nullptr); }
constexpr int kPrivate = 0;  // the Windows tests start no other program
#else
using Socket = int;
inline const Socket kNoSocket = -1;
inline void Close(Socket s) { close(s); }
inline int Poll(pollfd* fds, unsigned count) { return poll(fds, count, -1); }
constexpr int kNoSignal = MSG_NOSIGNAL;
inline Socket Accept(Socket s) { return accept4(s, nullptr, nullptr, SOCK_CLOEXEC); }
constexpr int kPrivate = SOCK_CLOEXEC;  // the tool the tests start inherits none
#endif

// Winsock wants its start before the first socket; POSIX needs none.
inline void StartSockets() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
}

// A socket of `type` bound to 127.0.0.1 on a port of the system's choice,
// and that port.
inline Socket Bound(int type, int& port) {
  StartSockets();
  const Socket s = socket(AF_INET, type | kPrivate, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return s;
}

inline long Receive(Socket s, char* buffer, std::size_t size) {
  return static_cast<long>(recv(s, buffer, static_cast<int>(size), 0));
}

inline void SendAll(Socket s, const char* data, std::size_t size) {
  (void)send(s, data, static_cast<int>(size), kNoSignal);
}

// Sends one datagram to 127.0.0.1:`port`.
inline void Knock(Socket s, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  (void)sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

}  // namespace loopback
